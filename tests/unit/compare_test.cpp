// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// The test support's comparisons: a failure names the record, the field
// and both values, or the screen's row with the differing cells marked.
#include "support/compare.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "support/harness.h"

namespace kalvore::testing {
namespace {

// Checks the text of the failures that the user file and screen comparisons produce, and that
// equal inputs pass. The user file tests build a file from records, change one record or the
// file's length, and look for the exact line the comparison should report; the screen test does
// the same with two changed cells. Failing comparisons go through one helper, which records a test
// failure if the comparison succeeded and then hands back its message for searching.
std::string Message(const ::testing::AssertionResult& result) {
  EXPECT_FALSE(result);
  return result.message();
}

TEST(SameUserFile, NamesTheRecordTheFieldAndBothValues) {
  const std::string file = FileOf({MakeUser("ANNA"), MakeUser("BERT", 20)});
  // The changed bytes replace the second record, so BERT stays the name in the message even where
  // the name itself was altered. The name field is 31 wide: 4 letters + 27 blanks against 5 + 26.
  struct Case {
    const char* what;
    std::string changed;  // the second record, changed
    std::string line;     // the message's line for it
  } cases[] = {
      {"a level", RecordBytes(MakeUser("BERT", 10)),
       "record 2 (BERT), Security: expected 20, got 10"},
      {"a text", RecordBytes(MakeUser("BERTA", 20)),
       "record 2 (BERT), User Name: expected \"BERT\" + 27 blanks, got \"BERTA\" + 26 blanks"},
      {"an option",
       [] {
         UserRecord r = MakeUser("BERT", 20);
         // Field positions count from 1 and the record's array from 0, hence the - 1.
         r[field::OptionFlags.first - 1] = 0x02;
         return RecordBytes(r);
       }(),
       "record 2 (BERT), Expert User: expected No, got Yes"},
      {"a spare bit of the option word",
       [] {
         UserRecord r = MakeUser("BERT", 20);
         // Without the - 1 the index lands on the option word's second byte, which the message
         // counts as byte 58.
         r[field::OptionFlags.first] = 0x40;
         return RecordBytes(r);
       }(),
       "record 2 (BERT), byte 58, which no field holds (the option word's spare bits): "
       "expected 00, got 40"},
      {"the reserved bytes",
       [] {
         UserRecord r = MakeUser("BERT", 20);
         PutField(r, field::Reserved, std::string(3, '\0'));
         return RecordBytes(r);
       }(),
       "record 2 (BERT), bytes 87-89, which no field holds: expected 20 20 20, got 00 00 00"},
      {"deleted", RecordBytes(DeletedRecord()), "record 2 (BERT), User Name: expected \"BERT\""},
  };
  for (const Case& c : cases) {
    const std::string message =
        Message(SameUserFile("after", "before", file.substr(0, 128) + c.changed, file));
    // The heading and the line are searched for as one text, so the expected line must be the
    // first difference listed. The deleted case gives just the start of its line.
    EXPECT_NE(message.find("after is not the user file before:\n  " + c.line), std::string::npos)
        << c.what << ":\n"
        << message;
  }
}

TEST(SameUserFile, RecordsMissingOrTooManyAndAPartRecord) {
  const std::string two = FileOf({MakeUser("ANNA"), MakeUser("BERT")});
  const std::string one = FileOf({MakeUser("ANNA")});
  EXPECT_NE(Message(SameUserFile("a", "b", one, two)).find("\n  record 2 (BERT): missing"),
            std::string::npos);
  EXPECT_NE(Message(SameUserFile("a", "b", two, one)).find("\n  record 2 (BERT): not expected"),
            std::string::npos);
  // The two stray bytes are listed in hexadecimal: X is 58 and Y is 59.
  EXPECT_NE(Message(SameUserFile("a", "b", one + "XY", one))
                .find("\n  after the whole records, a part record: expected none, got 2 bytes "
                      "(58 59)"),
            std::string::npos);
  EXPECT_TRUE(SameUserFile("a", "b", two, two));
}

TEST(SameScreen, ShowsTheRowAsExpectedAndAsGotWithTheCellsMarked) {
  ConsoleCells before{}, after{};
  after = before;
  after[3][16].ch = 'X';  // row 4, column 17
  after[3][18].fg = 14;   // row 4, column 19: only its colour
  const std::string message = Message(SameScreen("after", "before", after, before));
  const std::string blanks(80, ' ');
  // The marker line starts with 12 blanks, the width of "  got      |", and 16 more to reach
  // column 17. A caret marks a different character, a tilde a cell where just the colour differs.
  EXPECT_NE(message.find("after is not the screen before:\nrow 4\n  expected |" + blanks +
                         "|\n  got      |" + blanks.substr(0, 16) + "X" + blanks.substr(17) +
                         "|\n            " + std::string(16, ' ') + "^ ~\n"),
            std::string::npos)
      << message;
  EXPECT_NE(message.find("row 4 col 19 ' ': expected colour 7 on 0, got colour 14 on 0"),
            std::string::npos)
      << message;
  EXPECT_TRUE(SameScreen("a", "b", before, before));
}

}  // namespace
}  // namespace kalvore::testing
