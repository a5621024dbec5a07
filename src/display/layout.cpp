// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// The fixed parts of the record screen and the colour schemes.
#include <utility>

#include "base/failure.h"
#include "console/console.h"
#include "display/display.h"

namespace kalvore {

namespace {

constexpr int kFrameColor = 7;
constexpr unsigned char kHorizontal = 196;
constexpr unsigned char kVertical = 179;
constexpr unsigned char kTopLeft = 218;
constexpr unsigned char kTopRight = 191;
constexpr unsigned char kBottomLeft = 192;
constexpr unsigned char kBottomRight = 217;
constexpr int kRuleLength = 77;
constexpr std::array<std::pair<int, int>, 4> kRuleStarts{{{2, 2}, {20, 2}, {22, 2}, {24, 2}}};

constexpr size_t kEditingLineLength = 78;
const std::string kEditingWord = "   EDITING: ";
const std::string kViewingWord = "   VIEWING: ";
const std::string kCutMark = "...";

void WriteChar(unsigned char c) { WriteText(std::string(1, static_cast<char>(c))); }

void PaintRules() {
  Region region(region::Shared);
  const std::string rule(kRuleLength, static_cast<char>(kHorizontal));
  for (const auto& [row, col] : kRuleStarts) {
    MoveCursor(row, col);
    WriteText(rule);
  }
}

}  // namespace

void PaintScreenFrame() {
  Region region(region::StartUp);
  ClearScreen();
  SetColor(kFrameColor);
  MoveCursor(2, 1);
  WriteChar(kTopLeft);
  MoveCursor(2, 79);
  WriteChar(kTopRight);
  MoveCursor(24, 1);
  WriteChar(kBottomLeft);
  MoveCursor(24, 79);
  WriteChar(kBottomRight);
  for (int row = 3; row <= 23; ++row) {
    MoveCursor(row, 1);
    WriteChar(kVertical);
    MoveCursor(row, 79);
    WriteChar(kVertical);
  }
  PaintRules();
}

void PaintTitleBanner(const Session& session) {
  Region region(region::StartUp);
  MoveCursor(1, 1);
  SetColor(TitleColor(session));
  WriteText(" K A L V O R E v17-1A.1");
}

std::string EditingLineText(const std::string& date, const std::string& userFileName,
                            bool viewing) {
  std::string text = date + (viewing ? kViewingWord : kEditingWord);
  const size_t room = text.size() < kEditingLineLength ? kEditingLineLength - text.size() : 0;
  if (userFileName.size() <= room) {
    text += userFileName;
  } else if (room > kCutMark.size()) {
    const size_t kept = room - kCutMark.size();
    text += kCutMark + userFileName.substr(userFileName.size() - kept);
  }
  text.resize(kEditingLineLength, ' ');
  return text;
}

void PaintEditingLine(const Session& session) {
  Region region(region::Shared);
  MoveCursor(kEditingLineRow, 1);
  SetColor(0, 7);
  const std::string text =
      EditingLineText(DateText(), session.userFileName, UsersFileIsReadOnly(session.file));
  WriteBlanks(40 - static_cast<int>(text.size() / 2));
  WriteGlyphs(text);
  SetColor(7, 0);
}

void PaintLabelsAndCommandBar(const Session& session) {
  Region region(region::StartUp);
  SetColor(LabelColor(session));
  MoveCursor(kRecordNumberRow, kLeftLabelCol);
  WriteText(kRecordNumberLabel);
  for (int col : {kLeftLabelCol, kRightLabelCol}) {
    for (const ScreenField& f : kFields) {
      if (f.labelCol != col) continue;
      MoveCursor(f.row, f.labelCol);
      WriteText(f.label);
    }
  }
  SetColor(ValueColor(session));
  MoveCursor(kCommandBarRow, kCommandBarCol);
  WriteText(kCommandBarFirst);
  WriteText(kCommandBarSecond);
  SetColor(LabelColor(session));
  for (const auto& [letter, col] : kCommandLetters) {
    MoveCursor(kCommandBarRow, col);
    WriteText(std::string(1, letter));
  }
}

}  // namespace kalvore
