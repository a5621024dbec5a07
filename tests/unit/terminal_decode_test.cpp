// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// The key decoder: the bytes a terminal sends, each run decoded into whole
// keys.
#include "console/terminal_decode.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// Every key of the bytes, read after read as the key wait reads them: what
// can be decided is decided when a read has come; the escape delay runs out
// after the reads marked `delayed` (by their index) and at the end.
std::vector<Key> KeysOfReads(const std::vector<std::string>& reads, const KeyEncoding& encoding,
                             const std::vector<size_t>& delayed = {}) {
  std::vector<Key> keys;
  std::string pending;
  Passing passing;
  for (size_t r = 0; r < reads.size(); ++r) {
    pending += reads[r];
    const bool delayRanOut =
        r + 1 == reads.size() || std::find(delayed.begin(), delayed.end(), r) != delayed.end();
    for (bool final : {false, true}) {
      if (final && !delayRanOut) break;
      while (!pending.empty()) {
        const DecodedKey d = DecodeKey(pending, final, encoding, passing);
        if (d.length == 0) break;
        if (d.key) keys.push_back(*d.key);
        passing = d.passing;
        pending.erase(0, d.length);
      }
    }
  }
  if (!pending.empty()) ADD_FAILURE() << "left undecoded: " << Shown(pending);
  return keys;
}

// Every key of `bytes`, deciding at the end as the escape delay would.
std::vector<Key> Keys(const std::string& bytes, const KeyEncoding& encoding) {
  return KeysOfReads({bytes}, encoding);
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
        // The 8-bit forms of CSI and SS3, as bytes and in UTF-8.
        Case{"C1CsiUp",
             "\x9b"
             "A",
             {Scan(kScanUp)}},
        Case{"Utf8C1CsiDelete",
             "\xc2\x9b"
             "3~",
             {Scan(kScanDel)}},
        Case{"C1Ss3F1", "\x8fP", {Scan(kScanF1)}}, Case{"C1CsiAlone", "\x9b", {kOther}},
        Case{"EscapeBeforeC1Csi",
             "\x1b\x9b"
             "A",
             {kEscapeKey, Scan(kScanUp)}},
        // Sequences the PC has no key for: one reserved key each, nothing split off.
        Case{"UnknownCsi", "\x1b[99~X", {kOther, Ch('X')}},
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
  EXPECT_EQ(taken.passing.kind, Passing::Kind::Sequence) << "the rest is passed over";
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

// --- Input that is not typed ---

// The locales a case is decoded in: UTF-8, a single-byte set (Latin-1), or
// both.
enum class In { Utf8, Latin1, Both };

struct ReadsCase {
  const char* what;
  std::vector<std::string> reads;
  std::vector<size_t> delayed;  // reads after which the escape delay runs out
  std::vector<Key> keys;
  In in = In::Both;
};

KeyEncoding Latin1() {
  KeyEncoding latin1;
  latin1.utf8 = false;
  for (int b = 0x80; b < 0x100; ++b) latin1.high[static_cast<size_t>(b - 0x80)] = char32_t(b);
  return latin1;
}

class NotTyped : public ::testing::TestWithParam<ReadsCase> {};

// A paste, a mouse report in any encoding, a string of the terminal's (any
// bytes inside it) and an over-long sequence are consumed whole, however
// they are cut into reads: never a character key. A paste comes as pasted
// characters, its control bytes dropped, and its end; a report or a string
// as no key at all; an over-long sequence as one refused key. What follows
// is typed again.
TEST_P(NotTyped, IsConsumedWholeAndNeverRunsAsCharacters) {
  const ReadsCase& c = GetParam();
  std::string all;
  for (const std::string& read : c.reads) all += read;
  if (c.in != In::Latin1) {
    EXPECT_EQ(KeysOfReads(c.reads, KeyEncoding{}, c.delayed), c.keys) << "UTF-8: " << Shown(all);
  }
  if (c.in != In::Utf8) {
    EXPECT_EQ(KeysOfReads(c.reads, Latin1(), c.delayed), c.keys) << "Latin-1: " << Shown(all);
  }
}

const std::string kLongCsi = "\x1b[" + std::string(40, '1') + ";" + std::string(20, '2') + "q";
const Key kEnd = Key::PasteEnd();
Key P(char c) { return Key::Pasted(static_cast<unsigned char>(c)); }

INSTANTIATE_TEST_SUITE_P(
    Input, NotTyped,
    ::testing::Values(
        // Pastes: never the keys they hold, whatever they hold.
        ReadsCase{
            "PasteOfDeleteAndYes", {"\x1b[200~DY\x1b[201~n"}, {}, {P('D'), P('Y'), kEnd, Ch('n')}},
        ReadsCase{"PasteOfQuit", {"\x1b[200~Q\x1b[201~"}, {}, {P('Q'), kEnd}},
        ReadsCase{"PasteInPieces",
                  {"\x1b[20", "0~D", "Y\x1b[2", "01~n"},
                  {},
                  {P('D'), P('Y'), kEnd, Ch('n')}},
        ReadsCase{"PasteDropsItsControls",
                  {"\x1b[200~a\r\n\tb\x03\x1b\x7f"
                   "c\x1b[200~d\x1b[201~"},
                  {},
                  {P('a'), P('b'), P('c'), P('d'), kEnd}},
        ReadsCase{"PasteOfCharacters",
                  {"\x1b[200~\xc3\xa9\xe2\x82\xac\xc2\x85x\x1b[201~"},
                  {},
                  {P('\x82'), Key::PastedOther(), P('x'), kEnd},
                  In::Utf8},
        ReadsCase{"PasteWithC1Marks",
                  {"\x9b"
                   "200~Q\x9b"
                   "201~n"},
                  {},
                  {P('Q'), kEnd, Ch('n')}},
        ReadsCase{"PasteEndAlone", {"\x1b[201~n"}, {}, {Ch('n')}},
        ReadsCase{
            "EscapeBeforeAPaste", {"\x1b\x1b[200~Q\x1b[201~"}, {}, {kEscapeKey, P('Q'), kEnd}},
        // Mouse reports of every encoding: no key. A click at column 49
        // sends Q as its column.
        ReadsCase{"MouseClick", {"\x1b[M Q!n"}, {}, {Ch('n')}},
        ReadsCase{"MouseClickInPieces", {"\x1b[", "M ", "Q", "!n"}, {}, {Ch('n')}},
        ReadsCase{"MouseClickAfterTheDelay", {"\x1b[M", " Q", "!n"}, {0, 1}, {Ch('n')}},
        ReadsCase{"MouseCutShort", {"\x1b[M Q\rn"}, {}, {kEnterKey, Ch('n')}},
        ReadsCase{"MouseUtf8Column", {"\x1b[M \xc4\x81Qn"}, {}, {Ch('n')}},
        ReadsCase{"MouseUtf8ColumnInPieces", {"\x1b[M \xc4", "\x81Q", "n"}, {}, {Ch('n')}},
        ReadsCase{"MouseUtf8ColumnCutByTheDelay", {"\x1b[M \xc4", "\x81Q", "n"}, {0}, {Ch('n')}},
        ReadsCase{"MouseSgr", {"\x1b[<0;49;5Mn\x1b[<0;49;5mn"}, {}, {Ch('n'), Ch('n')}},
        ReadsCase{"MouseSgrCutByTheDelay", {"\x1b[<0;4", "9;5Mn"}, {0}, {Ch('n')}},
        ReadsCase{"MouseUrxvt", {"\x1b[32;49;5Mn"}, {}, {Ch('n')}},
        ReadsCase{"MouseAfterC1Csi", {"\x9bM Q!n"}, {}, {Ch('n')}},
        ReadsCase{"EscapeBeforeAMouseReport", {"\x1b\x1b[MQQQn"}, {}, {kEscapeKey, Ch('n')}},
        // Strings of the terminal's: no key, whatever they hold, up to their end.
        ReadsCase{"OscWithBel", {"\x1b]11;rgb:0000/1111/2222\x07n"}, {}, {Ch('n')}},
        ReadsCase{"OscWithSt", {"\x1b]11;rgb:0", "000/1111/22", "22\x1b", "\\n"}, {2}, {Ch('n')}},
        ReadsCase{"OscInPiecesPastTheDelay", {"\x1b]11", ";rgb", ":0/0/0\x07"}, {0, 1}, {}},
        ReadsCase{"OscHoldingLineEnds",
                  {"\x1b]11;a\rQ\x07n\x1b]0;\r\nD\tY\x03\x07n"},
                  {},
                  {Ch('n'), Ch('n')}},
        ReadsCase{"Dcs", {"\x1bP1+r6b64=1B5B\x1b\\n"}, {}, {Ch('n')}},
        ReadsCase{"Apc", {"\x1b_Gi=1;OK\x1b\\n"}, {}, {Ch('n')}},
        ReadsCase{"Pm", {"\x1b^private\x1b\\n"}, {}, {Ch('n')}},
        ReadsCase{"Sos", {"\x1bXQ\rD\x1b\\n"}, {}, {Ch('n')}},
        ReadsCase{"C1Osc",
                  {"\x9d"
                   "11;QDYQ\x9cn"},
                  {},
                  {Ch('n')}},
        ReadsCase{"C1Dcs", {"\x90QDY\r\x9cn"}, {}, {Ch('n')}},
        ReadsCase{"C1OscEndedBySt",
                  {"\x9d"
                   "0;Q\x1b\\n"},
                  {},
                  {Ch('n')}},
        ReadsCase{"Utf8C1Osc",
                  {"\xc2\x9d"
                   "11;QDYQ\xc2\x9cn"},
                  {},
                  {Ch('n')},
                  In::Utf8},
        // In UTF-8, a character of the string may hold the byte of ST.
        ReadsCase{"OscHoldingU", {"\x1b]0;\xc3\x9cQ\x07n"}, {}, {Ch('n')}, In::Utf8},
        ReadsCase{
            "OscHoldingUCutByTheDelay", {"\x1b]0;\xc3", "\x9cQ\x07n"}, {0}, {Ch('n')}, In::Utf8},
        ReadsCase{"StringEndedByEscape", {"\x1b]0;title\x1bn"}, {}, {Scan(49)}},
        // An Escape typed alone ends a string whose end was lost.
        ReadsCase{"StringEndedByTheEscapeKey", {"\x1b]0;x", "\x1b", "n"}, {1}, {Ch('n')}},
        ReadsCase{"StringBeyondTheBound",
                  {"\x1b]" + std::string(kLongestString - 1, 'Q'), "Qn"},
                  {},
                  {Ch('n')}},
        ReadsCase{"ReportWithPrivateMarker", {"\x1b[?1;2cn"}, {}, {Ch('n')}},
        // A sequence without its end in time or within the bound: one refused
        // key, and its rest (its final q too) passed over when it comes.
        ReadsCase{"OverLongCsi", {kLongCsi + "n"}, {}, {kOther, Ch('n')}},
        ReadsCase{"OverLongCsiInPieces",
                  {kLongCsi.substr(0, 20), kLongCsi.substr(20, 30), kLongCsi.substr(50) + "n"},
                  {},
                  {kOther, Ch('n')}},
        ReadsCase{"CsiPastTheDelay", {"\x1b[1;", "5", "q", "n"}, {0, 1, 2}, {kOther, Ch('n')}},
        ReadsCase{"RestEndsAtAPlainByte", {"\x1b[1;", "\rn"}, {0}, {kOther, kEnterKey, Ch('n')}},
        // Alone, in time, the openers are Alt keys; before another Escape the
        // first Escape is a key of its own.
        ReadsCase{"AltRightBracket", {"\x1b]", "n"}, {0}, {Scan(27), Ch('n')}},
        ReadsCase{"AltP", {"\x1bP", "n"}, {0}, {Scan(25), Ch('n')}},
        ReadsCase{"C1OscAlone", {"\x9d", "n"}, {0}, {kOther, Ch('n')}},
        ReadsCase{"C1CsiAloneBeforeAFinalByte", {"\x9b", "Q"}, {0}, {kOther, Ch('Q')}},
        ReadsCase{"EscapeBeforeAString", {"\x1b\x1b]0;x\x07n"}, {}, {kEscapeKey, Ch('n')}}),
    [](const ::testing::TestParamInfo<ReadsCase>& info) { return info.param.what; });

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
