// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// The editor's session: everything a run of the editor keeps from one
// command to the next, in one value that the shell owns and hands to each
// command with the console. Nothing of it outlives the run.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "console/console.h"
#include "display/screen.h"
#include "userfile/filter.h"
#include "userfile/journal.h"
#include "userfile/record.h"
#include "userfile/usersfile.h"

namespace kalvore {

// How a command ended: done (the loop prompts again), abandoned (given up,
// by Enter alone or a refusal: the loop brings back the record screen's
// labels and command bar before it prompts again), or quit (the run is
// over).
enum class Outcome { Done, Abandoned, Quit };

// The list of users (L at the command bar): the file as it last read it,
// and its place, sort, filter and marks, kept from one opening to the next.
// Nothing is held until it is first opened.
struct UserList {
  // Record n at records[n - 1]: the records the editor counts, read whole
  // without a lock; the last one may be held in part (`lastLength` of its
  // bytes, the rest zero bytes).
  std::vector<UserRecord> records;
  int lastLength = kRecordSize;
  // The file's length and last change (st_mtim, in nanoseconds) when it
  // was read, and when the read began: a change made in the same tick of
  // the file system's clock leaves both as they were, so a file changed
  // shortly before the read is read again at the next look.
  int64_t length = -1;
  int64_t changed = 0;
  int64_t readAt = 0;

  // The order of all the records held (by `sortColumn`, null for record
  // order; `reversed` the other way, ties still in record order), and of
  // them the rows shown: the live users (`all`: the deleted ones too) that
  // the filter picks.
  const SchemaField* sortColumn = nullptr;
  bool reversed = false;
  std::vector<int> order;
  std::vector<int> rows;
  int listed = 0;  // the users the rows are picked from: the live ones, or all
  bool all = false;
  Filter filter;

  // The marked users by record number (marked[n]), and how many; for a
  // marked user whose name the file no longer holds in its record (the
  // host changed it, or cut the file before it), the name it had when it
  // was marked: a many-user action stores only into the user marked.
  std::vector<bool> marked;
  int markCount = 0;
  std::map<int, std::string> markedNames;

  // The place: the record highlighted (0 until the list is first opened),
  // its row's index, and the index of the first row shown; the window the
  // list was laid out for.
  int highlighted = 0;
  int at = 0;
  int top = 0;
  GridSize window{0, 0};
  // Said on the status row, in place of the counts, until the next key:
  // what an action on many users did.
  std::string message;
};

// A user a many-user action stores into: its record, the name it is to
// hold (its 31 bytes), and how many of the record's bytes the file held
// when the list read it.
struct UserTarget {
  int record = 0;
  std::string name;
  int lengthSeen = kRecordSize;
};

struct Session {
  // `calls`: where the file calls on the user file and the journal are
  // counted (and may be planned to fail); none: made as they stand.
  explicit Session(FileCalls* calls = nullptr);
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // The open user file, and the journal its stores are written ahead into
  // (this session's run of it).
  UsersFile file;
  Journal journal;
  // The user file's name as the editing line shows it (upper-cased).
  std::string userFileName = "USERS";
  // The record on screen: its number, its bytes, and how many of them the
  // file held when it was read (what a store is told the screen was shown).
  int16_t currentRecordNumber = 1;
  UserRecord recordCopy{};
  int recordCopyLength = 0;
  // The colour scheme in force, 1-7.
  int colorSchemeIndex = 1;
  // The record screen is up: from here on the file was usable, and a
  // failure is reported, never answered with the usage screen.
  bool recordScreenUp = false;
  // The row the questions are asked on: the record screen's prompt line,
  // or the list's status row while the list is up.
  int promptRow = kPromptRow;
  // The list of users.
  UserList list;
};

// Reads record n afresh from the file and makes it the record on screen.
void LoadRecord(Session& session, int n);

}  // namespace kalvore
