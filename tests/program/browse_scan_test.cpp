// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// The Scan command run whole on the headless console: the field menu, the
// search text, passes, hits with their find-next question, and not found.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "console/console.h"
#include "support/compare.h"
#include "support/harness.h"
#include "support/value_cases.h"
#include "userfile/record.h"
#include "userfile/usersfile.h"

namespace kalvore {
namespace {

using namespace testing;
using testing::Session;

// Each test plays a script of keys to a whole run of the program and then judges what the run left
// behind: characters and colours on the headless screen, the sounds made, and the program's global
// record state. The keys must be queued before Run, and the check functions must follow it,
// because they read those globals and not the Session. Most tests share one six-record file whose
// texts and levels give each search a known list of hits. The last test instead runs a second
// process against the file to see whether scanning ever blocks another program's record locks. The
// two colours here are the label and value colours at start-up.
constexpr int kLabel = 14, kValue = 10;

// 1 JOHN DOE (10), 2 SMITH JOHN (20, SALEM), 3 mary smith stored in lower
// case (0), 4 deleted, 5 JOHN SMITHERS (10), 6 ZED (-5).
std::string Users() {
  // The expected results depend on this order. JOHN occurs in records 1, 2 and 5, SMI in 2 and 5,
  // and level 10 in 1 and 5. Only record 2 is given a city and a password, so changing a record
  // here changes many cases below.
  return FileOf({MakeUser("JOHN DOE", 10), MakeUser("SMITH JOHN", 20, "SALEM, OR", "SMITHY"),
                 MakeUser("mary smith", 0), DeletedRecord(), MakeUser("JOHN SMITHERS", 10),
                 MakeUser("ZED", -5)});
}

// The tones of the run: H for the high tone, L for the low one.
std::string Tones() {
  std::string tones;
  for (const Sound& s : headless.sounds) {
    // A sound that is neither tone becomes a question mark, which no expected string contains, so
    // a stray sound fails the comparison instead of vanishing.
    tones += s == kHighToneSound ? "H" : s == kLowToneSound ? "L" : "?";
  }
  return tones;
}

using Segments = std::vector<std::pair<std::string, int>>;

// The prompt line from column 2: the segments in their colours, then blanks.
void ExpectPromptLine(const Segments& segments) {
  // Columns 2 to 78 are all accounted for. With no segments the column stays at 2 and 77 blanks
  // are expected, so an empty list checks that the line was cleared.
  int col = 2;
  for (const auto& [text, color] : segments) {
    EXPECT_EQ(ScreenRow(23, col, col + static_cast<int>(text.size()) - 1), text);
    for (size_t i = 0; i < text.size(); ++i, ++col) EXPECT_EQ(Fg(23, col), color) << col;
  }
  EXPECT_EQ(ScreenRow(23, col, 78), std::string(static_cast<size_t>(79 - col), ' '));
}

// The search text stands in the label colour but both quotation marks around it take the value
// colour, which is why the closing one is joined to the ending.
Segments Question(const std::string& text, const std::string& ending) {
  return {{"Find next occurence of \"", kValue}, {text, kLabel}, {"\"" + ending, kValue}};
}

// stoi skips the leading blank and stops at the trailing ones, but throws if these six columns
// hold no number.
int ShownNumber() { return std::stoi(ScreenRow(3, 18, 23)); }

TEST(Scan, EndsOnTheRightRecordWithTheRightTones) {
  struct Case {
    const char* what;
    std::string keys;
    int number;  // record shown at the end
    std::string tones;
    bool atQuestion;  // the run ended at the find-next question
  };
  const Case cases[] = {
      {"first hit in record order", "SNSMI\r", 2, "HHHH", true},
      {"typed in lower case", "SNsmi\r", 2, "HHHH", true},
      {"find next", "SNSMI\rY", 5, "HHHHHH", true},
      {"find next to the end: back to the saved record", "SNSMI\rYY", 1, "HHHHHHHL", false},
      {"lower-case stored text is not found", "SNMARY\r", 1, "HHHL", false},
      {"a text longer than the field never matches", "SN" + std::string(32, 'A') + "\r", 1, "HHHL",
       false},
      {"the scan starts at record 1 and returns to the record it began on", "NSNJOHN\rYYY", 2,
       "HHHHHHHHHHL", false},
      {"N at the question keeps the hit", "ESNJOHN\rN", 1, "HHHHHH", false},
      {"Escape at the question keeps the hit", "ESNJOHN\r\x1b", 1, "HHHHHH", false},
      {"Enter at the question finds the next", "ESNJOHN\r\r", 2, "HHHHHHH", true},
      {"y at the question finds the next", "ESNJOHN\ry", 2, "HHHHHHH", true},
      {"Y at the question finds the next", "ESNJOHN\rY", 2, "HHHHHHH", true},
      {"hit on the last record, then Y", "SNZED\rY", 1, "HHHHHL", false},
      {"level", "SL10\r", 1, "HHHH", true},
      {"level, find next", "SL10\rY", 5, "HHHHHH", true},
      {"the deleted level finds deleted records", "SL-32000\r", 4, "HHHH", true},
      {"a negative level", "SL-5\r", 6, "HHHH", true},
      {"a level of 10.5 is refused", "SL10.5\r", 1, "HHL", false},
      {"a text without a number is refused", "SLABC\r", 1, "HHL", false},
      {"password", "SPSMITHY\r", 2, "HHHH", true},
      {"city/state", "SCSALEM\r", 2, "HHHH", true},
      {"trailing blanks of the field take part", "ESCOR \r", 2, "HHHHH", true},
      {"one blank matches deleted records too", "SN \rYYY", 4, "HHHHHHHHHH", true},
      {"key outside NPCL", "ESX", 6, "HHL", false},
      {"Enter at the field choice", "ES\r", 6, "HH", false},
      {"Enter for the search text", "ESN\r", 6, "HHH", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Session s(Users());
    s.Keys(c.keys);
    s.Run();
    EXPECT_TRUE(headless.scriptEnded);
    EXPECT_EQ(ShownNumber(), c.number);
    EXPECT_EQ(s.ended.currentRecordNumber, c.number);
    EXPECT_EQ(RecordBytes(s.ended.recordCopy), Users().substr((c.number - 1) * 128u, 128));
    EXPECT_EQ(Tones(), c.tones);
    if (c.atQuestion) {
      EXPECT_EQ(ScreenRow(23, 2, 24), "Find next occurence of ");
    } else {
      ExpectPromptLine({});
      EXPECT_EQ(ScreenRow(21, 75, 75), "?");
      EXPECT_EQ(ScreenRow(3, 3, 17), "- User Number -");
    }
    EXPECT_PRED_FORMAT2(SameUserFile, s.FileBytes(), Users());
  }
}

TEST(Scan, FieldMenuSearchPromptAndQuestion) {
  {
    Session s(Users());
    s.Keys("S");
    s.Run();
    ExpectPromptLine({{"Scan for ", kValue},
                      {"N", kLabel},
                      {"ame ", kValue},
                      {"P", kLabel},
                      {"assword ", kValue},
                      {"C", kLabel},
                      {"ity/State ", kValue},
                      {"L", kLabel},
                      {"evel", kValue}});
    EXPECT_EQ(console.grid().row, 23);
    EXPECT_EQ(console.grid().col, 42);
    EXPECT_TRUE(console.grid().cursorVisible);
  }
  struct Prompt {
    std::string key;
    std::string word;
    std::string ending;
    std::string text;
    std::string question;
  };
  const Prompt prompts[] = {
      {"n", "- User Name - ", "search string ", "SMI", " in User Name [Y]/N ? "},
      {"P", "- Password - ", "search string ", "SMITHY", " in Password [Y]/N ? "},
      {"c", "- City/State - ", "search string ", "SALEM", " in City/State [Y]/N ? "},
      {"L", "- Security - ", "search number ", "20", " in Security [Y]/N ? "},
  };
  for (const auto& p : prompts) {
    SCOPED_TRACE(p.word);
    {
      Session s(Users());
      s.Keys("S" + p.key);
      s.Run();
      ExpectPromptLine({{"Enter ", kValue}, {p.word, kLabel}, {p.ending, kValue}});
      EXPECT_EQ(console.grid().col, static_cast<int>(8 + p.word.size() + p.ending.size()));
      EXPECT_TRUE(console.grid().cursorVisible);
    }
    {
      Session s(Users());
      s.Keys("S" + p.key + p.text + "\r");
      s.Run();
      ExpectPromptLine(Question(p.text, p.question));
      EXPECT_TRUE(console.grid().cursorVisible);
      EXPECT_EQ(ShownNumber(), 2);
      for (int col = 18; col <= 23; ++col) EXPECT_EQ(Fg(3, col), kValue);
    }
  }
}

// Every security level text of the shared table as a level search: one the
// level's editor refuses is refused here with the same reason and nothing
// is searched; one it stores finds the user of that level.
TEST(Scan, ALevelIsReadAsTheLevelsEditorReadsIt) {
  for (const TypedValueCase& c : TypedValueCases()) {
    if (std::string(c.field) != "security") continue;
    SCOPED_TRACE("level typed as \"" + c.typed + "\"");
    std::vector<UserRecord> users = {MakeUser("ANNA", 1), MakeUser("BERT", 2)};
    if (!c.stored.empty()) PutField(users[1], field::SecurityLevel, c.stored);
    const std::string file = FileOf(users);
    Session s(file);
    s.Keys("SL" + c.typed + "\r");
    s.Run();
    if (c.stored.empty()) {
      EXPECT_EQ(Tones(), "HHL");
      ASSERT_EQ(headless.hints.size(), 1u);
      EXPECT_EQ(headless.hints[0].text, "Security takes a whole number, -32768 to 32767");
      EXPECT_EQ(ShownNumber(), 1);
    } else {
      EXPECT_EQ(Tones(), "HHHH");
      EXPECT_EQ(ShownNumber(), 2) << "the user of that level is found";
    }
    EXPECT_PRED_FORMAT2(SameUserFile, s.FileBytes(), file);
  }
}

TEST(Scan, LongSearchTextsStayOnThePromptLine) {
  const std::string name(31, 'W');
  const std::string file = FileOf({MakeUser("A"), MakeUser(name)});
  {
    // The question for a full-width name is cut to the prompt line.
    Session s(file);
    s.Keys("SN" + name + "\r");
    s.Run();
    ExpectPromptLine(Question(name.substr(0, 27) + "...", " in User Name [Y]/N ? "));
    EXPECT_EQ(ShownNumber(), 2);
  }
  {
    // A text too long for any field, as long as the line holds (42): the
    // frame and the editing line stay.
    Session s(file);
    s.Keys("SN" + std::string(42, 'Q') + "\r");
    s.Run();
    EXPECT_EQ(Tones(), "HHHL");
    const std::string rule(77, static_cast<char>(196));
    EXPECT_EQ(ScreenRow(23, 79, 80), std::string(1, static_cast<char>(179)) + " ");
    EXPECT_EQ(ScreenRow(24, 2, 78), rule);
    EXPECT_EQ(ScreenRow(25, 2, 23), "12-20-2026   EDITING: ");
    EXPECT_EQ(ScreenRow(1, 1, 3), " K ");
    EXPECT_EQ(ShownNumber(), 1);
  }
}

TEST(Scan, AnExtendedKeyIsNoField) {
  Session s(Users());
  s.Keys("S");
  s.Key(Key::Extended(kScanDown));
  s.Run();
  EXPECT_EQ(Tones(), "HL");
  ExpectPromptLine({});
  EXPECT_EQ(ShownNumber(), 1);
}

TEST(Scan, NotFoundOnAFileOfDeletedRecordsEnds) {
  Session s(FileOf({DeletedRecord(), DeletedRecord()}));
  s.Keys("SNX\r");
  s.Run();
  EXPECT_TRUE(headless.scriptEnded);
  EXPECT_EQ(Tones(), "HHHL");
  // With both records deleted the screen already stands on number 3, one past the end, and the
  // failed search must return there.
  EXPECT_EQ(ShownNumber(), 3);
}

// A host that takes each record's lock without waiting (F_SETLK), one record
// after another as fast as it can, while Scans read the whole file: reads
// take no lock, so the host is never refused. The host is a forked process
// with a file description of its own.
TEST(Scan, AHostsNonWaitingLocksAreNeverRefusedDuringScans) {
  constexpr int kRecords = 32767;
  constexpr int kScans = 100;
  std::vector<UserRecord> users;
  for (int i = 1; i <= kRecords; ++i) users.push_back(MakeUser("CALLER " + std::to_string(i)));
  Session s(FileOf(users));
  long tries = 0, refused = 0;
  int record = 0;
  // The host needs to be another process because fcntl locks held by one process never conflict
  // with each other. Its counters change only in its own memory, so they come back as text from
  // the last function and are read into this process's variables after Finish.
  RacingHost host(
      s.path(),
      [&](int fd) {
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = static_cast<off_t>(record) * kRecordSize;
        lock.l_len = kRecordSize;
        record = (record + 1) % kRecords;
        ++tries;
        if (fcntl(fd, F_SETLK, &lock) != 0) {
          // A refusal is counted and the host goes on to the next record, whereas a failed unlock
          // returns false.
          ++refused;
          return true;
        }
        lock.l_type = F_UNLCK;
        return fcntl(fd, F_SETLK, &lock) == 0;
      },
      [&] { return std::to_string(tries) + " " + std::to_string(refused); });
  std::string keys;
  // No name contains NOBODY, so a search cannot stop early at a hit and each one must go through
  // all the records.
  for (int i = 0; i < kScans; ++i) keys += "SNNOBODY\r";
  s.Keys(keys);
  s.Run();
  const std::string counts = host.Finish();
  ASSERT_EQ(std::sscanf(counts.c_str(), "%ld %ld", &tries, &refused), 2) << "the host failed";
  EXPECT_EQ(Tones(), [] {
    std::string tones;
    for (int i = 0; i < kScans; ++i) tones += "HHHL";
    return tones;
  }()) << "every Scan read the whole file and found nobody";
  // Without at least one attempt, a count of zero refusals would prove nothing.
  EXPECT_GT(tries, 0);
  EXPECT_EQ(refused, 0) << "the host's lock was refused " << refused << " times in " << tries
                        << " tries during " << kScans << " Scans";
  std::printf("host: %ld non-waiting locks during %d Scans of %d records, %ld refused\n", tries,
              kScans, kRecords, refused);
}

}  // namespace
}  // namespace kalvore
