#include "userfile/filecalls.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace kalvore {

namespace {

FileFault planned{};
bool failNextWrite = false;  // a short write was made; the next write fails
long callsMade = 0;
std::array<long, kFileCallKinds> callsOfKind{};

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
}

long FileCallsMade() { return callsMade; }
long FileCallsMade(FileCall kind) { return callsOfKind[static_cast<size_t>(kind)]; }

int FileOpen(const char* name, int flags) {
  if (Count(FileCall::Open) == Verdict::Fail) return Failed();
  return open(name, flags);
}

ssize_t FileReadAt(int fd, void* data, size_t size, off_t offset) {
  if (Count(FileCall::Read) == Verdict::Fail) return Failed();
  return pread(fd, data, size, offset);
}

ssize_t FileWriteAt(int fd, const void* data, size_t size, off_t offset) {
  switch (Count(FileCall::Write)) {
    case Verdict::Fail:
      return Failed();
    case Verdict::Short:
      failNextWrite = true;
      if (size > static_cast<size_t>(planned.partial)) size = static_cast<size_t>(planned.partial);
      if (size == 0) return 0;
      break;
    case Verdict::Pass:
      break;
  }
  return pwrite(fd, data, size, offset);
}

int FileSync(int fd) {
  if (Count(FileCall::Sync) == Verdict::Fail) return Failed();
  return fdatasync(fd);
}

int FileStatName(const char* name, struct stat* info) {
  if (Count(FileCall::Stat) == Verdict::Fail) return Failed();
  return stat(name, info);
}

int FileStatOpen(int fd, struct stat* info) {
  if (Count(FileCall::Stat) == Verdict::Fail) return Failed();
  return fstat(fd, info);
}

int FileLockRange(int fd, short type, off_t offset, off_t length) {
  if (Count(FileCall::Lock) == Verdict::Fail) return Failed();
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = offset;
  lock.l_len = length;
  lock.l_pid = 0;
  return fcntl(fd, F_OFD_SETLK, &lock);
}

int FileTruncate(int fd, off_t length) {
  if (Count(FileCall::Truncate) == Verdict::Fail) return Failed();
  return ftruncate(fd, length);
}

}  // namespace kalvore
