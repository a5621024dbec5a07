// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// The fixed parts of the record screen and the colour schemes.
#include <utility>

#include "base/failure.h"
#include "console/console.h"
#include "display/display.h"

namespace kalvore {

namespace {

// These are unsigned because the values lie above 127, which a signed char cannot hold; they are
// cast to char only when written.
constexpr unsigned char kHorizontal = 196;
constexpr unsigned char kVertical = 179;
constexpr unsigned char kTopLeft = 218;
constexpr unsigned char kTopRight = 191;
constexpr unsigned char kBottomLeft = 192;
constexpr unsigned char kBottomRight = 217;
// A rule starting at column 2 ends at column 78, so it fits between the corners and sides at
// columns 1 and 79.
constexpr int kRuleLength = 77;
constexpr std::array<std::pair<int, int>, 4> kRuleStarts{{{2, 2}, {20, 2}, {22, 2}, {24, 2}}};

constexpr size_t kEditingLineLength = 78;
const std::string kEditingWord = "   EDITING: ";
const std::string kViewingWord = "   VIEWING: ";
const std::string kCutMark = "...";

void WriteChar(Console& console, unsigned char c) {
  console.WriteText(std::string(1, static_cast<char>(c)));
}

// Draws in whatever colour is selected, so the caller sets the frame colour first.
void PaintRules(Console& console) {
  Region region(region::Shared);
  const std::string rule(kRuleLength, static_cast<char>(kHorizontal));
  for (const auto& [row, col] : kRuleStarts) {
    console.MoveCursor(row, col);
    console.WriteText(rule);
  }
}

}  // namespace

// Clears the screen before drawing, so it has to come before the other parts are painted.
void PaintScreenFrame(Console& console, const Session& session) {
  Region region(region::StartUp);
  console.ClearScreen();
  console.SetColor(CurrentScheme(session).frame);
  console.MoveCursor(2, 1);
  WriteChar(console, kTopLeft);
  console.MoveCursor(2, 79);
  WriteChar(console, kTopRight);
  console.MoveCursor(24, 1);
  WriteChar(console, kBottomLeft);
  console.MoveCursor(24, 79);
  WriteChar(console, kBottomRight);
  for (int row = 3; row <= 23; ++row) {
    console.MoveCursor(row, 1);
    WriteChar(console, kVertical);
    console.MoveCursor(row, 79);
    WriteChar(console, kVertical);
  }
  PaintRules(console);
}

void PaintTitleBanner(Console& console, const Session& session) {
  Region region(region::StartUp);
  console.MoveCursor(1, 1);
  console.SetColor(TitleColor(session));
  console.WriteText(" K A L V O R E v17-1A.1");
}

std::string EditingLineText(const std::string& date, const std::string& userFileName,
                            bool viewing) {
  std::string text = date + (viewing ? kViewingWord : kEditingWord);
  // The size is checked first because an unsigned subtraction would wrap around. With a
  // 10-character date and the 12-character word, 56 columns are left for the name.
  const size_t room = text.size() < kEditingLineLength ? kEditingLineLength - text.size() : 0;
  if (userFileName.size() <= room) {
    text += userFileName;
  } else if (room > kCutMark.size()) {
    const size_t kept = room - kCutMark.size();
    text += kCutMark + userFileName.substr(userFileName.size() - kept);
  }
  // Blank-fills a short line and cuts one that the date alone has made too long, so the result is
  // 78 characters in every case.
  text.resize(kEditingLineLength, ' ');
  return text;
}

void PaintEditingLine(Console& console, const Session& session) {
  Region region(region::Shared);
  console.MoveCursor(kEditingLineRow, 1);
  const ColorScheme& scheme = CurrentScheme(session);
  console.SetColor(scheme.editingLine, scheme.editingLineBackground);
  const std::string text =
      EditingLineText(console.DateText(), session.userFileName, UsersFileIsReadOnly(session.file));
  // Half of 78 is 39, so one blank goes before the text and the bar covers columns 1 to 79.
  console.WriteBlanks(40 - static_cast<int>(text.size() / 2));
  console.WriteGlyphs(text);
  // Keeps the editing line's colours from carrying over into what is written next.
  console.SetColor(kStartForeground, kStartBackground);
}

void PaintLabelsAndCommandBar(Console& console, const Session& session) {
  Region region(region::StartUp);
  console.SetColor(LabelColor(session));
  console.MoveCursor(kRecordNumberRow, kLeftLabelCol);
  console.WriteText(kRecordNumberLabel);
  for (int col : {kLeftLabelCol, kRightLabelCol}) {
    for (const ScreenField& f : kFields) {
      // A field whose labelCol is neither of the two columns gets no label.
      if (f.labelCol != col) continue;
      console.MoveCursor(f.row, f.labelCol);
      console.WriteText(f.label);
    }
  }
  console.SetColor(ValueColor(session));
  console.MoveCursor(kCommandBarRow, kCommandBarCol);
  console.WriteText(kCommandBarFirst);
  console.WriteText(kCommandBarSecond);
  // The letters overwrite characters of the bar just written, so they must come after it. The
  // label colour stays selected on return.
  console.SetColor(LabelColor(session));
  for (const auto& [letter, col] : kCommandLetters) {
    console.MoveCursor(kCommandBarRow, col);
    console.WriteText(std::string(1, letter));
  }
}

}  // namespace kalvore
