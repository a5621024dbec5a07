// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
#include "console/key.h"

#include <gtest/gtest.h>

#include <string>

namespace kalvore {
namespace {

// Commands and answers compare keys upper-cased, and an accepted key is
// echoed as the PC reports it. Only the letters a-z of a character change;
// an extended key keeps its scan code even where that is a letter's byte
// (Ctrl+F4 is 97, the byte of "a").
TEST(Key, UpperCasesOnlyLettersAndEchoesAsThePcReportsIt) {
  struct Case {
    Key key;
    Key upper;
    std::string echo;
  } cases[] = {
      {Key::Character('y'), Key::Character('Y'), "Y"},
      {Key::Character('z'), Key::Character('Z'), "Z"},
      {Key::Character('Q'), Key::Character('Q'), "Q"},
      {Key::Character('{'), Key::Character('{'), "{"},
      {Key::Character(0x84), Key::Character(0x84), "\x84"},
      {kEnterKey, kEnterKey, "\r"},
      {Key::Extended(97), Key::Extended(97), std::string("\0a", 2)},
      {Key::Extended(kScanF1), Key::Extended(kScanF1), std::string("\0;", 2)},
      {Key::Other(), Key::Other(), std::string("\0\xFF", 2)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.key.UpperCased(), c.upper) << c.key;
    EXPECT_EQ(c.upper.EchoText(), c.echo) << c.key;
  }
}

// A character and an extended key of the same code are different keys, and
// each query answers for its own kind only.
TEST(Key, KindsNeverMeet) {
  const Key letter = Key::Character('H');
  const Key up = Key::Extended(kScanUp);  // 72, the byte of "H"
  EXPECT_NE(letter, up);
  EXPECT_TRUE(letter.IsCharacter('H'));
  EXPECT_FALSE(up.IsCharacter('H'));
  EXPECT_FALSE(letter.IsExtended(kScanUp));
  EXPECT_EQ(up.Byte(), 0);
  EXPECT_EQ(letter.ScanCode(), 0);
  EXPECT_FALSE(Key::Extended('\r').IsEnter());
}

}  // namespace
}  // namespace kalvore
