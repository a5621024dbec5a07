// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// Every call the program makes on the user file and on its journal during
// a whole session is made to fail in turn: with EIO, ENOSPC, EFBIG and
// EINTR, and every write also cut short. After each run the file is either
// as it was or holds exactly the changes made before the failure, never a
// torn record; the run ends through the error trap with the system's
// reason, or, for an interruption, as if nothing had happened; a failing
// call of the journal refuses that one store, with the low tone. The
// journal accounts for the file every time: whole entries, each saying
// what its bytes held, and no change in the file without its entry. Each
// store writes only the bytes it owns, so a cut write is cut inside a
// field. The same walk over kalvore-import --apply, whose changes are
// stored as a group: the group is in the file whole or not at all, and the
// import says so of each change.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/compare.h"
#include "support/harness.h"
#include "tools/import.h"
#include "tools/tool.h"
#include "userfile/filecalls.h"
#include "userfile/journal.h"
#include "userfile/usersfile.h"

namespace kalvore {
namespace {

using testing::FileOf;
using testing::MakeUser;
using testing::ScreenRow;
using testing::Session;

// Browses, searches, changes a field of every kind of editor, toggles two
// options, uses the colour chart, deletes the user and quits.
const char* const kSessionKeys =
    "NPEB"
    "SNBERT\rn"
    "MAbertha\r"
    "MC55\r"
    "ME123\r"
    "MG12-25-93 14:05\r"
    "MH99999\r"
    "MKc"
    "ML010293\r"
    "M340\r"
    "M4100\r"
    "M5123125\r"
    "M645\r"
    "M7z"
    "MQ"
    "MZ"
    "Dy"
    "Q";

std::string InitialFile() {
  return FileOf(
      {MakeUser("ANNA"), MakeUser("BERT", 20), testing::DeletedRecord(), MakeUser("CARL", 30)});
}

// The file as it stands after each write of a run, from the file as it was.
std::vector<std::string> StatesOf(std::string file, const std::vector<FileWrite>& writes) {
  std::vector<std::string> states{file};
  for (const FileWrite& w : writes) {
    if (w.truncatedTo >= 0) {
      file.resize(static_cast<size_t>(w.truncatedTo));
    } else {
      const auto at = static_cast<size_t>(w.offset);
      if (file.size() < at + w.bytes.size()) file.resize(at + w.bytes.size(), '\0');
      file.replace(at, w.bytes.size(), w.bytes);
    }
    states.push_back(file);
  }
  return states;
}

struct Outcome {
  int status;
  std::string file;
  std::string screen;  // rows 1-25, for messages
  std::string reportReason;
  int reportCode = 0;
  int lowTones = 0;
  long calls = 0;   // the session's file calls
  long writes = 0;  // and its writes of the user file
  std::vector<FileWrite> written;
  std::vector<JournalEntry> journal;  // oldest first
  long journalDamage = 0;             // lines that are no whole entry
};

// Why the journal does not account for the file, or nothing: replayed over
// the file as it was, each entry finds the bytes it says its span held,
// and the file is what all of them wrote, or all but the last (a store
// that failed after its entry: the record was put back).
std::string JournalMismatch(const Outcome& o, const std::string& initial) {
  if (o.journalDamage != 0) return std::to_string(o.journalDamage) + " damaged journal lines";
  std::string state = initial;
  std::string beforeLast = initial;
  for (const JournalEntry& e : o.journal) {
    const auto at = static_cast<size_t>(e.offset);
    std::string next = state;  // zero bytes past the end, as a store reads them
    if (next.size() < at + e.newBytes.size()) next.resize(at + e.newBytes.size(), '\0');
    if (next.substr(at, e.oldBytes.size()) != e.oldBytes) {
      return "entry " + std::to_string(e.id) + " says record " + std::to_string(e.record) +
             " held other bytes";
    }
    next.replace(at, e.newBytes.size(), e.newBytes);
    beforeLast = state;
    state = next;
  }
  if (o.file == state || o.file == beforeLast) return "";
  return "the file holds a change the journal lacks (" + std::to_string(o.journal.size()) +
         " entries)";
}

// The error report's two lines, wherever they stand.
void FindReport(Outcome& outcome) {
  for (int row = 1; row < kRows; ++row) {
    const std::string line = ScreenRow(row);
    if (line.rfind("Error ", 0) != 0) continue;
    outcome.reportCode = std::atoi(line.c_str() + 6);
    outcome.reportReason = ScreenRow(row + 1);
  }
}

Outcome RunSession(const FileFault* fault) {
  Session s(InitialFile());
  s.Keys(kSessionKeys);
  s.calls.KeepWrites(true);
  if (fault != nullptr) s.calls.Plan(*fault);
  Outcome outcome{s.Run(), s.FileBytes(), {}, {}, 0, 0, 0, 0, {}, {}, 0};
  s.calls.KeepWrites(false);
  for (int row = 1; row <= kRows; ++row) outcome.screen += ScreenRow(row) + "\n";
  FindReport(outcome);
  outcome.lowTones = testing::Count(testing::kLowToneSound);
  outcome.calls = s.calls.Made();
  outcome.writes = s.calls.Made(FileCall::Write);
  outcome.written = s.calls.Writes();
  JournalReader reader;
  if (!OpenJournalReader(reader, s.journalPath(), JournalOrder::OldestFirst).ok()) {
    outcome.journalDamage = -1;
    return outcome;
  }
  for (JournalEntry e; NextJournalEntry(reader, e);) outcome.journal.push_back(e);
  outcome.journalDamage = reader.damaged + reader.torn + (reader.failure.ok() ? 0 : 1);
  return outcome;
}

class FaultWalk : public ::testing::Test {
 protected:
  void SetUp() override {
    // The walk makes a great many stores; a folder in memory keeps it quick.
    if (std::filesystem::is_directory("/dev/shm")) setenv("TMPDIR", "/dev/shm", 1);
  }
  void TearDown() override { unsetenv("TMPDIR"); }
};

TEST_F(FaultWalk, EveryFailingCallLeavesAWholeStateAndAnHonestEnding) {
  // The session without a failure: every change stored, and the file's
  // states after each write are the only ones a failure may leave.
  const Outcome clean = RunSession(nullptr);
  ASSERT_EQ(clean.status, 0) << clean.screen;
  const long total = clean.calls;
  const long writes = clean.writes;
  const std::vector<FileWrite>& cleanWrites = clean.written;
  ASSERT_EQ(writes, 15) << "a write for each of the fifteen changes";
  ASSERT_EQ(clean.journal.size(), 15u) << "an entry for each of the fifteen changes";
  ASSERT_EQ(JournalMismatch(clean, InitialFile()), "");
  ASSERT_EQ(clean.file.substr(128, 128), testing::RecordBytes(testing::DeletedRecord()));
  const std::vector<std::string> states = StatesOf(InitialFile(), cleanWrites);
  ASSERT_NE(states.back(), InitialFile());

  auto isWholeState = [&](const std::string& file) {
    for (const std::string& state : states) {
      if (file == state) return true;
    }
    return false;
  };

  int failedRuns = 0;
  int refusedStores = 0;
  for (long at = 1; at <= total; ++at) {
    for (int error : {EIO, ENOSPC, EFBIG, EINTR}) {
      FileFault fault;
      fault.at = at;
      fault.error = error;
      const Outcome o = RunSession(&fault);
      const std::string what =
          "call " + std::to_string(at) + " failing with " + strerror(error) + "\n" + o.screen;
      ASSERT_EQ(JournalMismatch(o, InitialFile()), "") << what;
      if (error == EINTR) {
        // An interrupted call is made again: nothing of the run changes.
        ASSERT_EQ(o.status, 0) << what;
        ASSERT_EQ(o.file, clean.file) << what;
        continue;
      }
      ++failedRuns;
      if (o.status == 0) {
        // A call of the journal: that store was refused with the low tone
        // and the session went on; or the call was one whose failure
        // changes nothing (the lock given back).
        const bool refused = o.lowTones == clean.lowTones + 1;
        refusedStores += refused ? 1 : 0;
        ASSERT_TRUE(refused || o.file == clean.file) << what;
        ASSERT_EQ(o.journal.size(), clean.journal.size() - (refused ? 1 : 0)) << what;
        continue;
      }
      ASSERT_TRUE(isWholeState(o.file)) << what;
      ASSERT_TRUE(o.status == 1 || o.status == 2) << what;
      if (o.status == 1) {
        ASSERT_NE(o.reportCode, 0) << what;
        // "NAME: reason", the reason the system gives, under the report.
        const std::string reason = std::string("/USERS: ") + strerrordesc_np(error);
        ASSERT_NE(o.reportReason.find(reason), std::string::npos) << what;
      }
    }
  }
  EXPECT_GT(failedRuns, refusedStores);  // the user file's calls fail the run
  EXPECT_GT(refusedStores, 0);
  std::printf(
      "walked %ld calls x 4 errors (%d stores refused for the journal), %ld writes x 2 cuts\n",
      total, refusedStores, writes);

  // Every write cut short, at its first byte or in the middle of the bytes
  // it writes (a field's, or the whole record's), with the disk full after
  // it.
  for (long at = 1; at <= writes; ++at) {
    const auto size = static_cast<long>(cleanWrites[static_cast<size_t>(at - 1)].bytes.size());
    std::vector<long> cuts{0};
    if (size > 1) cuts.push_back(size / 2);
    for (long partial : cuts) {
      FileFault fault;
      fault.at = at;
      fault.anyKind = false;
      fault.kind = FileCall::Write;
      fault.error = ENOSPC;
      fault.partial = partial;
      const Outcome o = RunSession(&fault);
      const std::string what = "write " + std::to_string(at) + " cut after " +
                               std::to_string(partial) + " bytes\n" + o.screen;
      ASSERT_EQ(JournalMismatch(o, InitialFile()), "") << what;
      ASSERT_EQ(o.file, states[static_cast<size_t>(at - 1)]) << what;
      ASSERT_EQ(o.status, 1) << what;
      ASSERT_EQ(o.reportCode, 61) << what;
    }
  }
}

// --- A batched import ---

// The file as its journal's entries leave it, replayed over `initial`, or
// nothing when an entry finds other bytes than it says its span held.
std::optional<std::string> Replayed(std::string state, const std::vector<JournalEntry>& entries) {
  for (const JournalEntry& e : entries) {
    const auto at = static_cast<size_t>(e.offset);
    if (state.size() < at + e.newBytes.size()) state.resize(at + e.newBytes.size(), '\0');
    if (state.substr(at, e.oldBytes.size()) != e.oldBytes) return std::nullopt;
    state.replace(at, e.newBytes.size(), e.newBytes);
  }
  return state;
}

struct ImportOutcome {
  int status = -1;
  std::string out;
  std::string err;
  ImportCounts counts;
  std::string file;
  std::vector<JournalEntry> journal;
  long calls = 0;
  long writes = 0;
};

// Six changes to four users, one of them deleted: one group.
const char* const kImportChanges =
    "record,name,security,times_on,deleted\n"
    "1,ANNA,11,5,0\n"
    "2,BERT,21,0,0\n"
    "3,CARL,30,0,1\n"
    "4,DORA,41,8,0\n";

std::string ImportInitialFile() {
  return FileOf(
      {MakeUser("ANNA", 10), MakeUser("BERT", 20), MakeUser("CARL", 30), MakeUser("DORA", 40)});
}

ImportOutcome RunImportApply(const FileFault* fault) {
  testing::TempDir dir;
  const std::string users = dir.Path("USERS");
  testing::WriteBytes(users, ImportInitialFile());
  FileCalls calls;
  ImportOptions options;
  options.apply = true;
  options.changesName = "CHANGES";
  options.usersPath = users;
  options.journal.path = dir.Path("journal");
  options.fileCalls = &calls;
  if (fault != nullptr) calls.Plan(*fault);
  tool::Output out;
  tool::Output err;
  ImportOutcome o;
  o.status = ImportChanges(kImportChanges, options, out, err, o.counts);
  o.out = out.text;
  o.err = err.text;
  o.calls = calls.Made();
  o.writes = calls.Made(FileCall::Write);
  o.file = testing::ReadBytes(users);
  o.journal = testing::JournalEntries(dir.Path("journal"));
  return o;
}

TEST_F(FaultWalk, EveryFailingCallOfABatchedImportLeavesTheGroupWholeOrAbsentAndSaysWhich) {
  const ImportOutcome clean = RunImportApply(nullptr);
  ASSERT_EQ(clean.status, 0) << clean.err;
  ASSERT_EQ(clean.counts.stored, 6);
  ASSERT_EQ(clean.journal.size(), 6u) << "an entry for each of the six changes";
  const std::optional<std::string> replayed = Replayed(ImportInitialFile(), clean.journal);
  ASSERT_TRUE(replayed);
  ASSERT_PRED_FORMAT2(testing::SameUserFile, clean.file, *replayed);
  ASSERT_NE(clean.file, ImportInitialFile());

  std::vector<std::pair<std::string, FileFault>> faults;
  for (long at = 1; at <= clean.calls; ++at) {
    for (const int error : {EIO, ENOSPC, EINTR}) {
      faults.emplace_back("call " + std::to_string(at) + " failing with " + strerror(error),
                          FileFault{at, true, FileCall::Read, error});
    }
  }
  for (long at = 1; at <= clean.writes; ++at) {
    faults.emplace_back("write " + std::to_string(at) + " cut after its first byte",
                        FileFault{at, false, FileCall::Write, ENOSPC, 1});
  }
  int notStoredRuns = 0;
  for (const auto& [what, fault] : faults) {
    const ImportOutcome o = RunImportApply(&fault);
    const std::string said = what + "\n" + o.out + o.err;
    const std::optional<std::string> replayed = Replayed(ImportInitialFile(), o.journal);
    ASSERT_TRUE(replayed) << said << "an entry of the journal says its span held other bytes";
    ASSERT_PRED_FORMAT2(testing::SameUserFile, o.file, *replayed)
        << said << "the file is not what its journal's entries wrote";
    if (o.file == clean.file) {
      // The whole group on disk: every change said stored, as without a
      // failure (an interrupted call is made again; a lock the system kept
      // goes when the import ends).
      EXPECT_EQ(o.status, 0) << said;
      EXPECT_EQ(o.out, clean.out) << said;
      EXPECT_EQ(o.err, "") << said;
      continue;
    }
    ASSERT_PRED_FORMAT2(testing::SameUserFile, o.file, ImportInitialFile()) << said;
    ASSERT_NE(fault.error, EINTR) << said;
    ++notStoredRuns;
    EXPECT_EQ(o.counts.stored, 0) << said;
    EXPECT_EQ(o.out.find("record "), std::string::npos) << said << "a change said stored";
    if (o.status == 1) {
      // Each change said not stored, the first with the reason.
      EXPECT_EQ(o.counts.notStored, 6) << said;
      EXPECT_NE(o.out.find("0 of 6 changes stored; 6 not stored"), std::string::npos) << said;
    } else {
      // The user file could not be opened: nothing was tried.
      EXPECT_EQ(o.status, tool::kFailed) << said;
      EXPECT_NE(o.err.find("USERS: "), std::string::npos) << said;
    }
  }
  EXPECT_GT(notStoredRuns, 0);
  std::printf(
      "walked %ld calls of the import x 3 errors (%d runs storing nothing), %ld writes cut\n",
      clean.calls, notStoredRuns, clean.writes);
}

}  // namespace
}  // namespace kalvore
