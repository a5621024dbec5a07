// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// Record-level access to the user file: existence check, opening, length,
// and one 128-byte read or write per record. Nothing is cached.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "userfile/journal.h"
#include "userfile/record.h"

namespace kalvore {

// The largest record number the program reaches; a longer file is handled
// as holding its first kMaxRecords records.
inline constexpr int kMaxRecords = 32767;

class FileCalls;  // userfile/filecalls.h

// Records read a block at a time: from record `first` (0: none), `count`
// of them, of which the file held `held` bytes (zero bytes past its end).
struct RecordBlock {
  int64_t first = 0;
  int64_t count = 0;
  size_t held = 0;
  std::vector<unsigned char> bytes;
};

// Record n (from 1) into `record` from the block, which is read anew (up to
// `ahead` records from n, in one read of as many reads as it takes) when it
// does not hold n or `fresh` asks for it: the count of the record's bytes
// the file held (128 for a whole record, fewer for a partial last record, 0
// past the end; the rest are zero bytes), or -1 with errno set when the
// read failed. The editor's Scan and the tools that read a whole file read
// through it.
int ReadBlockRecord(FileCalls* calls, int fd, RecordBlock& block, int64_t n, int64_t ahead,
                    bool fresh, UserRecord& record);
// The same, the record's 128 bytes left in the block: where they begin
// (valid until the block is read anew), or null with errno set when the
// read failed; `held` as ReadBlockRecord gives it.
const unsigned char* BlockRecord(FileCalls* calls, int fd, RecordBlock& block, int64_t n,
                                 int64_t ahead, bool fresh, int& held);

// The user file, open for the whole run: its descriptor, its name as
// opened (for the check that it still names the file), its path made
// absolute and its birth time (for the journal), whether it could be opened
// for reading only, and where its file calls are counted. Read and written
// through the routines below alone.
struct UsersFile {
  int fd = -1;
  bool readOnly = false;
  std::string name;
  std::string path;  // empty when it cannot be made absolute
  int64_t born = 0;  // 0 where the file system keeps no birth time
  // Set before each command: its first read of the file checks the name first.
  bool nameCheckDue = false;
  RecordBlock pass;  // the Scan's records read ahead
  FileCalls* calls = nullptr;
  // The errno of a record lock the system would not give back after a group
  // of stores was on disk (0: none): the lock stays until the file is
  // closed, and the next store raises it before it takes anything.
  int lockKept = 0;

  UsersFile() = default;
  explicit UsersFile(FileCalls* fileCalls) : calls(fileCalls) {}
  ~UsersFile();
  UsersFile(const UsersFile&) = delete;
  UsersFile& operator=(const UsersFile&) = delete;
};

// Succeeds when a file of that name exists and can be a user file; raises
// 53 (missing), 76 (a directory of the path missing or not a directory),
// 64 (an invalid or over-long name) or 75 (access refused, or not a plain
// file) otherwise. Creates and changes nothing.
void CheckUserFileExists(const std::string& name, FileCalls* calls = nullptr);

// Opens for reading and writing, falling back to reading only; for reading
// only at once when `readOnly` asks for it.
void OpenUsersFile(UsersFile& file, const std::string& name, bool readOnly = false);
void CloseUsersFile(UsersFile& file);
// The file could be opened for reading only: it is viewed, not edited.
bool UsersFileIsReadOnly(const UsersFile& file);

// Has the next read of the file (its length, a record) first check that
// the file at the name is still the open one, as a store does: the shell
// calls it before each command, so that a file replaced, moved or deleted
// while it is browsed ends the run with kFileReplaced at the next command
// that reads it.
void CheckNameBeforeNextRead(UsersFile& file);

int64_t FileLength(UsersFile& file);
// L / 128 as a real number, for the Next command's end test (capped).
double RecordQuotient(UsersFile& file);
// L / 128 rounded, ties to even (capped): the records the program counts
// in a file of `length` bytes, and in the open file.
int RecordCountOf(int64_t length);
int RecordCount(UsersFile& file);

// How long a store waits for another program's lock on its record.
inline constexpr int kLockWaitMilliseconds = 2000;

// Record n into `record`: the count of its bytes the file held (128 for a
// whole record, fewer for a partial last record, 0 past the end; the rest
// read as zero bytes). Raises 63 for n <= 0. Reads take no lock, so they
// never wait for another program nor stand in its way; a record another
// program is writing may be read half written, which is harmless: nothing
// is stored from it, since a store reads the record again under its lock.
int ReadRecord(UsersFile& file, int n, UserRecord& record);

// Record n of a pass over records first..last (the Scan), as ReadRecord
// would give it, left where the pass read it: its 128 bytes, valid until
// the next record of the pass is asked for, and in `held` the count of them
// the file held. The pass reads ahead: a block of records at a time, each
// block in one read, so a pass costs far fewer system calls than a read per
// record. A pass starts afresh at `first`; nothing read ahead outlives it.
const unsigned char* ReadPassRecord(UsersFile& file, int n, int first, int last, int& held);

enum class StoreResult {
  Stored,
  RecordLocked,       // another program held the record's lock for the whole wait
  UserChanged,        // the record no longer holds the expected user
  RecordCut,          // the file ends earlier in the record than when it was read
  PastTheEnd,         // the file ends before the record before this one
  JournalNotWritten,  // the journal could not take the store's entry
  SpanChanged,        // a revert's bytes no longer hold what the entry wrote
};

// Who a refusal is said to: the editor's prompt line, or the messages of
// the tools beside it.
enum class StoreWording { Screen, Message };

// Why a store was refused, in words: as the editor's prompt line shows it
// ("The user changed on disk: shown as it is now"), or as a tool's message
// says it ("the record no longer holds JOHN SMITH"). `journalProblem` is
// the journal's reason, for JournalNotWritten; `userName` the user the
// store expected, as the message names it. Empty for Stored.
std::string StoreRefusalText(StoreResult result, const std::string& journalProblem = {},
                             StoreWording wording = StoreWording::Screen,
                             std::string_view userName = {});

// What a store wrote: the record as written; the bytes written (the
// change's; from the change or the file's end to the record's end when it
// completed a partial record; the whole record when it added one), where
// they lie and what they held before, read under the lock (zero bytes past
// the end); the field the change names; and the id of its journal entry (0
// with the journal off). A store refused with JournalNotWritten says why in
// `journalProblem`; one refused with UserChanged, SpanChanged, RecordCut or
// PastTheEnd (or JournalNotWritten) gives the record as it found it in
// `record` (and the count of its bytes the file held in `length`) and the
// bytes the change's span holds in `oldBytes`.
struct StoredBytes {
  UserRecord record{};
  int length = 0;  // the record's bytes the file held, as `record` gives them
  FieldSpan span{0, 0};
  std::string oldBytes;
  std::string newBytes;
  const SchemaField* field = nullptr;
  uint64_t journalId = 0;
  std::string journalProblem;
};

// A store that takes a journal entry back (kalvore-undo): it is made only
// while the change's span still holds what that entry wrote, and its own
// entry names the one it reverts.
struct Revert {
  uint64_t entry = 0;
  std::string spanHolds;
};

// One change of a group of stores: the arguments StoreRecord takes.
struct StoreRequest {
  int record = 0;
  std::string expectedName;  // the user name's bytes, all 31 of them
  int lengthSeen = kRecordSize;
  RecordChange change;
  std::optional<Revert> revert;
};

// What the store of one change of a group gave: what StoreRecord would
// have returned, and what it would have put in `stored`.
struct StoreOutcome {
  StoreResult result = StoreResult::Stored;
  StoredBytes stored;
};

// A group of stores ends at this many changes, or once this long has gone
// by since its first change was taken (a lock waited for, a slow disk), so
// that its locks are not held long and its changes reach the disk soon.
inline constexpr size_t kStoreGroupChanges = 256;
inline constexpr int kStoreGroupMilliseconds = 50;

// Makes the change in record n, whose user name (all its bytes) is
// expected to be `expectedName`, and of which the caller saw `lengthSeen`
// bytes in the file when it read it (what ReadRecord gave: 128 for a whole
// record), in the file `file`, journaled in `journal`, under a write lock on the record's 128 bytes
// (waiting for another program's lock up to kLockWaitMilliseconds): checks that the file at the
// name is still the open one (else raises kFileReplaced) and that it holds no fewer of the record's
// bytes than the caller saw (else RecordCut: the host cut it), reads the record again, and unless
// its user name is no longer the expected one (or, for a revert, its span holds other bytes than
// the entry wrote) journals the store and then writes the bytes the change owns (its field's, an
// option's word with only its bit changed, the whole record for a deletion) and has them on disk
// before return. The journal's entry (the file, the record, the user's name, the field, the span's
// old and new bytes) is on disk before the first byte is written: a journal that cannot take it
// refuses the store. A record the file holds only in part is completed to its 128 bytes, as it was
// shown: the change's bytes where they lie and the zero bytes the file lacks (never the bytes it
// holds). The record just past the end of the file, or past a partial last record, is written
// whole: it lengthens the file to its end; one further on is refused (PastTheEnd). What it wrote
// goes to `stored` when one is given. It takes nothing from the screen: the editor, the import of
// changes and the undo store through it alike. A refused store writes
// nothing; a write or sync that fails puts back what the bytes held (and
// the file's old length) and says in the journal that the store was not
// made, before raising.
StoreResult StoreRecord(UsersFile& file, Journal& journal, int n, std::string_view expectedName,
                        int lengthSeen, const RecordChange& change, StoredBytes* stored = nullptr,
                        const Revert* revert = nullptr);

// The store of many changes (kalvore-import, the list's actions on many
// users), a group at a time: the first changes of `requests`, up to
// kStoreGroupChanges of them or as many as are taken in
// kStoreGroupMilliseconds (at least one), are stored as one group, and
// their outcomes returned in their order; the caller calls again with the
// rest. StoreRecord is the group of one. Each change is taken as
// StoreRecord takes it: its record locked (waiting up to
// kLockWaitMilliseconds; a record held past the wait refuses its changes,
// RecordLocked, and the group goes on without them), the file checked at its
// name, the record read again and checked (the user, the bytes the caller
// saw, the span of a revert). A record's lock is taken once for all of its
// changes in the group, and each change of a record sees the bytes of the
// changes before it, as if each had been stored on its own. Then the
// group's entries are appended to the journal with one sync (a journal
// that cannot take them refuses every one of them, JournalNotWritten), the
// changes' own bytes are written, the user file is synced once, and the
// locks are given back. A write or sync that fails puts back what every
// change of the group wrote (and the file's old length), says in the
// journal that none of them was made, and raises: no change of the group
// is stored. A lock the system will not give back once the group is on
// disk does not take back what is stored: it is kept in `file.lockKept`,
// and raised by the next call before it takes anything (StoreRecord, the
// editor's, raises it at once).
std::vector<StoreOutcome> StoreRecords(UsersFile& file, Journal& journal,
                                       std::span<const StoreRequest> requests);

// The failure code of an errno value from the file system.
int FailureCodeOf(int error);

}  // namespace kalvore
