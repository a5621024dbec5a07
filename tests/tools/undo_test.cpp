// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// kalvore-undo: every kind of store the editor and kalvore-import make,
// taken back, gives the file back byte for byte; a change a host made
// since is left alone and said; a store the journal has but the file never
// got needs nothing; entries are found by the file's device and inode, or
// its path when it was replaced, in both generations of the journal.
#include "tools/undo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <ctime>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "base/failure.h"
#include "command.h"
#include "gtest/gtest.h"
#include "json.h"
#include "support/compare.h"
#include "support/harness.h"
#include "support/value_cases.h"
#include "tools/import.h"
#include "userfile/filecalls.h"
#include "userfile/journal.h"
#include "userfile/usersfile.h"

namespace kalvore::testing {
namespace {

struct UndoRun {
  int status = -1;
  std::string out;
  std::string err;
};

// kalvore-undo in-process, with the words of its command line.
UndoRun Undo(std::vector<std::string> words) {
  words.insert(words.begin(), "kalvore-undo");
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  const tool::ToolArguments arguments =
      ReadUndoCommandLine(static_cast<int>(argv.size()), argv.data(), "");
  UndoRun run;
  UndoOptions options;
  if (const std::string why = ReadUndoArguments(arguments, options); !why.empty()) {
    run.status = 2;
    run.err = why;
    return run;
  }
  tool::Output out;
  tool::Output err;
  run.status = UndoChanges(options, out, err);
  run.out = out.text;
  run.err = err.text;
  return run;
}

// Times in the listings are shown in UTC.
class UndoTest : public ::testing::Test {
 protected:
  void SetUp() override { tzset(); }
  void TearDown() override { tzset(); }
  ScopedEnvironment utc_{"TZ", "UTC"};
};

std::string Users() {
  UserRecord anna = MakeUser("ANNA", 10);
  PutField(anna, field::OptionFlags, EncodeInt16(static_cast<int16_t>(0xF001)).data());
  return FileOf({anna, MakeUser("BERT", 20)});
}

// --- Each kind of store, reverted ---

TEST_F(UndoTest, EachKindOfStoreRevertedGivesTheFileBackByteForByte) {
  struct Case {
    const char* what;
    const char* keys;
    std::string reverted;  // the listing's line for the revert, after "reverted #1  "
  } cases[] = {
      {"a text field", "MAbertha\r", "record 1  BERTHA  name: \"BERTHA\" -> \"ANNA\""},
      {"a level", "MC55\r", "record 1  ANNA  security: 55 -> 10"},
      {"an option bit", "MR", "record 1  ANNA  expert_user: 1 -> 0"},
      {"a date", "ML010293\r", "record 1  ANNA  last_dir_date: \"01/02/93\" -> \"00/00/00\""},
      {"a packed date", "M5123125\r", "record 1  ANNA  subscription_date: \"2025-12-31\" -> \"\""},
      {"the chart", "M645\r", "record 1  ANNA  graphics: 45 -> 30"},
      {"a Delete", "Dy", "record 1  ANNA  restored"},
  };
  for (const Case& c : cases) {
    Session s(Users());
    s.Keys(std::string(c.keys) + "Q");
    ASSERT_EQ(s.Run(), 0) << c.what;
    const std::string changed = s.FileBytes();
    ASSERT_NE(changed, Users()) << c.what;
    const UndoRun run = Undo({"--last", "1", "--apply", "--journal", s.journalPath(), s.path()});
    EXPECT_EQ(run.status, 0) << c.what << ": " << run.err;
    EXPECT_EQ(run.out, "reverted #1  " + c.reverted + "\nkalvore-undo: 1 entry reverted\n")
        << c.what;
    EXPECT_PRED_FORMAT2(SameUserFile, s.FileBytes(), Users()) << c.what;
    // The revert is journaled too: undone in its turn, the change is back.
    const std::vector<JournalEntry> entries = JournalEntries(s.journalPath());
    ASSERT_EQ(entries.size(), 2u) << c.what;
    EXPECT_EQ(entries[1].program, "kalvore-undo") << c.what;
    EXPECT_EQ(entries[1].reverts, 1u) << c.what;
    EXPECT_EQ(Undo({"--last", "1", "--apply", "--journal", s.journalPath(), s.path()}).status, 0);
    EXPECT_PRED_FORMAT2(SameUserFile, s.FileBytes(), changed) << c.what;
  }
}

// An import with a wrong filter: every change it stored, taken back at
// once, newest first.
TEST_F(UndoTest, AWholeImportIsTakenBack) {
  TempDir dir;
  WriteBytes(dir.Path("USERS"), Users());
  ImportOptions options;
  options.apply = true;
  options.changesName = "CHANGES";
  options.usersPath = dir.Path("USERS");
  options.journal.path = dir.Path("journal");
  tool::Output out;
  tool::Output err;
  ImportCounts counts;
  ASSERT_EQ(ImportChanges("record,name,security,city,deleted\n1,ANNA,30,ROME,0\n2,BERT,20,,1\n",
                          options, out, err, counts),
            1)
      << "a deletion comes alone";
  ASSERT_EQ(ImportChanges("record,name,security,city\n1,ANNA,30,ROME\n2,BERT,20,\n", options, out,
                          err, counts),
            0)
      << err.text;
  ASSERT_EQ(ImportChanges("record,name,deleted\n2,BERT,1\n", options, out, err, counts), 0);
  const UndoRun listed = Undo({"--journal", dir.Path("journal"), dir.Path("USERS")});
  EXPECT_EQ(Lines(listed.out).size(), 5u) << listed.out;
  const UndoRun run = Undo(
      {"--since", "2000-01-01", "--apply", "--journal", dir.Path("journal"), dir.Path("USERS")});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Lines(run.out), (std::vector<std::string>{
                                "reverted #4  record 2  BERT  restored",
                                "reverted #3  record 2  BERT  city: \"\" -> \"BOSTON, MA\"",
                                "reverted #2  record 1  ANNA  city: \"ROME\" -> \"BOSTON, MA\"",
                                "reverted #1  record 1  ANNA  security: 30 -> 10",
                                "kalvore-undo: 4 entries reverted",
                            }));
  EXPECT_PRED_FORMAT2(SameUserFile, ReadBytes(dir.Path("USERS")), Users());
}

// A record the editor added past the end of the file: its bytes become
// zero again, as a record past the end reads; the file keeps its length,
// since a host may have added records after it meanwhile.
TEST_F(UndoTest, AnAddedRecordIsZeroedNotCutAway) {
  Session s("");
  s.Keys("MAnew\rQ");
  ASSERT_EQ(s.Run(), 0);
  ASSERT_EQ(s.FileBytes().size(), static_cast<size_t>(kRecordSize));
  const UndoRun run = Undo({"--last", "1", "--apply", "--journal", s.journalPath(), s.path()});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Lines(run.out)[0], "reverted #1  record 1  NEW  name: \"NEW\" -> \"\"");
  EXPECT_EQ(s.FileBytes(), std::string(kRecordSize, '\0'));
}

// --- Conflicts ---

// After the editor's change a host writes the record: the entry is left
// alone, said with what the record holds now, and the host's bytes stay;
// the entries around it are reverted all the same.
TEST_F(UndoTest, AChangeAHostMadeSinceIsLeftAloneAndSaid) {
  struct Case {
    const char* what;
    std::function<void(std::string& file)> host;
    std::string said;  // after "kalvore-undo: #1: "
  } cases[] = {
      {"the same field",
       [](std::string& file) {
         file.replace(field::SecurityLevel.first - 1, 2, ByteString({30, 0}));
       },
       "record 1 security is 30 now, not 55"},
      // Another user in the record, at the same level: the span alone does
      // not tell.
      {"another user",
       [](std::string& file) { file.replace(0, kRecordSize, RecordBytes(MakeUser("BERT", 55))); },
       "record 1 holds BERT now, not ANNA"},
      {"the record cut short", [](std::string& file) { file.resize(100); },
       "record 1 is no longer whole in %"},
  };
  for (const Case& c : cases) {
    Session s(Users());
    s.Keys("MC55\rQ");
    ASSERT_EQ(s.Run(), 0) << c.what;
    std::string file = s.FileBytes();
    c.host(file);
    WriteBytes(s.path(), file);
    std::string said = "kalvore-undo: #1: " + c.said + ": left alone\n";
    if (const size_t at = said.find('%'); at != std::string::npos) said.replace(at, 1, s.path());
    const UndoRun run = Undo({"--last", "1", "--apply", "--journal", s.journalPath(), s.path()});
    EXPECT_EQ(run.status, 1) << c.what;
    EXPECT_EQ(run.err, said) << c.what;
    EXPECT_EQ(run.out, "kalvore-undo: 1 entry left alone\n") << c.what;
    EXPECT_EQ(s.FileBytes(), file) << c.what;
    EXPECT_EQ(JournalEntries(s.journalPath()).size(), 1u) << c.what << ": nothing journaled";
  }
  // Around a conflict the other entries are reverted; the dry run says so
  // first, writing nothing.
  Session s(Users());
  s.Keys("MC55\rMBrome\rQ");
  ASSERT_EQ(s.Run(), 0);
  std::string file = s.FileBytes();
  file.replace(field::SecurityLevel.first - 1, 2, ByteString({30, 0}));
  WriteBytes(s.path(), file);
  const UndoRun dry = Undo({"--last", "2", "--journal", s.journalPath(), s.path()});
  EXPECT_EQ(dry.status, 1);
  EXPECT_EQ(dry.out,
            "would revert #2  record 1  ANNA  city: \"ROME\" -> \"BOSTON, MA\"\n"
            "kalvore-undo: 1 entry to revert, 1 left alone; a dry run: nothing written (--apply "
            "reverts it)\n");
  EXPECT_EQ(dry.err,
            "kalvore-undo: #1: record 1 security is 30 now, not 55: would be left alone\n");
  EXPECT_EQ(s.FileBytes(), file);
  const UndoRun run = Undo({"--last", "2", "--apply", "--journal", s.journalPath(), s.path()});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(Lines(run.out).back(), "kalvore-undo: 1 entry reverted, 1 left alone");
  std::string expected = Users();
  expected.replace(field::SecurityLevel.first - 1, 2, ByteString({30, 0}));
  EXPECT_PRED_FORMAT2(SameUserFile, s.FileBytes(), expected);
}

// --- Written ahead ---

// The editor killed between its journal's entry and the store's write (a
// crash, a power cut): the file never got the change, and the undo of that
// entry finds it so and writes nothing.
TEST_F(UndoTest, AStoreKilledAfterItsEntryNeedsNothingUndone) {
  for (const char* keys : {"MC55\r", "Dy", "MAbertha\r"}) {
    Session s(Users());
    s.Keys(keys);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      s.calls.Plan({1, false, FileCall::Write, 0, -1, true});
      s.Run();
      _exit(3);  // not reached: the first write of the user file kills it
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << keys;
    EXPECT_EQ(WTERMSIG(status), SIGKILL) << keys;
    EXPECT_EQ(s.FileBytes(), Users()) << keys;
    ASSERT_EQ(JournalEntries(s.journalPath()).size(), 1u) << keys;
    const UndoRun run = Undo({"--last", "1", "--apply", "--journal", s.journalPath(), s.path()});
    EXPECT_EQ(run.status, 0) << keys << ": " << run.err;
    EXPECT_EQ(Lines(run.out).back(), "kalvore-undo: 1 entry already as before") << keys;
    EXPECT_EQ(s.FileBytes(), Users()) << keys;
    EXPECT_EQ(JournalEntries(s.journalPath()).size(), 1u) << keys << ": nothing was stored";
  }
}

// --- Which file ---

// The path, the device and inode, and the birth time are the witnesses of
// which file an entry is of: both of the first two (the birth not saying
// otherwise), or the inode and the birth, make an entry the file's; one of
// them alone makes a match that only --force reverts; an inode whose birth
// differs is a later file's that was given the inode.
TEST(UndoMatch, EachWitnessOfTheFileCounts) {
  const int64_t born = 1797829800512000000;
  JournalEntry e;
  e.file = "/srv/bbs/USERS";
  e.device = 2049;
  e.inode = 100;
  e.fileBorn = born;
  JournalEntry old = e;  // an entry of a journal written without births
  old.fileBorn = 0;
  const struct {
    const char* what;
    const JournalEntry& entry;
    std::string path;
    uint64_t device;
    uint64_t inode;
    int64_t born;
    FileMatch match;
  } cases[] = {
      {"all three", e, "/srv/bbs/USERS", 2049, 100, born, FileMatch::Same},
      {"the file keeps no birth", e, "/srv/bbs/USERS", 2049, 100, 0, FileMatch::Same},
      {"an entry without a birth", old, "/srv/bbs/USERS", 2049, 100, born, FileMatch::Same},
      {"moved", e, "/srv/bbs/MOVED", 2049, 100, born, FileMatch::SameFile},
      {"moved, no birth to tell", e, "/srv/bbs/MOVED", 2049, 100, 0, FileMatch::SameInode},
      {"moved, an old entry", old, "/srv/bbs/MOVED", 2049, 100, born, FileMatch::SameInode},
      {"the inode reused at the path", e, "/srv/bbs/USERS", 2049, 100, born + 1,
       FileMatch::SamePath},
      {"the inode reused elsewhere", e, "/srv/bbs/OTHER", 2049, 100, born + 1, FileMatch::None},
      {"replaced at the path", e, "/srv/bbs/USERS", 2049, 200, born + 1, FileMatch::SamePath},
      {"on another device", e, "/srv/bbs/USERS", 2050, 100, born, FileMatch::SamePath},
      {"another file", e, "/srv/bbs/OTHER", 2049, 200, born, FileMatch::None},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MatchOfEntry(c.entry, c.path, c.device, c.inode, c.born), c.match) << c.what;
  }
}

// Whether the file system keeps the file's birth time.
bool KeepsBirthTimes(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  int64_t born = 0;
  const bool known = fd >= 0 && FileBirthTime(nullptr, fd, born) == 0 && born > 0;
  if (fd >= 0) close(fd);
  return known;
}

// The entries of a file are found wherever it is now named (its inode and
// birth), and at its path once another file has replaced it there, or a
// new file there was given its inode: those are marked, and only --force
// reverts the ones by the path alone. Another file has none.
TEST_F(UndoTest, EntriesAreTheFilesByItsWitnessesAndOneAloneNeedsForce) {
  Session s(Users());
  s.Keys("MC55\rQ");
  ASSERT_EQ(s.Run(), 0);
  const std::string journal = s.journalPath();
  const std::string change = "  record 1  ANNA  security: 10 -> 55";
  const std::string changed = s.FileBytes();

  // Moved: the same file under another name; reverted as it stands.
  const std::string moved = s.dir().Path("MOVED");
  ASSERT_EQ(rename(s.path().c_str(), moved.c_str()), 0);
  UndoRun run = Undo({"--journal", journal, moved});
  ASSERT_EQ(Lines(run.out).size(), 2u) << run.out << run.err;
  const bool births = KeepsBirthTimes(moved);
  EXPECT_TRUE(Lines(run.out)[0].ends_with(
      change + (births
                    ? "  (the same file, then named \"" + s.path() + "\")"
                    : "  (by inode alone, then named \"" + s.path() + "\": --force reverts it)")))
      << run.out;
  run = Undo({"--entry", "1", "--journal", journal, moved});
  EXPECT_EQ(run.status, births ? 0 : 1) << run.err;

  // Replaced: a copy renamed over the name. By its path alone: left alone,
  // reverted with --force.
  WriteBytes(s.path(), ReadBytes(moved));
  run = Undo({"--journal", journal, s.path()});
  ASSERT_EQ(Lines(run.out).size(), 2u) << run.out << run.err;
  EXPECT_TRUE(Lines(run.out)[0].ends_with(
      change + "  (by path alone: the file there was replaced since: --force reverts it)"))
      << run.out;
  run = Undo({"--entry", "#1", "--apply", "--journal", journal, s.path()});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "kalvore-undo: #1: it matches \"" + s.path() +
                         "\" by its path alone, another file now (--force reverts it): left "
                         "alone\n");
  EXPECT_EQ(s.FileBytes(), changed);
  run = Undo({"--entry", "#1", "--apply", "--force", "--journal", journal, s.path()});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(s.FileBytes(), Users());

  // Neither: the entries are no other file's.
  run = Undo({"--journal", journal, moved});  // #2 is the replacement's
  EXPECT_EQ(Lines(run.out).size(), 2u) << run.out;
  WriteBytes(s.dir().Path("OTHER"), Users());
  run = Undo({"--journal", journal, s.dir().Path("OTHER")});
  EXPECT_EQ(run.out,
            "kalvore-undo: no entries of " + s.dir().Path("OTHER") + " in " + journal + "\n");
  run = Undo({"--entry", "1", "--journal", journal, s.dir().Path("OTHER")});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err,
            "kalvore-undo: no entry #1 of " + s.dir().Path("OTHER") + " in " + journal + "\n");
}

// A deleted file's inode given to a new file at the same path: the path
// and the inode agree, the birth does not, so the entry matches by its path
// alone and is not reverted without --force.
TEST_F(UndoTest, AnInodeReusedAtThePathIsNoMatchOfItsOwn) {
  Session s(Users());
  s.Keys("MC55\rQ");
  ASSERT_EQ(s.Run(), 0);
  if (!KeepsBirthTimes(s.path())) GTEST_SKIP() << "the file system keeps no birth times";
  // The entry as the file deleted before would have left it: the same
  // path and inode, an earlier birth.
  std::vector<JournalEntry> entries = JournalEntries(s.journalPath());
  ASSERT_EQ(entries.size(), 1u);
  entries[0].fileBorn -= 1000000000;
  WriteBytes(s.journalPath(), EncodeJournalEntry(entries[0]) + "\n");
  chmod(s.journalPath().c_str(), 0600);
  const std::string changed = s.FileBytes();
  const UndoRun run = Undo({"--last", "1", "--apply", "--journal", s.journalPath(), s.path()});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("by its path alone"), std::string::npos) << run.err;
  EXPECT_EQ(s.FileBytes(), changed);
}

// --- Runs ---

// The run id of a listing's line ("#41  ...  run 5b2e08c1  record ...").
std::string RunOfLine(const std::string& line) {
  const size_t at = line.find("  run ");
  return at == std::string::npos ? "" : line.substr(at + 6, 8);
}

// Three imports, each a run of its own: --run takes back exactly one of
// them, whole; --last-run is the newest; --entry takes ranges; the JSON
// listing gives each entry's run and its values as the listing words them.
TEST_F(UndoTest, AnImportIsTakenBackAsOneRun) {
  TempDir dir;
  const std::string users = dir.Path("USERS");
  const std::string journal = dir.Path("journal");
  WriteBytes(users, Users());
  ImportOptions options;
  options.apply = true;
  options.changesName = "CHANGES";
  options.usersPath = users;
  options.journal.path = journal;
  tool::Output out;
  tool::Output err;
  ImportCounts counts;
  for (const char* changes :
       {"record,name,security\n1,ANNA,30\n2,BERT,40\n", "record,name,city\n1,ANNA,ROME\n",
        "record,name,times_on\n2,BERT,9\n"}) {
    ASSERT_EQ(ImportChanges(changes, options, out, err, counts), 0) << err.text;
  }
  const std::string imported = ReadBytes(users);
  const UndoRun listed = Undo({"--journal", journal, users});
  const std::vector<std::string> lines = Lines(listed.out);
  ASSERT_EQ(lines.size(), 5u) << listed.out;
  // Newest first: #4 (the third import), #3 (the second), #2 and #1 (the first).
  const std::string first = RunOfLine(lines[3]);
  EXPECT_EQ(RunOfLine(lines[2]), first);
  EXPECT_EQ(first.size(), 8u) << lines[3];
  EXPECT_NE(RunOfLine(lines[1]), first);
  EXPECT_NE(RunOfLine(lines[0]), RunOfLine(lines[1]));

  // The newest run, then ranges of ids: judged, nothing written.
  EXPECT_EQ(Lines(Undo({"--last-run", "--journal", journal, users}).out),
            (std::vector<std::string>{
                "would revert #4  record 2  BERT  times_on: 9 -> 0",
                "kalvore-undo: 1 entry to revert; a dry run: nothing written (--apply reverts it)",
            }));
  EXPECT_EQ(Lines(Undo({"--entry", "#1,3-4", "--journal", journal, users}).out).size(), 4u);
  EXPECT_EQ(ReadBytes(users), imported);

  // The first import, whole, and nothing of the others.
  const UndoRun run = Undo({"--run", first, "--apply", "--journal", journal, users});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Lines(run.out), (std::vector<std::string>{
                                "reverted #2  record 2  BERT  security: 40 -> 20",
                                "reverted #1  record 1  ANNA  security: 30 -> 10",
                                "kalvore-undo: 2 entries reverted",
                            }));
  std::string expected = imported;
  expected.replace(field::SecurityLevel.first - 1, 2, ByteString({10, 0}));
  expected.replace(kRecordSize + field::SecurityLevel.first - 1, 2, ByteString({20, 0}));
  EXPECT_PRED_FORMAT2(SameUserFile, ReadBytes(users), expected);

  // For scripts: the entries as JSON, the reverts with them now.
  const UndoRun json = Undo({"--format", "json", "--journal", journal, users});
  EXPECT_EQ(json.status, 0) << json.err;
  const std::optional<Json> parsed = ParseJson(json.out);
  ASSERT_TRUE(parsed) << json.out;
  ASSERT_EQ(parsed->items.size(), 6u) << json.out;
  const Json& revert = parsed->items[0];  // #6, the revert of #1 (#5 took back #2)
  EXPECT_EQ(revert["id"].text, "6");
  EXPECT_EQ(revert["program"].text, "kalvore-undo");
  EXPECT_EQ(revert["reverts"].text, "1");
  EXPECT_EQ(revert["record"].text, "1");
  EXPECT_EQ(revert["name"].text, "ANNA");
  EXPECT_EQ(revert["old"]["security"].text, "30");
  EXPECT_EQ(revert["new"]["security"].text, "10");
  EXPECT_EQ(revert["change"].text, "security: 30 -> 10");
  const Json& city = parsed->items[3];  // #3
  EXPECT_EQ(city["run"].text, RunOfLine(lines[1]));
  EXPECT_EQ(city["old"]["city"].text, "BOSTON, MA") << "a text without the listing's quotes";
  EXPECT_EQ(city["new"]["city"].text, "ROME");
  EXPECT_EQ(city["fields"].items.at(0).text, "city");
  EXPECT_EQ(city["not_written"].kind, Json::Kind::Boolean);
  EXPECT_FALSE(city["not_written"].boolean);
  EXPECT_EQ(parsed->items[5]["undone_by"].text, "6");
  EXPECT_EQ(parsed->items[5]["time"].text.size(), 20u) << "2026-12-21T05:12:07Z";

  // A window that holds no entry chooses none; one that holds them all.
  EXPECT_EQ(Undo({"--until", "2000-01-01", "--journal", journal, users}).out,
            "kalvore-undo: no entries of " + users + " chosen: nothing to revert\n");
  EXPECT_EQ(Lines(Undo({"--list", "--since", "2000-01-01", "--until", "2999-12-31", "--journal",
                        journal, users})
                      .out)
                .size(),
            7u);
}

// --- What is never reverted ---

// A store rolled back on a full disk, with another program's entry after
// it: the entry is listed as not written, the one saying so too; --last
// passes over both, and chosen by id they need nothing: the file's bytes
// stay as they are.
TEST_F(UndoTest, AStoreRolledBackOnAFullDiskIsListedAsNotWrittenAndLeft) {
  TempDir dir;
  const std::string users = dir.Path("USERS");
  const std::string journal = dir.Path("journal");
  WriteBytes(users, Users());
  JournalLocation location;
  location.path = journal;
  FileCalls calls;
  Journal stores(location, "kalvore");
  stores.calls = &calls;
  UsersFile file(&calls);
  OpenUsersFile(file, users);
  UserRecord record{};
  const int held = ReadRecord(file, 1, record);
  FileFault full{1, false, FileCall::Write, ENOSPC, -1};
  full.meanwhile = [&] {
    // The import stores into record 2 while the editor's write goes on.
    Journal import(location, "kalvore-import");
    JournalEntry entry = JournalEntries(journal).at(0);
    entry.record = 2;
    entry.offset = kRecordSize + field::SecurityLevel.first - 1;
    entry.name = EncodeText("BERT", 31);
    entry.fields = {"security"};
    entry.oldBytes = ByteString({20, 0});
    entry.newBytes = ByteString({20, 0});
    ASSERT_TRUE(AppendJournalEntry(import, entry).ok());
  };
  calls.Plan(full);
  EXPECT_THROW(StoreRecord(file, stores, 1, FieldText(record, field::UserName), held,
                           FieldChange(field::SecurityLevel, EncodeInt16(55).data())),
               Failure);
  CloseUsersFile(file);
  CloseJournal(stores);
  ASSERT_EQ(ReadBytes(users), Users());

  const std::vector<std::string> lines = Lines(Undo({"--journal", journal, users}).out);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_NE(lines[0].find("record 1  ANNA  not written: #1 was rolled back"), std::string::npos)
      << lines[0];
  EXPECT_NE(lines[2].find("security: 10 -> 55  (not written: rolled back, #3)"), std::string::npos)
      << lines[2];
  const UndoRun last = Undo({"--last", "1", "--journal", journal, users});
  EXPECT_NE(last.out.find("#2 needs no revert"), std::string::npos) << "the import's";
  const UndoRun chosen = Undo({"--entry", "1,3", "--apply", "--journal", journal, users});
  EXPECT_EQ(chosen.status, 0) << chosen.err;
  EXPECT_EQ(Lines(chosen.out), (std::vector<std::string>{
                                   "#3 needs no revert: it says #1 was not written",
                                   "#1 needs no revert: its store was rolled back, never written "
                                   "(#3)",
                                   "kalvore-undo: 2 entries already as before",
                               }));
  EXPECT_EQ(ReadBytes(users), Users());
  EXPECT_EQ(JournalEntries(journal).size(), 3u) << "nothing was stored";
}

// An entry that writes bytes that are no field's it names (a whole record
// that is neither a Delete nor the revert of one): listed as never
// reverted, and left alone whatever the file holds, even where its new
// bytes are there to match.
TEST_F(UndoTest, AWholeRecordEntryThatIsNoDeleteIsNeverReverted) {
  Session s(Users());
  s.Keys("MAanne\rQ");
  ASSERT_EQ(s.Run(), 0);
  std::vector<JournalEntry> entries = JournalEntries(s.journalPath());
  ASSERT_EQ(entries.size(), 1u);
  // Crafted: the name's entry made to hold the whole record, old bytes of
  // another user's making.
  JournalEntry crafted = entries[0];
  crafted.id = 2;
  crafted.offset = 0;
  crafted.newBytes = s.FileBytes().substr(0, kRecordSize);
  crafted.oldBytes = RecordBytes(MakeUser("ANNE", 255, "ELSEWHERE", "STOLEN"));
  WriteBytes(s.journalPath(), ReadBytes(s.journalPath()) + EncodeJournalEntry(crafted) + "\n");
  const std::string file = s.FileBytes();
  const UndoRun listed = Undo({"--journal", s.journalPath(), s.path()});
  EXPECT_NE(Lines(listed.out)[0].find("(never reverted: a whole-record entry that is neither a "
                                      "Delete nor the revert of one (bytes 33-72 are no field's "
                                      "it names))"),
            std::string::npos)
      << listed.out;
  const UndoRun run = Undo({"--entry", "2", "--apply", "--journal", s.journalPath(), s.path()});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "kalvore-undo: #2: a whole-record entry that is neither a Delete nor the revert of one "
            "(bytes 33-72 are no field's it names): left alone\n");
  EXPECT_EQ(s.FileBytes(), file);
}

// --- The partial record and the torn entry ---

// A change that completed a partial last record: undone, the field goes
// back and what the store added stays zero bytes, as the record read
// before; the file keeps its length, as for an added record.
TEST_F(UndoTest, ACompletedPartialRecordIsZeroedAsItRead) {
  const std::string held = RecordBytes(MakeUser("CARL")).substr(0, 100);
  Session s(Users() + held);
  s.Keys("EMAcarla\rQ");
  ASSERT_EQ(s.Run(), 0);
  ASSERT_EQ(s.FileBytes().size(), 3u * kRecordSize);
  const UndoRun run = Undo({"--last", "1", "--apply", "--journal", s.journalPath(), s.path()});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Lines(run.out)[0], "reverted #1  record 3  CARLA  name: \"CARLA\" -> \"CARL\"");
  EXPECT_PRED_FORMAT2(SameUserFile, s.FileBytes(), Users() + held + std::string(28, '\0'));
}

// The journal's last entry lacks its line feed (an append that never
// finished): it is listed, undone, and the next entry follows it on a line
// of its own.
TEST_F(UndoTest, AnEntryThatLacksItsLineFeedIsKeptAndUndone) {
  Session s(Users());
  s.Keys("MC55\rQ");
  ASSERT_EQ(s.Run(), 0);
  std::string journal = ReadBytes(s.journalPath());
  ASSERT_TRUE(journal.ends_with("\n"));
  journal.pop_back();
  WriteBytes(s.journalPath(), journal);
  EXPECT_EQ(Lines(Undo({"--journal", s.journalPath(), s.path()}).out).size(), 2u);
  const UndoRun run = Undo({"--entry", "1", "--apply", "--journal", s.journalPath(), s.path()});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(s.FileBytes(), Users());
  const std::vector<JournalEntry> entries = JournalEntries(s.journalPath());
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].reverts, 1u);
  EXPECT_EQ(ReadBytes(s.journalPath()), journal + "\n" + EncodeJournalEntry(entries[1]) + "\n");
}

// --- Rotation ---

// Entries rotated into the journal's old generation are listed and
// reverted as the others are.
TEST_F(UndoTest, EntriesInTheOldGenerationAreRevertedToo) {
  TempDir dir;
  const std::string users = dir.Path("USERS");
  const std::string journal = dir.Path("journal");
  WriteBytes(users, Users());
  JournalLocation location;
  location.path = journal;
  Journal stores(location, "kalvore");
  UsersFile file;
  OpenUsersFile(file, users);
  for (int level = 11; level <= 14; ++level) {
    // Two entries a generation: 11 and 12 in the old one, 13 and 14 in the journal.
    if (level == 12) {
      stores.rotateBytes = static_cast<off_t>(ReadBytes(journal).size() * 5 / 2);
    }
    UserRecord record{};
    const int held = ReadRecord(file, 2, record);
    ASSERT_EQ(StoreRecord(file, stores, 2, FieldText(record, field::UserName), held,
                          FieldChange(field::SecurityLevel,
                                      EncodeInt16(static_cast<int16_t>(level)).data())),
              StoreResult::Stored);
  }
  CloseUsersFile(file);
  CloseJournal(stores);
  ASSERT_EQ(access((journal + ".1").c_str(), F_OK), 0) << "rotated";
  const UndoRun listed = Undo({"--journal", journal, users});
  EXPECT_EQ(Lines(listed.out).back(), "kalvore-undo: 4 entries of " + users);
  const UndoRun run = Undo({"--last", "4", "--apply", "--journal", journal, users});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Lines(run.out).back(), "kalvore-undo: 4 entries reverted");
  EXPECT_EQ(ReadBytes(users), Users());
}

// --- The listing and the command line ---

TEST_F(UndoTest, TheListingIsNewestFirstWithWhatUndidWhat) {
  Session s(Users());
  s.Keys("MC55\rDyQ");
  ASSERT_EQ(s.Run(), 0);
  ASSERT_EQ(Undo({"--entry", "2", "--apply", "--journal", s.journalPath(), s.path()}).status, 0);
  // A damaged line among them is passed over, and said.
  WriteBytes(s.journalPath(), ReadBytes(s.journalPath()) + "{\"id\":4}\n");
  const UndoRun run = Undo({"--journal", s.journalPath(), s.path()});
  EXPECT_EQ(run.status, 0);
  const std::vector<std::string> lines = Lines(run.out);
  ASSERT_EQ(lines.size(), 4u) << run.out;
  // #41  2026-12-21 05:12  kalvore  run 5b2e08c1  record 17  JOHN SMITH  security: 10 -> 20
  const auto shape = [](const std::string& line, const std::string& id, const std::string& rest) {
    static const std::regex run("  run [0-9a-f]{8}  ");
    const std::string plain = std::regex_replace(line, run, "  run RUN  ");
    return plain.starts_with(id + "  ") && plain.size() > id.size() + 18 &&
           plain.substr(id.size() + 2, 16).find_first_not_of("0123456789-: ") ==
               std::string::npos &&
           plain.substr(id.size() + 18) == "  " + rest;
  };
  EXPECT_TRUE(shape(lines[0], "#3", "kalvore-undo  run RUN  record 1  ANNA  restored  (undoes #2)"))
      << lines[0];
  EXPECT_TRUE(shape(lines[1], "#2", "kalvore  run RUN  record 1  ANNA  deleted  (undone by #3)"))
      << lines[1];
  EXPECT_TRUE(shape(lines[2], "#1", "kalvore  run RUN  record 1  ANNA  security: 10 -> 55"))
      << lines[2];
  EXPECT_EQ(lines[1].substr(lines[1].find("run "), 12), lines[2].substr(lines[2].find("run "), 12))
      << "one editor session, one run";
  EXPECT_NE(lines[0].substr(lines[0].find("run "), 12), lines[1].substr(lines[1].find("run "), 12));
  EXPECT_EQ(lines[3], "kalvore-undo: 3 entries of " + s.path());
  EXPECT_EQ(run.err,
            "kalvore-undo: " + s.journalPath() + ": 1 line that is no entry passed over\n");
  // --list with a choice lists those alone, and judges nothing.
  const UndoRun last = Undo({"--list", "--last", "1", "--journal", s.journalPath(), s.path()});
  EXPECT_EQ(Lines(last.out).size(), 2u);
  EXPECT_TRUE(shape(Lines(last.out)[0], "#3",
                    "kalvore-undo  run RUN  record 1  ANNA  restored  (undoes #2)"));
}

TEST_F(UndoTest, SinceTakesLocalOrUtcTimes) {
  const std::string users = "USERS";
  struct Case {
    const char* since;
    int64_t time;  // 0: refused
  } cases[] = {
      {"2026-12-21", 1797811200},
      {"2026-12-21 05:12", 1797829920},
      {"2026-12-21T05:12:07", 1797829927},
      {"2026-12-21 05:12:07Z", 1797829927},
      {"2026-02-29", 0},
      {"2026-12-21 24:00", 0},
      {"21.12.2026", 0},
      {"yesterday", 0},
  };
  for (const Case& c : cases) {
    std::vector<std::string> words{"kalvore-undo", "--since", c.since, users};
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    UndoOptions options;
    const std::string why = ReadUndoArguments(
        ReadUndoCommandLine(static_cast<int>(argv.size()), argv.data(), ""), options);
    EXPECT_EQ(why.empty(), c.time != 0) << c.since << ": " << why;
    if (c.time != 0) {
      EXPECT_EQ(options.since, c.time) << c.since;
    }
  }
  ScopedEnvironment paris("TZ", "CET-1");  // an hour ahead of UTC, all year
  tzset();
  std::vector<std::string> words{"kalvore-undo", "--since", "2026-12-21 06:12", users};
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  UndoOptions options;
  EXPECT_EQ(ReadUndoArguments(ReadUndoCommandLine(4, argv.data(), ""), options), "");
  EXPECT_EQ(options.since, 1797829920);
}

TEST_F(UndoTest, WrongArgumentsAndUnreadableJournalsGiveStatus2) {
  TempDir dir;
  WriteBytes(dir.Path("USERS"), Users());
  WriteBytes(dir.Path("journal"), "");
  chmod(dir.Path("journal").c_str(), 0600);
  mkdir(dir.Path("folder").c_str(), 0700);
  WriteBytes(dir.Path("shared"), "");
  chmod(dir.Path("shared").c_str(), 0666);
  WriteBytes(dir.Path("readable"), "");
  chmod(dir.Path("readable").c_str(), 0644);
  struct Case {
    std::vector<std::string> arguments;
    std::string said;
  } cases[] = {
      {{"--apply"}, "--apply needs the entries to revert"},
      {{"--list", "--apply", "--last", "1"}, "--list and --apply: one or the other"},
      {{"--last", "1", "--since", "2026-01-01"}, "choose the entries by one of"},
      {{"--last", "x"}, "--last needs a number of entries"},
      {{"--last"}, "--last needs a number of entries"},
      {{"--entry", "0"}, "--entry needs entry ids"},
      {{"--entry", "41,,42"}, "--entry needs entry ids"},
      {{"--forward"}, "unknown option '--forward'"},
      {{"--since", "2026-02-01", "--until", "2026-01-01"}, "--until is before --since"},
      {{"--last", "1", "--run", "5b2e08c1"}, "choose the entries by one of"},
      {{"--run", "5b2e08"}, "--run needs a run's id"},
      {{"--entry", "45-41"}, "--entry needs entry ids"},
      {{"--format", "xml"}, "--format needs text or json"},
      {{"--format", "json", "--apply", "--last", "1"}, "--format json lists: not with --apply"},
      {{"--journal", "journal", "--run", "5b2e08c1"}, "no run 5b2e08c1 of USERS in journal"},
      {{"--journal", "journal", "--entry", "7-9"}, "no entry #7-9 of USERS in journal"},
      {{"USERS", "MORE"}, "one file at most"},
      {{"--no-journal"}, "the journal is off"},
      {{"--journal", "folder"}, "folder: the journal is not a regular file"},
      {{"--journal", "shared"}, "shared: the journal can be written by other users"},
      {{"--journal", "readable"}, "readable: the journal can be read by other users"},
      {{"--journal", "journal", "NOSUCH"}, "NOSUCH: No such file or directory"},
      {{"--journal", "journal", "--entry", "7"}, "no entry #7 of USERS in journal"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv{KALVORE_UNDO};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    CommandOptions options;
    options.workDir = dir.dir();
    const CommandResult result = RunCommand(argv, options);
    const std::string what = ::testing::PrintToString(c.arguments);
    EXPECT_EQ(result.status, 2) << what;
    EXPECT_NE(result.err.find(c.said), std::string::npos) << what << ": " << result.err;
    EXPECT_EQ(result.out, "") << what;
  }
  EXPECT_EQ(ReadBytes(dir.Path("USERS")), Users());
  const CommandResult help = RunCommand({KALVORE_UNDO, "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(
      help.out.starts_with("Usage: kalvore-undo [--list] [--format json] [--last N | --since "
                           "TIME [--until TIME] |\n"));
}

}  // namespace
}  // namespace kalvore::testing
