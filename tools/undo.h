// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// kalvore-undo's work: the journal's entries of one user file, listed
// newest first (as text, or as JSON for scripts), and the ones chosen (the
// newest N, a time window, ids and ranges of them, or a program's run)
// taken back, newest first, through the store every program uses, each
// only while its bytes are still the ones it wrote.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/tool.h"
#include "userfile/journal.h"

namespace kalvore {

// A range of entry ids, both ends included.
struct EntryRange {
  uint64_t first = 0;
  uint64_t last = 0;
  bool operator==(const EntryRange&) const = default;
};

struct UndoOptions {
  // Which entries of the file: all (to list them), the newest N, those of a
  // time window, those of the ids and ranges given, those of one run, or
  // those of the newest run. Only All and Entries take the entries that
  // are no change (a store that was rolled back, and the entry saying so).
  enum class Choice { All, Last, Window, Entries, Run, LastRun };
  Choice choice = Choice::All;
  int64_t last = 0;
  std::optional<int64_t> since;  // seconds since 1970, both ends included
  std::optional<int64_t> until;
  std::vector<EntryRange> entries;
  std::string run;  // a run's id, as the listing shows it
  // --list: the chosen entries listed, nothing judged; --apply: reverted.
  // Neither with a choice: what --apply would do, the file only read.
  bool listOnly = false;
  bool apply = false;
  // --format json: the listing as JSON, one object an entry.
  bool json = false;
  // --force: entries that match the file by one witness alone (its path,
  // or its inode) are reverted too.
  bool force = false;
  std::string usersPath = "USERS";
  JournalLocation journal;  // read, and (with --apply) written by the reverts
  // Where the file calls of the reverts are counted, and may be planned to
  // fail (a test's); none: made as they stand.
  FileCalls* fileCalls = nullptr;
};

// The command line read as tool::ReadArguments reads it, with the options
// kalvore-undo takes; `usage` is the text of --help.
tool::ToolArguments ReadUndoCommandLine(int argc, char** argv, const char* usage);

// Reads the command line's options and operands into `options`: empty, or
// what is wrong with them. --since and --until take YYYY-MM-DD, YYYY-MM-DD
// HH:MM or YYYY-MM-DD HH:MM:SS (or with T for the blank) in local time, or
// in UTC with a Z at the end; --entry takes ids and ranges (41, #41,
// 41-45, 41,43-45) and may be given again; --run a run's id.
std::string ReadUndoArguments(const tool::ToolArguments& arguments, UndoOptions& options);

// Which entries are the file's, by three witnesses: its path, its device
// and inode, and its birth time where the file system keeps one (the
// entry's and the file's). Same: the path and the inode agree (and the
// birth, where both have one). SameFile: the inode and the birth agree,
// the path does not: the file was moved or is named by another path. Two
// matches by one witness alone, which a revert needs --force for:
// SameInode, the inode without a birth to confirm it, under another path
// (it may be another file that was given the inode of a deleted one);
// SamePath, the path alone, the inode or the birth differing (the file
// there was replaced, or the inode reused for a new file at the path).
enum class FileMatch { None, Same, SameFile, SameInode, SamePath };
FileMatch MatchOfEntry(const JournalEntry& entry, const std::string& absolutePath, uint64_t device,
                       uint64_t inode, int64_t born);

// Whether a revert of the entry may be made: empty, or why never. An entry
// changes only the bytes of the fields it names (a store, an added or
// completed record, and their reverts), or is a Delete or the revert of
// one; an entry that says a store was not written is no change.
std::string WhyNeverReverted(const JournalEntry& entry);

// What an entry changed, in the words of a listing: "security: 10 -> 20",
// "deleted" for a Delete, "restored" for a revert of one.
std::string ChangeText(const JournalEntry& entry);

// Lists, judges or reverts as the options say, the listing and the
// reverts to `out`, problems and conflicts to `err`. The exit status: 0; 1
// when an entry is (or, dry, would be) left alone or could not be
// reverted; 2 when the arguments, the journal or the user file cannot be
// used.
int UndoChanges(const UndoOptions& options, tool::Output& out, tool::Output& err);

}  // namespace kalvore
