// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// F1 at the command bar: the help page in place of the record, and the
// record screen back as it was after any key.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "display/display.h"
#include "shell/shell.h"
#include "support/compare.h"
#include "support/harness.h"

namespace kalvore {
namespace {

using namespace testing;
using testing::Session;

const std::string kFile = FileOf({MakeUser("ANNA"), MakeUser("BERT")});

// The rows of the record area as one text.
std::string RecordArea() {
  std::string text;
  for (int row = kFirstLabelRow; row <= kLastLabelRow; ++row) text += ScreenRow(row) + "\n";
  return text;
}

TEST(HelpPage, ShowsEveryCommandAndWhatEachFieldLetterAccepts) {
  Session s(kFile);
  s.Key(Key::Extended(kScanF1));
  s.Run();  // ends while the page waits for its key
  const std::string page = RecordArea();
  for (const CommandHelp& command : CommandsHelp()) {
    EXPECT_NE(page.find(std::string(1, command.key) + "  " + command.what), std::string::npos)
        << "command " << command.key << " is not on the page:\n"
        << page;
  }
  for (const ScreenField& f : kFields) {
    SCOPED_TRACE(std::string("field ") + f.letter);
    const std::string words = AcceptsWords(f.field);
    EXPECT_NE(page.find(words), std::string::npos) << page;
    // Its letter stands before what it accepts, alone or in its group.
    const size_t at = page.find(words);
    const size_t line = page.rfind('\n', at) + 1;
    const std::string before = page.substr(line, at - line);
    EXPECT_NE((" " + before + " ").find(std::string(" ") + f.letter + " "), std::string::npos)
        << before;
  }
  EXPECT_NE(page.find("Right Margin: 8 to 72"), std::string::npos) << page;
  // Nothing of the page strays onto the frame.
  for (int row = kFirstLabelRow; row <= kLastLabelRow; ++row) {
    EXPECT_EQ(console.CellAt(row, 1).ch, 179) << "row " << row;
    EXPECT_EQ(console.CellAt(row, 79).ch, 179) << "row " << row;
  }
  EXPECT_EQ(ScreenRow(kLastLabelRow + 1, 2, 78), std::string(77, '\xC4')) << "the rule below";
  EXPECT_EQ(Fg(kFirstLabelRow, kLeftLabelCol), kColorSchemes[0].title)
      << "the keys in the title colour";
  EXPECT_EQ(headless.sounds, std::vector<Sound>{kHighToneSound});
}

// The page's prompt line says how refusals are given: with their reasons,
// or by the low tone alone after --no-hints.
TEST(HelpPage, SaysWhetherRefusalsGiveTheirReasons) {
  const struct {
    std::vector<std::string> options;
    const char* words;
  } cases[] = {
      {{}, "A refusal says why on this line (--no-hints: the tone alone)"},
      {{"--no-hints"}, "A refusal sounds the low tone alone (--no-hints)"},
  };
  for (const auto& c : cases) {
    Session s(kFile);
    s.Key(Key::Extended(kScanF1));
    std::vector<std::string> arguments = c.options;
    arguments.push_back(s.path());
    s.RunWith(arguments);
    EXPECT_EQ(ScreenRow(23, 2, 1 + static_cast<int>(std::strlen(c.words))), c.words);
  }
}

TEST(HelpPage, AnyKeyGivesTheRecordScreenBackAsItWas) {
  ConsoleCells before;
  {
    Session s(kFile);
    s.Run();
    before = Cells();
  }
  for (const Key key :
       {Key::Character('x'), Key::Character('N'), kEnterKey, kEscapeKey, Key::Extended(kScanF1)}) {
    SCOPED_TRACE(::testing::Message() << key);
    Session s(kFile);
    s.Key(Key::Extended(kScanF1));
    s.Key(key);
    s.Run();
    before[kEditingLineRow - 1] = Cells()[kEditingLineRow - 1];  // its own folder's name
    EXPECT_PRED_FORMAT2(SameScreen, Cells(), before);
    EXPECT_EQ(headless.sounds, std::vector<Sound>{kHighToneSound}) << "the key runs no command";
    EXPECT_EQ(s.FileBytes(), kFile);
  }
  // The next key is a command again.
  Session s(kFile);
  s.Key(Key::Extended(kScanF1));
  s.Keys("xN");
  s.Run();
  EXPECT_EQ(ScreenRow(4, 17, 20), "BERT");
}

// Everywhere but at the command bar F1 is a key like any other that cannot
// be taken: the field question and the Scan's choice refuse it.
TEST(HelpPage, IsShownOnlyAtTheCommandBar) {
  for (const char* command : {"M", "S", "D"}) {
    SCOPED_TRACE(command);
    Session s(kFile);
    s.Keys(command);
    s.Key(Key::Extended(kScanF1));
    s.Run();
    EXPECT_EQ(ScreenRow(4, 3, 15).substr(1), " User Name -") << "the record is still shown";
    EXPECT_EQ(Count(kLowToneSound), 1);
  }
}

}  // namespace
}  // namespace kalvore
