// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// kalvore-import's rows read the quick ways: a row that is the export's own
// text of its record is passed over whole, and a JSON row of the export's
// form is read flat. Neither may change what a row means: a row that
// differs from the export by one value is checked cell by cell, a row of
// another record's text is caught, each with its line, however far into
// the changes; and a JSON row the flat reader leaves to the full one means
// what its plain form means, or is refused as no JSON at the same place.
#include <string>
#include <vector>

#include "command.h"
#include "gtest/gtest.h"
#include "import_run.h"
#include "support/harness.h"
#include "tools/export.h"
#include "tools/import.h"
#include "userfile/record.h"

namespace kalvore::testing {
namespace {

ImportRun DryRun(std::string_view changes, const std::string& users, ChangesFormat format) {
  ImportOptions options;
  options.format = format;
  options.changesName = "CHANGES";
  options.usersPath = users;
  return RunImport(changes, options);
}

constexpr int kUsers = 2000;

std::vector<UserRecord> Users() {
  std::vector<UserRecord> users;
  for (int i = 1; i <= kUsers; ++i) {
    UserRecord r = MakeUser("USER " + std::to_string(i), 10, "BOSTON, MA");
    PutField(r, field::TimesOn, EncodeInt16(static_cast<int16_t>(i % 50)).data());
    users.push_back(r);
  }
  return users;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

struct Format {
  ExportFormat exported;
  ChangesFormat changes;
  const char* name;
};
constexpr Format kFormats[] = {{ExportFormat::Csv, ChangesFormat::Csv, "csv"},
                               {ExportFormat::Tsv, ChangesFormat::Tsv, "tsv"},
                               {ExportFormat::Json, ChangesFormat::Json, "json"}};

// Record n is on line n + 1 of each format's export (after the header, or
// the opening bracket); the edits lie far past the first 64 KiB.
TEST(ImportExportedRows, ARowThatDiffersFromTheExportIsCheckedWithItsLine) {
  TempDir dir;
  std::vector<UserRecord> users = Users();
  WriteBytes(dir.Path("USERS"), FileOf(users));
  std::vector<UserRecord> edited = users;
  PutField(edited[1499], field::TimesOn, EncodeInt16(77).data());
  for (const Format& f : kFormats) {
    SCOPED_TRACE(f.name);
    const std::string changes = ExportRecords(FileOf(edited), f.exported, false);
    ASSERT_GT(changes.find("USER 1500"), size_t{65536});
    const ImportRun run = DryRun(changes, dir.Path("USERS"), f.changes);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.counts.rows, kUsers);
    EXPECT_EQ(Lines(run.out), (std::vector<std::string>{
                                  "record 1500  USER 1500  times_on: 0 -> 77",
                                  "kalvore-import: 1 change to 1 user; a dry run: nothing "
                                  "written (--apply stores them)",
                              }));
  }
}

TEST(ImportExportedRows, AnotherRecordsTextOrAnotherNameIsRefusedOnItsLine) {
  TempDir dir;
  std::vector<UserRecord> users = Users();
  WriteBytes(dir.Path("USERS"), FileOf(users));
  std::vector<UserRecord> renamed = users;
  PutField(renamed[1799], field::UserName, EncodeText("SOMEONE ELSE", 31));
  for (const Format& f : kFormats) {
    SCOPED_TRACE(f.name);
    std::vector<std::string> lines = Lines(ExportRecords(FileOf(renamed), f.exported, false));
    lines[1900] = lines[1899];  // record 1899's row again, in record 1900's place
    const ImportRun run = DryRun(Joined(lines), dir.Path("USERS"), f.changes);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.counts.rows, kUsers);
    EXPECT_EQ(Lines(run.err),
              (std::vector<std::string>{
                  "kalvore-import: CHANGES line 1801: record 1800 holds USER 1800, the row says "
                  "\"SOMEONE ELSE\"; renames are made in the editor (M, then A)",
                  "kalvore-import: CHANGES line 1901: record 1899 is on line 1900 too",
                  "kalvore-import: 2 problems in CHANGES: nothing written",
              }));
  }
}

// A CSV row that is the export's line but for its line's end, or whose
// record number is quoted, means the same: it has no change.
TEST(ImportExportedRows, TheSameValuesWrittenOtherwiseAreNoChange) {
  TempDir dir;
  const std::vector<UserRecord> users = Users();
  WriteBytes(dir.Path("USERS"), FileOf(users));
  std::vector<std::string> lines = Lines(ExportRecords(FileOf(users), ExportFormat::Csv, false));
  lines[10] += "\r";
  lines[11] = "\"11\"" + lines[11].substr(2);
  const ImportRun run = DryRun(Joined(lines), dir.Path("USERS"), ChangesFormat::Csv);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, "kalvore-import: no changes: nothing to write\n");
  EXPECT_EQ(run.counts.rows, kUsers);
}

TEST(ImportJsonRows, ARowTheFlatReaderLeavesMeansWhatItsPlainFormMeans) {
  TempDir dir;
  WriteBytes(dir.Path("USERS"), FileOf({MakeUser("JOHN SMITH"), MakeUser("MARY JONES")}));
  const std::string second = ",\n{\"record\":2,\"name\":\"MARY JONES\",\"times_on\":9}]";
  const std::string listed =
      "record 1  JOHN SMITH  times_on: 0 -> 8\n"
      "record 2  MARY JONES  times_on: 0 -> 9\n"
      "kalvore-import: 2 changes to 2 users; a dry run: nothing written (--apply stores them)\n";
  for (const std::string& first : {
           std::string("{\"record\":1,\"name\":\"JOHN SMITH\",\"times_on\":8}"),
           std::string("{\"record\":1,\"name\":\"JOHN\\u0020SMITH\",\"times_on\":8}"),
           std::string("{\"record\":1,\"n\\u0061me\":\"JOHN SMITH\",\"times_on\":8}"),
           std::string("{ \"record\" : 1 ,\n \"name\" : \"JOHN SMITH\" , \"times_on\" : 8 }"),
           std::string("{\"times_on\":8,\"city\":\"BOSTON, MA\",\"name\":\"JOHN SMITH\","
                       "\"record\":1}"),
       }) {
    const ImportRun run = DryRun("[" + first + second, dir.Path("USERS"), ChangesFormat::Json);
    EXPECT_EQ(run.status, 0) << first << "\n" << run.err;
    EXPECT_EQ(run.out, listed) << first;
  }

  // Refused as the full reader refuses them: the row's problem, or no
  // JSON at its place (the second row's line is line 2 whatever the first).
  struct Refusal {
    std::string row;
    std::string said;
  } refusals[] = {
      {"{\"record\":2,\"name\":\"MARY JONES\",\"times_on\":[9]}",
       "CHANGES line 2: times_on (an array or an object): takes"},
      {"{\"record\":2,\"name\":\"MARY JONES\",\"times_on\":9,\"times_on\":9}",
       "CHANGES line 2, column 46: the key is there twice"},
      {"{\"record\":2,\"name\":\"MARY JONES\",\"times_on\":09}",
       "CHANGES line 2, column 45: a number cannot start with 0"},
      {"{\"record\":2,\"name\":\"MARY\tJONES\",\"times_on\":9}",
       "CHANGES line 2, column 25: a control character in a string"},
      {"{\"record\":2,\"name\":\"MARY \xC3\",\"times_on\":9}",
       "CHANGES line 2, column 26: not UTF-8"},
      {"{\"record\":2,\"name\":\"MARY JONES\",\"times_on\":9", "CHANGES line 2, column 45:"},
  };
  const std::string exported = Lines(ExportRecords(
      FileOf({MakeUser("JOHN SMITH"), MakeUser("MARY JONES")}), ExportFormat::Json, false))[1];
  for (const Refusal& r : refusals) {
    const ImportRun run =
        DryRun("[" + exported + "\n" + r.row + "]", dir.Path("USERS"), ChangesFormat::Json);
    EXPECT_EQ(run.status, 1) << r.row;
    EXPECT_EQ(run.err.rfind("kalvore-import: " + r.said, 0), 0u) << r.row << "\n" << run.err;
  }
}

}  // namespace
}  // namespace kalvore::testing
