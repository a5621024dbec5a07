// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// The Modify command: the field letters over the labels, the field question,
// and one editor per kind of field. Every accepted value is written to the
// user file at once.
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "base/failure.h"
#include "console/console.h"
#include "display/display.h"
#include "edit/edit.h"
#include "prompt/prompt.h"
#include "userfile/schema.h"

namespace kalvore {

namespace {

// Pieces of a prompt that alternate between ValueColor (even positions)
// and TitleColor (odd positions).
void WritePromptPieces(const Session& session, std::initializer_list<const char*> pieces) {
  bool title = false;
  for (const char* piece : pieces) {
    SetColor(title ? TitleColor(session) : ValueColor(session));
    WriteText(piece);
    title = !title;
  }
}

void WritePrompt(const Session& session, const ScreenField& entry) {
  SetColor(ValueColor(session));
  WriteText(entry.prompt);
}

// A hint in LabelColor, with the cursor put back onto the hint's column
// `typeAt` so that typing overwrites it.
void WriteHint(const Session& session, std::string_view hint, int typeAt) {
  SetColor(LabelColor(session));
  WriteText(hint);
  MoveCursor(kPromptRow, typeAt, 1);
}

// Why a value was refused: "Right Margin takes a whole number, 8 to 72".
std::string Refusal(const ScreenField& entry) { return FieldRefusal(entry.field); }

// Stores the change the field's editor makes of the value read, or refuses
// the value with LowTone (Done: the command ends as after a store).
Outcome StoreOrRefuse(Session& session, const ScreenField& entry,
                      const std::optional<RecordChange>& change) {
  if (!change) {
    LowTone(Refusal(entry));
    return Outcome::Done;
  }
  HighTone();
  return StoreChange(session, *change);
}

// "8", "72" of a field's range, for its prompt.
std::string Least(const ScreenField& entry) { return std::to_string(entry.field.least); }
std::string Most(const ScreenField& entry) { return std::to_string(entry.field.most); }

// --- The editors: each ends after storing or refusing, or gives up ---

// Text (checked by nothing but its width: the line holds no more) and last
// on (a date and time as its hint shows, or blank).
Outcome EditText(Session& session, const ScreenField& entry) {
  WritePrompt(session, entry);
  if (entry.field.kind == FieldKind::LastOn) WriteHint(session, kLastOnForm, 57);
  SetColor(LabelColor(session));
  const bool text = entry.field.kind == FieldKind::Text;
  const size_t longest = text ? static_cast<size_t>(entry.field.bytes.width) : SIZE_MAX;
  const std::optional<std::string> line = ReadText(session, longest);
  if (!line) return Outcome::Abandoned;
  return StoreOrRefuse(session, entry, LineChange(entry.field, *line));
}

// Levels, counts, the right margin and the page length: a 16-bit number.
Outcome EditInteger(Session& session, const ScreenField& entry) {
  switch (entry.field.kind) {
    case FieldKind::RightMargin:
      WritePromptPieces(session, {"  Enter NEW right margin <", Least(entry).c_str(), "-",
                                  Most(entry).c_str(), "> "});
      break;
    case FieldKind::PageLength:
      WritePromptPieces(session, {"  Enter NEW page length (", Least(entry).c_str(), "-",
                                  Most(entry).c_str(), ") "});
      break;
    default:
      WritePrompt(session, entry);
  }
  SetColor(LabelColor(session));
  const std::optional<int16_t> n = ReadInteger(session, Refusal(entry));
  if (!n) return Outcome::Abandoned;
  const std::optional<RecordChange> change = NumberChange(entry.field, *n);
  const Outcome outcome = StoreOrRefuse(session, entry, change);
  // The deleted mark as a level: the user's data stays, Next and Previous
  // pass over it, and any other level brings it back.
  if (change && outcome == Outcome::Done && entry.field.kind == FieldKind::Level &&
      *n == DeletedLevel) {
    ShowNote("User now counts as deleted; a new level brings the user back");
  }
  return outcome;
}

Outcome EditTotal(Session& session, const ScreenField& entry) {
  WritePrompt(session, entry);
  SetColor(LabelColor(session));
  const std::optional<double> n = ReadWholeNumber(session, Refusal(entry));
  if (!n) return Outcome::Abandoned;
  return StoreOrRefuse(session, entry, NumberChange(entry.field, *n));
}

// The echo and the protocol: one key.
Outcome StoreKey(Session& session, const ScreenField& entry) {
  const std::optional<Key> key = ReadPromptKey(session);
  if (!key) return Outcome::Abandoned;
  return StoreOrRefuse(
      session, entry,
      key->IsCharacter() ? KeyChange(entry.field, static_cast<char>(key->Byte())) : std::nullopt);
}

Outcome EditEcho(Session& session, const ScreenField& entry) {
  WritePrompt(session, entry);
  SetColor(TitleColor(session));
  MoveCursor(kPromptRow, 30);
  WriteText("C");
  MoveCursor(kPromptRow, 37);
  WriteText("I");
  MoveCursor(kPromptRow, 50);
  WriteText("R");
  MoveCursor(kPromptRow, 57, 1);
  SetColor(LabelColor(session));
  return StoreKey(session, entry);
}

// Both dates: typed as MMDDYY at the hint.
Outcome EditDate(Session& session, const ScreenField& entry) {
  WritePrompt(session, entry);
  std::string hint(" ");
  hint += kDateForm;
  WriteHint(session, hint, 45);
  SetColor(LabelColor(session));
  const std::optional<std::string> line = ReadText(session);
  if (!line) return Outcome::Abandoned;
  return StoreOrRefuse(session, entry, LineChange(entry.field, *line));
}

Outcome EditProtocol(Session& session, const ScreenField& entry) {
  std::string letters(1, static_cast<char>(entry.field.least));
  letters += '-';
  letters += static_cast<char>(entry.field.most);
  WritePromptPieces(session, {"  Enter NEW protocol <", letters.c_str(), ",", " N", "one> "});
  SetColor(LabelColor(session));
  return StoreKey(session, entry);
}

// Flips one option: its bit alone is written, so the other options and
// bits 12-15 of the option word keep what the file holds.
Outcome ToggleOption(Session& session, const ScreenField& entry) {
  Region region(region::Shared);
  const bool shown = OptionFlag(FieldInt16(session.recordCopy, entry.field.bytes), entry.field.bit);
  HighTone();
  return StoreChange(session, OptionValueChange(entry.field, !shown));
}

Outcome RunEditor(Session& session, const ScreenField& entry) {
  switch (entry.field.kind) {
    case FieldKind::Text:
    case FieldKind::LastOn:
      return EditText(session, entry);
    case FieldKind::Level:
    case FieldKind::Count:
    case FieldKind::RightMargin:
    case FieldKind::PageLength:
      return EditInteger(session, entry);
    case FieldKind::Total:
      return EditTotal(session, entry);
    case FieldKind::Echo:
      return EditEcho(session, entry);
    case FieldKind::DirectoryDate:
    case FieldKind::SubscriptionDate:
      return EditDate(session, entry);
    case FieldKind::Option:
      return ToggleOption(session, entry);
    case FieldKind::Graphics:
      return ColorChartEditor(session, Refusal(entry));
    case FieldKind::Protocol:
      return EditProtocol(session, entry);
    case FieldKind::RecordNumber:
    case FieldKind::Deleted:
      break;  // no field letter has them
  }
  return Outcome::Done;
}

}  // namespace

Outcome ModifyCommand(Session& session) {
  Region region(region::Modify);
  SetColor(TitleColor(session));
  for (const ScreenField& f : kFields) {
    MoveCursor(f.row, f.labelCol);
    WriteText(std::string(1, f.letter));
  }

  MoveCursor(kPromptRow, kPromptCol, 1);
  WritePromptPieces(session, {"Field to modify <", "A", "-", "!", "> ? "});

  SetColor(LabelColor(session));
  const Key key = ReadKey().UpperCased();
  const ScreenField* entry =
      key.IsCharacter() ? FieldOfLetter(static_cast<char>(key.Byte())) : nullptr;
  HighTone();
  WriteText(key.EchoText());
  if (entry == nullptr) {
    LowTone("Not a field letter");
  } else {
    const Outcome outcome = RunEditor(session, *entry);
    if (outcome == Outcome::Abandoned) return outcome;
    ShowRecord(session);
  }
  PaintLabelsAndCommandBar(session);
  return Outcome::Done;
}

}  // namespace kalvore
