// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// Input at the prompts beyond single typed keys: pasted text at the
// questions that take a single key, refused whole with one low tone and
// its reason while the question waits on; and a typed line that is full.
// Run whole on the headless console, with the keys a paste decodes to.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/compare.h"
#include "support/harness.h"

namespace kalvore {
namespace {

using namespace testing;
using testing::Session;

constexpr const char* kPasteRefusal = "Pasted text is not a command";

struct Case {
  const char* what;
  const char* before;  // typed up to the question
  const char* pasted;  // what the paste holds: keys that would act there
  const char* after;   // typed after it: the question's own answer
  std::vector<std::string> reasons;
  const char* nameShown;  // row 4 afterwards
};

class PasteAtAQuestion : public ::testing::TestWithParam<Case> {};

TEST_P(PasteAtAQuestion, RunsNothingAndTheQuestionWaitsOn) {
  const Case& c = GetParam();
  const std::string file = FileOf({MakeUser("ANNA"), MakeUser("BERT"), MakeUser("ANDY")});
  Session s(file);
  s.Keys(c.before);
  headless.ScriptPaste(c.pasted);
  s.Keys(c.after);
  s.RunWith({"--hints", s.path()});
  std::vector<std::string> shown;
  for (const ShownHint& hint : headless.hints) shown.push_back(hint.text);
  EXPECT_EQ(shown, c.reasons);
  EXPECT_EQ(Count(kLowToneSound), static_cast<int>(c.reasons.size()));
  EXPECT_PRED_FORMAT2(SameUserFile, s.FileBytes(), file);
  EXPECT_NE(ScreenRow(4).find(c.nameShown), std::string::npos) << ScreenRow(4);
}

INSTANTIATE_TEST_SUITE_P(
    Questions, PasteAtAQuestion,
    ::testing::Values(
        // A pasted D and Y would delete the user; the N after it is the
        // command bar's next key.
        Case{"CommandBar", "", "DY", "N", {kPasteRefusal}, "BERT"},
        Case{"CommandBarQuit", "", "Q", "N", {kPasteRefusal}, "BERT"},
        Case{"DeleteQuestion", "D", "Y", "N", {kPasteRefusal, "Not deleted"}, "ANNA"},
        Case{"FieldQuestion", "M", "AX\r", "8", {kPasteRefusal, "Not a field letter"}, "ANNA"},
        Case{"EchoQuestion", "MK", "C", "X", {kPasteRefusal, "Echoed by takes C, I or R"}, "ANNA"},
        // Scan for AN: ANNA is found; a pasted Y would find ANDY.
        Case{"FindNextQuestion", "SNAN\r", "Y", "N", {kPasteRefusal}, "ANNA"}),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.what; });

// A typed line is full at its field's width (the name's 31) or where the
// prompt line ends (a scan text, at column 77): each further character
// sounds the low tone with its reason, and what the line shows is what is
// stored or looked for.
TEST(FullLine, RefusesEachFurtherCharacterAndKeepsWhatItShows) {
  const std::string file = FileOf({MakeUser("ANNA")});
  const std::string name = "abcdefghijklmnopqrstuvwxyzabcde";  // 31
  {
    Session s(file);
    s.Keys("MA" + name + "WXYZ");
    s.RunWith({"--hints", s.path()});
    EXPECT_EQ(ScreenRow(23, 44, 78), name + "    ");
    EXPECT_EQ(headless.hints, std::vector<ShownHint>(4, ShownHint{"The line is full", 23, 63, 14}));
    EXPECT_EQ(Count(kLowToneSound), 4);
  }
  Session s(file);
  s.Keys("MA" + name + "WXYZ\r");
  s.Run();
  EXPECT_PRED_FORMAT2(SameUserFile, s.FileBytes(),
                      FileOf({MakeUser("ABCDEFGHIJKLMNOPQRSTUVWXYZABCDE")}));

  Session scan(file);
  const std::string text(42, 'Q');
  scan.Keys("SN" + text + "QQ");
  scan.Run();
  EXPECT_EQ(ScreenRow(23, 36, 78), text + " ");
  EXPECT_EQ(Count(kLowToneSound), 2);
}

}  // namespace
}  // namespace kalvore
