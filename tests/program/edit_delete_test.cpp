// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// The Delete command: the warning question and what each answer writes.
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
  PutField(r, field::Reserved, std::string_view("\x01\xFE\x00", 3));
  return FileOf({r, MakeUser("MARY JONES")});
}

// A deleted record is 128 blanks except for its level, -32000, stored low byte first: 0x8300 is
// 33536, and 33536 - 65536 = -32000.
std::string DeletedBytes() {
  std::string bytes(128, ' ');
  bytes[46] = '\x00';
  bytes[47] = '\x83';
  return bytes;
}

TEST(Delete, WarningQuestion) {
  Session s(StartFile());
  s.Keys("D");
  s.Run();  // the script ends while the answer is awaited
  EXPECT_EQ(ScreenRow(23, 2, 45), "<<WARNING>>    Really DELETE user (Y/[N]) ? ");
  EXPECT_EQ(Fg(23, 2), kColorSchemes[0].value);
  // The word WARNING stands in columns 4 to 10 in the title colour plus 16, while the angle
  // brackets around it keep the value colour.
  for (int col = 4; col <= 10; ++col) EXPECT_EQ(Fg(23, col), kColorSchemes[0].title + 16) << col;
  EXPECT_EQ(Fg(23, 11), kColorSchemes[0].value);
  // The blank before DELETE already has the label colour, and the blank after it, at column 30, is
  // back in the value colour.
  EXPECT_EQ(Fg(23, 23), kColorSchemes[0].label);
  EXPECT_EQ(Fg(23, 24), kColorSchemes[0].label);
  EXPECT_EQ(Fg(23, 30), kColorSchemes[0].value);
  EXPECT_EQ(console.grid().row, 23);
  EXPECT_EQ(console.grid().col, 46);
  EXPECT_TRUE(console.grid().cursorVisible);
  EXPECT_EQ(headless.sounds, (std::vector<Sound>{kHighToneSound, kBellSound}));
}

TEST(Delete, OnlyYesBlanksTheRecord) {
  const std::string file = StartFile();
  // Only the first 128 bytes differ, so the comparison also shows that record 2 is left alone.
  const std::string deleted = DeletedBytes() + file.substr(128);
  // Y in either case deletes. N, Escape and a function key refuse with the low tone, while Enter
  // takes the default No and adds no third tone.
  struct Case {
    Key key;
    std::string result;
    std::vector<Sound> sounds;
  } cases[] = {
      {Key::Character('Y'), deleted, {kHighToneSound, kBellSound, kHighToneSound}},
      {Key::Character('y'), deleted, {kHighToneSound, kBellSound, kHighToneSound}},
      {Key::Character('N'), file, {kHighToneSound, kBellSound, kLowToneSound}},
      {kEscapeKey, file, {kHighToneSound, kBellSound, kLowToneSound}},
      {Key::Extended(kScanF1), file, {kHighToneSound, kBellSound, kLowToneSound}},
      {kEnterKey, file, {kHighToneSound, kBellSound}},
  };
  for (const auto& c : cases) {
    Session s(file);
    s.Keys("D");
    s.Key(c.key);
    s.Run();
    EXPECT_PRED_FORMAT2(SameUserFile, s.FileBytes(), c.result) << c.key;
    EXPECT_EQ(headless.sounds, c.sounds) << c.key;
  }
}

// Deleting does not move on to the next record: number 1 stays, now with a blank name and level
// -32000.
TEST(Delete, TheDeletedRecordStaysOnScreen) {
  Session s(StartFile());
  s.Keys("DY");
  s.Run();
  EXPECT_EQ(ScreenRow(3, 18, 19), " 1");
  EXPECT_EQ(ScreenRow(4, 17, 47), std::string(31, ' '));
  EXPECT_EQ(ScreenRow(6, 15, 20), "-32000");
  EXPECT_EQ(ScreenRow(4, 3, 15), "- User Name -");
}

TEST(Delete, ANewLevelMakesTheDeletedRecordLiveWithItsOtherFieldsBlank) {
  const std::string file = StartFile();
  Session s(file);
  s.Keys("DYMC10\r");
  s.Run();
  // The new level replaces only bytes 46 and 47. The old name and the other data do not come back,
  // and even the reserved bytes stay blank.
  std::string expected = std::string(128, ' ') + file.substr(128);
  expected[46] = 10;
  expected[47] = 0;
  EXPECT_PRED_FORMAT2(SameUserFile, s.FileBytes(), expected);
}

}  // namespace
}  // namespace kalvore
