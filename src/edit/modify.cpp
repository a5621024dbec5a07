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

// Pieces of a prompt that alternate between ValueColor() (even positions)
// and TitleColor() (odd positions).
void WritePromptPieces(std::initializer_list<const char*> pieces) {
  bool title = false;
  for (const char* piece : pieces) {
    SetColor(title ? TitleColor() : ValueColor());
    WriteText(piece);
    title = !title;
  }
}

void WritePrompt(const ScreenField& entry) {
  SetColor(ValueColor());
  WriteText(entry.prompt);
}

// A hint in LabelColor(), with the cursor put back onto the hint's column
// `typeAt` so that typing overwrites it.
void WriteHint(std::string_view hint, int typeAt) {
  SetColor(LabelColor());
  WriteText(hint);
  MoveCursor(kPromptRow, typeAt, 1);
}

// Why a value was refused: "Right Margin takes a whole number, 8 to 72".
std::string Refusal(const ScreenField& entry) { return FieldRefusal(entry.field); }

// Stores the change the field's editor makes of the value read, or refuses
// the value with LowTone; true when it was stored.
bool StoreOrRefuse(const ScreenField& entry, const std::optional<RecordChange>& change) {
  if (!change) {
    LowTone(Refusal(entry));
    return false;
  }
  HighTone();
  StoreChange(*change);
  return true;
}

// "8", "72" of a field's range, for its prompt.
std::string Least(const ScreenField& entry) { return std::to_string(entry.field.least); }
std::string Most(const ScreenField& entry) { return std::to_string(entry.field.most); }

// --- The editors: each returns after storing or refusing ---

// Text (checked by nothing but its width: the line holds no more) and last
// on (a date and time as its hint shows, or blank).
void EditText(const ScreenField& entry) {
  WritePrompt(entry);
  if (entry.field.kind == FieldKind::LastOn) WriteHint(kLastOnForm, 57);
  SetColor(LabelColor());
  const bool text = entry.field.kind == FieldKind::Text;
  const size_t longest = text ? static_cast<size_t>(entry.field.bytes.width) : SIZE_MAX;
  StoreOrRefuse(entry, LineChange(entry.field, ReadText(longest)));
}

// Levels, counts, the right margin and the page length: a 16-bit number.
void EditInteger(const ScreenField& entry) {
  switch (entry.field.kind) {
    case FieldKind::RightMargin:
      WritePromptPieces(
          {"  Enter NEW right margin <", Least(entry).c_str(), "-", Most(entry).c_str(), "> "});
      break;
    case FieldKind::PageLength:
      WritePromptPieces(
          {"  Enter NEW page length (", Least(entry).c_str(), "-", Most(entry).c_str(), ") "});
      break;
    default:
      WritePrompt(entry);
  }
  SetColor(LabelColor());
  const int16_t n = ReadInteger(Refusal(entry));
  const bool stored = StoreOrRefuse(entry, NumberChange(entry.field, n));
  // The deleted mark as a level: the user's data stays, Next and Previous
  // pass over it, and any other level brings it back.
  if (stored && entry.field.kind == FieldKind::Level && n == DeletedLevel) {
    ShowNote("User now counts as deleted; a new level brings the user back");
  }
}

void EditTotal(const ScreenField& entry) {
  WritePrompt(entry);
  SetColor(LabelColor());
  StoreOrRefuse(entry, NumberChange(entry.field, ReadWholeNumber(Refusal(entry))));
}

void EditEcho(const ScreenField& entry) {
  WritePrompt(entry);
  SetColor(TitleColor());
  MoveCursor(kPromptRow, 30);
  WriteText("C");
  MoveCursor(kPromptRow, 37);
  WriteText("I");
  MoveCursor(kPromptRow, 50);
  WriteText("R");
  MoveCursor(kPromptRow, 57, 1);
  SetColor(LabelColor());
  const Key key = ReadPromptKey();
  StoreOrRefuse(entry, key.IsCharacter() ? KeyChange(entry.field, static_cast<char>(key.Byte()))
                                         : std::nullopt);
}

// Both dates: typed as MMDDYY at the hint.
void EditDate(const ScreenField& entry) {
  WritePrompt(entry);
  std::string hint(" ");
  hint += kDateForm;
  WriteHint(hint, 45);
  SetColor(LabelColor());
  StoreOrRefuse(entry, LineChange(entry.field, ReadText()));
}

void EditProtocol(const ScreenField& entry) {
  std::string letters(1, static_cast<char>(entry.field.least));
  letters += '-';
  letters += static_cast<char>(entry.field.most);
  WritePromptPieces({"  Enter NEW protocol <", letters.c_str(), ",", " N", "one> "});
  SetColor(LabelColor());
  const Key key = ReadPromptKey();
  StoreOrRefuse(entry, key.IsCharacter() ? KeyChange(entry.field, static_cast<char>(key.Byte()))
                                         : std::nullopt);
}

// Flips one option: its bit alone is written, so the other options and
// bits 12-15 of the option word keep what the file holds.
void ToggleOption(const ScreenField& entry) {
  Region region(region::Shared);
  const bool shown = ShownFlags[static_cast<size_t>(entry.field.bit)];
  HighTone();
  StoreChange(OptionValueChange(entry.field, !shown));
}

void RunEditor(const ScreenField& entry) {
  switch (entry.field.kind) {
    case FieldKind::Text:
    case FieldKind::LastOn:
      EditText(entry);
      break;
    case FieldKind::Level:
    case FieldKind::Count:
    case FieldKind::RightMargin:
    case FieldKind::PageLength:
      EditInteger(entry);
      break;
    case FieldKind::Total:
      EditTotal(entry);
      break;
    case FieldKind::Echo:
      EditEcho(entry);
      break;
    case FieldKind::DirectoryDate:
    case FieldKind::SubscriptionDate:
      EditDate(entry);
      break;
    case FieldKind::Option:
      ToggleOption(entry);
      break;
    case FieldKind::Graphics:
      ColorChartEditor(Refusal(entry));
      break;
    case FieldKind::Protocol:
      EditProtocol(entry);
      break;
    case FieldKind::RecordNumber:
    case FieldKind::Deleted:
      break;  // no field letter has them
  }
}

}  // namespace

void ModifyCommand() {
  Region region(region::Modify);
  SetColor(TitleColor());
  for (const ScreenField& f : kFields) {
    MoveCursor(f.row, f.labelCol);
    WriteText(std::string(1, f.letter));
  }

  MoveCursor(kPromptRow, kPromptCol, 1);
  WritePromptPieces({"Field to modify <", "A", "-", "!", "> ? "});

  SetColor(LabelColor());
  const Key key = ReadKey().UpperCased();
  const ScreenField* entry =
      key.IsCharacter() ? FieldOfLetter(static_cast<char>(key.Byte())) : nullptr;
  HighTone();
  WriteText(key.EchoText());
  if (entry == nullptr) {
    LowTone("Not a field letter");
  } else {
    RunEditor(*entry);
    ShowRecord();
  }
  PaintLabelsAndCommandBar();
}

}  // namespace kalvore
