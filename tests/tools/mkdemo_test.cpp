// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// kalvore-mkdemo: the demo file, the seeded files for benchmarks and tests,
// and that an existing file is replaced only when asked.
#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "command.h"
#include "gtest/gtest.h"
#include "support/harness.h"
#include "userfile/record.h"

namespace kalvore::testing {
namespace {

const std::string kMkdemo = KALVORE_MKDEMO;

// Splits the bytes into records by whole division, so an incomplete record at the end is dropped
// without a word: one byte short of 12 records gives 11. The callers therefore check the byte
// count themselves. Empty input gives an empty vector.
std::vector<UserRecord> RecordsOf(const std::string& bytes) {
  std::vector<UserRecord> records(bytes.size() / kRecordSize);
  for (size_t i = 0; i < records.size(); ++i) {
    std::copy_n(bytes.begin() + static_cast<long>(i * kRecordSize), kRecordSize,
                records[i].begin());
  }
  return records;
}

TEST(Mkdemo, TheDemoFileHoldsADozenCallersOneOfThemDeleted) {
  TempDir dir;
  CommandOptions inDir;
  inDir.workDir = dir.dir();
  // No file name is given, so the working directory decides where the demo lands: USERS, inside
  // the temporary folder.
  const CommandResult made = RunCommand({kMkdemo}, inDir);
  ASSERT_EQ(made.status, 0) << made.err;
  const std::string bytes = ReadBytes(dir.Path("USERS"));
  // Fatal, because the first record is indexed below and RecordsOf would hide a partial one.
  ASSERT_EQ(bytes.size(), 12u * kRecordSize);
  int deleted = 0;
  for (const UserRecord& r : RecordsOf(bytes)) deleted += IsDeleted(r) ? 1 : 0;
  EXPECT_EQ(deleted, 1);
  // The space after SYSOP is part of the check: a longer word such as SYSOPS would not pass.
  EXPECT_EQ(FieldText(RecordsOf(bytes)[0], field::UserName).substr(0, 6), "SYSOP ");
}

TEST(Mkdemo, SeededRecordsAreLiveNamedUsersAndTheSameOnEveryRun) {
  TempDir dir;
  // Two runs that differ only in the path they write, so anything taken from the clock, the path
  // or an unseeded generator shows up as a difference between A and B.
  for (const char* name : {"A", "B"}) {
    const CommandResult made = RunCommand({kMkdemo, "--records", "1500", dir.Path(name)});
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(made.out, "kalvore-mkdemo: wrote 1500 users to " + dir.Path(name) + "\n");
  }
  const std::string bytes = ReadBytes(dir.Path("A"));
  EXPECT_EQ(bytes, ReadBytes(dir.Path("B")));
  const std::vector<UserRecord> records = RecordsOf(bytes);
  ASSERT_EQ(bytes.size(), 1500u * kRecordSize);
  std::set<std::string> names;
  for (size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE("record " + std::to_string(i + 1));
    const UserRecord& r = records[i];
    EXPECT_FALSE(IsDeleted(r));
    // The spaces on both sides of the number keep record 1 from matching a name that ends in 10 or
    // 21.
    const std::string name = FieldText(r, field::UserName);
    // "FIRST LAST N": the record's number ends the name, so that each is found by Scan.
    EXPECT_NE(name.find(" " + std::to_string(i + 1) + " "), std::string::npos) << name;
    names.insert(name);
    const int16_t margin = FieldInt16(r, field::RightMargin);
    EXPECT_TRUE(margin >= 8 && margin <= 72) << margin;
  }
  // A set drops repeats, so equal sizes mean that no two of the 1500 records share a name.
  EXPECT_EQ(names.size(), records.size());
  // Not all alike past the name: the seed varies the other fields too.
  std::set<int16_t> levels;
  for (const UserRecord& r : records) levels.insert(FieldInt16(r, field::SecurityLevel));
  EXPECT_GT(levels.size(), 3u);
}

TEST(Mkdemo, AnExistingFileIsReplacedOnlyWithForce) {
  TempDir dir;
  const std::string path = dir.Path("USERS");
  WriteBytes(path, "the only copy");
  const CommandResult refused = RunCommand({kMkdemo, "--records", "3", path});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err,
            "kalvore-mkdemo: " + path + " exists; nothing written (--force replaces it)\n");
  // The message alone would not show that the old bytes survived, so they are read back.
  EXPECT_EQ(ReadBytes(path), "the only copy");

  const CommandResult forced = RunCommand({kMkdemo, "--force", "--records", "3", path});
  EXPECT_EQ(forced.status, 0) << forced.err;
  // Exactly three records: had the new ones been appended, the 13 bytes of the old text would
  // still be counted.
  EXPECT_EQ(ReadBytes(path).size(), 3u * kRecordSize);
}

TEST(Mkdemo, HelpVersionAndWrongArgumentsWriteNoFile) {
  // The numbers 0 and 1000001 lie just outside the accepted range at either end; 12x begins with
  // digits and also tries the form joined by an equals sign.
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string firstErrLine;  // empty: the usage goes to standard output
  } cases[] = {
      {{"--help"}, 0, ""},
      {{"-h", "OTHER"}, 0, ""},
      {{"--records"}, 2, "kalvore-mkdemo: --records needs a number"},
      {{"--records", "0"},
       2,
       "kalvore-mkdemo: --records takes a number from 1 to 1000000, not '0'"},
      {{"--records=12x"},
       2,
       "kalvore-mkdemo: --records takes a number from 1 to 1000000, not '12x'"},
      {{"--records", "1000001"},
       2,
       "kalvore-mkdemo: --records takes a number from 1 to 1000000, not '1000001'"},
      {{"--frobnicate"}, 2, "kalvore-mkdemo: unknown option '--frobnicate'"},
      {{"ONE", "TWO"}, 2, "kalvore-mkdemo: one file only"},
  };
  for (const Case& c : cases) {
    // A new folder for each case, so that the check for emptiness at the end speaks of this run
    // alone.
    TempDir dir;
    std::vector<std::string> argv{kMkdemo};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(argv.back());
    CommandOptions inDir;
    inDir.workDir = dir.dir();
    const CommandResult result = RunCommand(argv, inDir);
    EXPECT_EQ(result.status, c.status);
    // Help is expected on standard output and a complaint on standard error. The usage is searched
    // for, not compared whole, since in the error cases another line comes before it.
    const std::string& usage = c.firstErrLine.empty() ? result.out : result.err;
    EXPECT_NE(usage.find("Usage: kalvore-mkdemo [--records N] [--force] [FILE]\n"),
              std::string::npos)
        << usage;
    if (!c.firstErrLine.empty()) {
      // The checks above do not stop the test, so standard error may be empty here; at() then
      // throws, where an index would be undefined behaviour.
      EXPECT_EQ(Lines(result.err).at(0), c.firstErrLine);
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.dir())) << "a file was written";
  }
  // The version is run apart from the table, whose loop wants the usage line from every case.
  TempDir dir;
  CommandOptions inDir;
  inDir.workDir = dir.dir();
  const CommandResult version = RunCommand({kMkdemo, "--version"}, inDir);
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("kalvore-mkdemo ") + KALVORE_VERSION_TEXT + "\n");
  EXPECT_TRUE(std::filesystem::is_empty(dir.dir())) << "--version wrote a file";
}

}  // namespace
}  // namespace kalvore::testing
