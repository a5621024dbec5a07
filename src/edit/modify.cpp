// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// The Modify command: the field letters over the labels, the field question,
// and one editor per kind of field. Every accepted value is written to the
// user file at once.
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <string_view>

#include "base/failure.h"
#include "console/console.h"
#include "display/display.h"
#include "edit/edit.h"
#include "prompt/prompt.h"
#include "userfile/record.h"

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
void WriteHint(const char* hint, int typeAt) {
  SetColor(LabelColor());
  WriteText(hint);
  MoveCursor(kPromptRow, typeAt, 1);
}

// What a field's editor accepts, in the words a refusal gives.
const char* AcceptedValues(const ScreenField& entry) {
  switch (entry.kind) {
    case EditorKind::Text:
      return "text";
    case EditorKind::LastOn:
      return "exactly 14 characters";
    case EditorKind::Level:
      return "-32768 to 32767 but -32000, the deleted mark";
    case EditorKind::Count:
      return "-32767 to 32767";
    case EditorKind::Total:
      return "a whole number of up to 12 digits";
    case EditorKind::Echo:
      return "C, I or R";
    case EditorKind::DirectoryDate:
      return "MMDDYY, a date of 1976-1999";
    case EditorKind::SubscriptionDate:
      return "MMDDYY, a date of 1980-2079";
    case EditorKind::Option:
      return "yes or no";
    case EditorKind::RightMargin:
      return "8 to 72";
    case EditorKind::PageLength:
      return "0 to 255";
    case EditorKind::ColorChart:
      return "30 to 71";
    case EditorKind::Protocol:
      return "a letter A-Z";
  }
  return "";
}

// Why a value was refused: "Right Margin takes 8 to 72".
std::string Refusal(const ScreenField& entry) {
  std::string_view label = entry.label;  // "- Right Margin -"
  label.remove_prefix(2);
  label.remove_suffix(2);
  return std::string(label) + " takes " + AcceptedValues(entry);
}

void StoreInt16(FieldSpan span, int value) {
  StoreChange(FieldChange(span, EncodeInt16(static_cast<int16_t>(value)).data()));
}

// --- The editors: each returns after storing or refusing ---

void EditText(const ScreenField& entry) {
  WritePrompt(entry);
  SetColor(LabelColor());
  std::string line = ReadText();
  HighTone();
  StoreChange(FieldChange(entry.bytes, EncodeText(line, entry.bytes.width)));
}

void EditLastOn(const ScreenField& entry) {
  WritePrompt(entry);
  WriteHint("MM-DD-YY HH:MM", 57);
  SetColor(LabelColor());
  std::string line = ReadText();
  if (line.size() != static_cast<size_t>(entry.bytes.width)) {
    LowTone(Refusal(entry));
    return;
  }
  HighTone();
  StoreChange(FieldChange(entry.bytes, line));
}

// Any level but the deleted mark: Delete is the way to delete a user.
void EditLevel(const ScreenField& entry) {
  WritePrompt(entry);
  SetColor(LabelColor());
  int16_t n = ReadInteger(Refusal(entry));
  if (n == DeletedLevel) {
    LowTone(Refusal(entry));
    return;
  }
  HighTone();
  StoreInt16(entry.bytes, n);
}

void EditCount(const ScreenField& entry) {
  WritePrompt(entry);
  SetColor(LabelColor());
  int16_t n = ReadInteger(Refusal(entry));
  // Counts are stored as magnitudes; that of -32768 has no 16-bit form.
  if (n == -32768) {
    LowTone(Refusal(entry));
    return;
  }
  HighTone();
  StoreInt16(entry.bytes, std::abs(n));
}

void EditTotal(const ScreenField& entry) {
  WritePrompt(entry);
  SetColor(LabelColor());
  double n = ReadWholeNumber(Refusal(entry));
  HighTone();
  StoreChange(FieldChange(entry.bytes, EncodeSingle(static_cast<float>(std::fabs(n))).data()));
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
  const std::string_view modes = "CIR";
  if (!key.IsCharacter() || modes.find(static_cast<char>(key.Byte())) == std::string_view::npos) {
    LowTone(Refusal(entry));
    return;
  }
  HighTone();
  StoreChange(FieldChange(entry.bytes, std::string(1, static_cast<char>(key.Byte()))));
}

// The value of a piece of a date line: its number rounded to the nearest
// whole number, halves to the even neighbour; no number counts 0.
int DatePiece(std::string_view piece) {
  double value = std::nearbyint(TextValue(piece));
  if (value < -1000.0 || value > 1000.0) return -1;  // no date piece is that far out
  return static_cast<int>(value);
}

struct DateParts {
  int month;
  int day;
  int year;  // the two digits typed
};

// Reads a date typed as MMDDYY at the hint: month from characters 1-2, day
// from 3-4, year from the last two.
DateParts ReadDateText(const ScreenField& entry) {
  WritePrompt(entry);
  WriteHint(" MMDDYY", 45);
  SetColor(LabelColor());
  std::string line = ReadText();
  std::string_view text = line;
  DateParts parts{};
  parts.month = DatePiece(text.substr(0, 2));
  parts.day = DatePiece(text.size() > 2 ? text.substr(2, 2) : std::string_view{});
  parts.year = DatePiece(text.size() > 2 ? text.substr(text.size() - 2) : text);
  return parts;
}

// The directory date's year is 76-99 of the 1900s.
void EditDirectoryDate(const ScreenField& entry) {
  const DateParts parts = ReadDateText(entry);
  if (parts.year < 76 || parts.year > 99 ||
      !IsCalendarDate(1900 + parts.year, parts.month, parts.day)) {
    LowTone(Refusal(entry));
    return;
  }
  HighTone();
  const unsigned char bytes[3] = {EncodeByte(parts.year), EncodeByte(parts.month),
                                  EncodeByte(parts.day)};
  StoreChange(FieldChange(entry.bytes, bytes));
}

// The subscription date's two-digit year: 80-99 are 1980-1999, 00-79 are
// 2000-2079 (a packed date holds 1980-2107).
void EditSubscriptionDate(const ScreenField& entry) {
  const DateParts parts = ReadDateText(entry);
  const int year = parts.year >= 80 ? 1900 + parts.year : 2000 + parts.year;
  if (parts.year < 0 || parts.year > 99 || !IsCalendarDate(year, parts.month, parts.day)) {
    LowTone(Refusal(entry));
    return;
  }
  HighTone();
  StoreChange(FieldChange(entry.bytes, PackDate(year, parts.month, parts.day).data()));
}

void EditRightMargin(const ScreenField& entry) {
  WritePromptPieces({"  Enter NEW right margin <", "8", "-", "72", "> "});
  SetColor(LabelColor());
  int16_t n = ReadInteger(Refusal(entry));
  if (n < 8 || n > 72) {
    LowTone(Refusal(entry));
    return;
  }
  HighTone();
  StoreInt16(entry.bytes, n);
}

void EditPageLength(const ScreenField& entry) {
  WritePromptPieces({"  Enter NEW page length (", "0", "-", "255", ") "});
  SetColor(LabelColor());
  int16_t n = ReadInteger(Refusal(entry));
  if (n < 0 || n > 255) {
    LowTone(Refusal(entry));
    return;
  }
  HighTone();
  const unsigned char byte = EncodeByte(n);
  StoreChange(FieldChange(entry.bytes, &byte));
}

void EditProtocol(const ScreenField& entry) {
  WritePromptPieces({"  Enter NEW protocol <", "A-Z", ",", " N", "one> "});
  SetColor(LabelColor());
  const Key key = ReadPromptKey();
  if (!key.IsCharacter() || key.Byte() < 'A' || key.Byte() > 'Z') {
    LowTone(Refusal(entry));
    return;
  }
  HighTone();
  // N stands for none, stored as a blank.
  const char code = key.IsCharacter('N') ? ' ' : static_cast<char>(key.Byte());
  StoreChange(FieldChange(entry.bytes, std::string(1, code)));
}

// Flips one option: its bit alone is written, so the other options and
// bits 12-15 of the option word keep what the file holds.
void ToggleOption(const ScreenField& entry) {
  Region region(region::Shared);
  const bool shown = ShownFlags[static_cast<size_t>(entry.bit)];
  HighTone();
  StoreChange(OptionChange(entry.bit, !shown));
}

void RunEditor(const ScreenField& entry) {
  switch (entry.kind) {
    case EditorKind::Text:
      EditText(entry);
      break;
    case EditorKind::LastOn:
      EditLastOn(entry);
      break;
    case EditorKind::Level:
      EditLevel(entry);
      break;
    case EditorKind::Count:
      EditCount(entry);
      break;
    case EditorKind::Total:
      EditTotal(entry);
      break;
    case EditorKind::Echo:
      EditEcho(entry);
      break;
    case EditorKind::DirectoryDate:
      EditDirectoryDate(entry);
      break;
    case EditorKind::SubscriptionDate:
      EditSubscriptionDate(entry);
      break;
    case EditorKind::Option:
      ToggleOption(entry);
      break;
    case EditorKind::RightMargin:
      EditRightMargin(entry);
      break;
    case EditorKind::PageLength:
      EditPageLength(entry);
      break;
    case EditorKind::ColorChart:
      ColorChartEditor(Refusal(entry));
      break;
    case EditorKind::Protocol:
      EditProtocol(entry);
      break;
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
