// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// kalvore-check, the program: a file with one record of each problem, the
// report in both formats, the exit statuses, and a file it may only read
// beside a host that holds a lock.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "base/json.h"
#include "command.h"
#include "gtest/gtest.h"
#include "json.h"
#include "support/harness.h"
#include "userfile/record.h"
#include "userfile/usersfile.h"

namespace kalvore::testing {
namespace {

const std::string kCheck = KALVORE_CHECK;

CommandResult Check(const std::vector<std::string>& arguments, const CommandOptions& options = {}) {
  std::vector<std::string> argv{kCheck};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return RunCommand(argv, options);
}

CommandOptions InDir(const std::string& dir) {
  CommandOptions options;
  options.workDir = dir;
  return options;
}

// A user with one field changed to a value no editor stores.
UserRecord With(const std::string& name, FieldSpan span, const std::string& bytes) {
  UserRecord r = MakeUser(name);
  PutField(r, span, bytes);
  return r;
}

// One record of each problem, each the record's only one, then a tail of
// 30 bytes that the editor does not show.
std::string ProblemFile() {
  const std::vector<UserRecord> records = {
      MakeUser("ANNA"),
      With("RIGHT", field::RightMargin, std::string("\x5A\x00", 2)),       // 90
      With("DAY", field::LastDirDate, std::string("\x5D\x02\x1E", 3)),     // 02/30/93
      With("MONTH", field::SubscriptionDate, std::string("\x1B\xA3", 2)),  // month 13
      With("CHART", field::GraphicsCode, std::string(1, 29)),
      With("PROTO", field::ProtocolCode, "x"),
      With("ECHO", field::EchoMode, "c"),
      With("COUNT", field::TimesOn, std::string("\xFB\xFF", 2)),                  // -5
      With("TOTAL", field::BytesDownloadedEver, std::string("\0\0\x80\x81", 4)),  // -1
      MakeUser("BELL\aMAN"),
      DeletedRecord(),
      UserRecord{},
      MakeUser("anna"),
      With("LASTON", field::LastOn, "13-45-93 99:99"),
  };
  return FileOf(records) + std::string(30, 'x');
}

const std::vector<std::string> kProblemLines = {
    "DIR/USERS: 1822 bytes is not a whole number of records: the last 30 bytes are not shown "
    "by the editor",
    "record 2 (RIGHT): right_margin 90 is outside 8-72",
    "record 3 (DAY): last_dir_date 02/30/93 is not a date",
    "record 4 (MONTH): subscription_date 13/03/93 is not a date",
    "record 5 (CHART): graphics 29 is outside 30-71",
    "record 6 (PROTO): protocol \"x\" (0x78) is not a letter A-Z",
    "record 7 (ECHO): echo \"c\" (0x63) is not C, I or R",
    "record 8 (COUNT): times_on -5 is negative",
    "record 9 (TOTAL): bytes_dl -1 is negative",
    "record 10 (BELL\u2022MAN): name \"BELL\u2022MAN\" holds the control byte 0x07",
    "record 12: every byte is zero: no user",
    "record 13 (anna): has the name of record 1",
    "record 14 (LASTON): last_on \"13-45-93 99:99\" is not a date and time",
    "DIR/USERS: 14 records, 13 live, 1 deleted; 13 problems",
};

// The lines with the file named as the report names it.
std::vector<std::string> Naming(std::vector<std::string> lines, const std::string& file) {
  for (std::string& line : lines) {
    if (line.starts_with("DIR/USERS")) line.replace(0, 9, file);
  }
  return lines;
}

TEST(CheckProgram, ReportsOneLineForEachProblemAndTheTotals) {
  TempDir dir;
  WriteBytes(dir.Path("USERS"), ProblemFile());
  const CommandResult result = Check({dir.Path("USERS")});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(Lines(result.out), Naming(kProblemLines, dir.Path("USERS")));
}

TEST(CheckProgram, TheJsonReportHoldsTheSameProblemsAndTotals) {
  TempDir dir;
  WriteBytes(dir.Path("USERS"), ProblemFile());
  const CommandResult result = Check({"--format=json", "USERS"}, InDir(dir.dir()));
  EXPECT_EQ(result.status, 1);
  const auto json = ParseJson(result.out);
  ASSERT_TRUE(json.has_value()) << result.out;
  EXPECT_EQ((*json)["file"].text, "USERS");
  const std::vector<std::string> lines = Naming(kProblemLines, "USERS");
  const Json& problems = (*json)["problems"];
  ASSERT_EQ(problems.items.size(), lines.size() - 1);
  for (size_t i = 0; i < problems.items.size(); ++i) {
    EXPECT_EQ(problems.items[i]["message"].text, lines[i]);
  }
  const Json& margin = problems.items[1];
  EXPECT_EQ(margin["record"].text, "2");
  EXPECT_EQ(margin["name"].text, "RIGHT");
  EXPECT_EQ(margin["field"].text, "right_margin");
  EXPECT_EQ(margin["value"].text, "90");
  EXPECT_EQ(margin["problem"].text, "is outside 8-72");
  EXPECT_EQ((*json)["records"].text, "14");
  EXPECT_EQ((*json)["live"].text, "13");
  EXPECT_EQ((*json)["deleted"].text, "1");
  EXPECT_EQ((*json)["problems"].items.size(), 13u);
  EXPECT_EQ((*json)["problem_count"].text, "13");
  EXPECT_EQ(Lines(result.out).size(), 2 + problems.items.size()) << "one problem a line";
  // No key twice: a reader that keeps the last of them (jq) sees the same.
  JsonError error;
  EXPECT_TRUE(kalvore::ParseJson(result.out, error).has_value())
      << (error.reason != nullptr ? error.reason : "") << " at " << error.offset;
}

// What the editor makes of the bytes after the whole records: a last record
// it shows (more than half of one) is checked as it shows it; one it does
// not show, and records past those it reaches, are said to be so.
TEST(CheckProgram, ALengthTheEditorDoesNotTakeWholeIsReported) {
  TempDir dir;
  struct Case {
    std::string file;
    std::string line;  // the first line of the report
    int status;
  } cases[] = {
      {FileOf({MakeUser("A")}), "USERS: 1 record, 1 live, 0 deleted; 0 problems", 0},
      {"", "USERS: 0 records, 0 live, 0 deleted; 0 problems", 0},
      {FileOf({MakeUser("A")}) + RecordBytes(MakeUser("B")).substr(0, 100),
       "USERS: 228 bytes is not a whole number of records: the last 100 bytes are record 2 to "
       "the editor, completed with zero bytes",
       1},
      {std::string(size_t{kMaxRecords + 1} * kRecordSize, '\0'),
       "USERS: 32768 records: the editor reaches only the first 32767; the one after them is not "
       "checked",
       1},
  };
  for (const Case& c : cases) {
    WriteBytes(dir.Path("USERS"), c.file);
    const CommandResult result = Check({}, InDir(dir.dir()));
    EXPECT_EQ(result.status, c.status) << c.line;
    ASSERT_FALSE(Lines(result.out).empty());
    EXPECT_EQ(Lines(result.out)[0], c.line);
  }
}

// A sparse file of 4 GiB, 2^25 records, past the 32767 the editor reaches:
// one line for all of them, whatever they hold, and the records the editor
// reaches checked as ever.
TEST(CheckProgram, TheRecordsPastTheEditorsAreOneLine) {
  TempDir dir;
  std::vector<UserRecord> users;
  for (int n = 1; n <= kMaxRecords; ++n) users.push_back(MakeUser("USER " + std::to_string(n)));
  PutField(users[99], field::RightMargin, EncodeInt16(90).data());
  WriteBytes(dir.Path("USERS"), FileOf(users));
  {
    // Past them: a live user with a problem, a deleted one, and holes of
    // zero bytes to 4 GiB.
    std::fstream file(dir.Path("USERS"), std::ios::in | std::ios::out | std::ios::binary);
    const UserRecord far = With("FAR", field::RightMargin, std::string("\x5A\x00", 2));
    file.seekp(std::streamoff{40000 - 1} * kRecordSize);
    file.write(reinterpret_cast<const char*>(far.data()), kRecordSize);
    file.write(reinterpret_cast<const char*>(DeletedRecord().data()), kRecordSize);
  }
  ASSERT_EQ(truncate(dir.Path("USERS").c_str(), off_t{1} << 32), 0);
  const CommandResult result = Check({"USERS"}, InDir(dir.dir()));
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(Lines(result.out),
            (std::vector<std::string>{
                "USERS: 33554432 records: the editor reaches only the first 32767; the 33521665 "
                "after them are not checked",
                "record 100 (USER 100): right_margin 90 is outside 8-72",
                "USERS: 33554432 records, 32767 live, 0 deleted; 2 problems",
            }));
}

// The man page's example of the JSON report with jq(1), run as it stands.
TEST(CheckProgram, TheManPagesJqExampleNamesTheUsers) {
  if (access("/usr/bin/jq", X_OK) != 0)
    GTEST_SKIP() << "jq is not installed (scripts/install-deps)";
  std::string example;
  for (std::string line :
       Lines(ReadBytes(std::string(KALVORE_BUILD_DIR) + "/docs/kalvore-check.1"))) {
    if (line.find("| jq ") == std::string::npos) continue;
    for (const auto& [roff, text] :
         {std::pair<std::string, std::string>{"\\-", "-"}, {"\\(aq", "'"}}) {
      for (size_t at = line.find(roff); at != std::string::npos; at = line.find(roff, at)) {
        line.replace(at, roff.size(), text);
      }
    }
    example = line;
  }
  ASSERT_NE(example, "") << "no jq example in kalvore-check(1)";
  TempDir dir;
  WriteBytes(dir.Path("USERS"), ProblemFile());
  std::string programs = KALVORE_CHECK;
  programs = programs.substr(0, programs.rfind('/'));
  const CommandResult run =
      RunCommand({"/bin/sh", "-c", "PATH=" + programs + ":$PATH\n" + example}, InDir(dir.dir()));
  EXPECT_EQ(run.status, 0) << example << "\n" << run.err;
  EXPECT_EQ(run.out, "RIGHT\n") << example;
}

// A cron job can run it: it reads a file it may only read, beside a host
// that holds a write lock on all of it, at once, and changes nothing.
TEST(CheckProgram, ReadsAFileItMayOnlyReadBesideAHostsLockWithoutWaiting) {
  TempDir dir;
  const std::string file = FileOf({MakeUser("ANNA"), MakeUser("BERT")});
  WriteBytes(dir.Path("USERS"), file);
  LockingHost host(dir.Path("USERS"), 0, 0, 20000);
  ASSERT_EQ(chmod(dir.Path("USERS").c_str(), 0444), 0);
  CommandOptions options = InDir(dir.dir());
  options.withoutFileOverride = true;
  options.timeoutMs = 1500;
  const CommandResult result = Check({"USERS"}, options);
  EXPECT_FALSE(result.timedOut) << "kalvore-check waited for the host's lock";
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(ReadBytes(dir.Path("USERS")), file);
}

TEST(CheckProgram, WrongArgumentsAndFilesItCannotReadGiveStatus2) {
  TempDir dir;
  WriteBytes(dir.Path("USERS"), FileOf({MakeUser("ONE")}));
  ASSERT_EQ(mkfifo(dir.Path("FIFO").c_str(), 0644), 0);
  struct Case {
    std::vector<std::string> arguments;
    const char* message;
  } cases[] = {
      {{"NOSUCH"}, "NOSUCH: No such file or directory"},
      {{"FIFO"}, "FIFO: not a regular file"},
      {{dir.dir()}, "Is a directory"},
      {{"--format", "xml"}, "unknown format 'xml'"},
      {{"--format"}, "--format needs text or json"},
      {{"--fast"}, "unknown option '--fast'"},
      {{"USERS", "USERS"}, "one file at most"},
  };
  for (const Case& c : cases) {
    CommandOptions options = InDir(dir.dir());
    options.timeoutMs = 10000;
    const CommandResult result = Check(c.arguments, options);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.status, 2) << c.message;
    EXPECT_EQ(result.out, "") << c.message;
    EXPECT_EQ(result.err.rfind("kalvore-check: ", 0), 0u) << result.err;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    EXPECT_EQ(Lines(result.err).size(), 1u) << result.err;
  }
  const CommandResult help = Check({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: kalvore-check [--format text|json] [FILE]", 0), 0u);
  const CommandResult version = Check({"--version"});
  EXPECT_EQ(version.out, std::string("kalvore-check ") + KALVORE_VERSION_TEXT + "\n");
}

}  // namespace
}  // namespace kalvore::testing
