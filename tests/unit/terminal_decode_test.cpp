// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// The key decoder: the bytes a terminal sends, each run decoded into whole
// keys.
#include "console/terminal_decode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/key.h"

namespace kalvore::terminal {
namespace {

Key Scan(int code) { return Key::Extended(code); }
Key Ch(char c) { return Key::Character(static_cast<unsigned char>(c)); }
const Key kOther = Key::Other();

// Readable bytes for failure messages.
std::string Shown(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    out += c >= 32 && c < 127 ? std::string(1, static_cast<char>(c))
                              : "\\x" + std::to_string(static_cast<int>(c));
  }
  return out;
}

// Every key of `bytes`, deciding at the end as the escape delay would.
std::vector<Key> Keys(std::string bytes, const KeyEncoding& encoding) {
  std::vector<Key> keys;
  while (!bytes.empty()) {
    DecodedKey d = DecodeKey(bytes, false, encoding);
    if (d.length == 0) d = DecodeKey(bytes, true, encoding);
    if (d.length == 0) {
      ADD_FAILURE() << "no progress on " << Shown(bytes);
      break;
    }
    keys.push_back(d.key);
    bytes.erase(0, d.length);
  }
  return keys;
}

struct Case {
  const char* what;
  std::string bytes;
  std::vector<Key> keys;
};

std::string CaseName(const ::testing::TestParamInfo<Case>& info) { return info.param.what; }

class CommonForms : public ::testing::TestWithParam<Case> {};

TEST_P(CommonForms, DecodeIntoWholeKeys) {
  const Case& c = GetParam();
  EXPECT_EQ(Keys(c.bytes, KeyEncoding{}), c.keys) << Shown(c.bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, CommonForms,
    ::testing::Values(
        // Characters.
        Case{"Letters", "nQ", {Ch('n'), Ch('Q')}}, Case{"Enter", "\r", {kEnterKey}},
        Case{"LineFeedIsEnter", "\n", {kEnterKey}},
        Case{"DeleteIsBackspace", "\x7f", {kBackspaceKey}},
        Case{"CtrlSpaceIsNul", std::string(1, '\0'), {Scan(kScanNul)}},
        Case{"ControlKeysStay", "\x03\x1a", {Ch('\x03'), Ch('\x1a')}},
        Case{"CodePageLetter", "\xC3\xA9", {Ch('\x82')}},
        Case{"CodePageBox", "\xE2\x94\x82", {Ch('\xB3')}},
        Case{"EuroHasNoByte",
             "\xE2\x82\xAC"
             "X",
             {kOther, Ch('X')}},
        Case{"EmojiHasNoByte", "\xF0\x9F\x98\x80", {kOther}},
        Case{"StrayContinuation",
             "\x80"
             "a",
             {kOther, Ch('a')}},
        Case{"CutShortCharacter",
             "\xC3"
             "a",
             {kOther, Ch('a')}},
        Case{"Overlong", "\xE0\x80\xAF", {kOther}},
        // Escape and Alt.
        Case{"LoneEscape", "\x1b", {kEscapeKey}}, Case{"AltQ", "\x1bq", {Scan(16)}},
        Case{"AltShiftQ", "\x1bQ", {Scan(16)}}, Case{"AltN", "\x1bn", {Scan(49)}},
        Case{"AltD",
             "\x1b"
             "d",
             {Scan(32)}},
        Case{"AltDigit",
             "\x1b"
             "1",
             {Scan(120)}},
        Case{"AltBackspace", "\x1b\x7f", {Scan(14)}}, Case{"AltEscape", "\x1b\x1b", {Scan(1)}},
        Case{"AltBang", "\x1b!", {kOther}}, Case{"AltOfUtf8", "\x1b\xC3\xA9", {kOther}},
        Case{"AltBracketAlone", "\x1b[", {Scan(26)}}, Case{"AltUp", "\x1b\x1b[A", {Scan(152)}},
        // Cursor and editing keys, plain and modified.
        Case{"Up", "\x1b[A", {Scan(kScanUp)}}, Case{"UpSs3", "\x1bOA", {Scan(kScanUp)}},
        Case{"HomeEnd", "\x1b[H\x1b[F", {Scan(kScanHome), Scan(kScanEnd)}},
        Case{"VtHomeEnd", "\x1b[1~\x1b[4~", {Scan(kScanHome), Scan(kScanEnd)}},
        Case{"InsDelPages",
             "\x1b[2~\x1b[3~\x1b[5~\x1b[6~",
             {Scan(kScanIns), Scan(kScanDel), Scan(kScanPgUp), Scan(kScanPgDn)}},
        Case{"ShiftUpIsUp", "\x1b[1;2A", {Scan(kScanUp)}},
        Case{"CtrlLeftRight", "\x1b[1;5D\x1b[1;5C", {Scan(115), Scan(116)}},
        Case{"AltRight", "\x1b[1;3C", {Scan(157)}}, Case{"CtrlDel", "\x1b[3;5~", {Scan(147)}},
        Case{"KeypadFive", "\x1b[E", {Scan(kScanCenter)}},
        Case{"KeypadFiveSs3", "\x1bOE", {Scan(kScanCenter)}},
        Case{"CtrlKeypadFive", "\x1b[1;5E", {Scan(143)}},
        Case{"ShiftTab", "\x1b[Z", {Scan(kScanShiftTab)}},
        // Function keys.
        Case{"F1Ss3", "\x1bOP", {Scan(kScanF1)}}, Case{"F4Ss3", "\x1bOS", {Scan(62)}},
        Case{"F5", "\x1b[15~", {Scan(63)}}, Case{"F10", "\x1b[21~", {Scan(kScanF10)}},
        Case{"F11F12", "\x1b[23~\x1b[24~", {Scan(kScanF11), Scan(kScanF12)}},
        Case{"ShiftF1", "\x1b[1;2P", {Scan(84)}}, Case{"ShiftF1Ss3", "\x1bO2P", {Scan(84)}},
        Case{"CtrlF5", "\x1b[15;5~", {Scan(98)}}, Case{"AltF12", "\x1b[24;3~", {Scan(140)}},
        Case{"VtF13IsShiftF1", "\x1b[25~", {Scan(84)}},
        Case{"LinuxF1F5", "\x1b[[A\x1b[[E", {Scan(kScanF1), Scan(63)}},
        // Keypad in application mode.
        Case{"KeypadDigitsAndEnter", "\x1bOp\x1bOy\x1bOM", {Ch('0'), Ch('9'), kEnterKey}},
        // Sequences the PC has no key for: one reserved key each, nothing split off.
        Case{"UnknownCsi", "\x1b[200~X", {kOther, Ch('X')}},
        Case{"PrivateCsi", "\x1b[?1;2cX", {kOther, Ch('X')}},
        Case{"CsiWithIntermediate", "\x1b[1 qX", {kOther, Ch('X')}},
        Case{"AltOfUnknownKey", "\x1b\x1b[99~", {kOther}},
        Case{"BrokenCsi", "\x1b[12\x1b[A", {kOther, Scan(kScanUp)}},
        Case{"CutShortCsi", "\x1b[1;", {kOther}}),
    CaseName);

// The terminal's own key strings come first; a longer one of them is
// awaited while its beginning is all that has arrived.
TEST(TerminalSequences, AreTriedFirstAndAwaitedWhileIncomplete) {
  KeyEncoding linux;
  linux.sequences = {{"\x1b[25~", FunctionKey(13)},
                     {"\x1b[[A", FunctionKey(1)},
                     {"\x1b[1~", Scan(kScanHome)},
                     {"\x1bZZ", Scan(kScanF12)}};
  EXPECT_EQ(Keys("\x1b[25~", linux), std::vector<Key>{Scan(84)});
  EXPECT_EQ(Keys("\x1bZZq", linux), (std::vector<Key>{Scan(kScanF12), Ch('q')}));

  // ESC Z alone could be the start of ESC Z Z: not yet a key.
  EXPECT_EQ(DecodeKey("\x1bZ", false, linux).length, 0u);
  // Once the delay has passed, it is Alt+Z.
  const DecodedKey late = DecodeKey("\x1bZ", true, linux);
  EXPECT_EQ(late.length, 2u);
  EXPECT_EQ(late.key, Scan(44));
}

TEST(Beginnings, WaitForTheRestUntilTheDelayHasPassed) {
  const KeyEncoding utf8;
  for (const std::string begun : {"\x1b", "\x1b[", "\x1b[1;5", "\x1bO", "\xE2\x82", "\x1b\xC3"}) {
    EXPECT_EQ(DecodeKey(begun, false, utf8).length, 0u) << Shown(begun);
    const DecodedKey late = DecodeKey(begun, true, utf8);
    EXPECT_EQ(late.length, begun.size()) << Shown(begun);
  }
  EXPECT_EQ(DecodeKey("\x1b", true, utf8).key, kEscapeKey);
}

// No run of bytes holds the key wait: a control sequence without an end is
// taken as one key once it is long, and a row of Escapes gives Escape keys.
TEST(Beginnings, AreBoundedWhateverFollows) {
  const KeyEncoding utf8;
  const std::string endless = "\x1b[" + std::string(40, '1');
  const DecodedKey taken = DecodeKey(endless, false, utf8);
  EXPECT_GT(taken.length, 0u);
  EXPECT_LE(taken.length, endless.size());
  EXPECT_EQ(taken.key, kOther);
  const DecodedKey escape = DecodeKey(std::string(10, '\x1b'), false, utf8);
  EXPECT_EQ(escape.length, 1u);
  EXPECT_EQ(escape.key, kEscapeKey);
}

// In a single-byte locale each byte is a character of that set.
TEST(SingleByteLocale, HighBytesAreItsCharacters) {
  KeyEncoding latin1;
  latin1.utf8 = false;
  for (int b = 0xA0; b < 0x100; ++b) latin1.high[static_cast<size_t>(b - 0x80)] = char32_t(b);
  EXPECT_EQ(Keys("\xE9\xA4\xC3", latin1), (std::vector<Key>{Ch('\x82'), kOther, kOther}));
  EXPECT_EQ(Keys("\x85", latin1), std::vector<Key>{kOther}) << "no character there";
}

TEST(Modifiers, FollowThePcsPrecedenceAndFunctionKeyGroups) {
  struct M {
    int modifier;
    int scan;
  } upForms[] = {{1, kScanUp}, {2, kScanUp}, {3, 152}, {4, 152}, {5, 141}, {6, 141}, {7, 152}};
  for (const M& m : upForms) {
    EXPECT_EQ(WithModifier(Scan(kScanUp), m.modifier), Scan(m.scan)) << m.modifier;
  }
  EXPECT_EQ(WithModifier(Scan(kScanCenter), 3), kOther) << "the PC has no Alt+keypad 5";
  EXPECT_EQ(WithModifier(Ch('\t'), 2), Scan(kScanShiftTab));
  EXPECT_EQ(WithModifier(Ch('x'), 5), kOther);
  const int groups[][2] = {{1, kScanF1}, {12, kScanF12}, {13, 84},  {24, 136}, {25, 94},
                           {36, 138},    {37, 94},       {49, 104}, {60, 140}, {61, kScanOther}};
  for (const auto& g : groups) EXPECT_EQ(FunctionKey(g[0]), Scan(g[1])) << "kf" << g[0];
}

}  // namespace
}  // namespace kalvore::terminal
