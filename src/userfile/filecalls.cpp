// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
#include "userfile/filecalls.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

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
  if (kind == FileCall::Write && failNextWrite) {
    failNextWrite = false;
    if (planned.error != 0) return Verdict::Fail;
  }
  if (planned.at == 0) return Verdict::Pass;
  if (planned.anyKind ? callsMade != planned.at : kind != planned.kind || ofKind != planned.at) {
    return Verdict::Pass;
  }
  if (kind == FileCall::Write && planned.partial >= 0) return Verdict::Short;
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

ssize_t FileReadAt(int fd, void* data, size_t size, off_t offset) {
  return Uninterrupted(FileCall::Read, [&] { return pread(fd, data, size, offset); });
}

ssize_t FileWriteAt(int fd, const void* data, size_t size, off_t offset) {
  for (;;) {
    size_t allowed = size;
    switch (Count(FileCall::Write)) {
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
    const ssize_t written = pwrite(fd, data, allowed, offset);
    if (written < 0 && errno == EINTR) continue;
    if (keepWrites && written > 0) {
      writesMade.push_back(FileWrite{
          offset, std::string(static_cast<const char*>(data), static_cast<size_t>(written))});
    }
    return written;
  }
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
  if (keepWrites && result == 0) writesMade.push_back(FileWrite{0, std::string{}, length});
  return result;
}

}  // namespace kalvore
