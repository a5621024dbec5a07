// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// The S command: searches the user file by name, password, city/state or
// security level, from record 1 up, with find-next.
#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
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

// The fields a Scan searches, by the keys that choose them: their screen
// entries give their bytes and the words of the questions.
struct ScanField {
  char key;
  const ScreenField& entry;
  const char* promptEnding;
};
constexpr ScanField kScans[] = {
    {'N', *FieldOfLetter('A'), "search string "},
    {'P', *FieldOfLetter('D'), "search string "},
    {'C', *FieldOfLetter('B'), "search string "},
    {'L', *FieldOfLetter('C'), "search number "},
};

bool IsLevelScan(const ScanField& scan) { return scan.entry.field.kind == FieldKind::Level; }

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
void PrintQuoted(Console& console, const Session& session, const std::string& prefix,
                 const std::string& scanText, const std::string& suffix) {
  console.MoveCursor(kPromptRow, kPromptCol);
  console.SetColor(ValueColor(session));
  console.WriteText(prefix);
  console.WriteText("\"");
  console.SetColor(LabelColor(session));
  console.WriteGlyphs(ShownScanText(scanText, prefix.size() + suffix.size() + 2));
  console.SetColor(ValueColor(session));
  console.WriteText("\"");
  console.WriteText(suffix);
}

// Whether the record's bytes (where the pass read them) hold what is
// searched for.
bool Matches(const ScanField& scan, const unsigned char* record, const std::string& scanText,
             int16_t level) {
  const FieldSpan span = scan.entry.field.bytes;
  const unsigned char* field = record + (span.first - 1);
  if (IsLevelScan(scan)) {
    return static_cast<int16_t>(static_cast<uint16_t>(field[0] | (field[1] << 8))) == level;
  }
  // In place: the field's bytes are searched where they lie in the record.
  const std::string_view bytes(reinterpret_cast<const char*>(field),
                               static_cast<size_t>(span.width));
  return bytes.find(scanText) != std::string_view::npos;
}

}  // namespace

Outcome ScanCommand(Session& session, Console& console) {
  Region region(region::Scan);

  // Field choice.
  console.MoveCursor(kPromptRow, kPromptCol);
  console.SetColor(ValueColor(session));
  console.WriteText("Scan for  ame  assword  ity/State  evel");
  console.SetColor(LabelColor(session));
  constexpr std::array<int, 4> kInitialCols{11, 16, 25, 36};
  for (size_t i = 0; i < std::size(kScans); ++i) {
    console.MoveCursor(kPromptRow, kInitialCols[i]);
    console.WriteText(std::string(1, kScans[i].key));
  }
  console.MoveCursor(kPromptRow, 42, 1);
  const std::optional<Key> key = ReadPromptKey(console, session);
  if (!key) return Outcome::Abandoned;
  const ScanField* chosen = nullptr;
  for (const ScanField& scan : kScans) {
    if (key->IsCharacter(static_cast<unsigned char>(scan.key))) chosen = &scan;
  }
  if (chosen == nullptr) {
    // "Scan by N, P, C or L": the keys of the table.
    std::string keys;
    for (size_t i = 0; i < std::size(kScans); ++i) {
      if (i > 0) keys += i + 1 == std::size(kScans) ? " or " : ", ";
      keys += kScans[i].key;
    }
    LowTone(console, "Scan by " + keys);
    return Outcome::Done;
  }
  HighTone(console);
  const ScanField& scan = *chosen;
  const std::string_view words = LabelWords(scan.entry);

  // Search text.
  ClearPromptLine(console);
  console.MoveCursor(kPromptRow, kPromptCol);
  console.SetColor(ValueColor(session));
  console.WriteText("Enter ");
  console.SetColor(LabelColor(session));
  console.WriteText(std::string(scan.entry.label) + " ");
  console.SetColor(ValueColor(session));
  console.WriteText(scan.promptEnding);
  const std::optional<std::string> typed = ReadText(console, session);
  if (!typed) return Outcome::Abandoned;
  const std::string& scanText = *typed;
  // A level is read whole, as the level's editor reads it.
  int16_t level = 0;
  if (IsLevelScan(scan)) {
    const std::optional<int16_t> number = IntegerOfLine(scanText);
    if (!number) {
      LowTone(console, FieldRefusal(scan.entry));
      return Outcome::Abandoned;
    }
    level = *number;
  }
  HighTone(console);
  const std::string progress = "Searching " + std::string(words) + " for ";
  const std::string questionEnding = " in " + std::string(words) + " [Y]/N ? ";
  int nextScanRecord = 1;
  const int16_t savedRecordNumber = session.currentRecordNumber;

  for (;;) {
    // One pass, from the record after the last hit to the end.
    ClearPromptLine(console);
    PrintQuoted(console, session, progress, scanText, "");
    console.MoveCursor(kRecordNumberRow, kRecordNumberCol);
    console.SetColor(ValueColor(session));
    console.WriteBlanks(kRecordNumberWidth);
    console.SetColor(TitleColor(session));
    const int last = RecordCount(session.file);
    const unsigned char* record = nullptr;
    int held = 0;
    int hit = 0;
    const int first = nextScanRecord;
    for (int n = first; n <= last && hit == 0; ++n) {
      ShowRecordNumber(console, n);
      record = ReadPassRecord(session.file, n, first, last, held);
      ++nextScanRecord;
      console.Pulse();
      if (Matches(scan, record, scanText, level)) hit = n;
    }
    if (hit == 0) break;

    // The record found is the one on screen, as the pass read it.
    HighTone(console);
    session.currentRecordNumber = static_cast<int16_t>(hit);
    std::copy_n(record, kRecordSize, session.recordCopy.begin());
    session.recordCopyLength = held;
    ShowRecord(console, session);
    console.MoveCursor(kPromptRow, kPromptCol, 1);
    PrintQuoted(console, session, kQuestionStart, scanText, questionEnding);
    const Key answer = console.ReadKey();
    HighTone(console);
    if (!answer.UpperCased().IsCharacter('Y') && !answer.IsEnter()) return Outcome::Done;
  }

  // Not found.
  EndCommand(session, console);
  LowTone(console, "Not found");
  {
    Region shared(region::Shared);
    LoadRecord(session, savedRecordNumber);
  }
  session.currentRecordNumber = savedRecordNumber;
  ShowRecord(console, session);
  return Outcome::Abandoned;
}

}  // namespace kalvore
