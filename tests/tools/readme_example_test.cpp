// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// The README's worked examples, run as they stand on the demo file: the
// bulk changes print what the README shows and delete exactly the users who
// were not on since the day it names; a mistaken Delete in the editor and
// kalvore-undo give the user back byte for byte, listing what the README
// shows; the list of users deletes in a few keys the users the export's
// condition picks, and kalvore-undo takes the whole action back.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "command.h"
#include "console/console.h"
#include "console/headless.h"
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

// The keys a README comment names, as "L, /security<10 Enter, *, Esc":
// items joined by ", ", each typed key by key, but for Esc (the Escape
// key) and a last word Enter (the Enter key).
std::vector<Key> KeysNamed(const std::string& words) {
  std::vector<Key> keys;
  size_t from = 0;
  while (from <= words.size()) {
    size_t end = words.find(", ", from);
    if (end == std::string::npos) end = words.size();
    std::string item = words.substr(from, end - from);
    from = end + 2;
    if (item == "Esc") {
      keys.push_back(Key::Character('\x1b'));
      continue;
    }
    const bool enter = item.ends_with(" Enter");
    if (enter) item.resize(item.size() - std::string(" Enter").size());
    for (const char c : item) keys.push_back(Key::Character(static_cast<unsigned char>(c)));
    if (enter) keys.push_back(Key::Character('\r'));
  }
  return keys;
}

// The headless device, with the text of a row of the screen as it stood
// each time the program waited for a key.
class RowWatchingDevice : public HeadlessDevice {
 public:
  explicit RowWatchingDevice(int row) : row_(row) {}
  std::optional<Key> TakeKey(bool wait) override {
    std::string text = console->RowText(row_);
    text.erase(text.find_last_not_of(' ') + 1);
    text.erase(0, text.find_first_not_of(' '));
    before.push_back(text);
    return HeadlessDevice::TakeKey(wait);
  }
  const Console* console = nullptr;  // the console the device is given to
  std::vector<std::string> before;   // the row before each key wanted

 private:
  int row_;
};

// The records a block of kalvore-export's lines names in its first
// column, after the header.
std::set<int> RecordsListed(const std::string& lines) {
  std::set<int> records;
  std::istringstream in(lines);
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line) && !line.empty() &&
         std::isdigit(static_cast<unsigned char>(line[0]))) {
    records.insert(std::stoi(line));
  }
  return records;
}

TEST(ReadmeExample, TheListDeletesTheUsersTheExportPicksAndOneUndoTakesThemBack) {
  const auto [script, shown] = ExampleIn("Many users at once");
  const std::string editorLine = "kalvore demo/USERS ";
  const size_t editorAt = script.find("\n" + editorLine);
  ASSERT_NE(editorAt, std::string::npos) << script;
  const std::string exportPart = script.substr(0, editorAt + 1);
  const size_t editorEnd = script.find('\n', editorAt + 1);
  const std::string editor = script.substr(editorAt + 1, editorEnd - editorAt - 1);
  const std::string undoPart = script.substr(editorEnd + 1);
  ASSERT_NE(undoPart.find("kalvore-undo --last-run --apply demo/USERS"), std::string::npos)
      << undoPart;

  // The condition the export is given is the one typed at the list's "/".
  const std::smatch where = [&] {
    std::smatch m;
    static const std::regex quoted("--where '([^']*)'");
    std::regex_search(exportPart, m, quoted);
    return m;
  }();
  ASSERT_FALSE(where.empty()) << exportPart;
  const std::string condition = where[1];
  const size_t comment = editor.find("# ");
  ASSERT_NE(comment, std::string::npos) << editor;
  const std::string keyWords = editor.substr(comment + 2);
  ASSERT_NE(keyWords.find(", /" + condition + " Enter, "), std::string::npos)
      << "the list is not given the export's condition: " << keyWords;

  TempDir dir;
  CommandOptions inDir;
  inDir.workDir = dir.dir();
  inDir.env = {"KALVORE_JOURNAL=" + dir.Path("journal"), "TZ=UTC"};
  ASSERT_NO_FATAL_FAILURE(MakeDemo(inDir));
  const std::string before = ReadBytes(dir.Path("demo/USERS"));

  // The users the condition names, read from the records apart from the
  // filter: live, a level below 10, last on before 15 December 1993.
  std::set<int> picked;
  int live = 0;
  std::string expected = before;
  for (size_t start = 0; start + kRecordSize <= before.size(); start += kRecordSize) {
    UserRecord r{};
    std::copy_n(before.begin() + static_cast<long>(start), kRecordSize, r.begin());
    const std::string lastOn = FieldText(r, field::LastOn);
    const std::string day = lastOn.substr(6, 2) + lastOn.substr(0, 2) + lastOn.substr(3, 2);
    if (IsDeleted(r)) continue;
    ++live;
    if (FieldInt16(r, field::SecurityLevel) >= 10 || day >= "931215") continue;
    picked.insert(static_cast<int>(start / kRecordSize) + 1);
    expected.replace(start, kRecordSize, RecordBytes(DeletedRecord()));
  }
  ASSERT_FALSE(picked.empty());

  const CommandResult exported = RunBlock(exportPart, inDir);
  ASSERT_EQ(exported.status, 0) << exported.err;
  EXPECT_EQ(exported.err, "");
  EXPECT_EQ(RecordsListed(exported.out), picked) << "kalvore-export --where picked others";
  ASSERT_TRUE(shown.starts_with(exported.out)) << "the README shows\n"
                                               << shown << "kalvore-export printed\n"
                                               << exported.out;

  // The editor with the README's keys, in the folder, on a headless
  // console whose status row (the 25th of the list) is read at each key.
  RowWatchingDevice device(kRows);
  Console watched(device);
  device.console = &watched;
  {
    ScopedEnvironment journal("KALVORE_JOURNAL", dir.Path("journal"));
    const std::filesystem::path saved = std::filesystem::current_path();
    std::filesystem::current_path(dir.dir());
    for (const Key key : KeysNamed(keyWords)) device.ScriptKey(key);
    const int status = RunProgram(watched, {"demo/USERS"});
    std::filesystem::current_path(saved);
    ASSERT_EQ(status, 0);
    EXPECT_TRUE(device.script.empty()) << "the editor ended before the README's last key";
  }
  EXPECT_EQ(ReadBytes(dir.Path("demo/USERS")), expected)
      << "the list deleted other users than the export's condition names";
  const std::string count = std::to_string(picked.size());
  const std::vector<std::string>& status = device.before;
  // What the README says the status row shows, at the keys it names.
  const auto rowAt = [&](const std::string& quoted) {
    return std::find(status.begin(), status.end(), quoted) != status.end();
  };
  const std::string readme = ReadBytes(std::string(KALVORE_SOURCE_DIR) + "/README.md");
  for (const std::string& quoted :
       {count + " of " + std::to_string(live) + " users  sort: record  filter: " + condition +
            "  " + count + " marked",
        "Delete " + count + " marked users (Y/[N]) ?", count + " deleted"}) {
    EXPECT_NE(readme.find("`" + quoted + "`"), std::string::npos)
        << "the README does not quote the status row " << quoted;
    EXPECT_TRUE(rowAt(quoted)) << "the status row never read " << quoted;
  }

  const CommandResult undone = RunBlock(undoPart, inDir);
  EXPECT_EQ(undone.status, 0) << undone.err;
  EXPECT_EQ(undone.err, "");
  EXPECT_EQ(WithoutTimes(exported.out + undone.out), WithoutTimes(shown));
  EXPECT_EQ(ReadBytes(dir.Path("demo/USERS")), before) << "the users are not back byte for byte";
}

}  // namespace
}  // namespace kalvore::testing
