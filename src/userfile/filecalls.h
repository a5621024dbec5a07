// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// The system calls the program makes on the user file, each through one
// small wrapper: open, read, write, sync, stat and fstat, lock and truncate.
// The wrappers count every call, and a test can plan one of them to fail
// with a given errno (or a write to stop short), so that each call of a
// whole session can be made to fail in turn.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <string>
#include <vector>

namespace kalvore {

enum class FileCall { Open, Read, Write, Sync, Stat, Lock, Truncate };
inline constexpr int kFileCallKinds = 7;

// One planned failure. The call that fails is the `at`-th (counted from 1
// after ResetFileCalls) of every kind when `anyKind`, else of `kind` alone;
// it fails with `error`. With `partial` of 0 or more and a write as the
// call, the write instead stores its first `partial` bytes and reports
// them, and the next write fails with `error` (none when `error` is 0): a
// disk that fills in the middle of a record.
struct FileFault {
  long at = 0;  // 0: nothing planned
  bool anyKind = true;
  FileCall kind = FileCall::Read;
  int error = EIO;
  long partial = -1;
};

// Plans the failure; the counts go on from where they stand.
void PlanFileFault(const FileFault& fault);
// Clears the counts and any planned failure.
void ResetFileCalls();
// Calls made since ResetFileCalls: of every kind, or of one.
long FileCallsMade();
long FileCallsMade(FileCall kind);

// While kept (from KeepFileWrites(true), which forgets earlier ones, to
// KeepFileWrites(false)), every write that reached the file and every
// truncation, in order: what a test replays to check each store.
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
ssize_t FileReadAt(int fd, void* data, size_t size, off_t offset);
ssize_t FileWriteAt(int fd, const void* data, size_t size, off_t offset);
int FileSync(int fd);
int FileStatName(const char* name, struct stat* info);
int FileStatOpen(int fd, struct stat* info);
// An open-file-description lock on bytes [offset, offset + length): type
// F_RDLCK, F_WRLCK or F_UNLCK; never waits.
int FileLockRange(int fd, short type, off_t offset, off_t length);
int FileTruncate(int fd, off_t length);

}  // namespace kalvore
