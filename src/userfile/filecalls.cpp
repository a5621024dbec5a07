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

// Puts each system call on a file behind a wrapper that can be counted and made to fail by plan.
// Before each attempt a wrapper asks Count for a verdict, then makes the real call, returns Failed
// with the planned errno, or writes only part of the data. Uninterrupted and PlannedWrite hold
// that step and its retry after EINTR, so a retry is counted as a further call. The whole-transfer
// functions loop over the wrappers, so one transfer may count as several calls. The plan, counts
// and kept writes live in the FileCalls handed in; with a null one the real call is made directly.
void FileCalls::Plan(const FileFault& fault) {
  planned_ = fault;
  // A short write under the earlier plan would otherwise fail the next write with the new plan's
  // error.
  failNextWrite_ = false;
}

void FileCalls::Reset() {
  // keepWrites_ is left alone, so writes go on being kept after a reset if they were before.
  planned_ = FileFault{};
  failNextWrite_ = false;
  callsMade_ = 0;
  callsOfKind_.fill(0);
  writesMade_.clear();
}

void FileCalls::KeepWrites(bool keep) {
  // Only the change from off to on clears the list; a repeated true keeps what is there, and
  // turning it off leaves the list readable.
  if (keep && !keepWrites_) writesMade_.clear();
  keepWrites_ = keep;
}

FileCalls::Verdict FileCalls::Count(FileCall kind) {
  ++callsMade_;
  const long ofKind = ++callsOfKind_[static_cast<size_t>(kind)];
  const bool writes = kind == FileCall::Write || kind == FileCall::Append;
  if (writes && failNextWrite_) {
    failNextWrite_ = false;
    // This comes before the test of `at`, since the second half of a short write falls after the
    // planned position. With an error of 0 the write goes on to the ordinary checks.
    if (planned_.error != 0) return Verdict::Fail;
  }
  if (planned_.at == 0) return Verdict::Pass;
  // The test is for equality and the counts only rise until Reset, so a planned position is met
  // once. With `at` 3 and `kind` Write, the third write is hit however many reads came between;
  // its retry is the fourth and passes.
  if (planned_.anyKind ? callsMade_ != planned_.at
                       : kind != planned_.kind || ofKind != planned_.at) {
    return Verdict::Pass;
  }
  if (planned_.meanwhile) {
    // Its own calls pass: the plan is out of the way while it runs.
    const FileFault plan = std::move(planned_);
    planned_ = FileFault{};
    plan.meanwhile();
    // Failed and PlannedWrite still read the error and the partial size after the verdict, so the
    // plan must be back by then. This also overwrites a plan made by `meanwhile` itself.
    planned_ = plan;
    planned_.meanwhile = nullptr;
  }
  if (planned_.kill) {
    // Nothing is flushed or cleaned up: the process ends as at a crash.
    std::raise(SIGKILL);
  }
  // `partial` counts for writes and appends alone; another kind of call at the planned position
  // fails with the error.
  if (writes && planned_.partial >= 0) return Verdict::Short;
  return Verdict::Fail;
}

int FileCalls::Failed() const {
  errno = planned_.error;
  return -1;
}

void FileCalls::WriteMade(off_t offset, const void* data, size_t size) {
  if (keepWrites_) {
    writesMade_.push_back(FileWrite{offset, std::string(static_cast<const char*>(data), size)});
  }
}

// A length of 0 or more in truncatedTo tells a truncation from a write, which leaves it at -1.
void FileCalls::TruncationMade(off_t length) {
  if (keepWrites_) writesMade_.push_back(FileWrite{0, std::string{}, length});
}

namespace {

// Every wrapper makes its call again while the call is interrupted, so no
// caller ever sees EINTR.
template <typename Call>
auto Uninterrupted(FileCalls* calls, FileCall kind, Call call) {
  for (;;) {
    const bool fails = calls != nullptr && calls->Count(kind) == FileCalls::Verdict::Fail;
    const auto result = fails ? calls->Failed() : call();
    // errno means something only after a negative result. A planned EINTR takes this path too and
    // is retried.
    if (result >= 0 || errno != EINTR) return result;
  }
}

// A write through `write` (of the kind `kind`), with the plan's failures
// and short writes.
template <typename Write>
ssize_t PlannedWrite(FileCalls* calls, FileCall kind, size_t size, Write write) {
  for (;;) {
    size_t allowed = size;
    if (calls != nullptr) {
      switch (calls->Count(kind)) {
        case FileCalls::Verdict::Fail:
          if (calls->planned().error == EINTR) continue;
          return calls->Failed();
        case FileCalls::Verdict::Short:
          calls->ShortWriteMade();
          // A partial size above `size` gives a full write: 100 planned for a write of 10 allows
          // 10.
          allowed = std::min(size, static_cast<size_t>(calls->planned().partial));
          // No system call is made here; FileWriteWhole reports this 0 as ENOSPC.
          if (allowed == 0) return 0;
          break;
        case FileCalls::Verdict::Pass:
          break;
      }
    }
    const ssize_t written = write(allowed);
    if (written < 0 && errno == EINTR) continue;
    return written;
  }
}

// Whether a descriptor was opened for appending (the journal's).
bool Appending(int fd) { return (fcntl(fd, F_GETFL) & O_APPEND) != 0; }

}  // namespace

int FileOpen(FileCalls* calls, const char* name, int flags) {
  return Uninterrupted(calls, FileCall::Open, [&] { return open(name, flags); });
}

int FileOpen(FileCalls* calls, const char* name, int flags, mode_t mode) {
  return Uninterrupted(calls, FileCall::Open, [&] { return open(name, flags, mode); });
}

ssize_t FileReadAt(FileCalls* calls, int fd, void* data, size_t size, off_t offset) {
  return Uninterrupted(calls, FileCall::Read, [&] { return pread(fd, data, size, offset); });
}

ssize_t FileWriteAt(FileCalls* calls, int fd, const void* data, size_t size, off_t offset) {
  const ssize_t written = PlannedWrite(calls, FileCall::Write, size, [&](size_t allowed) {
    return pwrite(fd, data, allowed, offset);
  });
  // Keeps the count written, not the count asked for, so a replay matches the file after a short
  // write.
  if (calls != nullptr && written > 0) calls->WriteMade(offset, data, static_cast<size_t>(written));
  return written;
}

ssize_t FileAppend(FileCalls* calls, int fd, const void* data, size_t size) {
  return PlannedWrite(calls, FileCall::Append, size,
                      [&](size_t allowed) { return write(fd, data, allowed); });
}

int FileSync(FileCalls* calls, int fd) {
  return Uninterrupted(calls, FileCall::Sync, [&] { return fdatasync(fd); });
}

int FileStatName(FileCalls* calls, const char* name, struct stat* info) {
  return Uninterrupted(calls, FileCall::Stat, [&] { return stat(name, info); });
}

int FileStatOpen(FileCalls* calls, int fd, struct stat* info) {
  return Uninterrupted(calls, FileCall::Stat, [&] { return fstat(fd, info); });
}

int FileBirthTime(FileCalls* calls, int fd, int64_t& nanoseconds) {
  struct statx info {};
  const int result = Uninterrupted(
      calls, FileCall::Stat, [&] { return statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &info); });
  // Set on failure too, so only the result tells a failed call from a missing birth time.
  nanoseconds = 0;
  if (result == 0 && (info.stx_mask & STATX_BTIME) != 0) {
    nanoseconds = static_cast<int64_t>(info.stx_btime.tv_sec) * 1000000000 + info.stx_btime.tv_nsec;
  }
  return result;
}

int FileLockRange(FileCalls* calls, int fd, short type, off_t offset, off_t length) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = offset;
  lock.l_len = length;
  // The F_OFD_ commands require a zero l_pid and fail with EINVAL otherwise.
  lock.l_pid = 0;
  return Uninterrupted(calls, FileCall::Lock, [&] { return fcntl(fd, F_OFD_SETLK, &lock); });
}

int FileTruncate(FileCalls* calls, int fd, off_t length) {
  const int result =
      Uninterrupted(calls, FileCall::Truncate, [&] { return ftruncate(fd, length); });
  // Appending makes its own fcntl call, uncounted, and only after success, so the errno of a
  // failed truncation survives.
  if (calls != nullptr && result == 0 && !Appending(fd)) calls->TruncationMade(length);
  return result;
}

int FileFlock(FileCalls* calls, int fd, int operation) {
  return Uninterrupted(calls, FileCall::Flock, [&] { return flock(fd, operation); });
}

int FileOpenAt(FileCalls* calls, int folder, const char* name, int flags, mode_t mode) {
  return Uninterrupted(calls, FileCall::Open, [&] { return openat(folder, name, flags, mode); });
}

int FileStatAt(FileCalls* calls, int folder, const char* name, struct stat* info, int flags) {
  return Uninterrupted(calls, FileCall::Stat, [&] { return fstatat(folder, name, info, flags); });
}

int FileMakeDirectoryAt(FileCalls* calls, int folder, const char* name, mode_t mode) {
  return Uninterrupted(calls, FileCall::MakeDirectory, [&] { return mkdirat(folder, name, mode); });
}

int FileRenameAt(FileCalls* calls, int folder, const char* from, const char* to) {
  return Uninterrupted(calls, FileCall::Rename, [&] { return renameat(folder, from, folder, to); });
}

ssize_t FileReadWhole(FileCalls* calls, int fd, void* data, size_t size, off_t offset) {
  auto* bytes = static_cast<unsigned char*>(data);
  size_t done = 0;
  while (done < size) {
    const ssize_t n =
        FileReadAt(calls, fd, bytes + done, size - done, offset + static_cast<off_t>(done));
    // Bytes already read are not reported when a later read fails.
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

size_t FileWriteWhole(FileCalls* calls, int fd, const void* data, size_t size, off_t offset,
                      int& error) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  size_t done = 0;
  error = 0;
  while (done < size) {
    const ssize_t n = offset < 0 ? FileAppend(calls, fd, bytes + done, size - done)
                                 : FileWriteAt(calls, fd, bytes + done, size - done,
                                               offset + static_cast<off_t>(done));
    if (n <= 0) {
      // A write of 0 bytes must end the loop, or it could repeat forever. With size 10, `partial`
      // 4 and a planned error, the first pass stores 4, the second fails, and 4 is returned with
      // that error.
      error = n < 0 ? errno : ENOSPC;
      break;
    }
    done += static_cast<size_t>(n);
  }
  return done;
}

}  // namespace kalvore
