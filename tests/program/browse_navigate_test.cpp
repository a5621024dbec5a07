// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// Next, Previous, Beginning and End on small user files, run whole on the
// headless console.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/key.h"
#include "display/display.h"
#include "support/compare.h"
#include "support/harness.h"
#include "userfile/filecalls.h"
#include "userfile/record.h"
#include "userfile/usersfile.h"

namespace kalvore {
namespace {

using namespace testing;
using testing::Session;

UserRecord U(const std::string& name) { return MakeUser(name); }
const UserRecord kDel = DeletedRecord();

// The first `size` bytes of a record, as the partial end of a file.
std::string Part(const UserRecord& r, size_t size) { return RecordBytes(r).substr(0, size); }

// The record screen once the keys have run: the number and name shown. The
// run must have asked for a key after the last one (no error report ended
// it).
struct Shown {
  int number;
  std::string name;
};

Shown RunKeys(const std::string& file, const std::string& keys) {
  Session s(file);
  s.Keys(keys);
  s.Run();
  EXPECT_TRUE(headless.scriptEnded) << "the run ended before its keys did";
  EXPECT_EQ(ScreenRow(3, 3, 17), "- User Number -");
  Shown shown{std::stoi(ScreenRow(3, 18, 23)), ScreenRow(4, 17, 47)};
  EXPECT_EQ(shown.number, s.ended.currentRecordNumber);
  EXPECT_EQ(Count(kLowToneSound), 0);
  return shown;
}

std::string Name(const std::string& name) { return EncodeText(name, 31); }
const std::string kZeroName(31, '\0');

struct Case {
  const char* what;
  std::string file;
  std::string keys;
  int number;
  std::string name;
};

TEST(Navigation, EachCommandEndsOnTheRecordItShould) {
  const std::string five = FileOf({U("A"), U("B"), U("C"), U("D"), U("E")});
  const std::string middle = FileOf({U("A"), U("B"), kDel, kDel, U("E")});
  const std::string tail = FileOf({U("A"), U("B"), kDel, kDel});
  const std::string ends = FileOf({kDel, U("B"), U("C"), kDel});
  const std::string seven = FileOf({U("A"), U("B"), U("C"), U("D"), U("E"), U("F"), U("G")});
  const std::string six = FileOf({U("A"), U("B"), U("C"), U("D"), U("E"), U("F")});
  const std::string allDeleted = FileOf({kDel, kDel, kDel});
  const Case cases[] = {
      {"start-up shows record 1", five, "", 1, Name("A")},
      {"next", five, "N", 2, Name("B")},
      {"next wraps from the last record", five, "EN", 1, Name("A")},
      {"previous wraps from record 1", five, "P", 5, Name("E")},
      {"previous", five, "EP", 4, Name("D")},
      {"end", five, "E", 5, Name("E")},
      {"beginning", five, "EB", 1, Name("A")},
      {"next passes deleted records", middle, "NN", 5, Name("E")},
      {"previous passes deleted records", middle, "EP", 2, Name("B")},
      {"deleted last records: next wraps", tail, "NN", 1, Name("A")},
      {"deleted last records: end", tail, "E", 2, Name("B")},
      {"deleted last records: previous from 1", tail, "P", 2, Name("B")},
      {"deleted first record: start-up", ends, "", 2, Name("B")},
      {"deleted first record: beginning", ends, "EB", 2, Name("B")},
      {"deleted first and last: end", ends, "E", 3, Name("C")},
      {"deleted first and last: next wraps", ends, "NN", 2, Name("B")},
      {"deleted first and last: previous wraps", ends, "P", 3, Name("C")},
      {"one record: next", FileOf({U("A")}), "N", 1, Name("A")},
      {"one record: previous", FileOf({U("A")}), "P", 1, Name("A")},
      {"100 bytes over: end reaches the partial record", seven + Part(U("H"), 100), "E", 8,
       Name("H")},
      {"100 bytes over: previous from 1", seven + Part(U("H"), 100), "P", 8, Name("H")},
      {"100 bytes over: next skips the partial record", seven + Part(U("H"), 100), "NNNNNNN", 1,
       Name("A")},
      {"100 bytes over: next from the partial record", seven + Part(U("H"), 100), "EN", 1,
       Name("A")},
      {"64 bytes over an odd count: end", seven + Part(U("H"), 64), "E", 8, Name("H")},
      {"64 bytes over an even count: end", six + Part(U("H"), 64), "E", 6, Name("F")},
      {"30 bytes over: end", seven + Part(U("H"), 30), "E", 7, Name("G")},
      {"30 bytes over: previous from 1", seven + Part(U("H"), 30), "P", 7, Name("G")},
      {"a deleted partial record is passed over", seven + Part(kDel, 100), "E", 7, Name("G")},
      {"empty file: start-up", "", "", 1, kZeroName},
      {"empty file: next", "", "N", 1, kZeroName},
      {"empty file: previous", "", "P", 1, kZeroName},
      {"empty file: end", "", "E", 1, kZeroName},
      {"empty file: beginning", "", "EB", 1, kZeroName},
      {"under one record: previous", Part(U("A"), 40), "P", 1, Name("A")},
      {"all deleted: start-up lands past the end", allDeleted, "", 4, kZeroName},
      {"all deleted: next", allDeleted, "N", 4, kZeroName},
      {"all deleted: previous", allDeleted, "P", 4, kZeroName},
      {"all deleted: end", allDeleted, "E", 4, kZeroName},
      {"all deleted: every command in turn", allDeleted, "NPEBNP", 4, kZeroName},
      {"all deleted with a deleted partial end", FileOf({kDel, kDel}) + Part(kDel, 100), "EPN", 4,
       kZeroName},
      {"just after a delete: next moves away", FileOf({U("A"), U("B"), U("C")}), "NDYN", 3,
       Name("C")},
      {"just after a delete: previous moves away", FileOf({U("A"), U("B"), U("C")}), "NDYP", 1,
       Name("A")},
      {"just after a delete: end", FileOf({U("A"), U("B"), U("C")}), "EDYE", 2, Name("B")},
      {"just after deleting the only user: next", FileOf({U("A")}), "DYN", 2, kZeroName},
      {"a one-record file of a deleted record: next", FileOf({kDel}), "N", 2, kZeroName},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Shown shown = RunKeys(c.file, c.keys);
    EXPECT_EQ(shown.number, c.number);
    EXPECT_EQ(shown.name, c.name);
  }
}

TEST(Navigation, TheNumberShownIsInValueColorAndTheCommandSoundsNoToneOfItsOwn) {
  for (const std::string keys : {"N", "P", "B", "E"}) {
    SCOPED_TRACE(keys);
    Session s(FileOf({kDel, U("B"), kDel, U("D"), kDel}));
    s.Keys(keys);
    s.Run();
    for (int col = 18; col <= 23; ++col) EXPECT_EQ(Fg(3, col), 10);
    EXPECT_EQ(Count(kHighToneSound), 1);
    EXPECT_EQ(headless.sounds.size(), 1u);
    EXPECT_EQ(ScreenRow(21, 75, 75), "?");
  }
}

TEST(Navigation, TheLargestFilesEndAtRecord32767) {
  // 32767 records, only the first live; one more record that lies beyond
  // the 32767 the program reaches.
  std::string file = RecordBytes(U("FIRST"));
  for (int i = 1; i < 32767; ++i) file += RecordBytes(kDel);
  file += RecordBytes(U("BEYOND"));
  for (const std::string keys : {"N", "P", "E", "EN"}) {
    SCOPED_TRACE(keys);
    const Shown shown = RunKeys(file, keys);
    EXPECT_EQ(shown.number, 1);
    EXPECT_EQ(shown.name, Name("FIRST"));
  }
  // With every one of them deleted, Beginning stops at the last number.
  std::string deleted;
  for (int i = 0; i < 32767; ++i) deleted += RecordBytes(kDel);
  deleted += RecordBytes(U("BEYOND"));
  for (const std::string keys : {"", "N", "P", "E"}) {
    SCOPED_TRACE("all deleted: " + keys);
    const Shown shown = RunKeys(deleted, keys);
    EXPECT_EQ(shown.number, 32767);
    EXPECT_EQ(ScreenRow(6, 15, 20), "-32000");
  }
}

// Each record a step passes is read once, and the record it lands on is
// painted from that read: a step past two deleted records costs three reads
// and shows the third record's values, as read.
TEST(Navigation, AStepReadsEachRecordItPassesOnceAndShowsTheOneItLandsOn) {
  const std::string file = FileOf({U("A"), kDel, kDel, U("D"), U("E")});
  const struct {
    const char* keys;
    long reads;  // beyond those of start-up and of Quit
    int number;
    const char* name;
  } cases[] = {
      {"N", 3, 4, "D"},   // 2 and 3 deleted, then 4
      {"NN", 4, 5, "E"},  // and 5
      {"EP", 2, 4, "D"},  // End reads 5, Previous 4
      {"EB", 2, 1, "A"},  // End reads 5, Beginning 1
  };
  auto reads = [&](const std::string& keys) {
    Session s(file);
    s.Keys(keys + "Q");
    s.Run();
    return s.calls.Made(FileCall::Read);
  };
  const long alone = reads("");
  for (const auto& c : cases) {
    EXPECT_EQ(reads(c.keys) - alone, c.reads) << c.keys;
    const Shown shown = RunKeys(file, c.keys);
    EXPECT_EQ(shown.number, c.number) << c.keys;
    EXPECT_EQ(shown.name, Name(c.name)) << c.keys;
  }
}

// Down and PgDn are Next, Up and PgUp Previous, Home Beginning and End End:
// the same command as the letter from the same record, with its tone and
// the same screen, command bar and all.
TEST(Navigation, TheCursorKeysAreTheLettersCommands) {
  const std::string file = FileOf({U("A"), kDel, U("C"), U("D"), kDel, U("F")});
  const struct {
    const char* name;
    int scanCode;
    char letter;
  } keys[] = {
      {"Down", kScanDown, 'N'}, {"PgDn", kScanPgDn, 'N'}, {"Up", kScanUp, 'P'},
      {"PgUp", kScanPgUp, 'P'}, {"Home", kScanHome, 'B'}, {"End", kScanEnd, 'E'},
  };
  for (const auto& key : keys) {
    for (const std::string before : {"", "NN", "E"}) {
      SCOPED_TRACE(std::string(key.name) + " after \"" + before + "\"");
      Session typed(file);
      typed.Keys(before + key.letter);
      typed.Run();
      const auto screen = Cells();
      const std::vector<Sound> sounds = headless.sounds;

      Session s(file);
      s.Keys(before);
      s.Key(Key::Extended(key.scanCode));
      s.Run();
      EXPECT_EQ(s.ended.currentRecordNumber, typed.ended.currentRecordNumber)
          << "the record it ends on";
      EXPECT_EQ(headless.sounds, sounds) << "the tones";
      auto got = Cells();
      got[kRows - 1] = screen[kRows - 1];  // row 25 names each run's own folder
      EXPECT_PRED_FORMAT2(SameScreen, got, screen);
    }
  }
}

}  // namespace
}  // namespace kalvore
