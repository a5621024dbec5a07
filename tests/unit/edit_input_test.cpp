// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <optional>
#include <string>

#include "base/failure.h"
#include "base/number.h"
#include "console/console.h"
#include "display/display.h"
#include "prompt/prompt.h"
#include "support/harness.h"

namespace kalvore {
namespace {

using testing::console;
using testing::Count;
using testing::headless;
using testing::kLowToneSound;
using testing::ResetConsole;

// Checks how typed text becomes numbers, how those numbers are rounded, and what the keyboard
// routines return, echo and sound. TextValue is lenient and gives 0 where no number starts the
// text, while ReadInteger and ReadWholeNumber refuse a line that is not wholly a number. The
// keyboard tests work on a shared headless console: keys are scripted first, the routine under
// test then takes them, and the sounds, hints and cells are looked at afterwards. That console
// keeps its state between calls, so it is reset before each test and before each row of the line
// tables.
struct ValueCase {
  std::string text;
  double value;
};

TEST(TextValue, ReadsTheNumberAtTheStartOfTheText) {
  // Blanks, tabs and line ends are skipped even inside a number, D serves as E, and an exponent
  // without digits is ignored. The long rows need digits and exponent weighed together: 1 with 900
  // zeros and E-900 is 1, though the digits alone are beyond a double.
  const ValueCase cases[] = {
      {"12-3", 12},
      {"-", 0},
      {"--5", 0},
      {"+-5", 0},
      {"1.5E2", 150},
      {"1d3", 1000},
      {"3D-2", 0.03},
      {"2e+2", 200},
      {" 1 2 ", 12},
      {"\t-4\r\n2", -42},
      {"1 E 2", 100},
      {"1E", 1},
      {"1E+", 1},
      {"7Ex", 7},
      {"12e3x", 12000},
      {".5", 0.5},
      {"-0.25", -0.25},
      {"+7", 7},
      {"0000012", 12},
      {"ABC", 0},
      {"", 0},
      {"   ", 0},
      {"E5", 0},
      {"1.2.3", 1.2},
      {"1E999999", DBL_MAX},
      {"-1E999999", -DBL_MAX},
      {"1E99999999999999999999", DBL_MAX},
      {"1E-999999", 0},
      {"1E308", 1e308},
      {"1" + std::string(299, '0'), 1e299},
      {std::string(400, '9'), DBL_MAX},
      {"1" + std::string(900, '0') + "E-900", 1},
      {std::string(1000, '0') + "42", 42},
      {"0." + std::string(1000, '0') + "1", 0},
      {"0." + std::string(1000, '0') + "1E1005", 1e4},
  };
  for (const auto& c : cases) {
    double v = TextValue(c.text);
    // Needed beside the next check: EXPECT_DOUBLE_EQ allows four steps between neighbouring
    // doubles, and infinity is one step from DBL_MAX, so it would pass there.
    EXPECT_TRUE(std::isfinite(v)) << c.text.substr(0, 40);
    EXPECT_DOUBLE_EQ(v, c.value) << c.text.substr(0, 40);
  }
}

// A number's double is the nearest one, at the edges of the range too: the
// smallest subnormals, the halfway point below the least, the last digits
// before the largest double rounds to infinity.
TEST(TextValue, GivesTheNearestDoubleAtTheEdgesOfTheRange) {
  // The least double is about 4.94E-324 and half of it about 2.47E-324, so 3E-324 rounds up to it
  // and 2.4E-324 down to 0.
  const ValueCase cases[] = {
      {"1E-310", 1e-310},
      {"4.9E-324", 0x1p-1074},
      {"3E-324", 0x1p-1074},
      {"2.4E-324", 0},
      {"2.2250738585072011E-308", 0x0.fffffffffffffp-1022},
      {"1.7976931348623157E308", DBL_MAX},
      {"1.7976931348623159E308", DBL_MAX},  // nearer infinity than DBL_MAX: the largest
      {"0.1", 0.1},
      {"123456789012345678E-5", 1234567890123.45678},
      {"9007199254740993", 9007199254740992.0},  // a tie between doubles: the even one
  };
  // Compared exactly, because the neighbouring doubles this table tells apart would pass as equal
  // under EXPECT_DOUBLE_EQ.
  for (const auto& c : cases) EXPECT_EQ(TextValue(c.text), c.value) << c.text;
}

// The rounding of tune lengths and pitches (halves away from zero) and of
// a typed date's pieces (halves to even), as the C library rounds.
TEST(Rounding, HalvesGoAwayFromZeroOrToTheEvenNeighbour) {
  // Some values catch rounding done by adding 0.5 and cutting: 0.49999999999999994 + 0.5 is
  // already 1 as a double, and 4503599627370497 + 0.5 becomes the next even number.
  const double cases[] = {0.0,
                          -0.0,
                          0.3,
                          -0.3,
                          0.5,
                          -0.5,
                          1.5,
                          -1.5,
                          2.5,
                          -2.5,
                          2.4999999999999996,
                          0.49999999999999994,
                          437.5,
                          54.6875,
                          1046.5022612023945,
                          1e15 + 0.5,
                          4503599627370497.0,
                          -4503599627370495.5,
                          0x1p53,
                          -0x1p60,
                          1e300,
                          -1e300};
  for (const double x : cases) {
    // lround gives a long, which cannot hold 1e300, so the huge values are checked only in the
    // half-even rounding.
    if (std::fabs(x) < 0x1p62) {
      EXPECT_EQ(RoundedHalfAway(x), std::lround(x)) << x;
    }
    const double even = RoundedHalfEven(x);
    // nearbyint follows the current rounding mode, by default to nearest with ties to even: 2.5
    // gives 2, where RoundedHalfAway gives 3.
    EXPECT_EQ(even, std::nearbyint(x)) << x;
    // Zero and minus zero compare equal, so the sign needs its own check: -0.3 must round to minus
    // zero.
    EXPECT_EQ(std::signbit(even), std::signbit(std::nearbyint(x))) << x;
  }
  EXPECT_TRUE(std::isnan(RoundedHalfEven(NAN)));
  EXPECT_EQ(RoundedHalfEven(INFINITY), INFINITY);
}

// Reading routines on the headless console: the typed keys are scripted.
class ReadingRoutine : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetConsole();
    session.colorSchemeIndex = 1;
    // The echo tests count their columns from this place.
    console.MoveCursor(23, 10);
    console.SetColor(3);
  }
  Session session;
};

// A typed line and what ReadInteger makes of it: a value, or a refusal
// (LowTone with the caller's reason, and nothing read). A number is read whole:
// an optional minus sign, then digits.
struct LineCase {
  std::string line;
  // Empty means the line is refused.
  std::optional<double> value;
};

TEST_F(ReadingRoutine, ReadIntegerTakesTheValueOfTheWholeLine) {
  const LineCase cases[] = {
      {"-32768", -32768},
      {"32767", 32767},
      {"0000012", 12},
      {"00000000000000000000000000007", 7},
      {"-0", 0},
      {"-", std::nullopt},
      {"--5", std::nullopt},
      {"12-3", std::nullopt},
      {"12-99999", std::nullopt},
      {"32768", std::nullopt},
      {"-32769", std::nullopt},
      {"0000000000000000099999", std::nullopt},
      {std::string(68, '9'), std::nullopt},  // as long as the line there holds
      {"+5", std::nullopt},
      {" 5", std::nullopt},
      {"5 ", std::nullopt},
      {"1.0", std::nullopt},
      {"1E2", std::nullopt},
      {"x", std::nullopt},
  };
  for (const auto& c : cases) {
    // The framework calls SetUp once for the whole test; called again for each row, it keeps one
    // row's tones from counting in the next.
    SetUp();
    console.SetHints(true, HintPlace{23, 2, 78});
    headless.ScriptKeys(c.line + "\r");
    if (c.value) {
      // An empty optional never equals a number, so this also fails if the line was refused.
      EXPECT_EQ(ReadInteger(console, session, "Why"), *c.value) << c.line;
      EXPECT_TRUE(headless.sounds.empty()) << c.line;
    } else {
      EXPECT_EQ(ReadInteger(console, session, "Why"), std::nullopt) << c.line;
      EXPECT_EQ(headless.sounds, std::vector<Sound>{kLowToneSound}) << c.line;
      headless.ScriptKeys("x");
      console.ReadKey();
      // ASSERT, because the next line reads the first hint, which must exist.
      ASSERT_EQ(headless.hints.size(), 1u) << c.line;
      EXPECT_EQ(headless.hints[0].text, "Why") << c.line << ": the caller's reason";
    }
  }
}

TEST_F(ReadingRoutine, ReadWholeNumberRefusesLinesLongerThanTwelve) {
  // The limit counts characters, sign and leading zeros included: thirteen characters worth 1 are
  // refused here, while ReadInteger takes a 7 behind many zeros. 16777217 is the first whole
  // number a float cannot hold, so the value must not pass through one.
  const LineCase cases[] = {
      {"-5", -5},
      {"99999999999", 99999999999.0},
      {"999999999999", 999999999999.0},
      {"-99999999999", -99999999999.0},
      {"16777217", 16777217},
      {"-0", 0},
      {"1-2", std::nullopt},
      {"-", std::nullopt},
      {"--5", std::nullopt},
      {"9999999999999", std::nullopt},
      {"0000000000001", std::nullopt},
      {"1.5", std::nullopt},
      {"+1", std::nullopt},
  };
  for (const auto& c : cases) {
    SetUp();
    headless.ScriptKeys(c.line + "\r");
    if (c.value) {
      EXPECT_EQ(ReadWholeNumber(console, session, "Why"), *c.value) << c.line;
      EXPECT_TRUE(headless.sounds.empty()) << c.line;
    } else {
      EXPECT_EQ(ReadWholeNumber(console, session, "Why"), std::nullopt) << c.line;
      EXPECT_EQ(Count(kLowToneSound), 1) << c.line;
    }
  }
}

TEST_F(ReadingRoutine, EnterAloneGivesNothingFromEveryRoutineWithoutATone) {
  // One Enter for each of the four calls; each must take exactly one key.
  headless.ScriptKeys("\r\r\r\r");
  EXPECT_EQ(ReadText(console, session), std::nullopt);
  EXPECT_EQ(ReadInteger(console, session, "Why"), std::nullopt);
  EXPECT_EQ(ReadWholeNumber(console, session, "Why"), std::nullopt);
  EXPECT_EQ(ReadPromptKey(console, session), std::nullopt);
  // Enter alone and a refused line both return nothing; only the missing tone tells them apart.
  EXPECT_TRUE(headless.sounds.empty());
}

TEST_F(ReadingRoutine, ReadTextUpperCasesOnlyLettersAndEchoesInTitleColor) {
  // The braces and the byte 0x84 lie just outside a to z or beyond ASCII, and must come back
  // unchanged.
  headless.ScriptKeys("smith {z}\x84\r");
  EXPECT_EQ(ReadText(console, session), "SMITH {Z}\x84");
  EXPECT_EQ(console.RowText(23, 10, 19), "smith {z}\x84");  // the line as typed stays shown
  EXPECT_EQ(console.CellAt(23, 10).fg, TitleColor(session));
  EXPECT_EQ(console.grid().row, 23);
  // Ten characters were echoed from column 10.
  EXPECT_EQ(console.grid().col, 20);

  headless.ScriptKeys("   \r");
  // Blanks are text and come back as typed; only an empty line gives nothing.
  EXPECT_EQ(ReadText(console, session), "   ");
}

TEST_F(ReadingRoutine, ReadPromptKeyUpperCasesAndEchoesTheKey) {
  session.colorSchemeIndex = 3;  // title colour 14
  // No Enter is scripted: a single key is the whole answer.
  headless.ScriptKeys("y");
  EXPECT_EQ(ReadPromptKey(console, session), Key::Character('Y'));
  // The echo is the capital, unlike ReadText, which leaves the line shown as typed.
  EXPECT_EQ(console.CellAt(23, 10).ch, 'Y');
  EXPECT_EQ(console.CellAt(23, 10).fg, 14);
  EXPECT_EQ(console.grid().col, 11);

  headless.ScriptKey(Key::Extended(kScanF1));
  // A function key has no capital form and comes back as it is, without a tone.
  EXPECT_EQ(ReadPromptKey(console, session), Key::Extended(kScanF1));
  EXPECT_TRUE(headless.sounds.empty());
}

}  // namespace
}  // namespace kalvore
