// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// The journal: a before and after image of every store, one line of JSON
// an entry, appended and on disk before the store writes the user file, so
// that a change can be undone in a later run. It lives at
// $XDG_STATE_HOME/kalvore/journal (~/.local/state/kalvore/journal), or
// where --journal FILE or KALVORE_JOURNAL names; it is opened at the first
// store, never at start-up, and rotated at a size into one old generation
// (journal.1). Entries hold passwords as the user file does: the folder is
// made 0700, the file 0600, and a journal that another user owns or can
// write is refused.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kalvore {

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
  std::string file;     // the user file's absolute path (AbsolutePath)
  uint64_t device = 0;  // the user file's st_dev and st_ino
  uint64_t inode = 0;
  int record = 0;                   // from 1
  int64_t offset = 0;               // of the first byte written, in the file, from 0
  std::string name;                 // the record's UserName bytes (31) before the store
  std::vector<std::string> fields;  // the names of the fields written
  std::string oldBytes;             // the span before the store
  std::string newBytes;             // and after: as long as oldBytes, inside the record
  // For a store that took an earlier entry back (kalvore-undo): that
  // entry's id; 0 for any other store.
  uint64_t reverts = 0;

  bool operator==(const JournalEntry&) const = default;
};

// The entry as one line of JSON, without the line feed; for example
//   {"id":41,"time":"2026-12-21T05:12:07Z","program":"kalvore",
//    "file":"/srv/bbs/USERS","device":2049,"inode":131074,"record":17,
//    "offset":2094,"name":"JOHN SMITH","name_hex":"4a4f484e20...",
//    "fields":["security"],"old":"0a00","new":"1400"}
// "name" is the name's glyphs (trailing blanks cut) for reading; the bytes
// are in "name_hex". A path that is no UTF-8 also has its bytes in
// "file_hex". An entry of a revert ends with "reverts":ID.
std::string EncodeJournalEntry(const JournalEntry& entry);
// The entry of a line, or nothing when the line is no JSON object, lacks a
// member or holds one that is out of place (a span outside its record, a
// name of other than 31 bytes, old and new bytes of unequal length).
// Members it does not know are passed over.
std::optional<JournalEntry> DecodeJournalEntry(std::string_view line);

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
  const char* problem = nullptr;
  // The default place: its folders are made (0700) as they are needed.
  bool makeFolders = false;
};

// The option first, then KALVORE_JOURNAL ("off" turns the journal off; an
// empty value counts as not set), then $XDG_STATE_HOME/kalvore/journal when
// XDG_STATE_HOME is an absolute path, then $HOME/.local/state/kalvore/journal
// when HOME is. A FILE given is used as it is, relative to the working
// folder.
JournalLocation ResolveJournalLocation(const JournalOption& option,
                                       const JournalEnvironment& environment);

// --- Writing ---

// A failure of the journal: the errno, and the program's own words where
// the system's would not say it.
struct JournalResult {
  int error = 0;
  const char* reason = nullptr;
  bool ok() const { return error == 0; }
};
// The reason in words: `reason`, or the system's text for `error`.
std::string JournalProblem(const JournalResult& result);

// The journal of one program's run. Nothing is opened or made until the
// first append.
struct Journal {
  JournalLocation location;
  std::string program;
  // Tests make these small.
  off_t rotateBytes = kJournalRotateBytes;
  int lockWaitMilliseconds = kJournalLockWaitMilliseconds;
  int fd = -1;  // open from the first append on

  Journal(JournalLocation where, std::string programName)
      : location(std::move(where)), program(std::move(programName)) {}
  ~Journal();
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;
};

// Appends the entry, its id, time and program filled in here, and has it on
// disk (fdatasync) before it returns success; with the journal off it
// writes nothing and succeeds. Any failure (no place for the journal, a
// folder or the file that cannot be made or written, a full disk, a lock
// held past the wait) is returned, and the journal is
// left without any part of the line: the store must then be refused. The
// journal is refused when it is a symbolic link, not a regular file, owned
// by another user, or writable by its group or by others. A last line
// without its line feed (an append that never finished, so a store that
// never happened) is cut away first.
//
// The file calls go through the counted wrappers of filecalls.h: a store
// makes its first write of the user file right after a successful return,
// so a test that plans the process's death at that write (FileFault::kill
// on the next FileCall::Write) crashes it between the two.
JournalResult AppendJournalEntry(Journal& journal, JournalEntry& entry);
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
  JournalResult failure;  // a read that failed; reading stops

  JournalReader() = default;
  ~JournalReader();
  JournalReader(const JournalReader&) = delete;
  JournalReader& operator=(const JournalReader&) = delete;
};

// Opens the journal at `path` and `path`.1; a generation that does not
// exist holds no entries. Fails for a journal that cannot be read or is
// refused as AppendJournalEntry refuses it.
JournalResult OpenJournalReader(JournalReader& reader, const std::string& path, JournalOrder order);
// The next entry; false at the end or when a read fails (then `failure`).
bool NextJournalEntry(JournalReader& reader, JournalEntry& entry);

}  // namespace kalvore
