// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// The reasons refusals give, shown on the prompt line unless --no-hints:
// run whole on the headless console, which records each reason shown.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/shell.h"
#include "support/harness.h"

namespace kalvore {
namespace {

using namespace testing;
using testing::Session;

struct Case {
  const char* keys;
  std::vector<std::string> reasons;
};

TEST(Hints, EachRefusalSaysWhy) {
  const Case cases[] = {
      {"X", {"Not a command"}},
      {"M8", {"Not a field letter"}},
      {"M390\r", {"Right Margin takes a whole number, 8 to 72"}},
      {"M399999\r", {"Right Margin takes a whole number, 8 to 72"}},
      {"M4300\r", {"Page Length takes a whole number, 0 to 255"}},
      {"MC32768\r", {"Security takes a whole number, -32768 to 32767"}},
      {"MC--5\r", {"Security takes a whole number, -32768 to 32767"}},
      {"SL12-3\r", {"Security takes a whole number, -32768 to 32767"}},
      {"ME-32768\r", {"Read Msg takes a whole number, -32767 to 32767"}},
      {"ME1x\r", {"Read Msg takes a whole number, -32767 to 32767"}},
      {"MO1234567890123\r", {"Bytes DL Ever takes a whole number of up to 12 digits"}},
      {"MGshort\r", {"Last On takes MM-DD-YY HH:MM, a date of 1976-2075, or 14 blanks"}},
      {"MG13-45-93 99:99\r", {"Last On takes MM-DD-YY HH:MM, a date of 1976-2075, or 14 blanks"}},
      {"MKX", {"Echoed by takes C, I or R"}},
      {"ML023075\r", {"Last DIR Date takes MMDDYY, a date of 1976-1999"}},
      {"M5023099\r", {"Subscription Date takes MMDDYY, a date of 1980-2079"}},
      {"M620\r", {"Graphics takes a whole number, 30 to 71"}},
      {"M7!", {"Protocol takes a letter A-Z"}},
      {"SX", {"Scan by N, P, C or L"}},
      {"SNNOBODY\r", {"Not found"}},
      {"DN", {"Not deleted"}},
      {"MA\t\r", {"Cannot be typed here"}},
  };
  const std::string file = FileOf({MakeUser("ANNA"), MakeUser("BERT")});
  for (const Case& c : cases) {
    Session s(file);
    s.Keys(c.keys);
    s.Run();
    std::vector<std::string> shown;
    for (const ShownHint& hint : headless.hints) shown.push_back(hint.text);
    EXPECT_EQ(shown, c.reasons) << c.keys;
    EXPECT_EQ(Count(kLowToneSound), static_cast<int>(c.reasons.size())) << c.keys;
    EXPECT_EQ(s.FileBytes(), file) << c.keys;
  }
}

// The reason stands on the prompt line in the label colour of the scheme in
// force while the next key is awaited: from column 2 at the command bar,
// against column 78 where a question is open. Once the key is read, what
// it covered comes back.
TEST(Hints, StandOnThePromptLineUntilTheNextKey) {
  const std::string file = FileOf({MakeUser("ANNA")});
  const std::string notTyped = "Cannot be typed here";
  const struct {
    const char* keys;
    ShownHint hint;
  } cases[] = {
      {"X", {"Not a command", 23, 2, 14}},
      {"CCMA\t", {notTyped, 23, 79 - static_cast<int>(notTyped.size()), 11}},  // scheme 3
  };
  for (const auto& c : cases) {
    Session s(file);
    s.Keys(c.keys);
    s.Run();
    EXPECT_EQ(headless.hints, std::vector<ShownHint>{c.hint}) << c.keys;
    EXPECT_EQ(ScreenRow(23, c.hint.col, 78).find(c.hint.text), std::string::npos)
        << c.keys << ": still shown after the wait";
  }
}

// The reasons are on unless --no-hints or KALVORE_HINTS=0 turns them off;
// of the two options the last counts, and either counts over the
// environment.
TEST(Hints, AreOnUnlessTurnedOff) {
  const struct {
    std::vector<std::string> options;
    const char* environment;  // KALVORE_HINTS; null: not set
    bool shown;
  } cases[] = {
      {{}, nullptr, true},
      {{}, "1", true},
      {{}, "", true},
      {{}, "0", false},
      {{"--no-hints"}, nullptr, false},
      {{"--no-hints"}, "1", false},
      {{"--hints"}, "0", true},
      {{"--hints", "--no-hints"}, nullptr, false},
      {{"--no-hints", "--hints"}, "0", true},
      {{"-r", "--no-hints"}, nullptr, false},
  };
  const std::string file = FileOf({MakeUser("ANNA")});
  for (const auto& c : cases) {
    const std::string what = ::testing::PrintToString(c.options) + " KALVORE_HINTS=" +
                             (c.environment != nullptr ? c.environment : "(unset)");
    Session s(file);
    s.Keys("X");
    std::vector<std::string> arguments = c.options;
    arguments.push_back(s.path());
    RunOptions options;
    options.hints = HintsByEnvironment(c.environment);
    RunProgram(console, arguments, options);
    EXPECT_EQ(Count(kLowToneSound), 1) << what;
    EXPECT_EQ(headless.hints.size(), c.shown ? 1u : 0u) << what;
  }
}

}  // namespace
}  // namespace kalvore
