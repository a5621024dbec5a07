// The fixed parts of the record screen and the colour schemes.
#include <utility>

#include "console/console.h"
#include "display/display.h"
#include "shell/failure.h"

namespace kalvore {

const std::array<ColorScheme, 7> kColorSchemes{{
    {15, 14, 10},
    {10, 14, 2},
    {14, 11, 15},
    {10, 14, 12},
    {15, 10, 2},
    {15, 14, 6},
    {15, 15, 7},
}};

int TitleColor = kColorSchemes[0].title;
int LabelColor = kColorSchemes[0].label;
int ValueColor = kColorSchemes[0].value;
int ColorSchemeIndex = 1;

void ResetColorScheme() {
  ColorSchemeIndex = 1;
  TitleColor = kColorSchemes[0].title;
  LabelColor = kColorSchemes[0].label;
  ValueColor = kColorSchemes[0].value;
}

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

constexpr int kFirstLabelRow = 3;
constexpr int kLeftLabelCol = 3;
constexpr int kRightLabelCol = 48;
constexpr std::array<const char*, 17> kLeftLabels{
    "- User Number -",
    "- User Name -",
    "- City/State -",
    "- Security -",
    "- Password -",
    "- Read Msg -",
    "- Times On -",
    "- Last On -",
    "- Files DL Last Day On -",
    "- Bytes DL Last Day On -",
    "- Time Used -",
    "- Echoed by -",
    "- Last DIR Date -",
    "- Files DL Ever -",
    "- Files UL Ever -",
    "- Bytes DL Ever -",
    "- Bytes UL Ever -",
};
constexpr std::array<const char*, 17> kRightLabels{
    "- Prompt Bell -",     "- Expert User -",     "- Nulls On -",          "- Upper Case Only -",
    "- Line Feeds -",      "- Check Bulletins -", "- Skip Files -",        "- AutoDownload -",
    "- Answered Quest. -", "- Mail Waiting -",    "- Highliting -",        "- Turbo Key -",
    "- Right Margin -",    "- Page Length -",     "- Subscription Date -", "- Graphics -",
    "- Protocol -",
};

constexpr int kCommandBarRow = 21;
constexpr const char* kCommandBarFirst = " olor   ext   revious   eginning  ";
constexpr const char* kCommandBarSecond = " nd   can   odify   uit   elete       [ ]";
struct CommandLetter {
  char letter;
  int col;
};
constexpr std::array<CommandLetter, 9> kCommandLetters{{
    {'C', 2},
    {'N', 9},
    {'P', 15},
    {'B', 25},
    {'E', 36},
    {'S', 41},
    {'M', 47},
    {'Q', 55},
    {'D', 61},
}};

constexpr int kEditingLineRow = 25;
constexpr size_t kEditingLineLength = 78;
const std::string kEditingWord = "   EDITING: ";
const std::string kCutMark = "...";

void WriteChar(unsigned char c) { WriteText(std::string(1, static_cast<char>(c))); }

void PaintRules() {
  Region region(9);
  const std::string rule(kRuleLength, static_cast<char>(kHorizontal));
  for (const auto& [row, col] : kRuleStarts) {
    MoveCursor(row, col);
    WriteText(rule);
  }
}

}  // namespace

void PaintScreenFrame() {
  Region region(0);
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

void PaintTitleBanner() {
  Region region(0);
  MoveCursor(1, 1);
  SetColor(TitleColor);
  WriteText(" K A L V O R E v17-1A.1");
}

std::string EditingLineText(const std::string& date, const std::string& userFileName) {
  std::string text = date + kEditingWord;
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

void PaintEditingLine(const std::string& userFileName) {
  Region region(9);
  MoveCursor(kEditingLineRow, 1);
  SetColor(0, 7);
  const std::string text = EditingLineText(DateText(), userFileName);
  WriteBlanks(40 - static_cast<int>(text.size() / 2));
  WriteGlyphs(text);
  SetColor(7, 0);
}

void PaintLabelsAndCommandBar() {
  Region region(0);
  SetColor(LabelColor);
  for (size_t i = 0; i < kLeftLabels.size(); ++i) {
    MoveCursor(kFirstLabelRow + static_cast<int>(i), kLeftLabelCol);
    WriteText(kLeftLabels[i]);
  }
  for (size_t i = 0; i < kRightLabels.size(); ++i) {
    MoveCursor(kFirstLabelRow + static_cast<int>(i), kRightLabelCol);
    WriteText(kRightLabels[i]);
  }
  SetColor(ValueColor);
  MoveCursor(kCommandBarRow, 2);
  WriteText(kCommandBarFirst);
  WriteText(kCommandBarSecond);
  SetColor(LabelColor);
  for (const auto& [letter, col] : kCommandLetters) {
    MoveCursor(kCommandBarRow, col);
    WriteText(std::string(1, letter));
  }
}

}  // namespace kalvore
