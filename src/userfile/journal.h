// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// The journal: a before and after image of every store, one line of JSON
// an entry, appended and on disk before the store writes the user file, so
// that a change can be undone in a later run. It lives at
// $XDG_STATE_HOME/kalvore/journal (~/.local/state/kalvore/journal), or
// where --journal FILE or KALVORE_JOURNAL names; it is opened at the first
// store, never at start-up, and rotated at a size into one old generation
// (journal.1). Entries hold passwords as the user file does, and an undo
// puts their bytes back into it: the journal's folders are opened one at a
// time without following a symbolic link, each a real folder of this user
// (or root's) that no one else can write, those the default place lacks
// made 0700; the file is made 0600, and one that is not this user's, that
// others can read or write, that is the user file, or that is some other
// file than a journal is refused before anything is written to it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kalvore {

class FileCalls;  // userfile/filecalls.h

// The size at which the journal is rotated: an append that would take it
// past this many bytes first renames it to journal.1 (the old generation,
// replacing the one before) and starts a new one.
inline constexpr off_t kJournalRotateBytes = off_t{8} << 20;
// The longest line written or read; a longer one is refused when written
// and skipped as damaged when read.
inline constexpr size_t kJournalLineLimit = size_t{64} << 10;
// How long an append waits for another program's lock on the journal (a
// reader waits as long, then reads without).
inline constexpr int kJournalLockWaitMilliseconds = 2000;

// One store. The bytes (the user name, the old and new bytes) are the
// file's own; EncodeJournalEntry writes them in hex, so nothing is lost.
struct JournalEntry {
  // Each entry's id is the last entry's id plus one, taken under the
  // journal's lock from the journal or, just after a rotation, from the old
  // generation: ids grow through the journal's life and never change.
  uint64_t id = 0;
  int64_t time = 0;     // seconds since 1970 (UTC), written in ISO 8601
  std::string program;  // kalvore, kalvore-import, kalvore-undo
  // The run of the program that made the store: its process and when the
  // run began (microseconds since 1970, UTC). Entries of an older journal
  // name no run (both 0).
  uint64_t runProcess = 0;
  int64_t runStart = 0;
  std::string file;     // the user file's absolute path (AbsolutePath)
  uint64_t device = 0;  // the user file's st_dev and st_ino
  uint64_t inode = 0;
  // The user file's birth time (nanoseconds since 1970) where the file
  // system keeps one, else 0: with the device and inode it tells the file
  // from a later one given the same inode.
  int64_t fileBorn = 0;
  int record = 0;                   // from 1
  int64_t offset = 0;               // of the first byte written, in the file, from 0
  std::string name;                 // the record's UserName bytes (31) before the store
  std::vector<std::string> fields;  // the names of the fields written
  std::string oldBytes;             // the span before the store
  std::string newBytes;             // and after: as long as oldBytes, inside the record
  // For a store that took an earlier entry back (kalvore-undo): that
  // entry's id; 0 for any other store.
  uint64_t reverts = 0;
  // For an entry that says a store was not written after all (its write or
  // sync failed, and the bytes it had written were put back): that store's
  // entry id. Its old and new bytes are that entry's swapped: what putting
  // the bytes back wrote.
  uint64_t rolledBack = 0;

  bool operator==(const JournalEntry&) const = default;
};

// The entry as one line of JSON, without the line feed; for example
//   {"id":41,"time":"2026-12-21T05:12:07Z","program":"kalvore",
//    "run":{"process":4242,"start":"2026-12-21T05:11:58.120417Z"},
//    "file":"/srv/bbs/USERS","device":2049,"inode":131074,
//    "file_born":1797829800512000000,"record":17,"offset":2094,
//    "name":"JOHN SMITH","name_hex":"4a4f484e20...",
//    "fields":["security"],"old":"0a00","new":"1400"}
// "name" is the name's glyphs (trailing blanks cut) for reading; the bytes
// are in "name_hex". A path that is no UTF-8 also has its bytes in
// "file_hex". "run" and "file_born" are left out where there is none. An
// entry of a revert ends with "reverts":ID, one that says a store was
// rolled back with "rolled_back":ID.
std::string EncodeJournalEntry(const JournalEntry& entry);
// The entry of a line, or nothing when the line is no JSON object, lacks a
// member or holds one that is out of place (a span outside its record, a
// name of other than 31 bytes, old and new bytes of unequal length).
// Members it does not know are passed over.
std::optional<JournalEntry> DecodeJournalEntry(std::string_view line);

// Whether `bytes` (the start of a file) begin as every journal does, with
// an entry's first member: the check that a file named as the journal is
// one.
bool BeginsAsJournal(std::string_view bytes);

// The entry's run in a few characters (eight hexadecimal digits, from the
// program, the process and the start), as listings show it and --run
// takes it; empty for an entry that names no run.
std::string RunIdOf(const JournalEntry& entry);

// A file name made absolute against the working folder, symbolic links
// not resolved: "." components and repeated slashes are dropped, ".." is
// kept as it stands (with links it does not simply go up a level).
// Nothing when the name is empty or the working folder cannot be had.
std::optional<std::string> AbsolutePath(const std::string& name);

// --- Where the journal is ---

// What the command line said: nothing, --no-journal, or --journal FILE.
struct JournalOption {
  enum class Kind { Unset, Off, File };
  Kind kind = Kind::Unset;
  std::string file;
};

// The environment variables that place the journal; nothing for one that
// is not set.
struct JournalEnvironment {
  std::optional<std::string> journal;    // KALVORE_JOURNAL
  std::optional<std::string> stateHome;  // XDG_STATE_HOME
  std::optional<std::string> home;       // HOME
};
JournalEnvironment ProcessJournalEnvironment();

struct JournalLocation {
  bool enabled = true;
  // The journal's path; empty when there is no place for it, with `problem`
  // saying why (then the first append fails).
  std::string path;
  std::string problem;
  // The default place: the folder it lies below (HOME or XDG_STATE_HOME,
  // named by `baseVariable`), which must exist and be the effective
  // user's; the folders between are made (0700) as they are needed.
  bool makeFolders = false;
  std::string base;
  const char* baseVariable = nullptr;
};

// The option first, then KALVORE_JOURNAL ("off" turns the journal off; an
// empty value counts as not set), then $XDG_STATE_HOME/kalvore/journal when
// XDG_STATE_HOME is an absolute path, then $HOME/.local/state/kalvore/journal
// when HOME is. A FILE given is used as it is, relative to the working
// folder; each of its folders from the root down must pass the checks.
JournalLocation ResolveJournalLocation(const JournalOption& option,
                                       const JournalEnvironment& environment);

// --- Writing ---

// A failure of the journal: the errno, and the program's own words where
// the system's would not say it.
struct JournalResult {
  int error = 0;
  std::string reason;
  JournalResult() = default;
  // {errno}, or {errno, the words}
  JournalResult(int errorNumber, std::string words = {})
      : error(errorNumber), reason(std::move(words)) {}
  bool ok() const { return error == 0; }
};
// The reason in words: `reason`, or the system's text for `error`.
std::string JournalProblem(const JournalResult& result);

// The journal of one program's run. Nothing is opened or made until the
// first append.
struct Journal {
  JournalLocation location;
  std::string program;
  // The run its entries name (BeginJournalRun).
  uint64_t runProcess = 0;
  int64_t runStart = 0;
  // Tests make these small.
  off_t rotateBytes = kJournalRotateBytes;
  int lockWaitMilliseconds = kJournalLockWaitMilliseconds;
  int fd = -1;          // open from the first append on
  int folder = -1;      // the folder it is in, open (O_PATH) while it is
  std::string name;     // its name there
  uint64_t device = 0;  // the open journal's st_dev and st_ino
  uint64_t inode = 0;
  // Where its file calls are counted (and may be planned to fail); none:
  // made as they stand.
  FileCalls* calls = nullptr;

  Journal(JournalLocation where, std::string programName);
  ~Journal();
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;
};

// Begins a new run of the journal's entries: this process, from now. A
// journal begins one when it is made; a program that makes several runs
// in one process (an action on many users that is undone as one) begins
// each.
void BeginJournalRun(Journal& journal);

// Appends the entry, its id, time, program and run filled in here, and has
// it on disk (fdatasync) before it returns success; with the journal off it
// writes nothing and succeeds. Any failure (no place for the journal, a
// folder or the file that cannot be made, opened or written, a full disk, a
// lock held past the wait) is returned, and the journal is left without any
// part of the line: the store must then be refused. Refused before
// anything is written: a folder on the way that is a symbolic link, no
// folder, another user's (but root's) or writable by others (but a
// root-owned one with the sticky bit, as /tmp); a journal that is a
// symbolic link, not a regular file, another user's, open to its group or
// to others, the user file the entry is of (its device and inode), or a
// file that is not empty and does not begin as a journal; and before a
// rotation, an old generation that is any of these. A last line without
// its line feed is an append that never finished: it is cut away, unless
// it is a whole entry, which gets its line feed and so keeps its id.
//
// The file calls go through the counted wrappers of filecalls.h, counted
// in the journal's `calls`: a store makes its first write of the user file
// right after a successful return, so a test that plans the process's death
// at that write (FileFault::kill on the next FileCall::Write) crashes it
// between the two.
JournalResult AppendJournalEntry(Journal& journal, JournalEntry& entry);
// The same for a group of entries (a group of stores), in their order, with
// one sync for all of them: each filled in as above, their ids one after
// another, all of their lines in one generation. Any failure leaves the
// journal without any part of any of them.
JournalResult AppendJournalEntries(Journal& journal, std::span<JournalEntry> entries);

// Says in the journal that the store of `written` (an entry this journal
// appended) was not made after all: its write or sync failed and what it
// wrote was put back. The entry is cut away when it is still the
// journal's last; otherwise an entry that marks it (rolledBack) is
// appended.
JournalResult RetractJournalEntry(Journal& journal, const JournalEntry& written);
// The same for a group's entries (appended together by
// AppendJournalEntries; those with id 0 were not appended and are passed
// over): cut away together while they are still the journal's last lines,
// else an entry that marks each, appended together.
JournalResult RetractJournalEntries(Journal& journal, std::span<const JournalEntry> written);
void CloseJournal(Journal& journal);

// --- Reading ---

enum class JournalOrder { OldestFirst, NewestFirst };

// One generation being read, a chunk at a time.
struct JournalSource {
  int fd = -1;
  off_t size = 0;  // the bytes to read: the length when it was opened
  off_t next = 0;  // where the next line starts, or (newest first) where the unread part ends
  bool begun = false;
  std::string chunk;  // bytes [chunkAt, chunkAt + chunk.size()) of the file
  off_t chunkAt = 0;
  FileCalls* calls = nullptr;
};

// Reads the journal and its old generation as they stood when opened,
// holding one chunk and one line at a time whatever their size.
struct JournalReader {
  JournalOrder order = JournalOrder::NewestFirst;
  JournalSource sources[2];  // in the order read
  int current = 0;
  // What it has passed over: lines that are no entry, and a last line cut
  // short (an append that never finished).
  long damaged = 0;
  long torn = 0;
  JournalResult failure;       // a read that failed; reading stops
  FileCalls* calls = nullptr;  // where its reads are counted; none: uncounted

  JournalReader() = default;
  ~JournalReader();
  JournalReader(const JournalReader&) = delete;
  JournalReader& operator=(const JournalReader&) = delete;
};

// Opens the journal at the location (its folders as an append opens them,
// but never made) and its old generation; a generation or a folder that
// does not exist holds no entries. Fails for a journal that cannot be read
// or is refused as AppendJournalEntry refuses it.
JournalResult OpenJournalReader(JournalReader& reader, const JournalLocation& location,
                                JournalOrder order);
// The same for the journal at `path`, named as --journal names it.
JournalResult OpenJournalReader(JournalReader& reader, const std::string& path, JournalOrder order);
// The next entry; false at the end or when a read fails (then `failure`). A
// last line without its line feed is read as an entry when it is a whole
// one.
bool NextJournalEntry(JournalReader& reader, JournalEntry& entry);

}  // namespace kalvore
