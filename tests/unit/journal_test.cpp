// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
#include "userfile/journal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/json.h"
#include "support/harness.h"
#include "userfile/filecalls.h"
#include "userfile/record.h"

namespace kalvore {
namespace {

using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;

// Pads with blanks to the width of the name field, as the journal's name_hex must cover the whole
// field; a longer text would be cut. JOHN SMITH gets 21 blanks after its 10 letters, 31 bytes in
// all.
std::string Name(const std::string& text) {
  std::string name = text;
  name.resize(static_cast<size_t>(field::UserName.width), ' ');
  return name;
}

// A change of JOHN SMITH's security level from 10 to 20 in record 17.
JournalEntry SecurityChange() {
  JournalEntry e;
  e.id = 41;
  e.time = 1797829927;  // 2026-12-21T05:12:07Z
  e.program = "kalvore";
  e.file = "/srv/bbs/USERS";
  e.device = 2049;
  e.inode = 131074;
  e.record = 17;
  // Sixteen whole records lie before record 17, and the field's first byte counts from 1 while
  // file offsets count from 0. The sum is the 2094 of the example line below.
  e.offset = 16 * kRecordSize + field::SecurityLevel.first - 1;
  e.name = Name("JOHN SMITH");
  e.fields = {"security"};
  // The length is given because the text ends in a zero byte, which a plain C string would lose.
  // The low byte comes first: 0a 00 is 10 and 14 00 is 20.
  e.oldBytes = std::string("\x0a\x00", 2);
  e.newBytes = std::string("\x14\x00", 2);
  return e;
}

// Names the journal file outright and leaves the other members at their defaults, so these tests
// depend on neither HOME nor the environment.
JournalLocation At(const std::string& path) {
  JournalLocation location;
  location.path = path;
  return location;
}

// An entry for record n, whose new bytes tell the entries apart.
JournalEntry ChangeOf(int n) {
  JournalEntry e = SecurityChange();
  e.record = n;
  // The offset moves with the record number, since an entry whose span lies outside its record
  // does not decode.
  e.offset = (n - 1) * kRecordSize + 46;
  // Keeps the low byte of n alone, so the bytes tell entries apart up to 255; the long journal
  // below goes past that and tells them apart by id.
  e.newBytes = std::string(1, static_cast<char>(n)) + '\0';
  return e;
}

// What one pass over a journal gave: the result of opening it, the entries in the order they were
// handed out, and the counts of lines skipped as damaged or torn.
struct Reading {
  JournalResult opened;
  std::vector<uint64_t> ids;
  std::vector<JournalEntry> entries;
  long damaged = 0;
  long torn = 0;
};

Reading ReadJournal(const std::string& path, JournalOrder order) {
  Reading r;
  JournalReader reader;
  r.opened = OpenJournalReader(reader, path, order);
  JournalEntry entry;
  while (NextJournalEntry(reader, entry)) {
    r.ids.push_back(entry.id);
    r.entries.push_back(entry);
  }
  // NextJournalEntry returns false at the end and also when reading fails, so the failure is
  // looked at after the loop; otherwise a read error would pass for a short journal.
  EXPECT_TRUE(reader.failure.ok()) << JournalProblem(reader.failure);
  r.damaged = reader.damaged;
  r.torn = reader.torn;
  return r;
}

// Gives the permission bits without the file type, and 0 when the file cannot be looked up, which
// matches none of the modes expected here.
mode_t ModeOf(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

bool Exists(const std::string& path) {
  struct stat info {};
  // lstat does not follow a link, so a dangling symbolic link still counts as existing.
  return lstat(path.c_str(), &info) == 0;
}

// The umask a test sets for itself, restored after.
class WithUmask {
 public:
  // umask sets the new mask and returns the one before it, which the destructor puts back even
  // when an ASSERT leaves the test early.
  explicit WithUmask(mode_t mask) : saved_(umask(mask)) {}
  ~WithUmask() { umask(saved_); }

 private:
  mode_t saved_;
};

class JournalTest : public ::testing::Test {
 protected:
  TempDir dir;
  FileCalls calls;  // where the journals that a test counts or fails make their calls
};

// --- Entries ---

TEST(JournalEntryLine, TheDocumentedExampleLine) {
  EXPECT_EQ(EncodeJournalEntry(SecurityChange()),
            R"({"id":41,"time":"2026-12-21T05:12:07Z","program":"kalvore",)"
            R"("file":"/srv/bbs/USERS","device":2049,"inode":131074,"record":17,)"
            R"("offset":2094,"name":"JOHN SMITH","name_hex":)"
            R"("4a4f484e20534d495448202020202020202020202020202020202020202020",)"
            R"("fields":["security"],"old":"0a00","new":"1400"})");
}

TEST(JournalEntryLine, EveryEntryReadsBackAsItWasWritten) {
  std::vector<JournalEntry> cases;
  cases.push_back(SecurityChange());
  {
    // A Delete: the whole record, from blanks with the deleted level.
    JournalEntry e = SecurityChange();
    e.record = 1;
    e.offset = 0;
    e.fields = {"deleted"};
    e.oldBytes = std::string(kRecordSize, 'A');
    e.newBytes = std::string(kRecordSize, ' ');
    e.newBytes[46] = '\x00';
    e.newBytes[47] = '\x83';
    cases.push_back(e);
  }
  {
    // Every kind of byte in the name and the span; a path that is no
    // UTF-8 and holds JSON's special characters; the largest numbers.
    JournalEntry e = SecurityChange();
    e.name = std::string("\x00\x01\x1b[31m\"\\\x7f\x80\xff\xe9", 13) + std::string(18, '\0');
    e.file = "/srv/b\xe9\xff/\"q\"\\\n/USERS";
    e.device = UINT64_MAX;
    e.inode = UINT64_MAX - 1;
    e.id = UINT64_MAX;
    e.fields = {"prompt_bell", "expert_user", ""};
    e.record = 32767;
    e.offset = int64_t{32767} * kRecordSize - 1;  // the last byte of the record
    e.oldBytes = std::string(1, '\0');
    e.newBytes = std::string(1, '\xff');
    e.time = 0;
    cases.push_back(e);
  }
  {
    JournalEntry e = SecurityChange();
    e.program = "kalvore-import";
    e.fields = {};
    e.time = 4102444799;  // 2099-12-31T23:59:59Z
    cases.push_back(e);
  }
  {
    // A revert: the entry it took back is named; its run; the file's birth.
    JournalEntry e = SecurityChange();
    e.program = "kalvore-undo";
    std::swap(e.oldBytes, e.newBytes);
    e.reverts = 40;
    e.runProcess = 4242;
    e.runStart = int64_t{1797829918} * 1000000 + 120417;
    e.fileBorn = int64_t{1797829800} * 1000000000 + 512000001;
    cases.push_back(e);
  }
  {
    // A store rolled back.
    JournalEntry e = SecurityChange();
    e.rolledBack = 40;
    e.runProcess = 1;
    e.runStart = 1;
    cases.push_back(e);
  }
  for (const JournalEntry& e : cases) {
    const std::string line = EncodeJournalEntry(e);
    EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    JsonError error;
    EXPECT_TRUE(ParseJson(line, error)) << line << ": " << error.reason;
    const auto back = DecodeJournalEntry(line);
    ASSERT_TRUE(back) << line;
    EXPECT_EQ(*back, e) << line;
  }
  // The name is shown as its glyphs, blanks and zero bytes at the end cut.
  JsonError error;
  const auto shown = ParseJson(EncodeJournalEntry(cases[2]), error);
  ASSERT_TRUE(shown);
  EXPECT_EQ(JsonMember(*shown, "name")->text,
            "\x20\xE2\x98\xBA\xE2\x86\x90[31m\"\\\xE2\x8C\x82\xC3\x87\xC2\xA0\xCE\x98");
}

// A line with one member taken out or changed is no entry; one with a
// member more still is.
TEST(JournalEntryLine, LinesThatLackOrMisplaceAMemberAreNoEntries) {
  JsonError error;
  const JsonValue good = *ParseJson(EncodeJournalEntry(SecurityChange()), error);
  const auto with = [&](const std::string& key, std::optional<JsonValue> value) {
    JsonValue object = JsonObject();
    for (const auto& [k, v] : good.members) {
      if (k != key) {
        AddJsonMember(object, k, v);
      } else if (value) {
        AddJsonMember(object, k, *value);
      }
    }
    return WriteJson(object);
  };
  for (const auto& [key, value] : good.members) {
    EXPECT_FALSE(DecodeJournalEntry(with(key, std::nullopt))) << "without " << key;
  }
  const struct {
    const char* key;
    JsonValue value;
  } cases[] = {
      {"id", JsonInteger(0)},
      {"id", JsonInteger(-1)},
      {"id", JsonString("41")},
      {"time", JsonString("2026-02-30T05:12:07Z")},
      {"time", JsonString("2026-12-21T24:00:00Z")},
      {"time", JsonString("2026-12-21 05:12:07Z")},
      {"time", JsonString("2026-12-21T05:12:07")},
      {"program", JsonString("")},
      {"file", JsonString("")},
      {"device", JsonInteger(-1)},
      {"inode", JsonString("131074")},
      {"record", JsonInteger(0)},
      {"record", JsonInteger(32768)},
      {"offset", JsonInteger(16 * kRecordSize - 1)},  // before the record
      {"offset", JsonInteger(17 * kRecordSize - 1)},  // the span past its end
      {"offset", JsonInteger(INT64_MAX)},
      {"name_hex", JsonString("4a4f")},
      {"fields", JsonString("security")},
      {"fields", JsonArray({JsonInteger(1)})},
      {"old", JsonString("0a")},
      {"old", JsonString("0a0")},
      {"old", JsonString("0g00")},
      {"old", JsonString("")},
      {"new", JsonString("")},
  };
  for (const auto& c : cases) {
    const std::string line = with(c.key, c.value);
    EXPECT_FALSE(DecodeJournalEntry(line)) << line;
  }
  for (const char* key : {"reverts", "rolled_back", "file_born"}) {
    for (const JsonValue& id : {JsonInteger(0), JsonInteger(-3), JsonString("40")}) {
      JsonValue revert = good;
      AddJsonMember(revert, key, id);
      EXPECT_FALSE(DecodeJournalEntry(WriteJson(revert))) << WriteJson(revert);
    }
  }
  const auto run = [](std::optional<JsonValue> process, std::optional<JsonValue> start) {
    JsonValue value = JsonObject();
    if (process) AddJsonMember(value, "process", *process);
    if (start) AddJsonMember(value, "start", *start);
    return value;
  };
  const JsonValue start = JsonString("2026-12-21T05:11:58.120417Z");
  for (const JsonValue& bad : {
           JsonString("4242"),
           run(std::nullopt, start),
           run(JsonInteger(4242), std::nullopt),
           run(JsonInteger(-1), start),
           run(JsonInteger(4242), JsonString("2026-12-21T05:11:58Z")),
           run(JsonInteger(4242), JsonString("2026-12-21T05:11:58.12041Z")),
           run(JsonInteger(4242), JsonString("2026-12-21T05:11:58.1204170")),
       }) {
    JsonValue line = good;
    AddJsonMember(line, "run", bad);
    EXPECT_FALSE(DecodeJournalEntry(WriteJson(line))) << WriteJson(line);
  }
  JsonValue both = good;
  AddJsonMember(both, "reverts", JsonInteger(3));
  AddJsonMember(both, "rolled_back", JsonInteger(3));
  EXPECT_FALSE(DecodeJournalEntry(WriteJson(both))) << "a revert is never a roll back";
  JsonValue more = good;
  AddJsonMember(more, "host", JsonObject());
  EXPECT_TRUE(DecodeJournalEntry(WriteJson(more)));
  for (const char* line : {"", "[]", "{}", "not json", "{\"id\":1"}) {
    EXPECT_FALSE(DecodeJournalEntry(line)) << line;
  }
}

// Doubled slashes and single dots go, but "bbs/.." stays: if bbs is a symbolic link, its parent is
// not the folder it is named in, and dropping the pair would name another file. An empty name
// gives no path.
TEST(JournalEntryLine, TheFileNameIsMadeAbsoluteWithoutResolvingLinks) {
  char folder[4096];
  ASSERT_NE(getcwd(folder, sizeof folder), nullptr);
  const std::string cwd = folder;
  const struct {
    std::string name;
    std::optional<std::string> path;
  } cases[] = {
      {"/srv/bbs/USERS", "/srv/bbs/USERS"},
      {"//srv/./bbs//USERS", "/srv/bbs/USERS"},
      {"/", "/"},
      {"USERS", cwd + "/USERS"},
      {"./bbs/../USERS", cwd + "/bbs/../USERS"},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(AbsolutePath(c.name), c.path) << c.name;
}

// --- Where ---

TEST(JournalLocationTest, OptionThenEnvironmentThenStateHomeThenHome) {
  using Kind = JournalOption::Kind;
  const JournalOption unset;
  const JournalOption off{Kind::Off, ""};
  const JournalOption file{Kind::File, "my.journal"};
  const struct {
    const char* what;
    JournalOption option;
    JournalEnvironment environment;
    bool enabled;
    std::string path;
    bool makeFolders;
  } cases[] = {
      {"default",
       unset,
       {std::nullopt, std::nullopt, "/home/sysop"},
       true,
       "/home/sysop/.local/state/kalvore/journal",
       true},
      {"state home",
       unset,
       {std::nullopt, "/var/state/", "/home/sysop"},
       true,
       "/var/state/kalvore/journal",
       true},
      {"relative state home is ignored",
       unset,
       {std::nullopt, "state", "/home/sysop"},
       true,
       "/home/sysop/.local/state/kalvore/journal",
       true},
      {"the root as the state home",
       unset,
       {std::nullopt, "//", "/home/sysop"},
       true,
       "/kalvore/journal",
       true},
      {"empty state home is ignored",
       unset,
       {std::nullopt, "", "/home/sysop/"},
       true,
       "/home/sysop/.local/state/kalvore/journal",
       true},
      {"no home", unset, {std::nullopt, std::nullopt, std::nullopt}, true, "", false},
      {"relative home", unset, {std::nullopt, std::nullopt, "sysop"}, true, "", false},
      {"environment file", unset, {"/tmp/j", "/var/state", "/home/sysop"}, true, "/tmp/j", false},
      {"environment off", unset, {"off", "/var/state", "/home/sysop"}, false, "", false},
      {"empty environment",
       unset,
       {"", std::nullopt, "/home/sysop"},
       true,
       "/home/sysop/.local/state/kalvore/journal",
       true},
      {"option file", file, {"/tmp/j", "/var/state", "/home/sysop"}, true, "my.journal", false},
      {"option file without home", file, {}, true, "my.journal", false},
      {"option off", off, {"/tmp/j", "/var/state", "/home/sysop"}, false, "", false},
      {"option file over environment off",
       file,
       {"off", std::nullopt, std::nullopt},
       true,
       "my.journal",
       false},
      {"empty option file", {Kind::File, ""}, {"/tmp/j", std::nullopt, "/h"}, true, "", false},
  };
  for (const auto& c : cases) {
    const JournalLocation location = ResolveJournalLocation(c.option, c.environment);
    EXPECT_EQ(location.enabled, c.enabled) << c.what;
    if (location.makeFolders) {
      // The default place lies below the folder it starts from.
      EXPECT_TRUE(location.path.starts_with(location.base == "/" ? "/" : location.base + "/"))
          << c.what;
    }
    EXPECT_EQ(location.path, c.path) << c.what;
    EXPECT_EQ(location.makeFolders, c.makeFolders) << c.what;
    // With no path, something must say why.
    EXPECT_EQ(!location.problem.empty(), c.enabled && c.path.empty()) << c.what;
  }
}

// --- Writing ---

TEST_F(JournalTest, NothingIsMadeBeforeTheFirstAppendThenFolders0700AndFile0600) {
  const WithUmask mask(022);
  const std::string home = dir.Path("home");
  ASSERT_EQ(mkdir(home.c_str(), 0755), 0);
  const JournalLocation location =
      ResolveJournalLocation({}, JournalEnvironment{std::nullopt, std::nullopt, home});
  Journal journal(location, "kalvore");
  journal.calls = &calls;
  EXPECT_FALSE(Exists(home + "/.local")) << "made before the first store";
  EXPECT_EQ(calls.Made(), 0);

  JournalEntry entry = SecurityChange();
  ASSERT_TRUE(AppendJournalEntry(journal, entry).ok());
  for (const char* folder : {"/.local", "/.local/state", "/.local/state/kalvore"}) {
    EXPECT_EQ(ModeOf(home + folder), 0700u) << folder;
  }
  EXPECT_EQ(ModeOf(location.path), 0600u);
  EXPECT_EQ(ModeOf(home), 0755u) << "a folder already there is left as it is";
  EXPECT_EQ(ReadJournal(location.path, JournalOrder::OldestFirst).ids, std::vector<uint64_t>{1});

  // Turned off: nothing is written, and that is no failure.
  JournalLocation none;
  none.enabled = false;
  Journal off(none, "kalvore");
  EXPECT_TRUE(AppendJournalEntry(off, entry).ok());
}

TEST_F(JournalTest, AppendsFillInIdTimeAndProgramAndReadBackInEitherOrder) {
  const std::string path = dir.Path("journal");
  Journal journal(At(path), "kalvore-import");
  const int64_t before = static_cast<int64_t>(std::time(nullptr));
  for (int n = 1; n <= 3; ++n) {
    JournalEntry entry = ChangeOf(n);
    entry.program = "x";
    ASSERT_TRUE(AppendJournalEntry(journal, entry).ok());
    EXPECT_EQ(entry.id, static_cast<uint64_t>(n));
  }
  const Reading oldest = ReadJournal(path, JournalOrder::OldestFirst);
  EXPECT_EQ(oldest.ids, (std::vector<uint64_t>{1, 2, 3}));
  for (size_t i = 0; i < oldest.entries.size(); ++i) {
    JournalEntry expected = ChangeOf(static_cast<int>(i) + 1);
    expected.id = i + 1;
    expected.program = "kalvore-import";
    expected.time = oldest.entries[i].time;
    expected.runProcess = static_cast<uint64_t>(getpid());
    expected.runStart = journal.runStart;
    EXPECT_EQ(oldest.entries[i], expected);
    EXPECT_GE(oldest.entries[i].time, before);
    EXPECT_LE(oldest.entries[i].time, static_cast<int64_t>(std::time(nullptr)));
  }
  EXPECT_EQ(ReadJournal(path, JournalOrder::NewestFirst).ids, (std::vector<uint64_t>{3, 2, 1}));

  // Another program's journal on the same file goes on from the last id,
  // in a run of its own; so does a run begun anew.
  Journal other(At(path), "kalvore-undo");
  JournalEntry entry = ChangeOf(4);
  ASSERT_TRUE(AppendJournalEntry(other, entry).ok());
  EXPECT_EQ(entry.id, 4u);
  BeginJournalRun(journal);
  JournalEntry again = ChangeOf(5);
  ASSERT_TRUE(AppendJournalEntry(journal, again).ok());
  const std::vector<JournalEntry> all = ReadJournal(path, JournalOrder::OldestFirst).entries;
  ASSERT_EQ(all.size(), 5u);
  EXPECT_EQ(RunIdOf(all[0]), RunIdOf(all[2])) << "one run";
  EXPECT_EQ(RunIdOf(all[0]).size(), 8u);
  EXPECT_NE(RunIdOf(all[2]), RunIdOf(all[3])) << "another program";
  EXPECT_NE(RunIdOf(all[2]), RunIdOf(all[4])) << "a run begun anew";
  EXPECT_GT(all[4].runStart, all[2].runStart);
}

// Every call an append makes, failing: the failure comes back with its
// errno, and the journal is as it was, so the next append makes whole lines.
TEST_F(JournalTest, AFailedCallFailsTheAppendAndLeavesNoPartOfTheLine) {
  const struct {
    const char* what;
    FileFault fault;
    int error;  // 0: the append still succeeds
  } cases[] = {
      {"open refused", {1, false, FileCall::Open, EACCES}, EACCES},
      {"lock fails", {1, false, FileCall::Flock, EIO}, EIO},
      {"no locks here", {1, false, FileCall::Flock, ENOLCK}, 0},
      {"fstat fails", {1, false, FileCall::Stat, EIO}, EIO},
      {"the last id cannot be read", {1, false, FileCall::Read, EIO}, EIO},
      {"disk full", {1, false, FileCall::Append, ENOSPC}, ENOSPC},
      {"disk fills in the line", {1, false, FileCall::Append, ENOSPC, 30}, ENOSPC},
      {"I/O error in the line", {1, false, FileCall::Append, EIO, 1}, EIO},
      {"quota", {1, false, FileCall::Append, EDQUOT}, EDQUOT},
      {"a short write, then the rest", {1, false, FileCall::Append, 0, 30}, 0},
      {"an interrupted write", {1, false, FileCall::Append, EINTR}, 0},
      {"sync fails", {1, false, FileCall::Sync, EIO}, EIO},
      {"sync finds the disk full", {1, false, FileCall::Sync, ENOSPC}, ENOSPC},
  };
  for (const auto& c : cases) {
    TempDir folder;
    const std::string path = folder.Path("journal");
    {
      Journal first(At(path), "kalvore");
      JournalEntry entry = ChangeOf(1);
      ASSERT_TRUE(AppendJournalEntry(first, entry).ok());
    }
    const std::string before = ReadBytes(path);
    Journal journal(At(path), "kalvore");
    journal.calls = &calls;
    calls.Reset();
    calls.Plan(c.fault);
    calls.KeepWrites(true);
    JournalEntry entry = ChangeOf(2);
    const JournalResult result = AppendJournalEntry(journal, entry);
    EXPECT_TRUE(calls.Writes().empty()) << c.what << ": the journal counted as the user file";
    calls.KeepWrites(false);
    calls.Reset();
    EXPECT_EQ(result.error, c.error) << c.what << ": " << JournalProblem(result);
    if (c.error != 0) {
      EXPECT_EQ(ReadBytes(path), before) << c.what;
    }
    // The next append, and the reader, find only whole entries.
    JournalEntry next = ChangeOf(3);
    ASSERT_TRUE(AppendJournalEntry(journal, next).ok()) << c.what;
    const Reading r = ReadJournal(path, JournalOrder::OldestFirst);
    EXPECT_EQ(r.ids,
              c.error != 0 ? (std::vector<uint64_t>{1, 2}) : (std::vector<uint64_t>{1, 2, 3}))
        << c.what;
    EXPECT_EQ(r.damaged + r.torn, 0) << c.what;
  }
}

// Under a home that does not exist nothing is made; a folder that cannot
// be made fails the append, and those made before it stay, private.
TEST_F(JournalTest, FoldersThatCannotBeMadeAndNoHomeFailTheAppend) {
  for (const bool state : {false, true}) {
    const std::string missing = dir.Path(state ? "no-state" : "no-home");
    const JournalEnvironment environment{std::nullopt,
                                         state ? std::optional(missing) : std::nullopt, missing};
    Journal journal(ResolveJournalLocation({}, environment), "kalvore");
    JournalEntry entry = SecurityChange();
    const JournalResult result = AppendJournalEntry(journal, entry);
    EXPECT_EQ(result.error, ENOENT);
    EXPECT_EQ(JournalProblem(result), std::string("the journal's place ") +
                                          (state ? "XDG_STATE_HOME=" : "HOME=") + missing +
                                          " does not exist: give --journal or --no-journal");
    EXPECT_FALSE(Exists(missing));
  }
  {
    const std::string home = dir.Path("home");
    ASSERT_EQ(mkdir(home.c_str(), 0700), 0);
    Journal journal(ResolveJournalLocation({}, {std::nullopt, std::nullopt, home}), "kalvore");
    journal.calls = &calls;
    // .local is made, then .local/state fails.
    calls.Plan({2, false, FileCall::MakeDirectory, EACCES});
    JournalEntry entry = SecurityChange();
    const JournalResult result = AppendJournalEntry(journal, entry);
    calls.Reset();
    EXPECT_EQ(result.error, EACCES);
    EXPECT_NE(JournalProblem(result).find(home + "/.local/state cannot be made"), std::string::npos)
        << JournalProblem(result);
    EXPECT_EQ(ModeOf(home + "/.local"), 0700u);
    EXPECT_FALSE(Exists(home + "/.local/state"));
  }
  {
    Journal journal(ResolveJournalLocation({}, {}), "kalvore");
    JournalEntry entry = SecurityChange();
    const JournalResult result = AppendJournalEntry(journal, entry);
    EXPECT_EQ(result.error, ENOENT);
    EXPECT_NE(JournalProblem(result).find("HOME"), std::string::npos) << JournalProblem(result);
  }
}

// The journal's folders are opened one at a time from the root (or the
// home), never through a symbolic link: one anywhere on the way, to a
// folder that would take the journal, refuses the append, and nothing is
// written where it leads.
TEST_F(JournalTest, ASymbolicLinkInAnyFolderOnTheWayIsRefused) {
  const std::string elsewhere = dir.Path("elsewhere");
  ASSERT_EQ(mkdir(elsewhere.c_str(), 0700), 0);
  const struct {
    const char* what;
    std::vector<std::string> folders;  // made in the test's folder, in order
    std::string link;                  // made a link to `elsewhere`
    bool home;                         // the default place under dir/home, else --journal
    std::string journal;               // the path given, for --journal
  } cases[] = {
      {"the journal's own folder", {"a"}, "a/b", false, "a/b/journal"},
      {"a folder above it", {}, "a", false, "a/b/journal"},
      {"~/.local", {"home"}, "home/.local", true, ""},
      {"~/.local/state", {"home", "home/.local"}, "home/.local/state", true, ""},
      {"~/.local/state/kalvore",
       {"home", "home/.local", "home/.local/state"},
       "home/.local/state/kalvore",
       true,
       ""},
  };
  for (const auto& c : cases) {
    TempDir folder;
    for (const std::string& made : c.folders) {
      ASSERT_EQ(mkdir(folder.Path(made).c_str(), 0700), 0) << c.what;
    }
    ASSERT_EQ(symlink(elsewhere.c_str(), folder.Path(c.link).c_str()), 0) << c.what;
    if (!c.home) {
      // The folder behind the link exists and would hold the journal.
      ASSERT_EQ(mkdir((elsewhere + "/b").c_str(), 0700), 0) << c.what;
    }
    const JournalLocation location =
        c.home ? ResolveJournalLocation({}, {std::nullopt, std::nullopt, folder.Path("home")})
               : At(folder.Path(c.journal));
    Journal journal(location, "kalvore");
    JournalEntry entry = SecurityChange();
    const JournalResult result = AppendJournalEntry(journal, entry);
    EXPECT_EQ(result.error, ELOOP) << c.what;
    EXPECT_EQ(JournalProblem(result), "the journal's folder " + folder.Path(c.link) +
                                          " is a symbolic link" +
                                          (c.home ? ": give --journal or --no-journal" : ""))
        << c.what;
    EXPECT_TRUE(std::filesystem::is_empty(c.home ? elsewhere : elsewhere + "/b")) << c.what;
    JournalReader reader;
    EXPECT_EQ(OpenJournalReader(reader, location, JournalOrder::NewestFirst).error, ELOOP)
        << c.what;
    if (!c.home) std::filesystem::remove(elsewhere + "/b");
  }
}

// Each folder on the way is a real folder of this user or of root that no
// one else can write; a root-owned folder with the sticky bit (as /tmp) is
// the exception, since others can make only their own names in it.
TEST_F(JournalTest, AFolderOnTheWayThatOthersCouldChangeIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "a folder of another user can be had only as root";
  const uid_t other = 54321;  // no user of the system
  const struct {
    const char* what;
    mode_t mode;
    uid_t owner;
    std::string reason;  // empty: the journal is written
  } cases[] = {
      {"this user's, 0755", 0755, 0, ""},
      {"group-writable", 0775, 0, "can be written by other users"},
      {"writable by all", 0777, 0, "can be written by other users"},
      {"root's with the sticky bit", 01777, 0, ""},
      {"another user's", 0755, other, "belongs to user 54321"},
      {"another user's with the sticky bit", 01777, other, "belongs to user 54321"},
  };
  for (const auto& c : cases) {
    TempDir folder;
    const std::string shared = folder.Path("shared");
    ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
    ASSERT_EQ(chmod(shared.c_str(), c.mode), 0);
    ASSERT_EQ(chown(shared.c_str(), c.owner, static_cast<gid_t>(-1)), 0);
    Journal journal(At(shared + "/journal"), "kalvore");
    JournalEntry entry = SecurityChange();
    const JournalResult result = AppendJournalEntry(journal, entry);
    if (c.reason.empty()) {
      EXPECT_TRUE(result.ok()) << c.what << ": " << JournalProblem(result);
      continue;
    }
    EXPECT_EQ(JournalProblem(result), "the journal's folder " + shared + " " + c.reason) << c.what;
    EXPECT_FALSE(Exists(shared + "/journal")) << c.what;
  }
}

// Root with another user's home (sudo -E, a cron job that keeps HOME): the
// default place is that user's, so the store is refused and nothing is made
// there, neither folders nor the journal.
TEST_F(JournalTest, RootWithAnotherUsersHomeIsRefusedAndMakesNothingThere) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can run with another user's home";
  const std::string home = dir.Path("bob");
  ASSERT_EQ(mkdir(home.c_str(), 0755), 0);
  ASSERT_EQ(chown(home.c_str(), 54321, 54321), 0);
  Journal journal(ResolveJournalLocation({}, {std::nullopt, std::nullopt, home}), "kalvore");
  JournalEntry entry = SecurityChange();
  const JournalResult result = AppendJournalEntry(journal, entry);
  EXPECT_EQ(JournalProblem(result), "the journal's folder " + home +
                                        " belongs to user 54321: give --journal or --no-journal");
  EXPECT_TRUE(std::filesystem::is_empty(home)) << "made under the other user's home";
}

// The suite runs as root: the child gives up the power to write anywhere.
TEST_F(JournalTest, AFolderOrFileThatCannotBeWrittenFailsTheAppend) {
  const std::string locked = dir.Path("locked");
  ASSERT_EQ(mkdir(locked.c_str(), 0500), 0);
  const std::string readOnly = dir.Path("read-only");
  WriteBytes(readOnly, "");
  ASSERT_EQ(chmod(readOnly.c_str(), 0400), 0);
  // The right to override file modes is given up in a child, so the tests that run after this one
  // in the parent keep it.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child reports through its exit code, since its failed expectations would not reach the
    // parent. _exit also skips destructors, so the child leaves the parent's temporary folder
    // alone.
    if (!testing::DropFileOverride()) _exit(10);
    Journal inLocked(At(locked + "/journal"), "kalvore");
    JournalEntry entry = SecurityChange();
    if (AppendJournalEntry(inLocked, entry).error != EACCES) _exit(11);
    Journal intoReadOnly(At(readOnly), "kalvore");
    if (AppendJournalEntry(intoReadOnly, entry).error != EACCES) _exit(12);
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0)
      << "10: no capability drop, 11: read-only folder, 12: read-only journal";
  // Checked in the parent, which can still look into the folder: the refused appends left neither
  // a new file nor a byte in the old one.
  EXPECT_FALSE(Exists(locked + "/journal"));
  EXPECT_EQ(ReadBytes(readOnly), "");
}

TEST_F(JournalTest, AJournalThatIsNoPrivateRegularFileIsRefused) {
  const std::string target = dir.Path("target");
  WriteBytes(target, "");
  ASSERT_EQ(chmod(target.c_str(), 0600), 0);
  const struct {
    const char* what;
    std::function<std::string(const std::string&)> make;  // makes it, gives its path
    std::string reason;
  } cases[] = {
      {"a symbolic link",
       [&](const std::string& p) {
         EXPECT_EQ(symlink(target.c_str(), p.c_str()), 0);
         return p;
       },
       "symbolic link"},
      {"a folder",
       [](const std::string& p) {
         EXPECT_EQ(mkdir(p.c_str(), 0700), 0);
         return p;
       },
       std::strerror(EISDIR)},
      {"a FIFO",
       [](const std::string& p) {
         EXPECT_EQ(mkfifo(p.c_str(), 0600), 0);
         return p;
       },
       "not a regular file"},
      {"writable by others",
       [](const std::string& p) {
         WriteBytes(p, "");
         EXPECT_EQ(chmod(p.c_str(), 0662), 0);
         return p;
       },
       "written by other users"},
      // Its entries hold passwords.
      {"readable by others",
       [](const std::string& p) {
         WriteBytes(p, "");
         EXPECT_EQ(chmod(p.c_str(), 0644), 0);
         return p;
       },
       "the journal can be read by other users: make it 0600"},
      {"another user's",
       [](const std::string& p) {
         WriteBytes(p, "");
         EXPECT_EQ(chmod(p.c_str(), 0600), 0);
         if (chown(p.c_str(), geteuid() + 1, static_cast<gid_t>(-1)) != 0) return std::string();
         return p;
       },
       "another user"},
  };
  for (const auto& c : cases) {
    const std::string path = c.make(dir.Path(std::string("journal-") + c.what));
    if (path.empty()) continue;  // not root: no file of another user to be had
    Journal journal(At(path), "kalvore");
    JournalEntry entry = SecurityChange();
    const JournalResult result = AppendJournalEntry(journal, entry);
    EXPECT_FALSE(result.ok()) << c.what;
    EXPECT_NE(JournalProblem(result).find(c.reason), std::string::npos)
        << c.what << ": " << JournalProblem(result);
    JournalReader reader;
    EXPECT_FALSE(OpenJournalReader(reader, path, JournalOrder::NewestFirst).ok()) << c.what;
  }
  EXPECT_EQ(ReadBytes(target), "") << "written through the link";
}

TEST_F(JournalTest, AnAppendWaitsForAnotherProgramsLockAndFailsPastTheWait) {
  const std::string path = dir.Path("journal");
  Journal journal(At(path), "kalvore");
  // A short wait keeps the test quick, as the lock is held until the append has given up.
  journal.lockWaitMilliseconds = 100;
  JournalEntry entry = ChangeOf(1);
  ASSERT_TRUE(AppendJournalEntry(journal, entry).ok());
  // flock locks belong to the open file, not to the process, so this second open stands in for
  // another program although it is in the same one.
  const int holder = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  entry = ChangeOf(2);
  const JournalResult result = AppendJournalEntry(journal, entry);
  EXPECT_EQ(result.error, EWOULDBLOCK) << JournalProblem(result);
  EXPECT_NE(JournalProblem(result).find("holds the journal"), std::string::npos);
  ASSERT_EQ(flock(holder, LOCK_UN), 0);
  close(holder);
  // The same entry goes through once the lock is free, and gets id 2: the append that timed out
  // left no line and used no id.
  EXPECT_TRUE(AppendJournalEntry(journal, entry).ok());
  EXPECT_EQ(ReadJournal(path, JournalOrder::OldestFirst).ids, (std::vector<uint64_t>{1, 2}));
}

// --- Rotation ---

TEST_F(JournalTest, RotationKeepsOneOldGenerationAndTheIdsGoOn) {
  const std::string path = dir.Path("journal");
  const off_t line = static_cast<off_t>(EncodeJournalEntry(ChangeOf(1)).size() + 1);
  // Two programs append in turn; each finds the other's rotations.
  Journal first(At(path), "kalvore");
  Journal second(At(path), "kalvore-import");
  // Room for three and a half lines: three fit and a fourth would go past the limit. The half line
  // of slack takes up the small differences in length, such as the longer program name and more
  // digits in the offsets.
  first.rotateBytes = second.rotateBytes = 3 * line + line / 2;  // three lines a generation
  for (int n = 1; n <= 10; ++n) {
    JournalEntry entry = ChangeOf(n);
    // Odd entries go through first and even ones through second, so each object meets a file that
    // the other may have renamed since its last append.
    ASSERT_TRUE(AppendJournalEntry(n % 2 ? first : second, entry).ok()) << n;
    EXPECT_EQ(entry.id, static_cast<uint64_t>(n));
  }
  EXPECT_LE(std::filesystem::file_size(path), static_cast<uintmax_t>(first.rotateBytes));
  EXPECT_TRUE(Exists(path + ".1"));
  EXPECT_FALSE(Exists(path + ".2"));
  EXPECT_EQ(ModeOf(path), 0600u);
  // 1-3, 4-6 and 7-9 each filled a generation; 10 began the fourth.
  const Reading newest = ReadJournal(path, JournalOrder::NewestFirst);
  // Entry 10 is in the journal and 7 to 9 are in the old generation; 1 to 6 went when later
  // rotations replaced it. The reader joins both files in either order.
  EXPECT_EQ(newest.ids, (std::vector<uint64_t>{10, 9, 8, 7}));
  EXPECT_EQ(ReadJournal(path, JournalOrder::OldestFirst).ids, (std::vector<uint64_t>{7, 8, 9, 10}));
  EXPECT_EQ(newest.entries[0].newBytes, ChangeOf(10).newBytes);
  EXPECT_EQ(newest.entries[0].program, "kalvore-import");
}

// Just after a rotation the ids go on from the old generation; one that
// cannot be read fails the append, which would give its ids again.
TEST_F(JournalTest, AnOldGenerationThatCannotBeReadFailsTheFirstAppendAfterIt) {
  const std::string path = dir.Path("journal");
  JournalEntry entry = ChangeOf(1);
  entry.id = 41;
  WriteBytes(path + ".1", EncodeJournalEntry(entry) + "\n");
  WriteBytes(path, "");
  ASSERT_EQ(chmod(path.c_str(), 0600), 0);
  ASSERT_EQ(chmod((path + ".1").c_str(), 0620), 0);
  Journal journal(At(path), "kalvore");
  JournalEntry next = ChangeOf(2);
  EXPECT_EQ(JournalProblem(AppendJournalEntry(journal, next)),
            "the journal can be written by other users");
  EXPECT_EQ(ReadBytes(path), "");
  ASSERT_EQ(chmod((path + ".1").c_str(), 0600), 0);
  ASSERT_TRUE(AppendJournalEntry(journal, next).ok());
  EXPECT_EQ(next.id, 42u);
}

// Two programs append at once, rotating many times: every line whole, the
// ids one after another, none twice.
TEST_F(JournalTest, TwoProgramsAppendingAtOnceLoseAndTearNothing) {
  const std::string path = dir.Path("journal");
  const off_t line = static_cast<off_t>(EncodeJournalEntry(ChangeOf(1)).size() + 1);
  constexpr int kEach = 40;
  pid_t children[2];
  // Both children are started before either is waited for, so that their appends overlap. Each
  // ends with _exit inside the loop, or it would go on to fork children of its own.
  for (pid_t& child : children) {
    child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      Journal journal(At(path), "kalvore");
      // With room for about 25 lines, the 80 appends rotate the journal several times while the
      // other program is writing.
      journal.rotateBytes = 25 * line;
      for (int n = 1; n <= kEach; ++n) {
        JournalEntry entry = ChangeOf(n);
        if (!AppendJournalEntry(journal, entry).ok()) _exit(1);
      }
      _exit(0);
    }
  }
  for (pid_t child : children) {
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const Reading r = ReadJournal(path, JournalOrder::OldestFirst);
  EXPECT_EQ(r.damaged + r.torn, 0);
  ASSERT_FALSE(r.ids.empty());
  EXPECT_EQ(r.ids.back(), 2u * kEach);
  // The oldest entries are gone with the rotations, so the first id is not known. A steady step of
  // one from there up to 80 shows that none is missing or given twice.
  for (size_t i = 1; i < r.ids.size(); ++i) EXPECT_EQ(r.ids[i], r.ids[i - 1] + 1) << i;
  EXPECT_GE(r.ids.size(), 25u) << "at least a whole generation is kept";
}

// --- Reading ---

// A last line without its line feed is an append that never finished.
// Cut inside its line, it is passed over and cut away by the next append;
// a whole entry that lacks only the line feed is read as an entry, and the
// next append gives it its line feed and the id after it, so that it
// stays and can still be undone.
TEST_F(JournalTest, ATornLastLineIsCutAwayUnlessItIsAWholeEntry) {
  const std::string path = dir.Path("journal");
  std::string whole;
  for (uint64_t id = 1; id <= 2; ++id) {
    JournalEntry e = ChangeOf(static_cast<int>(id));
    e.id = id;
    whole += EncodeJournalEntry(e) + "\n";
  }
  JournalEntry cut = ChangeOf(3);
  cut.id = 7;
  const std::string torn = EncodeJournalEntry(cut);
  const struct {
    const char* what;
    std::string tail;
    std::vector<uint64_t> ids;  // oldest first
    long tornLines;
    std::string kept;  // what stays of the tail
  } cases[] = {
      {"cut inside the line", torn.substr(0, torn.size() / 2), {1, 2}, 1, ""},
      {"all but the line feed", torn, {1, 2, 7}, 0, torn + "\n"},
  };
  for (const auto& c : cases) {
    WriteBytes(path, whole + c.tail);
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    for (const JournalOrder order : {JournalOrder::OldestFirst, JournalOrder::NewestFirst}) {
      const Reading r = ReadJournal(path, order);
      std::vector<uint64_t> ids = c.ids;
      if (order == JournalOrder::NewestFirst) std::reverse(ids.begin(), ids.end());
      EXPECT_EQ(r.ids, ids) << c.what;
      EXPECT_EQ(r.torn, c.tornLines) << c.what;
      EXPECT_EQ(r.damaged, 0) << c.what;
    }
    Journal journal(At(path), "kalvore");
    JournalEntry entry = ChangeOf(4);
    ASSERT_TRUE(AppendJournalEntry(journal, entry).ok()) << c.what;
    EXPECT_EQ(entry.id, c.ids.back() + 1) << c.what << ": the id after the last whole entry";
    EXPECT_EQ(ReadBytes(path), whole + c.kept + EncodeJournalEntry(entry) + "\n") << c.what;
  }
}

// Named as the journal, the user file itself (by its device and inode,
// under whatever name) or any other file that is not a journal is refused
// before a byte is written to it; so is an old generation of that kind
// when a rotation would replace it. An empty file may become a journal.
TEST_F(JournalTest, AFileThatIsNoJournalIsRefusedAndLeftAsItWas) {
  const std::string users = std::string(kRecordSize, 'A') + "\n" + std::string(60, 'B');
  const std::string csv = "record,name,security\n1,ANNA,20\n";
  struct stat info {};
  const auto entryOf = [&](const std::string& file) {
    JournalEntry e = ChangeOf(1);
    EXPECT_EQ(stat(file.c_str(), &info), 0);
    e.device = static_cast<uint64_t>(info.st_dev);
    e.inode = static_cast<uint64_t>(info.st_ino);
    return e;
  };
  const struct {
    const char* what;
    std::string bytes;
    bool isUserFile;
    std::string reason;
  } cases[] = {
      {"the user file", users, true, "the journal is the user file itself"},
      {"an empty user file", "", true, "the journal is the user file itself"},
      {"some other file", csv, false,
       "the journal is some other file: it does not begin as a journal"},
      {"a user file of another run", users, false,
       "the journal is some other file: it does not begin as a journal"},
  };
  for (const auto& c : cases) {
    const std::string path = dir.Path(std::string("journal-") + c.what);
    WriteBytes(path, c.bytes);
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    const std::string other = dir.Path("USERS");
    WriteBytes(other, users);
    Journal journal(At(path), "kalvore");
    JournalEntry entry = entryOf(c.isUserFile ? path : other);
    const JournalResult result = AppendJournalEntry(journal, entry);
    EXPECT_EQ(JournalProblem(result), c.reason) << c.what;
    EXPECT_EQ(ReadBytes(path), c.bytes) << c.what;
  }
  // A journal that is not yet any file, or an empty one, is made one.
  WriteBytes(dir.Path("empty"), "");
  ASSERT_EQ(chmod(dir.Path("empty").c_str(), 0600), 0);
  for (const char* name : {"new", "empty"}) {
    Journal journal(At(dir.Path(name)), "kalvore");
    JournalEntry entry = entryOf(dir.Path("USERS"));
    EXPECT_TRUE(AppendJournalEntry(journal, entry).ok()) << name;
  }

  // The old generation at the user file's name, or another file's: the
  // rotation that would replace it is refused, and both stay.
  for (const bool isUserFile : {true, false}) {
    TempDir folder;
    const std::string path = folder.Path("journal");
    Journal journal(At(path), "kalvore");
    journal.rotateBytes = 1;  // every append but the first rotates
    const std::string old = path + ".1";
    WriteBytes(old, isUserFile ? users : csv);
    ASSERT_EQ(chmod(old.c_str(), 0600), 0);
    JournalEntry entry = entryOf(isUserFile ? old : dir.Path("USERS"));
    ASSERT_TRUE(AppendJournalEntry(journal, entry).ok()) << isUserFile;
    const std::string first = ReadBytes(path);
    JournalEntry second = entryOf(isUserFile ? old : dir.Path("USERS"));
    const JournalResult result = AppendJournalEntry(journal, second);
    EXPECT_EQ(JournalProblem(result),
              "its old generation journal.1 is not replaced: " +
                  std::string(isUserFile ? "the journal is the user file itself"
                                         : "the journal is some other file: it does not begin "
                                           "as a journal"))
        << isUserFile;
    EXPECT_EQ(ReadBytes(old), isUserFile ? users : csv) << isUserFile;
    EXPECT_EQ(ReadBytes(path), first) << isUserFile;
  }
}

// A store that was rolled back (its write or sync failed, the old bytes put
// back): its entry is cut away while it is the journal's last, else an
// entry says it was not written.
TEST_F(JournalTest, ARolledBackStoresEntryIsCutAwayOrMarkedNotWritten) {
  const std::string path = dir.Path("journal");
  Journal journal(At(path), "kalvore");
  JournalEntry first = ChangeOf(1);
  ASSERT_TRUE(AppendJournalEntry(journal, first).ok());
  const std::string before = ReadBytes(path);
  JournalEntry failed = ChangeOf(2);
  ASSERT_TRUE(AppendJournalEntry(journal, failed).ok());
  ASSERT_TRUE(RetractJournalEntry(journal, failed).ok());
  EXPECT_EQ(ReadBytes(path), before) << "the last entry is cut away";

  // Another program's entry came after it.
  failed = ChangeOf(2);
  ASSERT_TRUE(AppendJournalEntry(journal, failed).ok());
  Journal other(At(path), "kalvore-import");
  JournalEntry later = ChangeOf(3);
  ASSERT_TRUE(AppendJournalEntry(other, later).ok());
  ASSERT_TRUE(RetractJournalEntry(journal, failed).ok());
  const std::vector<JournalEntry> entries = ReadJournal(path, JournalOrder::OldestFirst).entries;
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[1], failed);
  EXPECT_EQ(entries[2], later);
  const JournalEntry& marker = entries[3];
  EXPECT_EQ(marker.id, 4u);
  EXPECT_EQ(marker.rolledBack, failed.id);
  EXPECT_EQ(marker.program, "kalvore");
  EXPECT_EQ(RunIdOf(marker), RunIdOf(failed));
  EXPECT_EQ(marker.oldBytes, failed.newBytes) << "what putting back found";
  EXPECT_EQ(marker.newBytes, failed.oldBytes) << "and wrote";
  EXPECT_EQ(marker.offset, failed.offset);
}

// A group's entries: appended together, their ids in order, with one
// write and one sync; a failure leaves no part of any of them; a rotation
// comes before the group, whose lines stay together in the new
// generation. Rolled back together: cut away while they are the last,
// else each marked.
TEST_F(JournalTest, AGroupOfEntriesIsAppendedAndRolledBackTogether) {
  const std::string path = dir.Path("journal");
  const auto group = [](int from) {
    return std::vector<JournalEntry>{ChangeOf(from), ChangeOf(from + 1), ChangeOf(from + 2)};
  };
  Journal journal(At(path), "kalvore-import");
  journal.calls = &calls;
  JournalEntry first = ChangeOf(1);
  ASSERT_TRUE(AppendJournalEntry(journal, first).ok());
  calls.Reset();
  std::vector<JournalEntry> three = group(2);
  ASSERT_TRUE(AppendJournalEntries(journal, three).ok());
  EXPECT_EQ(calls.Made(FileCall::Append), 1) << "the group's lines in one write";
  EXPECT_EQ(calls.Made(FileCall::Sync), 1) << "and one sync";
  EXPECT_EQ(ReadJournal(path, JournalOrder::OldestFirst).ids, (std::vector<uint64_t>{1, 2, 3, 4}));
  for (const JournalEntry& e : three) EXPECT_EQ(e.program, "kalvore-import");

  const std::string before = ReadBytes(path);
  for (const FileFault& fault : {FileFault{1, false, FileCall::Append, ENOSPC, 700},
                                 FileFault{1, false, FileCall::Sync, EIO}}) {
    calls.Reset();
    calls.Plan(fault);
    std::vector<JournalEntry> failed = group(5);
    EXPECT_FALSE(AppendJournalEntries(journal, failed).ok());
    calls.Reset();
    EXPECT_EQ(ReadBytes(path), before) << "a failed group leaves no line of its own";
  }

  // Cut away together while they are the last lines.
  ASSERT_TRUE(RetractJournalEntries(journal, three).ok());
  EXPECT_EQ(ReadJournal(path, JournalOrder::OldestFirst).ids, (std::vector<uint64_t>{1}));
  // Another program's entry after them: each is marked not written.
  three = group(2);
  ASSERT_TRUE(AppendJournalEntries(journal, three).ok());
  Journal other(At(path), "kalvore");
  JournalEntry later = ChangeOf(9);
  ASSERT_TRUE(AppendJournalEntry(other, later).ok());
  ASSERT_TRUE(RetractJournalEntries(journal, three).ok());
  const std::vector<JournalEntry> marked = ReadJournal(path, JournalOrder::OldestFirst).entries;
  ASSERT_EQ(marked.size(), 8u);
  for (size_t i = 0; i < three.size(); ++i) {
    EXPECT_EQ(marked[5 + i].rolledBack, three[i].id) << "marker " << i;
    EXPECT_EQ(marked[5 + i].newBytes, three[i].oldBytes) << "marker " << i;
  }

  // A group that does not fit: the journal rotates first, and the whole
  // group begins the new generation.
  const off_t line = static_cast<off_t>(EncodeJournalEntry(ChangeOf(1)).size() + 1);
  journal.rotateBytes = std::filesystem::file_size(path) + 2 * line;
  std::vector<JournalEntry> rotated = group(10);
  ASSERT_TRUE(AppendJournalEntries(journal, rotated).ok());
  EXPECT_EQ(ReadJournal(path + ".1", JournalOrder::OldestFirst).entries.size(), 8u)
      << "the old generation holds the entries before the group";
  const std::string current = ReadBytes(path);
  EXPECT_EQ(std::count(current.begin(), current.end(), '\n'), 3) << "the journal: the group alone";
  EXPECT_EQ(current.substr(0, EncodeJournalEntry(rotated[0]).size()),
            EncodeJournalEntry(rotated[0]))
      << "the group begins the new generation";
  EXPECT_EQ(ReadJournal(path, JournalOrder::OldestFirst).ids.back(), rotated.back().id);
}

// A journal of many chunks with damage between its entries: every entry is
// found, in order, past a line longer than any entry may be.
TEST_F(JournalTest, ALongDamagedJournalIsReadPastEveryBadLine) {
  const std::string path = dir.Path("journal");
  constexpr int kEntries = 1500;  // some 600 kB: many reads in either order
  std::string text;
  long bad = 0;
  for (int n = 1; n <= kEntries; ++n) {
    // Keeps the record number between 1 and 32767, the range that decodes; here it runs from 2 to
    // 1501.
    JournalEntry e = ChangeOf(n % 32767 + 1);
    e.id = static_cast<uint64_t>(n);
    text += EncodeJournalEntry(e) + "\n";
    // Happens at 500, 1000 and 1500, with four bad lines each: the overlong one, an empty one, an
    // object without the other members, and text that is no JSON. The last group ends the journal,
    // so reading newest first has to get past it before the first entry.
    if (n % 500 == 0) {
      text += std::string(kJournalLineLimit + 100, 'x') + "\n";  // too long to be read
      text += "\n{\"id\":7}\nnot json\n";                        // three more
      bad += 4;
    }
  }
  // The old generation ends inside entry 750's line, the rest of which
  // begins the journal.
  const size_t cut = text.find("{\"id\":750,") + 20;
  WriteBytes(path + ".1", text.substr(0, cut));
  WriteBytes(path, text.substr(cut));
  for (const char* name : {"", ".1"}) ASSERT_EQ(chmod((path + name).c_str(), 0600), 0);
  for (const JournalOrder order : {JournalOrder::OldestFirst, JournalOrder::NewestFirst}) {
    const Reading r = ReadJournal(path, order);
    ASSERT_TRUE(r.opened.ok());
    // The cut costs the entry it went through: its two halves are a torn
    // line and a damaged one.
    EXPECT_EQ(r.torn, 1);
    // The 12 bad lines written above and the second half of entry 750, which starts the journal as
    // a line of its own. The first half ends the old generation without a line feed and counts as
    // torn.
    EXPECT_EQ(r.damaged, bad + 1);
    ASSERT_EQ(r.ids.size(), static_cast<size_t>(kEntries - 1));
    std::vector<uint64_t> sorted = r.ids;
    // Turned round so that the same checks do for both orders. Together with the count of 1499,
    // the ends 1 and 1500 show that reading went through both files.
    if (order == JournalOrder::NewestFirst) std::reverse(sorted.begin(), sorted.end());
    EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end()));
    EXPECT_EQ(sorted.front(), 1u);
    EXPECT_EQ(sorted.back(), static_cast<uint64_t>(kEntries));
  }
  // A journal that is not there holds no entries.
  const Reading none = ReadJournal(dir.Path("none"), JournalOrder::NewestFirst);
  // A missing journal opens without an error and reads as empty, as one that nothing has been
  // appended to yet does not exist.
  EXPECT_TRUE(none.opened.ok());
  EXPECT_TRUE(none.ids.empty());
}

// Line feeds at either edge of the chunks the reader takes, in either
// order: lines of the longest length that is read, and just under it.
TEST_F(JournalTest, LinesEndingAtTheEdgesOfAReadAreReadWhole) {
  const std::string path = dir.Path("journal");
  // Four lengths, each a byte longer than the last, move the line feeds across the edge of a read.
  // The limit itself still counts as readable.
  for (size_t length = kJournalLineLimit - 3; length <= kJournalLineLimit; ++length) {
    std::string text;
    for (uint64_t id = 1; id <= 3; ++id) {
      JournalEntry e = ChangeOf(static_cast<int>(id));
      e.id = id;
      std::string line = EncodeJournalEntry(e);
      // The line in the middle keeps its natural length, so the two long ones do not sit at the
      // same place within a read.
      if (id != 2) {
        // Padded to `length` with a member the reader passes over.
        line.pop_back();
        // The text that surrounds the filling, closing brace included, kept just to measure it. If
        // the line has 300 characters without its brace, the filling is length - 310.
        const std::string pad = ",\"pad\":\"\"}";
        line += ",\"pad\":\"" + std::string(length - line.size() - pad.size(), 'x') + "\"}";
        ASSERT_EQ(line.size(), length);
      }
      text += line + "\n";
    }
    WriteBytes(path, text);
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    EXPECT_EQ(ReadJournal(path, JournalOrder::OldestFirst).ids, (std::vector<uint64_t>{1, 2, 3}))
        << length;
    EXPECT_EQ(ReadJournal(path, JournalOrder::NewestFirst).ids, (std::vector<uint64_t>{3, 2, 1}))
        << length;
  }
}

// --- The crash between the journal and the store ---

TEST_F(JournalTest, APlannedKillAtTheStoresWriteLeavesTheEntryAndNoChange) {
  const std::string path = dir.Path("journal");
  const std::string users = dir.Path("USERS");
  WriteBytes(users, std::string(kRecordSize, 'A'));
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    Journal journal(At(path), "kalvore");
    journal.calls = &calls;
    JournalEntry entry = ChangeOf(1);
    const int fd = open(users.c_str(), O_RDWR | O_CLOEXEC);
    calls.Plan({1, false, FileCall::Write, 0, -1, true});
    if (!AppendJournalEntry(journal, entry).ok()) _exit(1);
    FileWriteAt(&calls, fd, entry.newBytes.data(), entry.newBytes.size(), entry.offset);
    _exit(2);  // not reached
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << "ended with " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
  EXPECT_EQ(ReadBytes(users), std::string(kRecordSize, 'A'));
  EXPECT_EQ(ReadJournal(path, JournalOrder::NewestFirst).ids, std::vector<uint64_t>{1});
}

}  // namespace
}  // namespace kalvore
