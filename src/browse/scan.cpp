// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// The S command: searches the user file by name, password, city/state or
// security level, from record 1 up, with find-next.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/failure.h"
#include "browse/browse.h"
#include "console/console.h"
#include "display/display.h"
#include "prompt/prompt.h"
#include "userfile/record.h"
#include "userfile/schema.h"
#include "userfile/usersfile.h"

namespace kalvore {

namespace {

enum class ScanField { Name, Password, CityState, Level };

struct ScanTexts {
  ScanField field;
  FieldSpan span;
  const char* fieldWord;
  const char* promptEnding;
  const char* progress;
  const char* questionEnding;
};

const std::array<ScanTexts, 4> kScans{{
    {ScanField::Name, field::UserName, "- User Name - ", "search string ",
     "Searching User Name for ", " in User Name [Y]/N ? "},
    {ScanField::Password, field::Password, "- Password - ", "search string ",
     "Searching Password for ", " in Password [Y]/N ? "},
    {ScanField::CityState, field::CityState, "- City/State - ", "search string ",
     "Searching City/State for ", " in City/State [Y]/N ? "},
    {ScanField::Level, field::SecurityLevel, "- Security - ", "search number ",
     "Searching Security for ", " in Security [Y]/N ? "},
}};

const std::string kScanKeys = "NPCL";
const std::string kQuestionStart = "Find next occurence of ";

// The search text as a line shows it: cut, with "..." after it, so that the
// line around it stays within the prompt line.
std::string ShownScanText(const std::string& scanText, size_t around) {
  const size_t width = kPromptWidth;
  const size_t room = width > around ? width - around : 0;
  if (scanText.size() <= room) return scanText;
  return room > 3 ? scanText.substr(0, room - 3) + "..." : std::string{};
}

// Prints prefix, the quoted search text and suffix on the prompt line.
void PrintQuoted(const std::string& prefix, const std::string& scanText,
                 const std::string& suffix) {
  MoveCursor(kPromptRow, kPromptCol);
  SetColor(ValueColor());
  WriteText(prefix);
  WriteText("\"");
  SetColor(LabelColor());
  WriteGlyphs(ShownScanText(scanText, prefix.size() + suffix.size() + 2));
  SetColor(ValueColor());
  WriteText("\"");
  WriteText(suffix);
}

bool Matches(const ScanTexts& scan, const std::string& scanText, int16_t level) {
  if (scan.field == ScanField::Level) return FieldInt16(RecordBuffer, scan.span) == level;
  // In place: the field's bytes are searched where they lie in the record.
  const std::string_view bytes(
      reinterpret_cast<const char*>(RecordBuffer.data()) + (scan.span.first - 1),
      static_cast<size_t>(scan.span.width));
  return bytes.find(scanText) != std::string_view::npos;
}

}  // namespace

void ScanCommand() {
  Region region(region::Scan);

  // Field choice.
  MoveCursor(kPromptRow, kPromptCol);
  SetColor(ValueColor());
  WriteText("Scan for  ame  assword  ity/State  evel");
  SetColor(LabelColor());
  constexpr std::array<int, 4> kInitialCols{11, 16, 25, 36};
  for (size_t i = 0; i < kScanKeys.size(); ++i) {
    MoveCursor(kPromptRow, kInitialCols[i]);
    WriteText(kScanKeys.substr(i, 1));
  }
  MoveCursor(kPromptRow, 42, 1);
  const Key key = ReadPromptKey();
  const size_t choice =
      key.IsCharacter() ? kScanKeys.find(static_cast<char>(key.Byte())) : std::string::npos;
  if (choice == std::string::npos) {
    LowTone("Scan by N, P, C or L");
    return;
  }
  HighTone();
  const ScanTexts& scan = kScans[choice];

  // Search text.
  ClearPromptLine();
  MoveCursor(kPromptRow, kPromptCol);
  SetColor(ValueColor());
  WriteText("Enter ");
  SetColor(LabelColor());
  WriteText(scan.fieldWord);
  SetColor(ValueColor());
  WriteText(scan.promptEnding);
  const std::string scanText = ReadText();
  // A level is read whole, as the level's editor reads it.
  int16_t level = 0;
  if (scan.field == ScanField::Level) {
    const std::optional<int16_t> typed = IntegerOfLine(scanText);
    if (!typed) {
      LowTone(FieldRefusal(SchemaFieldNamed("security")));
      AbandonCommand();
    }
    level = *typed;
  }
  HighTone();
  int nextScanRecord = 1;
  const int16_t savedRecordNumber = CurrentRecordNumber;
  CurrentRecordNumber = 1;

  for (;;) {
    // One pass, from the record after the last hit to the end.
    ClearPromptLine();
    PrintQuoted(scan.progress, scanText, "");
    MoveCursor(kRecordNumberRow, kRecordNumberCol);
    SetColor(ValueColor());
    WriteBlanks(kRecordNumberWidth);
    SetColor(TitleColor());
    const int last = RecordCount();
    bool hit = false;
    const int first = nextScanRecord;
    for (int n = first; n <= last && !hit; ++n) {
      CurrentRecordNumber = static_cast<int16_t>(n);
      ShowRecordNumber(n);
      ReadPassRecord(n, first, last);
      ++nextScanRecord;
      Pulse();
      hit = Matches(scan, scanText, level);
    }
    if (!hit) break;

    HighTone();
    ShowRecord();
    MoveCursor(kPromptRow, kPromptCol, 1);
    PrintQuoted(kQuestionStart, scanText, scan.questionEnding);
    const Key answer = ReadKey();
    HighTone();
    if (!answer.UpperCased().IsCharacter('Y') && !answer.IsEnter()) return;
  }

  // Not found.
  EndCommand();
  LowTone("Not found");
  CurrentRecordNumber = savedRecordNumber;
  ShowRecord();
  AbandonCommand();
}

}  // namespace kalvore
