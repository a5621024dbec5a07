// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// The system calls the program makes on the user file and on the journal,
// each through one small wrapper: open, read, write, append, sync, stat and
// fstat (with their forms at a folder's descriptor), lock, flock, truncate,
// mkdir and rename. The wrappers count every
// call, and a test can plan one of them to fail with a given errno (or a
// write to stop short, or the process to be killed there), so that each
// call of a whole session can be made to fail in turn.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kalvore {

enum class FileCall {
  Open,
  Read,
  Write,
  Sync,
  Stat,
  Lock,
  Truncate,
  Append,         // a write at the end of a file opened for appending
  Flock,          // a whole-file lock
  MakeDirectory,  // mkdir
  Rename,
};
inline constexpr int kFileCallKinds = 11;

// One planned failure. The call that fails is the `at`-th (counted from 1
// after FileCalls::Reset) of every kind when `anyKind`, else of `kind` alone;
// it fails with `error`. With `partial` of 0 or more and a write or an
// append as the call, it instead stores its first `partial` bytes and
// reports them, and the next write or append fails with `error` (none when
// `error` is 0): a disk that fills in the middle of a record. With `kill`,
// the process is killed (SIGKILL) at that call instead, before it is made:
// a crash between two calls, for a test that runs the program in a child.
// `meanwhile`, when set, runs first, once, as that call is reached: what
// another program does at that moment (its own file calls are counted, and
// never fail).
struct FileFault {
  long at = 0;  // 0: nothing planned
  bool anyKind = true;
  FileCall kind = FileCall::Read;
  int error = EIO;
  long partial = -1;
  bool kill = false;
  std::function<void()> meanwhile{};
};

// A write or truncation a test keeps (FileCalls::KeepWrites).
struct FileWrite {
  off_t offset;
  std::string bytes;       // the bytes written; empty for a truncation
  off_t truncatedTo = -1;  // the new length, for a truncation
};

// The calls of one program's run on its user file and journal: what they
// have counted, the failure planned for one of them, and the writes kept.
// Whoever opens the files hands one in (the editor's session, a tool, a
// test); the files opened without one make their calls uncounted, and none
// of them fails by plan.
class FileCalls {
 public:
  // Plans the failure; the counts go on from where they stand.
  void Plan(const FileFault& fault);
  // Clears the counts, any planned failure and the writes kept.
  void Reset();
  // Calls made since Reset: of every kind, or of one.
  long Made() const { return callsMade_; }
  long Made(FileCall kind) const { return callsOfKind_[static_cast<size_t>(kind)]; }

  // While kept (from KeepWrites(true), which forgets earlier ones, to
  // KeepWrites(false)), every write at an offset that reached a file and
  // every truncation of a file not opened for appending, in order: what a
  // test replays to check each store of the user file. The journal's
  // appends and its cutting back of a torn append are not among them.
  void KeepWrites(bool keep);
  const std::vector<FileWrite>& Writes() const { return writesMade_; }

  enum class Verdict { Pass, Fail, Short };
  // Counts a call of `kind` and says whether the plan makes it fail.
  Verdict Count(FileCall kind);
  // The planned failure's errno, set as the failed call's; -1.
  int Failed() const;
  const FileFault& planned() const { return planned_; }
  // A short write was made: the next write or append fails.
  void ShortWriteMade() { failNextWrite_ = true; }
  void WriteMade(off_t offset, const void* data, size_t size);
  void TruncationMade(off_t length);

 private:
  FileFault planned_{};
  bool failNextWrite_ = false;
  long callsMade_ = 0;
  std::array<long, kFileCallKinds> callsOfKind_{};
  bool keepWrites_ = false;
  std::vector<FileWrite> writesMade_;
};

// --- The wrappers: each returns what the system call returns and leaves
// errno set on failure; an interrupted call is made again, so EINTR never
// comes back. Each counts its call in `calls`, which may plan it to fail;
// with none (null) the call is made as it stands ---
int FileOpen(FileCalls* calls, const char* name, int flags);
int FileOpen(FileCalls* calls, const char* name, int flags, mode_t mode);  // with O_CREAT
ssize_t FileReadAt(FileCalls* calls, int fd, void* data, size_t size, off_t offset);
ssize_t FileWriteAt(FileCalls* calls, int fd, const void* data, size_t size, off_t offset);
int FileSync(FileCalls* calls, int fd);
int FileStatName(FileCalls* calls, const char* name, struct stat* info);
int FileStatOpen(FileCalls* calls, int fd, struct stat* info);
// The open file's birth time (statx), in nanoseconds since 1970; 0 where
// the file system keeps none. Counted as a Stat.
int FileBirthTime(FileCalls* calls, int fd, int64_t& nanoseconds);
// An open-file-description lock on bytes [offset, offset + length): type
// F_RDLCK, F_WRLCK or F_UNLCK; never waits.
int FileLockRange(FileCalls* calls, int fd, short type, off_t offset, off_t length);
int FileTruncate(FileCalls* calls, int fd, off_t length);
// A write(): at the end of the file, for a descriptor opened with O_APPEND.
ssize_t FileAppend(FileCalls* calls, int fd, const void* data, size_t size);
// flock(): LOCK_SH, LOCK_EX or LOCK_UN, with LOCK_NB as the caller asks.
int FileFlock(FileCalls* calls, int fd, int operation);
// openat(), fstatat(), mkdirat() and renameat(): a name in the folder open
// as `folder` (a descriptor, or AT_FDCWD).
int FileOpenAt(FileCalls* calls, int folder, const char* name, int flags, mode_t mode = 0);
int FileStatAt(FileCalls* calls, int folder, const char* name, struct stat* info, int flags);
int FileMakeDirectoryAt(FileCalls* calls, int folder, const char* name, mode_t mode);
int FileRenameAt(FileCalls* calls, int folder, const char* from, const char* to);

// --- Whole transfers through the wrappers ---
// Reads up to `size` bytes at `offset`, as many reads as it takes, stopping
// early only at the end of the file: the count read, or -1 (errno set).
ssize_t FileReadWhole(FileCalls* calls, int fd, void* data, size_t size, off_t offset);
// Writes all `size` bytes at `offset` (or, with `offset` -1, where the
// descriptor stands: at the end of one opened with O_APPEND, as an Append),
// as many writes as it takes: the
// count written, all of them unless it stopped short, with `error` the
// errno that stopped it (ENOSPC for a write that wrote nothing).
size_t FileWriteWhole(FileCalls* calls, int fd, const void* data, size_t size, off_t offset,
                      int& error);

}  // namespace kalvore
