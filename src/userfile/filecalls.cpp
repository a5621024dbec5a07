// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
#include "userfile/filecalls.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>

namespace kalvore {

namespace {

FileFault planned{};
bool failNextWrite = false;  // a short write was made; the next write fails
long callsMade = 0;
std::array<long, kFileCallKinds> callsOfKind{};
bool keepWrites = false;
std::vector<FileWrite> writesMade;

enum class Verdict { Pass, Fail, Short };

// Counts the call and says whether the plan makes it fail.
Verdict Count(FileCall kind) {
  ++callsMade;
  const long ofKind = ++callsOfKind[static_cast<size_t>(kind)];
  const bool writes = kind == FileCall::Write || kind == FileCall::Append;
  if (writes && failNextWrite) {
    failNextWrite = false;
    if (planned.error != 0) return Verdict::Fail;
  }
  if (planned.at == 0) return Verdict::Pass;
  if (planned.anyKind ? callsMade != planned.at : kind != planned.kind || ofKind != planned.at) {
    return Verdict::Pass;
  }
  if (planned.meanwhile) {
    // Its own calls pass: the plan is out of the way while it runs.
    const FileFault plan = std::move(planned);
    planned = FileFault{};
    plan.meanwhile();
    planned = plan;
    planned.meanwhile = nullptr;
  }
  if (planned.kill) {
    // Nothing is flushed or cleaned up: the process ends as at a crash.
    std::raise(SIGKILL);
  }
  if (writes && planned.partial >= 0) return Verdict::Short;
  return Verdict::Fail;
}

int Failed() {
  errno = planned.error;
  return -1;
}

}  // namespace

void PlanFileFault(const FileFault& fault) {
  planned = fault;
  failNextWrite = false;
}

void ResetFileCalls() {
  planned = FileFault{};
  failNextWrite = false;
  callsMade = 0;
  callsOfKind.fill(0);
  writesMade.clear();
}

void KeepFileWrites(bool keep) {
  if (keep && !keepWrites) writesMade.clear();
  keepWrites = keep;
}

const std::vector<FileWrite>& FileWritesMade() { return writesMade; }

long FileCallsMade() { return callsMade; }
long FileCallsMade(FileCall kind) { return callsOfKind[static_cast<size_t>(kind)]; }

// Every wrapper makes its call again while the call is interrupted, so no
// caller ever sees EINTR.
template <typename Call>
auto Uninterrupted(FileCall kind, Call call) {
  for (;;) {
    const auto result = Count(kind) == Verdict::Fail ? Failed() : call();
    if (result >= 0 || errno != EINTR) return result;
  }
}

int FileOpen(const char* name, int flags) {
  return Uninterrupted(FileCall::Open, [&] { return open(name, flags); });
}

int FileOpen(const char* name, int flags, mode_t mode) {
  return Uninterrupted(FileCall::Open, [&] { return open(name, flags, mode); });
}

ssize_t FileReadAt(int fd, void* data, size_t size, off_t offset) {
  return Uninterrupted(FileCall::Read, [&] { return pread(fd, data, size, offset); });
}

namespace {

// A write through `write` (of the kind `kind`), with the plan's failures
// and short writes.
template <typename Write>
ssize_t PlannedWrite(FileCall kind, size_t size, Write write) {
  for (;;) {
    size_t allowed = size;
    switch (Count(kind)) {
      case Verdict::Fail:
        if (planned.error == EINTR) continue;
        return Failed();
      case Verdict::Short:
        failNextWrite = true;
        allowed = std::min(size, static_cast<size_t>(planned.partial));
        if (allowed == 0) return 0;
        break;
      case Verdict::Pass:
        break;
    }
    const ssize_t written = write(allowed);
    if (written < 0 && errno == EINTR) continue;
    return written;
  }
}

// Whether a descriptor was opened for appending (the journal's).
bool Appending(int fd) { return (fcntl(fd, F_GETFL) & O_APPEND) != 0; }

}  // namespace

ssize_t FileWriteAt(int fd, const void* data, size_t size, off_t offset) {
  const ssize_t written = PlannedWrite(
      FileCall::Write, size, [&](size_t allowed) { return pwrite(fd, data, allowed, offset); });
  if (keepWrites && written > 0) {
    writesMade.push_back(FileWrite{
        offset, std::string(static_cast<const char*>(data), static_cast<size_t>(written))});
  }
  return written;
}

ssize_t FileAppend(int fd, const void* data, size_t size) {
  return PlannedWrite(FileCall::Append, size,
                      [&](size_t allowed) { return write(fd, data, allowed); });
}

int FileSync(int fd) {
  return Uninterrupted(FileCall::Sync, [&] { return fdatasync(fd); });
}

int FileStatName(const char* name, struct stat* info) {
  return Uninterrupted(FileCall::Stat, [&] { return stat(name, info); });
}

int FileStatOpen(int fd, struct stat* info) {
  return Uninterrupted(FileCall::Stat, [&] { return fstat(fd, info); });
}

int FileBirthTime(int fd, int64_t& nanoseconds) {
  struct statx info {};
  const int result = Uninterrupted(
      FileCall::Stat, [&] { return statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &info); });
  nanoseconds = 0;
  if (result == 0 && (info.stx_mask & STATX_BTIME) != 0) {
    nanoseconds = static_cast<int64_t>(info.stx_btime.tv_sec) * 1000000000 + info.stx_btime.tv_nsec;
  }
  return result;
}

int FileLockRange(int fd, short type, off_t offset, off_t length) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = offset;
  lock.l_len = length;
  lock.l_pid = 0;
  return Uninterrupted(FileCall::Lock, [&] { return fcntl(fd, F_OFD_SETLK, &lock); });
}

int FileTruncate(int fd, off_t length) {
  const int result = Uninterrupted(FileCall::Truncate, [&] { return ftruncate(fd, length); });
  if (keepWrites && result == 0 && !Appending(fd)) {
    writesMade.push_back(FileWrite{0, std::string{}, length});
  }
  return result;
}

int FileFlock(int fd, int operation) {
  return Uninterrupted(FileCall::Flock, [&] { return flock(fd, operation); });
}

int FileOpenAt(int folder, const char* name, int flags, mode_t mode) {
  return Uninterrupted(FileCall::Open, [&] { return openat(folder, name, flags, mode); });
}

int FileStatAt(int folder, const char* name, struct stat* info, int flags) {
  return Uninterrupted(FileCall::Stat, [&] { return fstatat(folder, name, info, flags); });
}

int FileMakeDirectoryAt(int folder, const char* name, mode_t mode) {
  return Uninterrupted(FileCall::MakeDirectory, [&] { return mkdirat(folder, name, mode); });
}

int FileRenameAt(int folder, const char* from, const char* to) {
  return Uninterrupted(FileCall::Rename, [&] { return renameat(folder, from, folder, to); });
}

}  // namespace kalvore
