// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// The colour-chart editor behind the graphics field: the chart while the
// question is open, what is stored, and the screen after every way out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/display.h"
#include "support/compare.h"
#include "support/harness.h"
#include "userfile/record.h"

namespace kalvore {
namespace {

using namespace testing;
using testing::Session;

std::string StartFile() {
  UserRecord r = MakeUser("JOHN SMITH");
  // The length is given because the last byte is zero; without it the view would end after two
  // bytes.
  PutField(r, field::Reserved, std::string_view("\x01\xFE\x00", 3));
  return FileOf({r, MakeUser("MARY JONES")});
}

std::string Repeat(unsigned char c, int n) {
  // The parameter is unsigned so that codes above 127 such as 0xC4 can be passed; the cast turns
  // them into the char that ScreenRow returns.
  return std::string(static_cast<size_t>(n), static_cast<char>(c));
}

TEST(ColorChart, FrameAndNumbersWhileTheQuestionIsOpen) {
  Session s(StartFile());
  // M opens the field question, 6 picks the graphics field and 4 is the first digit of an answer
  // that gets no Enter, so the chart is still on the screen.
  s.Keys("M64");
  s.Run();  // the script ends while the number is typed

  const std::string v = "\xB3";
  const std::string letters = "R   G   Y   B   P   C   W ";
  const std::string frame[] = {
      " \xDA" + Repeat(0xC4, 34) + "\xC2" + Repeat(0xC4, 28) + "\xBF ",
      " " + v + Repeat(' ', 18) + "Normal" + Repeat(' ', 10) + v + Repeat(' ', 13) + "Bold" +
          Repeat(' ', 11) + v + " ",
      " " + v + Repeat(' ', 8) + letters + v + "  " + letters + v + " ",
  };
  // Each row is 67 characters for columns 7 to 73: a blank, a bar, 34 columns, a bar, 28 columns,
  // a bar and a blank. That puts the bars at columns 8, 43 and 72.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ScreenRow(9 + i, 7, 73), frame[i]) << "row " << 9 + i;
  EXPECT_EQ(ScreenRow(15, 7, 73), " \xC0" + Repeat(0xC4, 34) + "\xC1" + Repeat(0xC4, 28) + "\xD9 ");
  EXPECT_EQ(ScreenRow(12, 7, 14), " \xB3  None");
  EXPECT_EQ(ScreenRow(13, 7, 14), " \xB3 Ascii");
  EXPECT_EQ(ScreenRow(14, 7, 14), " \xB3 Color");
  for (int row = 9; row <= 15; ++row) {
    EXPECT_EQ(Fg(row, 8), 15);
    EXPECT_EQ(Fg(row, 43), 15);
    EXPECT_EQ(Fg(row, 72), 15);
  }

  // Rows None, Ascii, Color; seven numbers per half, each in its colour.
  const int normal[] = {4, 2, 6, 1, 5, 3, 7};
  // Each bold colour is the normal one plus 8, in the order of the letters R G Y B P C W.
  const int bold[] = {12, 10, 14, 9, 13, 11, 15};
  for (int g = 0; g < 3; ++g) {
    std::string left, right;
    for (int c = 0; c < 7; ++c) {
      // The numbers run down the three rows before they move to the next colour. Row Color under B
      // has g = 2 and c = 3, so 30 + 9 + 2 = 41 on the left and 51 + 9 + 2 = 62 on the right; the
      // last is 71.
      left += " " + std::to_string(30 + 3 * c + g) + " ";
      right += " " + std::to_string(51 + 3 * c + g) + " ";
      for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(Fg(12 + g, 15 + 4 * c + k), normal[c]);
        EXPECT_EQ(Fg(12 + g, 44 + 4 * c + k), bold[c]);
      }
    }
    EXPECT_EQ(ScreenRow(12 + g, 15, 42), left);
    EXPECT_EQ(ScreenRow(12 + g, 44, 71), right);
  }

  EXPECT_EQ(ScreenRow(23, 26, 65), "6 Enter number from color chart (30-71) ");
  EXPECT_EQ(Fg(23, 28), kColorSchemes[0].value);
  EXPECT_EQ(ScreenRow(23, 66, 66), "4");
  EXPECT_EQ(Fg(23, 66), kColorSchemes[0].title);
}

// Every way out of the chart leaves rows 3-19 as a plain start-up shows
// them (the record's graphics number is 30 already).
TEST(ColorChart, EveryWayOutRestoresTheRecordScreen) {
  const std::string file = StartFile();
  std::vector<std::string> before;
  {
    // A run without keys gives the rows to compare with, so the test need not spell out the record
    // screen.
    Session s(file);
    s.Run();
    for (int row = 3; row <= 19; ++row) before.push_back(ScreenRow(row));
  }
  // The first two tones belong to M and 6; the third tells whether the number was taken. 29 and 72
  // lie just outside the range, "3O" ends in a letter, and Enter alone has no third tone.
  struct Case {
    std::string answer;
    std::vector<Sound> sounds;
  } cases[] = {
      {"30\r", {kHighToneSound, kHighToneSound, kHighToneSound}},
      {"29\r", {kHighToneSound, kHighToneSound, kLowToneSound}},
      {"72\r", {kHighToneSound, kHighToneSound, kLowToneSound}},
      {"3O\r", {kHighToneSound, kHighToneSound, kLowToneSound}},
      {"99999\r", {kHighToneSound, kHighToneSound, kLowToneSound}},
      {"\r", {kHighToneSound, kHighToneSound}},
  };
  for (const auto& c : cases) {
    Session s(file);
    s.Keys("M6" + c.answer);
    s.Run();
    EXPECT_PRED_FORMAT2(SameUserFile, s.FileBytes(), file) << c.answer;
    EXPECT_EQ(headless.sounds, c.sounds) << c.answer;
    for (int row = 3; row <= 19; ++row) {
      EXPECT_EQ(ScreenRow(row), before[static_cast<size_t>(row - 3)]) << c.answer << " row " << row;
    }
  }
}

TEST(ColorChart, ChartNumbersAreReadFromTheWholeLine) {
  const std::string file = StartFile();
  Session s(file);
  s.Keys("M600000000053\r");
  s.Run();
  std::string expected = file;
  // Record 1 starts the file, so a field position minus 1 is also the offset in the file. The
  // leading zeros do not cut the number short: 53 is stored.
  expected[field::GraphicsCode.first - 1] = 53;
  EXPECT_PRED_FORMAT2(SameUserFile, s.FileBytes(), expected);
}

}  // namespace
}  // namespace kalvore
