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
// after ResetFileCalls) of every kind when `anyKind`, else of `kind` alone;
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

// Plans the failure; the counts go on from where they stand.
void PlanFileFault(const FileFault& fault);
// Clears the counts and any planned failure.
void ResetFileCalls();
// Calls made since ResetFileCalls: of every kind, or of one.
long FileCallsMade();
long FileCallsMade(FileCall kind);

// While kept (from KeepFileWrites(true), which forgets earlier ones, to
// KeepFileWrites(false)), every write at an offset that reached a file and
// every truncation of a file not opened for appending, in order: what a
// test replays to check each store of the user file. The journal's appends
// and its cutting back of a torn append are not among them.
struct FileWrite {
  off_t offset;
  std::string bytes;       // the bytes written; empty for a truncation
  off_t truncatedTo = -1;  // the new length, for a truncation
};
void KeepFileWrites(bool keep);
const std::vector<FileWrite>& FileWritesMade();

// --- The wrappers: each returns what the system call returns and leaves
// errno set on failure; an interrupted call is made again, so EINTR never
// comes back ---
int FileOpen(const char* name, int flags);
int FileOpen(const char* name, int flags, mode_t mode);  // with O_CREAT
ssize_t FileReadAt(int fd, void* data, size_t size, off_t offset);
ssize_t FileWriteAt(int fd, const void* data, size_t size, off_t offset);
int FileSync(int fd);
int FileStatName(const char* name, struct stat* info);
int FileStatOpen(int fd, struct stat* info);
// The open file's birth time (statx), in nanoseconds since 1970; 0 where
// the file system keeps none. Counted as a Stat.
int FileBirthTime(int fd, int64_t& nanoseconds);
// An open-file-description lock on bytes [offset, offset + length): type
// F_RDLCK, F_WRLCK or F_UNLCK; never waits.
int FileLockRange(int fd, short type, off_t offset, off_t length);
int FileTruncate(int fd, off_t length);
// A write(): at the end of the file, for a descriptor opened with O_APPEND.
ssize_t FileAppend(int fd, const void* data, size_t size);
// flock(): LOCK_SH, LOCK_EX or LOCK_UN, with LOCK_NB as the caller asks.
int FileFlock(int fd, int operation);
// openat(), fstatat(), mkdirat() and renameat(): a name in the folder open
// as `folder` (a descriptor, or AT_FDCWD).
int FileOpenAt(int folder, const char* name, int flags, mode_t mode = 0);
int FileStatAt(int folder, const char* name, struct stat* info, int flags);
int FileMakeDirectoryAt(int folder, const char* name, mode_t mode);
int FileRenameAt(int folder, const char* from, const char* to);

}  // namespace kalvore
