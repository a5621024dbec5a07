// The Modify command: the field letters over the labels, the field question,
// and one editor per kind of field. Every accepted value is written to the
// user file at once.
#include <array>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <string_view>

#include "console/console.h"
#include "display/display.h"
#include "edit/edit.h"
#include "shell/failure.h"
#include "shell/shell.h"
#include "userfile/record.h"
#include "userfile/usersfile.h"

namespace kalvore {

namespace {

const std::string_view kFieldLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234567";

enum class EditorKind {
  Text,
  LastOn,
  Level,
  Count,
  Total,
  Echo,
  DirectoryDate,
  SubscriptionDate,
  Option,
  RightMargin,
  PageLength,
  ColorChart,
  Protocol,
};

// One field letter: where it stands, which editor changes the field, the
// field's bytes, the prompt, and for an option its bit.
struct FieldEntry {
  int row;
  int col;
  EditorKind kind;
  FieldSpan span;
  const char* prompt;
  int bit;
};

// In the order of kFieldLetters.
const std::array<FieldEntry, 33> kFieldTable{{
    {4, 3, EditorKind::Text, field::UserName, "  Enter NEW Name ", 0},
    {5, 3, EditorKind::Text, field::CityState, "  Enter NEW City State ", 0},
    {6, 3, EditorKind::Level, field::SecurityLevel, "  Enter NEW Security Level ", 0},
    {7, 3, EditorKind::Text, field::Password, "  Enter NEW Password ", 0},
    {8, 3, EditorKind::Count, field::HighestMessageRead, "  Enter NEW Highest Message Read ", 0},
    {9, 3, EditorKind::Count, field::TimesOn, "  Enter NEW # of Times On ", 0},
    {10, 3, EditorKind::LastOn, field::LastOn, "  Enter NEW Last Date Time On ", 0},
    {11, 3, EditorKind::Total, field::FilesDownloadedLastDay, "  Enter NEW files DL today ", 0},
    {12, 3, EditorKind::Total, field::BytesDownloadedLastDay, "  Enter NEW bytes DL today ", 0},
    {13, 3, EditorKind::Count, field::TimeUsed, "  Enter NEW Time Used ", 0},
    {14, 3, EditorKind::Echo, field::EchoMode, "    aller  ntermediate  BBS ", 0},
    {15, 3, EditorKind::DirectoryDate, field::LastDirDate, "  Enter NEW date ", 0},
    {16, 3, EditorKind::Count, field::FilesDownloadedEver, "  Enter NEW # of Downloads ", 0},
    {17, 3, EditorKind::Count, field::FilesUploadedEver, "  Enter NEW # of Uploads ", 0},
    {18, 3, EditorKind::Total, field::BytesDownloadedEver, "  Enter NEW bytes DL ever ", 0},
    {19, 3, EditorKind::Total, field::BytesUploadedEver, "  Enter NEW bytes UL ever ", 0},
    {3, 48, EditorKind::Option, field::OptionFlags, "", 0},
    {4, 48, EditorKind::Option, field::OptionFlags, "", 1},
    {5, 48, EditorKind::Option, field::OptionFlags, "", 2},
    {6, 48, EditorKind::Option, field::OptionFlags, "", 3},
    {7, 48, EditorKind::Option, field::OptionFlags, "", 4},
    {8, 48, EditorKind::Option, field::OptionFlags, "", 5},
    {9, 48, EditorKind::Option, field::OptionFlags, "", 6},
    {10, 48, EditorKind::Option, field::OptionFlags, "", 7},
    {11, 48, EditorKind::Option, field::OptionFlags, "", 8},
    {12, 48, EditorKind::Option, field::OptionFlags, "", 9},
    {13, 48, EditorKind::Option, field::OptionFlags, "", 10},
    {14, 48, EditorKind::Option, field::OptionFlags, "", 11},
    {15, 48, EditorKind::RightMargin, field::RightMargin, "", 0},
    {16, 48, EditorKind::PageLength, field::PageLength, "", 0},
    {17, 48, EditorKind::SubscriptionDate, field::SubscriptionDate, "  Enter NEW date ", 0},
    {18, 48, EditorKind::ColorChart, field::GraphicsCode, "", 0},
    {19, 48, EditorKind::Protocol, field::ProtocolCode, "", 0},
}};

// Pieces of a prompt that alternate between ValueColor (even positions)
// and TitleColor (odd positions).
void WritePromptPieces(std::initializer_list<const char*> pieces) {
  bool title = false;
  for (const char* piece : pieces) {
    SetColor(title ? TitleColor : ValueColor);
    WriteText(piece);
    title = !title;
  }
}

void WritePrompt(const FieldEntry& entry) {
  SetColor(ValueColor);
  WriteText(entry.prompt);
}

// A hint in LabelColor, with the cursor put back onto the hint's column
// `typeAt` so that typing overwrites it.
void WriteHint(const char* hint, int typeAt) {
  SetColor(LabelColor);
  WriteText(hint);
  MoveCursor(23, typeAt, 1);
}

void Store() { StoreRecord(CurrentRecordNumber); }

void PutInt16(FieldSpan span, int value) {
  PutField(RecordCopy, span, EncodeInt16(static_cast<int16_t>(value)).data());
}

// --- The editors: each returns after storing or refusing ---

void EditText(const FieldEntry& entry) {
  WritePrompt(entry);
  SetColor(LabelColor);
  std::string line = ReadText();
  HighTone();
  PutField(RecordCopy, entry.span, EncodeText(line, entry.span.width));
  Store();
}

void EditLastOn(const FieldEntry& entry) {
  WritePrompt(entry);
  WriteHint("MM-DD-YY HH:MM", 57);
  SetColor(LabelColor);
  std::string line = ReadText();
  if (line.size() != static_cast<size_t>(entry.span.width)) {
    LowTone();
    return;
  }
  HighTone();
  PutField(RecordCopy, entry.span, line);
  Store();
}

void EditLevel(const FieldEntry& entry) {
  WritePrompt(entry);
  SetColor(LabelColor);
  int16_t n = ReadInteger();
  HighTone();
  PutInt16(entry.span, n);
  Store();
}

void EditCount(const FieldEntry& entry) {
  WritePrompt(entry);
  SetColor(LabelColor);
  int16_t n = ReadInteger();
  // Counts are stored as magnitudes; that of -32768 has no 16-bit form.
  if (n == -32768) {
    LowTone();
    return;
  }
  HighTone();
  PutInt16(entry.span, std::abs(n));
  Store();
}

void EditTotal(const FieldEntry& entry) {
  WritePrompt(entry);
  SetColor(LabelColor);
  double n = ReadWholeNumber();
  HighTone();
  PutField(RecordCopy, entry.span, EncodeSingle(static_cast<float>(std::fabs(n))).data());
  Store();
}

void EditEcho(const FieldEntry& entry) {
  WritePrompt(entry);
  SetColor(TitleColor);
  MoveCursor(23, 30);
  WriteText("C");
  MoveCursor(23, 37);
  WriteText("I");
  MoveCursor(23, 50);
  WriteText("R");
  MoveCursor(23, 57, 1);
  SetColor(LabelColor);
  std::string key = ReadPromptKey();
  if (key.size() != 1 || std::string_view("CIR").find(key[0]) == std::string_view::npos) {
    LowTone();
    return;
  }
  HighTone();
  PutField(RecordCopy, entry.span, key);
  Store();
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
  int year;  // within the century
};

// Reads a date typed as MMDDYY at the hint: month from characters 1-2, day
// from 3-4, year from the last two. Refuses (false) in the order month,
// day, year.
bool ReadDateText(const FieldEntry& entry, int firstYear, DateParts& parts) {
  WritePrompt(entry);
  WriteHint(" MMDDYY", 45);
  SetColor(LabelColor);
  std::string line = ReadText();
  std::string_view text = line;
  parts.month = DatePiece(text.substr(0, 2));
  parts.day = DatePiece(text.size() > 2 ? text.substr(2, 2) : std::string_view{});
  parts.year = DatePiece(text.size() > 2 ? text.substr(text.size() - 2) : text);
  if (parts.month < 1 || parts.month > 12) return false;
  if (parts.day < 1 || parts.day > 31) return false;
  if (parts.year < firstYear || parts.year > 99) return false;
  return true;
}

void EditDirectoryDate(const FieldEntry& entry) {
  DateParts parts{};
  if (!ReadDateText(entry, 76, parts)) {
    LowTone();
    return;
  }
  HighTone();
  const unsigned char bytes[3] = {EncodeByte(parts.year), EncodeByte(parts.month),
                                  EncodeByte(parts.day)};
  PutField(RecordCopy, entry.span, bytes);
  Store();
}

void EditSubscriptionDate(const FieldEntry& entry) {
  DateParts parts{};
  if (!ReadDateText(entry, 80, parts)) {
    LowTone();
    return;
  }
  HighTone();
  PutField(RecordCopy, entry.span, PackDate(1900 + parts.year, parts.month, parts.day).data());
  Store();
}

void EditRightMargin(const FieldEntry& entry) {
  WritePromptPieces({"  Enter NEW right margin <", "8", "-", "72", "> "});
  SetColor(LabelColor);
  int16_t n = ReadInteger();
  if (n < 8 || n > 72) {
    LowTone();
    return;
  }
  HighTone();
  PutInt16(entry.span, n);
  Store();
}

void EditPageLength(const FieldEntry& entry) {
  WritePromptPieces({"  Enter NEW page length (", "0", "-", "255", ") "});
  SetColor(LabelColor);
  int16_t n = ReadInteger();
  if (n < 0 || n > 255) {
    LowTone();
    return;
  }
  HighTone();
  const unsigned char byte = EncodeByte(n);
  PutField(RecordCopy, entry.span, &byte);
  Store();
}

void EditProtocol(const FieldEntry& entry) {
  WritePromptPieces({"  Enter NEW protocol <", "A-Z", ",", " N", "one> "});
  SetColor(LabelColor);
  std::string key = ReadPromptKey();
  if (key.size() != 1 || key[0] < 'A' || key[0] > 'Z') {
    LowTone();
    return;
  }
  HighTone();
  if (key == "N") key = std::string(1, ' ');
  PutField(RecordCopy, entry.span, key);
  Store();
}

// Flips one option and writes the twelve shown options back as the option
// word; bits 12-15 come out 0.
void ToggleOption(const FieldEntry& entry) {
  Region region(9);
  auto& flag = ShownFlags[static_cast<size_t>(entry.bit)];
  flag = !flag;
  PutInt16(entry.span, PackOptionFlags(ShownFlags));
  HighTone();
  Store();
}

void RunEditor(const FieldEntry& entry) {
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
      ColorChartEditor();
      break;
    case EditorKind::Protocol:
      EditProtocol(entry);
      break;
  }
}

}  // namespace

void ModifyCommand() {
  Region region(7);
  SetColor(TitleColor);
  for (size_t i = 0; i < kFieldTable.size(); ++i) {
    MoveCursor(kFieldTable[i].row, kFieldTable[i].col);
    WriteText(kFieldLetters.substr(i, 1));
  }

  MoveCursor(23, 2, 1);
  WritePromptPieces({"Field to modify <", "A", "-", "!", "> ? "});

  SetColor(LabelColor);
  std::string key = ReadKey();
  if (key.size() == 1 && key[0] >= 'a' && key[0] <= 'z') key[0] = static_cast<char>(key[0] - 32);
  size_t entry = key.size() == 1 ? kFieldLetters.find(key[0]) : std::string_view::npos;
  HighTone();
  WriteText(key);
  if (entry == std::string_view::npos) {
    LowTone();
  } else {
    RunEditor(kFieldTable[entry]);
    ShowRecord();
  }
  PaintLabelsAndCommandBar();
}

}  // namespace kalvore
