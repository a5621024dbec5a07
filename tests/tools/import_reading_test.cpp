// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// kalvore-import's reading of the changes, a block at a time: a text read
// in blocks of any size means what it means read whole; a row longer than
// 1 MiB is refused with its line, whatever comes in (/dev/zero, a line that
// never ends), and a run short of memory says so with status 2; white
// space between rows is passed over at any length; and an empty text, or a
// header alone, is no changes, the header checked all the same.
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "command.h"
#include "gtest/gtest.h"
#include "import_run.h"
#include "support/harness.h"
#include "tools/export.h"
#include "tools/import.h"
#include "userfile/filecalls.h"
#include "userfile/record.h"

namespace kalvore::testing {
namespace {

ImportOptions DryRunOptions(const std::string& users, ChangesFormat format) {
  ImportOptions options;
  options.format = format;
  options.changesName = "CHANGES";
  options.usersPath = users;
  return options;
}

ImportRun DryRun(std::string_view changes, const std::string& users, ChangesFormat format) {
  return RunImport(changes, DryRunOptions(users, format));
}

// The same text read from a descriptor, `blockBytes` at a time.
ImportRun DryRunInBlocks(std::string_view changes, const std::string& users, ChangesFormat format,
                         size_t blockBytes) {
  const int fd = memfd_create("changes", MFD_CLOEXEC);
  EXPECT_GE(fd, 0);
  for (size_t done = 0; done < changes.size();) {
    const ssize_t n = write(fd, changes.data() + done, changes.size() - done);
    EXPECT_GT(n, 0);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  lseek(fd, 0, SEEK_SET);
  ImportOptions options = DryRunOptions(users, format);
  options.blockBytes = blockBytes;
  tool::Output out;
  tool::Output err;
  ImportRun run;
  run.status = ImportChangesFrom(fd, options, out, err, run.counts);
  run.out = out.text;
  run.err = err.text;
  close(fd);
  return run;
}

std::vector<UserRecord> SmallFile() {
  UserRecord john = MakeUser("JOHN SMITH", 20, "BOSTON, MA", "SECRET");
  PutField(john, field::RightMargin, EncodeInt16(72).data());
  return {john, MakeUser("MARY JONES", 10, "NEW YORK, NY"), MakeUser("CARL NIELSEN")};
}

// Every kind of row and every way the text can go wrong, in each format,
// with places that fall on every side of a block's edge.
TEST(ImportInBlocks, ATextReadInBlocksOfAnySizeMeansWhatItMeansReadWhole) {
  TempDir dir;
  const std::vector<UserRecord> users = SmallFile();
  WriteBytes(dir.Path("USERS"), FileOf(users));
  std::vector<UserRecord> edited = users;
  PutField(edited[1], field::TimesOn, EncodeInt16(5).data());
  const std::string csvExport = ExportRecords(FileOf(edited), ExportFormat::Csv, false);
  const std::string jsonExport = ExportRecords(FileOf(edited), ExportFormat::Json, false);
  struct Case {
    ChangesFormat format;
    std::string text;
  } cases[] = {
      {ChangesFormat::Csv, csvExport},
      {ChangesFormat::Csv,
       "\xEF\xBB\xBFrecord,name,city\r\n\r\n1,JOHN SMITH,\"ROME,\r\nIT\"\r\n"
       "\n2,\"MARY JONES\",\"A \"\"Q\"\"\"\r\n3,CARL NIELSEN,\u20ac"},
      {ChangesFormat::Csv, "record,name,right_margin\n1,JOHN SMITH,90\n2,MARY JONES,\"9\"x\n"},
      {ChangesFormat::Csv, "record,name,city\n1,JOHN SMITH,ROME\n2,MARY JONES,\"OSLO\n"},
      {ChangesFormat::Csv, "record,name,city\r1,JOHN SMITH,ROME\r"},
      {ChangesFormat::Tsv, "record\tname\tsecurity\n\n1\tJOHN SMITH\t30\n2\tMARY JONES\n"},
      {ChangesFormat::Json, jsonExport},
      {ChangesFormat::Json,
       "\xEF\xBB\xBF [\n  {\"record\":1,\"name\":\"JOHN\\u0020SMITH\",\"city\":\"R\\u00d6M\"} ,\n"
       "\n  {\"record\":2, \"name\":\"MARY JONES\",\"times_on\":7}\n]\n\n"},
      {ChangesFormat::Json,
       "[{\"record\":1,\"name\":\"JOHN SMITH\",\"city\":\"\u00c5RE\"},{\"record\":2,"
       "\"name\":\"MARY JONES\",\"times_on\":07}]"},
      {ChangesFormat::Json, "[\n{\"record\":1,\"name\":\"JOHN SMITH\",\"times_on\":3}\n\n"},
      {ChangesFormat::Json, "[{\"record\":1,\"name\":\"JOHN SMITH\"}] x"},
      {ChangesFormat::Json, "[\n{\"record\":1,\n\"name\":\"JOHN SMITH\",\"city\":\"\xC3\"}]"},
      {ChangesFormat::Json, "[1, {\"record\":3,\"name\":\"CARL NIELSEN\",\"echo\":\"I\"}]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const ImportRun whole = DryRun(c.text, dir.Path("USERS"), c.format);
    for (const size_t block :
         {size_t{1}, size_t{2}, size_t{3}, size_t{7}, size_t{64}, kChangesBlockBytes}) {
      SCOPED_TRACE("read " + std::to_string(block) + " bytes at a time");
      const ImportRun inBlocks = DryRunInBlocks(c.text, dir.Path("USERS"), c.format, block);
      EXPECT_EQ(inBlocks.status, whole.status);
      EXPECT_EQ(inBlocks.out, whole.out);
      EXPECT_EQ(inBlocks.err, whole.err);
      EXPECT_EQ(inBlocks.counts.rows, whole.counts.rows);
    }
  }
  // The runs above mean what they say.
  EXPECT_EQ(Lines(DryRun(csvExport, dir.Path("USERS"), ChangesFormat::Csv).out)[0],
            "record 2  MARY JONES  times_on: 0 -> 5");
  EXPECT_EQ(Lines(DryRun(cases[8].text, dir.Path("USERS"), ChangesFormat::Json).err).at(0),
            "kalvore-import: CHANGES line 1, column 92: a number cannot start with 0");
}

// A user file and text of changes with one row of `bytes` bytes (its line
// end included) in the city of record 2, between two good rows.
std::string WithLongRow(ChangesFormat format, size_t bytes) {
  switch (format) {
    case ChangesFormat::Csv: {
      const std::string start = "2,MARY JONES,";
      return "record,name,times_on,city\n1,JOHN SMITH,1,ROME\n" + start + "2," +
             std::string(bytes - start.size() - 3, 'x') + "\n3,CARL NIELSEN,3,OSLO\n";
    }
    case ChangesFormat::Tsv: {
      const std::string start = "2\tMARY JONES\t";
      return "record\tname\ttimes_on\tcity\n1\tJOHN SMITH\t1\tROME\n" + start + "2\t" +
             std::string(bytes - start.size() - 3, 'x') + "\n3\tCARL NIELSEN\t3\tOSLO\n";
    }
    case ChangesFormat::Json: {
      const std::string start = "{\"record\":2,\"name\":\"MARY JONES\",\"city\":\"";
      return "[\n{\"record\":1,\"name\":\"JOHN SMITH\",\"times_on\":1},\n" + start +
             std::string(bytes - start.size() - 2, 'x') +
             "\"},\n{\"record\":3,\"name\":\"CARL NIELSEN\",\"times_on\":3}\n]\n";
    }
  }
  return {};
}

// The longest row is taken (and its refused cell shown cut short); a byte
// more, and the row is refused with its line, without a word of its text,
// and nothing after it is read.
TEST(ImportHostileSizes, ARowLongerThanOneMebibyteIsRefusedWithItsLine) {
  TempDir dir;
  WriteBytes(dir.Path("USERS"), FileOf(SmallFile()));
  const char* names[] = {"csv", "tsv", "json"};
  for (const ChangesFormat format : {ChangesFormat::Csv, ChangesFormat::Tsv, ChangesFormat::Json}) {
    SCOPED_TRACE(names[static_cast<int>(format)]);
    const std::string longest = WithLongRow(format, kMaxRowBytes);
    const std::string tooLong = WithLongRow(format, kMaxRowBytes + 1);
    for (const bool whole : {true, false}) {
      SCOPED_TRACE(whole ? "read whole" : "read in blocks");
      const auto run = [&](const std::string& text) {
        return whole ? DryRun(text, dir.Path("USERS"), format)
                     : DryRunInBlocks(text, dir.Path("USERS"), format, kChangesBlockBytes);
      };
      const ImportRun taken = run(longest);
      EXPECT_EQ(taken.status, 1);
      EXPECT_EQ(taken.counts.rows, 3);
      EXPECT_EQ(Lines(taken.err),
                (std::vector<std::string>{
                    "kalvore-import: CHANGES line 3: city \"" + std::string(59, 'x') +
                        "\u2026\": takes up to 24 characters",
                    "kalvore-import: 1 problem in CHANGES: nothing written"}));
      const ImportRun refused = run(tooLong);
      EXPECT_EQ(refused.status, 1);
      EXPECT_EQ(refused.out, "");
      EXPECT_EQ(refused.counts.rows, 1) << "the rows after it are not read";
      EXPECT_EQ(
          Lines(refused.err),
          (std::vector<std::string>{"kalvore-import: CHANGES line 3: the row is longer than 1 MiB",
                                    "kalvore-import: 1 problem in CHANGES: nothing written"}));
    }
  }
}

// Empty lines, and JSON's white space, are no row: any amount of them is
// passed over, in the memory of a block, and the lines after them counted.
TEST(ImportHostileSizes, WhiteSpaceOfAnyLengthBetweenRowsIsPassedOver) {
  TempDir dir;
  WriteBytes(dir.Path("USERS"), FileOf(SmallFile()));
  const size_t lines = 3 << 20;
  const std::string empty(lines, '\n');
  const std::string csv =
      empty + "record,name,right_margin\r\n" + empty + "1,JOHN SMITH,90\r\n" + empty;
  const std::string json = std::string(lines, ' ') + "[" + empty +
                           "{\"record\":1,\"name\":\"JOHN SMITH\",\"right_margin\":90}" + empty +
                           ",{\"record\":2,\"name\":\"MARY JONES\"}]" + empty;
  const std::string line = std::to_string(2 * lines + 2);
  ImportRun run = DryRunInBlocks(csv, dir.Path("USERS"), ChangesFormat::Csv, kChangesBlockBytes);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(Lines(run.err)[0],
            "kalvore-import: CHANGES line " + line + ": right_margin \"90\": takes 8 to 72");
  run = DryRunInBlocks(json, dir.Path("USERS"), ChangesFormat::Json, kChangesBlockBytes);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.counts.rows, 2);
  EXPECT_EQ(Lines(run.err)[0], "kalvore-import: CHANGES line " + std::to_string(lines + 1) +
                                   ": right_margin 90: takes 8 to 72");
}

// Whichever tool wrote it (sqlite3 prints no header when nothing matches),
// a text with no row is no changes; a header is checked all the same.
TEST(ImportNothingToDo, AnEmptyTextOrAHeaderAloneIsNoChanges) {
  TempDir dir;
  const std::string file = FileOf(SmallFile());
  WriteBytes(dir.Path("USERS"), file);
  struct Case {
    ChangesFormat format;
    std::string text;
  } none[] = {
      {ChangesFormat::Csv, ""},
      {ChangesFormat::Csv, "\n\r\n\n"},
      {ChangesFormat::Csv, "\xEF\xBB\xBF"},
      {ChangesFormat::Csv, "record,name,security"},
      {ChangesFormat::Csv, "record,name,security\r\n\r\n"},
      {ChangesFormat::Tsv, ""},
      {ChangesFormat::Tsv, "record\tname\tdeleted\n"},
      {ChangesFormat::Json, ""},
      {ChangesFormat::Json, " \n\t\r\n"},
      {ChangesFormat::Json, "[]"},
      {ChangesFormat::Json, "\xEF\xBB\xBF[\n]\n"},
  };
  for (const Case& c : none) {
    SCOPED_TRACE(c.text);
    const ImportRun run = DryRun(c.text, dir.Path("USERS"), c.format);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "kalvore-import: no changes: nothing to write\n");
    EXPECT_EQ(run.calls.Made(), 0);
  }
  Case refused[] = {
      {ChangesFormat::Csv, "record,name,nosuch\n"},
      {ChangesFormat::Tsv, "\nrecord\tname\tsecurity\tsecurity\n"},
      {ChangesFormat::Csv, "record,security\n"},
      {ChangesFormat::Csv, "record,name,security\r"},
      {ChangesFormat::Csv, "record,\"name\"x,city\n"},
      {ChangesFormat::Json, "[\n"},
  };
  const std::string said[] = {
      "CHANGES line 1: no field is called \"nosuch\"",
      "CHANGES line 2: the column security is there twice",
      "CHANGES line 1: no name column",
      "CHANGES line 1: the lines end in a carriage return alone (CR): they must end in LF or CRLF",
      "CHANGES line 1: a closing quote is followed by more than a comma",
      "CHANGES line 2, column 1: unexpected end of text, expected a value",
  };
  for (size_t i = 0; i < std::size(refused); ++i) {
    const ImportRun run = DryRun(refused[i].text, dir.Path("USERS"), refused[i].format);
    EXPECT_EQ(run.status, 1) << refused[i].text;
    EXPECT_EQ(run.out, "") << refused[i].text;
    EXPECT_EQ(Lines(run.err).at(0), "kalvore-import: " + said[i]) << refused[i].text;
  }
  EXPECT_EQ(ReadBytes(dir.Path("USERS")), file);
}

// /dev/zero is one line that never ends: a row too long, status 1, read no
// further than the longest row. Short of memory, at every limit from the
// least the program starts in, the run ends with status 2 and the reason,
// or (given room for the row) status 1: never by a signal.
TEST(ImportHostileSizes, DevZeroIsARowTooLongAndAShortageOfMemoryIsStatus2) {
  TempDir dir;
  WriteBytes(dir.Path("USERS"), FileOf(SmallFile()));
  const std::vector<std::string> argv{KALVORE_IMPORT, "/dev/zero", dir.Path("USERS")};
  const CommandResult plain = RunCommand(argv);
  EXPECT_EQ(plain.status, 1);
  EXPECT_EQ(Lines(plain.err).at(0),
            "kalvore-import: /dev/zero line 1: the row is longer than 1 MiB");
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers' shadow memory does not fit an address-space limit";
#else
  constexpr size_t kStep = size_t{128} << 10;
  size_t least = size_t{1} << 20;
  for (;; least += kStep) {
    ASSERT_LT(least, size_t{64} << 20) << "kalvore-import --version never ran";
    CommandOptions limited;
    limited.addressSpace = least;
    if (RunCommand({KALVORE_IMPORT, "--version"}, limited).status == 0) break;
  }
  bool shortSeen = false;
  CommandResult last;
  for (size_t limit = least; limit <= least + (size_t{6} << 20); limit += kStep) {
    SCOPED_TRACE("address space " + std::to_string(limit >> 10) + " KiB");
    CommandOptions limited;
    limited.addressSpace = limit;
    last = RunCommand(argv, limited);
    EXPECT_FALSE(last.signalled) << last.err;
    if (last.status == 2) {
      shortSeen = true;
      EXPECT_EQ(last.err, "kalvore-import: /dev/zero: Cannot allocate memory\n");
    } else {
      EXPECT_EQ(last.status, 1);
      EXPECT_EQ(Lines(last.err).at(0),
                "kalvore-import: /dev/zero line 1: the row is longer than 1 MiB");
    }
  }
  EXPECT_TRUE(shortSeen) << "no limit left the program short of memory for the row";
  EXPECT_EQ(last.status, 1) << "6 MiB above the least did not hold the row";
#endif
}

}  // namespace
}  // namespace kalvore::testing
