// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// The journal of the editor's stores: where it is (the options, the
// environment, the state folder of the home), that it is made only at the
// first store and private, and that a journal that cannot be written
// refuses the store, which then writes nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/compare.h"
#include "support/harness.h"
#include "userfile/filecalls.h"
#include "userfile/journal.h"

namespace kalvore {
namespace {

using namespace testing;
using testing::Session;

mode_t ModeOf(const std::string& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

const std::string kFile = FileOf({MakeUser("ANNA"), MakeUser("BERT")});

// "%" in a case's text stands for the session's folder.
std::string InFolder(const Session& s, std::string text) {
  for (size_t at = text.find('%'); at != std::string::npos; at = text.find('%', at)) {
    text.replace(at, 1, s.path().substr(0, s.path().rfind('/')));
  }
  return text;
}

std::optional<std::string> MaybeInFolder(const Session& s, const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return InFolder(s, *text);
}

size_t FilesIn(const std::string& folder) {
  size_t files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    files += entry.is_regular_file() ? 1 : 0;
  }
  return files;
}

// The journal the editor writes: --journal FILE, else KALVORE_JOURNAL, else
// $XDG_STATE_HOME/kalvore/journal, else ~/.local/state/kalvore/journal;
// --no-journal and KALVORE_JOURNAL=off keep none. Each store is one entry
// of the program kalvore.
TEST(EditorJournal, EachStoreIsOneEntryInTheJournalTheRunNames) {
  struct Case {
    const char* what;
    std::vector<std::string> options;
    std::optional<std::string> variable;  // KALVORE_JOURNAL
    std::optional<std::string> stateHome;
    std::string journal;  // where the entries are, in the session's folder; "" none
  } cases[] = {
      {"KALVORE_JOURNAL", {}, "%/journal", std::nullopt, "journal"},
      {"--journal", {"--journal", "%/option.log"}, "%/journal", std::nullopt, "option.log"},
      {"--journal=", {"--journal=%/option.log"}, "%/journal", std::nullopt, "option.log"},
      {"--no-journal", {"--no-journal"}, "%/journal", std::nullopt, ""},
      {"KALVORE_JOURNAL=off", {}, "off", "%/state", ""},
      {"the state folder", {}, std::nullopt, "%/state", "state/kalvore/journal"},
      {"the home folder", {}, std::nullopt, std::nullopt, "home/.local/state/kalvore/journal"},
  };
  for (const Case& c : cases) {
    Session s(kFile);
    ScopedEnvironment variable("KALVORE_JOURNAL", MaybeInFolder(s, c.variable));
    ScopedEnvironment stateHome("XDG_STATE_HOME", MaybeInFolder(s, c.stateHome));
    ScopedEnvironment home("HOME", InFolder(s, "%/home"));
    for (const char* folder : {"%/home", "%/state"}) mkdir(InFolder(s, folder).c_str(), 0700);
    std::vector<std::string> arguments;
    for (const std::string& option : c.options) arguments.push_back(InFolder(s, option));
    arguments.push_back(s.path());
    s.Keys("MC55\rDyQ");
    ASSERT_EQ(s.RunWith(arguments), 0) << c.what;
    EXPECT_EQ(s.FileBytes().substr(0, kRecordSize), RecordBytes(DeletedRecord())) << c.what;
    const std::string folder = InFolder(s, "%");
    if (c.journal.empty()) {
      EXPECT_EQ(FilesIn(folder), 1u) << c.what << ": only the user file";
      continue;
    }
    EXPECT_EQ(FilesIn(folder), 2u) << c.what << ": the user file and the journal";
    const std::vector<JournalEntry> entries = JournalEntries(folder + "/" + c.journal);
    ASSERT_EQ(entries.size(), 2u) << c.what;
    EXPECT_EQ(entries[0].program, "kalvore");
    EXPECT_EQ(entries[0].file, s.path());
    EXPECT_EQ(entries[0].fields, std::vector<std::string>{"security"});
    EXPECT_EQ(entries[1].fields, std::vector<std::string>{"deleted"});
    EXPECT_EQ(entries[1].oldBytes.substr(0, 4), "ANNA");
  }
}

// Nothing is made at start-up, nor by a run that stores nothing; the first
// store makes the folders of the default place below the home 0700 and the
// journal 0600, whatever the umask. Under a home that does not exist nothing
// is made: the store is refused, and says why.
TEST(EditorJournal, IsMadeAtTheFirstStoreAndPrivate) {
  Session s(kFile);
  ScopedEnvironment variable("KALVORE_JOURNAL", std::nullopt);
  ScopedEnvironment stateHome("XDG_STATE_HOME", std::nullopt);
  ScopedEnvironment home("HOME", InFolder(s, "%/home"));
  s.Keys("MQNQ");
  EXPECT_EQ(s.RunWith({"--hints", s.path()}), 0);
  EXPECT_FALSE(std::filesystem::exists(InFolder(s, "%/home")));
  EXPECT_PRED_FORMAT2(SameUserFile, s.FileBytes(), kFile);
  ASSERT_FALSE(headless.hints.empty());
  EXPECT_EQ(headless.hints.back().text,
            InFolder(s,
                     "The journal's place HOME=%/home does not exist: give --journal or "
                     "--no-journal")
                .substr(0, 77));

  ASSERT_EQ(mkdir(InFolder(s, "%/home").c_str(), 0755), 0);
  ResetConsole();
  s.Keys("NPSNBERT\rnMA\rQ");  // browses, searches, gives a change up
  EXPECT_EQ(s.Run(), 0);
  EXPECT_FALSE(std::filesystem::exists(InFolder(s, "%/home/.local")));
  ResetConsole();
  const mode_t mask = umask(0);
  s.Keys("MQQ");
  EXPECT_EQ(s.Run(), 0);
  umask(mask);
  EXPECT_EQ(ModeOf(InFolder(s, "%/home")), 0755u) << "the home is left as it is";
  for (const char* folder :
       {"%/home/.local", "%/home/.local/state", "%/home/.local/state/kalvore"}) {
    EXPECT_EQ(ModeOf(InFolder(s, folder)), 0700u) << folder;
  }
  EXPECT_EQ(ModeOf(InFolder(s, "%/home/.local/state/kalvore/journal")), 0600u);
  EXPECT_EQ(JournalEntries(InFolder(s, "%/home/.local/state/kalvore/journal")).size(), 1u);
}

// The journal named as the user file (--journal USERS USERS), or as any
// other file that is no journal: the store is refused before a byte is
// written to either, and says why.
TEST(EditorJournal, AJournalThatIsTheUserFileOrNoJournalIsRefused) {
  const std::string other = "record,name\n1,ANNA\n";
  for (const bool userFile : {true, false}) {
    Session s(kFile);
    const std::string journal = userFile ? s.path() : s.dir().Path("changes.csv");
    WriteBytes(s.dir().Path("changes.csv"), other);
    chmod(s.dir().Path("changes.csv").c_str(), 0600);
    s.Keys("MC55\rDyQ");
    EXPECT_EQ(s.RunWith({"--hints", "--journal", journal, s.path()}), 0);
    EXPECT_PRED_FORMAT2(SameUserFile, s.FileBytes(), kFile) << userFile;
    EXPECT_EQ(ReadBytes(s.dir().Path("changes.csv")), other) << userFile;
    ASSERT_EQ(headless.hints.size(), 2u) << userFile;
    EXPECT_EQ(headless.hints[0].text,
              userFile ? "The journal is the user file itself"
                       : "The journal is some other file: it does not begin as a journal")
        << userFile;
    EXPECT_EQ(Count(kLowToneSound), 2) << userFile;
  }
}

// A journal that cannot take the entry (a path it cannot be opened at, a
// full disk, a sync that fails) refuses the change and Delete alike as the
// other refusals at the store do: the low tone with its reason, the record
// as the file holds it, the command given up; nothing reaches the file.
TEST(EditorJournal, AJournalThatCannotBeWrittenRefusesTheStore) {
  struct Case {
    const char* what;
    std::string journal;
    FileFault fault;
    std::string reason;
  } cases[] = {
      {"no folder can hold it",
       "%/USERS/journal",
       {},
       "The journal's folder %/USERS is not a folder"},
      {"the disk is full",
       "%/journal",
       {1, false, FileCall::Append, ENOSPC, -1},
       "Journal cannot be written (No space left on device): see --journal"},
      {"its sync fails",
       "%/journal",
       {1, false, FileCall::Sync, EIO, -1},
       "Journal cannot be written (Input/output error): see --journal"},
  };
  for (const Case& c : cases) {
    for (const char* keys : {"MAbertha\r", "Dy", "MQ"}) {
      Session s(kFile);
      ScopedEnvironment variable("KALVORE_JOURNAL", InFolder(s, c.journal));
      s.Keys(std::string(keys) + "NQ");
      s.calls.Plan(c.fault);
      EXPECT_EQ(s.RunWith({"--hints", s.path()}), 0) << c.what << ", " << keys;
      EXPECT_EQ(s.calls.Made(FileCall::Write), 0) << c.what << ", " << keys;
      EXPECT_PRED_FORMAT2(SameUserFile, s.FileBytes(), kFile) << c.what << ", " << keys;
      ASSERT_FALSE(headless.hints.empty()) << c.what << ", " << keys;
      EXPECT_EQ(headless.hints.back().text, InFolder(s, c.reason).substr(0, 77))
          << c.what << ", " << keys;
      EXPECT_EQ(Count(kLowToneSound), 1) << c.what << ", " << keys;
      // Given up, back at the record screen: N went on to BERT.
      EXPECT_EQ(ScreenRow(4, 17, 20), "BERT") << c.what << ", " << keys;
    }
  }
}

}  // namespace
}  // namespace kalvore
