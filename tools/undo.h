// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// kalvore-undo's work: the journal's entries of one user file, listed
// newest first, and the ones chosen taken back, newest first, through the
// store every program uses, each only while its bytes are still the ones
// it wrote.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/tool.h"
#include "userfile/journal.h"

namespace kalvore {

struct UndoOptions {
  // Which entries of the file: all (to list them), the newest N, those
  // since a time, or those of the ids given.
  enum class Choice { All, Last, Since, Entries };
  Choice choice = Choice::All;
  int64_t last = 0;
  int64_t since = 0;  // seconds since 1970
  std::vector<uint64_t> entries;
  // --list: the chosen entries listed, nothing judged; --apply: reverted.
  // Neither with a choice: what --apply would do, the file only read.
  bool listOnly = false;
  bool apply = false;
  std::string usersPath = "USERS";
  JournalLocation journal;  // read, and (with --apply) written by the reverts
};

// The command line read as tool::ReadArguments reads it, with the options
// kalvore-undo takes; `usage` is the text of --help.
tool::ToolArguments ReadUndoCommandLine(int argc, char** argv, const char* usage);

// Reads the command line's options and operands into `options`: empty, or
// what is wrong with them. --since takes YYYY-MM-DD, YYYY-MM-DD HH:MM or
// YYYY-MM-DD HH:MM:SS (or with T for the blank) in local time, or in UTC
// with a Z at the end; --entry takes ids (41, #41 or 41,42) and may be
// given again.
std::string ReadUndoArguments(const tool::ToolArguments& arguments, UndoOptions& options);

// Which entries are the file's: the same file (device and inode) wherever
// it was named, or another file at the same path, the one there having
// been replaced since (a host that rewrites the file under a new name and
// renames it over the old one).
enum class FileMatch { None, Same, SameFile, SamePath };
FileMatch MatchOfEntry(const JournalEntry& entry, const std::string& absolutePath, uint64_t device,
                       uint64_t inode);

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
