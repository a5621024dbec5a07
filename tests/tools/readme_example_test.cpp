// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// The README's worked examples, run as they stand on the demo file: the
// bulk changes print what the README shows and delete exactly the users who
// were not on since the day it names; a mistaken Delete in the editor and
// kalvore-undo give the user back byte for byte, listing what the README
// shows.
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "command.h"
#include "console/console.h"
#include "gtest/gtest.h"
#include "shell/shell.h"
#include "support/harness.h"
#include "userfile/record.h"

namespace kalvore::testing {
namespace {

// The text of the first block of `kind` ("```sh\n" or "```\n") at or after
// `from` in `text`, and where it ends.
std::string BlockAfter(const std::string& text, size_t& from, const std::string& kind) {
  const size_t start = text.find("\n" + kind, from);
  if (start == std::string::npos) return "";
  const size_t body = start + 1 + kind.size();
  const size_t end = text.find("\n```\n", body - 1);
  from = end + 4;
  return text.substr(body, end + 1 - body);
}

// The first block of commands in a section of the README, and the block
// of what they print after it; both empty when there is no such section.
struct Example {
  std::string script;
  std::string shown;
};
Example ExampleIn(const std::string& section) {
  const std::string readme = ReadBytes(std::string(KALVORE_SOURCE_DIR) + "/README.md");
  size_t at = readme.find("\n## " + section + "\n");
  if (at == std::string::npos) return {};
  Example example;
  example.script = BlockAfter(readme, at, "```sh\n");
  example.shown = BlockAfter(readme, at, "```\n");
  return example;
}

// demo/USERS as kalvore-mkdemo makes it, in the folder the commands run in.
void MakeDemo(const CommandOptions& inDir) {
  ASSERT_EQ(RunCommand({"/bin/mkdir", "demo"}, inDir).status, 0);
  ASSERT_EQ(RunCommand({KALVORE_MKDEMO, "demo/USERS"}, inDir).status, 0);
}

// Runs a block of the README's commands in `inDir`, the built tools first
// on PATH, as a shell runs them after the install.
CommandResult RunBlock(const std::string& script, const CommandOptions& inDir) {
  std::string programs = KALVORE_IMPORT;
  programs = programs.substr(0, programs.rfind('/'));
  return RunCommand({"/bin/sh", "-e", "-c", "PATH=" + programs + ":$PATH\n" + script}, inDir);
}

TEST(ReadmeExample, DeletesTheUsersNotOnSinceTheDayAndPrintsWhatTheReadmeShows) {
  const auto [script, shown] = ExampleIn("Bulk changes");
  ASSERT_NE(script.find("kalvore-import --apply"), std::string::npos) << script;

  TempDir dir;
  CommandOptions inDir;
  inDir.workDir = dir.dir();
  ASSERT_NO_FATAL_FAILURE(MakeDemo(inDir));
  const std::string before = ReadBytes(dir.Path("demo/USERS"));

  const CommandResult run = RunBlock(script, inDir);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, shown);

  // The users last on before 15 December 1993 (last on is MM-DD-YY HH:MM)
  // are deleted, every other record is as it was.
  std::string expected = before;
  int deleted = 0;
  for (size_t start = 0; start + kRecordSize <= before.size(); start += kRecordSize) {
    UserRecord r{};
    std::copy_n(before.begin() + static_cast<long>(start), kRecordSize, r.begin());
    const std::string lastOn = FieldText(r, field::LastOn);
    const std::string day = lastOn.substr(6, 2) + lastOn.substr(0, 2) + lastOn.substr(3, 2);
    if (IsDeleted(r) || day >= "931215") continue;
    expected.replace(start, kRecordSize, RecordBytes(DeletedRecord()));
    ++deleted;
  }
  EXPECT_GT(deleted, 0);
  EXPECT_EQ(ReadBytes(dir.Path("demo/USERS")), expected);
}

// The first block of commands in a section of the README that holds
// `word`, or empty.
std::string BlockWith(const std::string& section, const std::string& word) {
  const std::string readme = ReadBytes(std::string(KALVORE_SOURCE_DIR) + "/README.md");
  size_t at = readme.find("\n## " + section + "\n");
  if (at == std::string::npos) return {};
  const size_t end = readme.find("\n## ", at + 1);
  for (std::string block; !(block = BlockAfter(readme, at, "```sh\n")).empty() && at < end;) {
    if (block.find(word) != std::string::npos) return block;
  }
  return {};
}

// The sqlite3 pick of the Bulk changes, as a nightly job runs it: once it
// has deleted the users, nothing matches, sqlite3 writes no header, and the
// import has nothing to do: status 0, as on every quiet day.
TEST(ReadmeExample, TheSqlite3PickOnAQuietDayHasNothingToDo) {
  if (access("/usr/bin/sqlite3", X_OK) != 0) {
    GTEST_SKIP() << "sqlite3 is not installed (scripts/install-deps)";
  }
  const std::string script = BlockWith("Bulk changes", "sqlite3 ");
  ASSERT_NE(script.find("kalvore-import --apply"), std::string::npos) << script;
  TempDir dir;
  CommandOptions inDir;
  inDir.workDir = dir.dir();
  ASSERT_NO_FATAL_FAILURE(MakeDemo(inDir));
  const CommandResult first = RunBlock(script, inDir);
  ASSERT_EQ(first.status, 0) << first.err;
  ASSERT_NE(first.out.find("stored in"), std::string::npos) << first.out;
  const std::string after = ReadBytes(dir.Path("demo/USERS"));

  const CommandResult quiet = RunBlock(script, inDir);
  EXPECT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_EQ(quiet.err, "");
  EXPECT_EQ(ReadBytes(dir.Path("gone.csv")), "") << "sqlite3 wrote rows, or a header";
  EXPECT_EQ(quiet.out, "kalvore-import: no changes: nothing to write\n");
  EXPECT_EQ(ReadBytes(dir.Path("demo/USERS")), after);
}

// The times and the run ids of a listing, which the README shows as one
// day's and one run's.
std::string WithoutTimes(const std::string& text) {
  static const std::regex time("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d");
  static const std::regex run("  run [0-9a-f]{8}  ");
  return std::regex_replace(std::regex_replace(text, time, "YYYY-MM-DD HH:MM"), run, "  run RUN  ");
}

TEST(ReadmeExample, AMistakenDeleteInTheEditorIsUndoneByteForByte) {
  const auto [script, shown] = ExampleIn("Undo");
  const size_t editorEnd = script.find('\n');
  ASSERT_TRUE(script.starts_with("kalvore demo/USERS ")) << script;
  const std::string undo = script.substr(editorEnd + 1);
  // The Delete is taken by its id: the newest change might be another.
  ASSERT_NE(undo.find("kalvore-undo --entry 1 --apply demo/USERS"), std::string::npos) << undo;

  TempDir dir;
  CommandOptions inDir;
  inDir.workDir = dir.dir();
  inDir.env = {"KALVORE_JOURNAL=" + dir.Path("journal"), "TZ=UTC"};
  ASSERT_NO_FATAL_FAILURE(MakeDemo(inDir));
  const std::string before = ReadBytes(dir.Path("demo/USERS"));

  // The editor as the README's line says: N to JOHN SMITH, D, Y, Q; run
  // whole in the folder, on the headless console.
  {
    ScopedEnvironment journal("KALVORE_JOURNAL", dir.Path("journal"));
    const std::filesystem::path saved = std::filesystem::current_path();
    std::filesystem::current_path(dir.dir());
    ResetConsole();
    headless.ScriptKeys("NDYQ");
    const int status = RunProgram(console, {"demo/USERS"});
    std::filesystem::current_path(saved);
    ASSERT_EQ(status, 0);
  }
  const std::string deleted = ReadBytes(dir.Path("demo/USERS"));
  ASSERT_EQ(deleted.substr(kRecordSize, kRecordSize), RecordBytes(DeletedRecord()));
  ASSERT_EQ(deleted.substr(0, kRecordSize), before.substr(0, kRecordSize));

  const CommandResult run = RunBlock(undo, inDir);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(WithoutTimes(run.out), WithoutTimes(shown));
  EXPECT_EQ(ReadBytes(dir.Path("demo/USERS")), before) << "JOHN SMITH is back byte for byte";
}

}  // namespace
}  // namespace kalvore::testing
