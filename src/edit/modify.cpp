// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// The Modify command: the field letters over the labels, the field question,
// and one editor per kind of field. Every accepted value is written to the
// user file at once.
#include <initializer_list>
#include <iterator>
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
void WritePromptPieces(Console& console, const Session& session,
                       std::initializer_list<const char*> pieces) {
  bool title = false;
  for (const char* piece : pieces) {
    console.SetColor(title ? TitleColor(session) : ValueColor(session));
    console.WriteText(piece);
    title = !title;
  }
}

void WritePrompt(Console& console, const Session& session, const ScreenField& entry) {
  console.SetColor(ValueColor(session));
  console.WriteText(entry.prompt);
}

// A hint in LabelColor, with the cursor put back onto the hint's column
// `typeAt` so that typing overwrites it.
void WriteHint(Console& console, const Session& session, std::string_view hint, int typeAt) {
  console.SetColor(LabelColor(session));
  console.WriteText(hint);
  console.MoveCursor(kPromptRow, typeAt, 1);
}

// Why a value was refused: "Right Margin takes a whole number, 8 to 72".
std::string Refusal(const ScreenField& entry) { return FieldRefusal(entry.field); }

// Stores the change the field's editor makes of the value read, or refuses
// the value with LowTone (Done: the command ends as after a store).
Outcome StoreOrRefuse(Session& session, Console& console, const ScreenField& entry,
                      const std::optional<RecordChange>& change) {
  if (!change) {
    LowTone(console, Refusal(entry));
    return Outcome::Done;
  }
  HighTone(console);
  return StoreChange(session, console, *change);
}

// "8", "72" of a field's range, for its prompt.
std::string Least(const ScreenField& entry) { return std::to_string(entry.field.least); }
std::string Most(const ScreenField& entry) { return std::to_string(entry.field.most); }

// --- The editors: each ends after storing or refusing, or gives up ---

// Text (checked by nothing but its width: the line holds no more) and last
// on (a date and time as its hint shows, or blank).
Outcome EditText(Session& session, Console& console, const ScreenField& entry) {
  WritePrompt(console, session, entry);
  if (entry.field.kind == FieldKind::LastOn) WriteHint(console, session, kLastOnForm, 57);
  console.SetColor(LabelColor(session));
  const bool text = entry.field.kind == FieldKind::Text;
  const size_t longest = text ? static_cast<size_t>(entry.field.bytes.width) : SIZE_MAX;
  const std::optional<std::string> line = ReadText(console, session, longest);
  if (!line) return Outcome::Abandoned;
  return StoreOrRefuse(session, console, entry, LineChange(entry.field, *line));
}

// Levels, counts, the right margin and the page length: a 16-bit number.
Outcome EditInteger(Session& session, Console& console, const ScreenField& entry) {
  switch (entry.field.kind) {
    case FieldKind::RightMargin:
      WritePromptPieces(
          console, session,
          {"  Enter NEW right margin <", Least(entry).c_str(), "-", Most(entry).c_str(), "> "});
      break;
    case FieldKind::PageLength:
      WritePromptPieces(
          console, session,
          {"  Enter NEW page length (", Least(entry).c_str(), "-", Most(entry).c_str(), ") "});
      break;
    default:
      WritePrompt(console, session, entry);
  }
  console.SetColor(LabelColor(session));
  const std::optional<int16_t> n = ReadInteger(console, session, Refusal(entry));
  if (!n) return Outcome::Abandoned;
  const std::optional<RecordChange> change = NumberChange(entry.field, *n);
  const Outcome outcome = StoreOrRefuse(session, console, entry, change);
  // The deleted mark as a level: the user's data stays, Next and Previous
  // pass over it, and any other level brings it back.
  if (change && outcome == Outcome::Done && entry.field.kind == FieldKind::Level &&
      *n == DeletedLevel) {
    ShowNote(console, "User now counts as deleted; a new level brings the user back");
  }
  return outcome;
}

Outcome EditTotal(Session& session, Console& console, const ScreenField& entry) {
  WritePrompt(console, session, entry);
  console.SetColor(LabelColor(session));
  const std::optional<double> n = ReadWholeNumber(console, session, Refusal(entry));
  if (!n) return Outcome::Abandoned;
  return StoreOrRefuse(session, console, entry, NumberChange(entry.field, *n));
}

// The echo and the protocol: one key.
Outcome StoreKey(Session& session, Console& console, const ScreenField& entry) {
  const std::optional<Key> key = ReadPromptKey(console, session);
  if (!key) return Outcome::Abandoned;
  return StoreOrRefuse(
      session, console, entry,
      key->IsCharacter() ? KeyChange(entry.field, static_cast<char>(key->Byte())) : std::nullopt);
}

Outcome EditEcho(Session& session, Console& console, const ScreenField& entry) {
  WritePrompt(console, session, entry);
  // Each echo letter over the blank before its name in the prompt.
  constexpr int kLetterCols[] = {30, 37, 50};
  static_assert(std::size(kLetterCols) == kEchoLetters.size());
  console.SetColor(TitleColor(session));
  for (size_t i = 0; i < kEchoLetters.size(); ++i) {
    console.MoveCursor(kPromptRow, kLetterCols[i]);
    console.WriteText(kEchoLetters.substr(i, 1));
  }
  console.MoveCursor(kPromptRow, 57, 1);
  console.SetColor(LabelColor(session));
  return StoreKey(session, console, entry);
}

// Both dates: typed as MMDDYY at the hint.
Outcome EditDate(Session& session, Console& console, const ScreenField& entry) {
  WritePrompt(console, session, entry);
  std::string hint(" ");
  hint += kDateForm;
  WriteHint(console, session, hint, 45);
  console.SetColor(LabelColor(session));
  const std::optional<std::string> line = ReadText(console, session);
  if (!line) return Outcome::Abandoned;
  return StoreOrRefuse(session, console, entry, LineChange(entry.field, *line));
}

Outcome EditProtocol(Session& session, Console& console, const ScreenField& entry) {
  std::string letters(1, static_cast<char>(entry.field.least));
  letters += '-';
  letters += static_cast<char>(entry.field.most);
  WritePromptPieces(console, session,
                    {"  Enter NEW protocol <", letters.c_str(), ",", " N", "one> "});
  console.SetColor(LabelColor(session));
  return StoreKey(session, console, entry);
}

// Flips one option: its bit alone is written, so the other options and
// bits 12-15 of the option word keep what the file holds.
Outcome ToggleOption(Session& session, Console& console, const ScreenField& entry) {
  Region region(region::Shared);
  const bool shown = OptionFlag(FieldInt16(session.recordCopy, entry.field.bytes), entry.field.bit);
  HighTone(console);
  return StoreChange(session, console, OptionValueChange(entry.field, !shown));
}

Outcome RunEditor(Session& session, Console& console, const ScreenField& entry) {
  switch (entry.field.kind) {
    case FieldKind::Text:
    case FieldKind::LastOn:
      return EditText(session, console, entry);
    case FieldKind::Level:
    case FieldKind::Count:
    case FieldKind::RightMargin:
    case FieldKind::PageLength:
      return EditInteger(session, console, entry);
    case FieldKind::Total:
      return EditTotal(session, console, entry);
    case FieldKind::Echo:
      return EditEcho(session, console, entry);
    case FieldKind::DirectoryDate:
    case FieldKind::SubscriptionDate:
      return EditDate(session, console, entry);
    case FieldKind::Option:
      return ToggleOption(session, console, entry);
    case FieldKind::Graphics:
      return ColorChartEditor(session, console, Refusal(entry));
    case FieldKind::Protocol:
      return EditProtocol(session, console, entry);
    case FieldKind::RecordNumber:
    case FieldKind::Deleted:
      break;  // no field letter has them
  }
  return Outcome::Done;
}

}  // namespace

Outcome ModifyCommand(Session& session, Console& console) {
  Region region(region::Modify);
  console.SetColor(TitleColor(session));
  for (const ScreenField& f : kFields) {
    console.MoveCursor(f.row, f.labelCol);
    console.WriteText(std::string(1, f.letter));
  }

  console.MoveCursor(kPromptRow, kPromptCol, 1);
  WritePromptPieces(console, session, {"Field to modify <", "A", "-", "!", "> ? "});

  console.SetColor(LabelColor(session));
  const Key key = console.ReadKey().UpperCased();
  const ScreenField* entry =
      key.IsCharacter() ? FieldOfLetter(static_cast<char>(key.Byte())) : nullptr;
  HighTone(console);
  console.WriteText(key.EchoText());
  if (entry == nullptr) {
    LowTone(console, "Not a field letter");
  } else {
    const Outcome outcome = RunEditor(session, console, *entry);
    if (outcome == Outcome::Abandoned) return outcome;
    ShowRecord(console, session);
  }
  PaintLabelsAndCommandBar(console, session);
  return Outcome::Done;
}

}  // namespace kalvore
