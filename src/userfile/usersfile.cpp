// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
#include "userfile/usersfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>

#include "base/failure.h"
#include "userfile/filecalls.h"
#include "userfile/schema.h"

namespace kalvore {

namespace {

constexpr int64_t kMaxLength = int64_t{kMaxRecords} * kRecordSize;

[[noreturn]] void RaiseErrno(int error) { RaiseSystemError(FailureCodeOf(error), error); }

constexpr const char* kBadRecordNumberReason = "Bad record number";

// The directory part of a path ("." when there is none).
std::string DirectoryOf(const std::string& name) {
  auto slash = name.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return name.substr(0, slash);
}

off_t OffsetOf(int n) { return static_cast<off_t>(n - 1) * kRecordSize; }

// --- A store's record lock: an open-file-description lock, which also
// meets the POSIX record locks of other programs. Reads take none. ---

enum class Locking { Locked, HeldElsewhere, Unsupported };

// One try at a write lock on the record at `offset`. Where the file system
// has no such locks, the store goes on without.
Locking TryLock(UsersFile& file, off_t offset) {
  if (FileLockRange(file.calls, file.fd, F_WRLCK, offset, kRecordSize) == 0) return Locking::Locked;
  const int error = errno;
  if (error == EAGAIN || error == EACCES) return Locking::HeldElsewhere;
  if (error == ENOLCK || error == EINVAL || error == EOPNOTSUPP) return Locking::Unsupported;
  RaiseErrno(error);
}

// Tries again every few milliseconds while another program holds the
// record, for up to kLockWaitMilliseconds. No signal, no timer.
Locking LockForStore(UsersFile& file, off_t offset) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(kLockWaitMilliseconds);
  for (;;) {
    const Locking state = TryLock(file, offset);
    if (state != Locking::HeldElsewhere || Clock::now() >= deadline) return state;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// The lock a store holds on its record. Release gives it back and raises if
// the system refuses; a raise that unwinds past it gives it back without a
// word, since the failure already on its way is the one to report.
class RecordLock {
 public:
  RecordLock(UsersFile& file, Locking state, off_t offset)
      : file_(file), held_(state == Locking::Locked), offset_(offset) {}
  ~RecordLock() {
    if (held_) FileLockRange(file_.calls, file_.fd, F_UNLCK, offset_, kRecordSize);
  }
  RecordLock(const RecordLock&) = delete;
  RecordLock& operator=(const RecordLock&) = delete;
  void Release() {
    if (!held_) return;
    held_ = false;
    if (FileLockRange(file_.calls, file_.fd, F_UNLCK, offset_, kRecordSize) != 0) {
      RaiseErrno(errno);
    }
  }

 private:
  UsersFile& file_;
  bool held_;
  off_t offset_;
};

// Raises kFileReplaced unless the open file is still the one at its name:
// another file renamed over it, or it was moved away, or deleted (no link
// left). Returns the open file's state.
struct stat CheckFileStillAtName(UsersFile& file) {
  struct stat open {};
  if (FileStatOpen(file.calls, file.fd, &open) != 0) RaiseErrno(errno);
  struct stat named {};
  if (FileStatName(file.calls, file.name.c_str(), &named) != 0) {
    const int error = errno;
    if (error != ENOENT && error != ENOTDIR) RaiseSystemError(kFileReplaced, error);
    Raise(kFileReplaced, open.st_nlink == 0 ? "File has been deleted" : "File has been moved");
  }
  if (named.st_dev != open.st_dev || named.st_ino != open.st_ino) {
    Raise(kFileReplaced, "File has been replaced");
  }
  return open;
}

// The open file's state, checked against the name first when a check is
// due: the one fstat serves both.
struct stat OpenFileState(UsersFile& file) {
  if (file.nameCheckDue) {
    file.nameCheckDue = false;
    return CheckFileStillAtName(file);
  }
  struct stat open {};
  if (FileStatOpen(file.calls, file.fd, &open) != 0) RaiseErrno(errno);
  return open;
}

// 0 once the file's data is on disk, else the errno of the sync.
int SyncFile(UsersFile& file) { return FileSync(file.calls, file.fd) == 0 ? 0 : errno; }

}  // namespace

int FailureCodeOf(int error) {
  switch (error) {
    case ENOENT:
      return kFileNotFound;
    case ENOTDIR:
      return kPathNotFound;
    case ENAMETOOLONG:
    case EINVAL:
    case EILSEQ:
    case ELOOP:
      return kBadFileName;
    case EACCES:
    case EPERM:
    case EROFS:
    case EBADF:
    case EISDIR:
    case ETXTBSY:
    case EBUSY:
      return kAccessError;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kDiskFull;
    default:
      return kDeviceError;
  }
}

namespace {

// Raises 75 for a file that is not a plain file, saying what it is.
void RaiseUnlessPlainFile(const struct stat& info) {
  if (S_ISREG(info.st_mode)) return;
  if (S_ISDIR(info.st_mode)) RaiseSystemError(kAccessError, EISDIR);
  Raise(kAccessError, "Not a regular file");
}

}  // namespace

void CheckUserFileExists(const std::string& name, FileCalls* calls) {
  if (name.empty()) Raise(kBadFileName, "No file name");
  struct stat info {};
  if (FileStatName(calls, name.c_str(), &info) != 0) {
    int error = errno;
    if (error == ENOENT) {
      struct stat dir {};
      std::string directory = DirectoryOf(name);
      if (FileStatName(calls, directory.c_str(), &dir) != 0) RaiseSystemError(kPathNotFound, errno);
      if (!S_ISDIR(dir.st_mode)) RaiseSystemError(kPathNotFound, ENOTDIR);
    }
    RaiseErrno(error);
  }
  RaiseUnlessPlainFile(info);
}

void OpenUsersFile(UsersFile& file, const std::string& name, bool readOnly) {
  // A store that meets a file-size limit must fail with EFBIG, not end the
  // process before the record can be put back.
  std::signal(SIGXFSZ, SIG_IGN);
  CloseUsersFile(file);
  int fd = -1;
  if (!readOnly) {
    fd = FileOpen(file.calls, name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    readOnly = fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS);
  }
  if (readOnly)
    fd = FileOpen(file.calls, name.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) RaiseErrno(errno);
  struct stat info {};
  if (FileStatOpen(file.calls, fd, &info) != 0) {
    const int error = errno;
    close(fd);
    RaiseErrno(error);
  }
  if (!S_ISREG(info.st_mode)) {
    close(fd);
    RaiseUnlessPlainFile(info);
  }
  // The file never takes a standard descriptor: started with one of them
  // closed, the program's own messages would otherwise land in the file.
  if (fd <= STDERR_FILENO) {
    const int high = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    const int error = errno;
    close(fd);
    if (high < 0) RaiseErrno(error);
    fd = high;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  file.fd = fd;
  file.readOnly = readOnly;
  file.name = name;
  file.path = AbsolutePath(name).value_or("");
  // Without a birth time the journal names the file by device and inode.
  if (FileBirthTime(file.calls, fd, file.born) != 0) file.born = 0;
}

UsersFile::~UsersFile() { CloseUsersFile(*this); }

void CloseUsersFile(UsersFile& file) {
  if (file.fd >= 0) close(file.fd);
  file.fd = -1;
  file.nameCheckDue = false;
  file.pass.first = 0;
}

bool UsersFileIsReadOnly(const UsersFile& file) { return file.fd >= 0 && file.readOnly; }

void CheckNameBeforeNextRead(UsersFile& file) { file.nameCheckDue = file.fd >= 0; }

int64_t FileLength(UsersFile& file) { return static_cast<int64_t>(OpenFileState(file).st_size); }

double RecordQuotient(UsersFile& file) {
  int64_t length = std::min(FileLength(file), kMaxLength);
  return static_cast<double>(length) / kRecordSize;
}

int RecordCountOf(int64_t length) {
  length = std::min(length, kMaxLength);
  int64_t whole = length / kRecordSize;
  int64_t rest = length % kRecordSize;
  if (rest > kRecordSize / 2 || (rest == kRecordSize / 2 && whole % 2 == 1)) ++whole;
  return static_cast<int>(std::min<int64_t>(whole, kMaxRecords));
}

int RecordCount(UsersFile& file) { return RecordCountOf(FileLength(file)); }

int ReadRecord(UsersFile& file, int n, UserRecord& record) {
  if (n <= 0) Raise(kBadRecordNumber, kBadRecordNumberReason);
  if (file.nameCheckDue) OpenFileState(file);
  record.fill(0);
  const ssize_t got = FileReadWhole(file.calls, file.fd, record.data(), kRecordSize, OffsetOf(n));
  if (got < 0) RaiseErrno(errno);
  return static_cast<int>(got);
}

const unsigned char* BlockRecord(FileCalls* calls, int fd, RecordBlock& block, int64_t n,
                                 int64_t ahead, bool fresh, int& held) {
  if (fresh || block.first == 0 || n < block.first || n >= block.first + block.count) {
    const size_t size = static_cast<size_t>(ahead) * kRecordSize;
    block.bytes.resize(std::max(block.bytes.size(), size));
    block.first = 0;
    const ssize_t got = FileReadWhole(calls, fd, block.bytes.data(), size,
                                      static_cast<off_t>((n - 1) * kRecordSize));
    if (got < 0) return nullptr;
    // Only what the file does not fill is cleared: zero bytes past its end.
    std::fill(block.bytes.begin() + got, block.bytes.begin() + static_cast<ptrdiff_t>(size), 0);
    block.first = n;
    block.count = ahead;
    block.held = static_cast<size_t>(got);
  }
  const auto at = static_cast<size_t>(n - block.first) * kRecordSize;
  held = static_cast<int>(std::min<size_t>(block.held > at ? block.held - at : 0, kRecordSize));
  return block.bytes.data() + at;
}

int ReadBlockRecord(FileCalls* calls, int fd, RecordBlock& block, int64_t n, int64_t ahead,
                    bool fresh, UserRecord& record) {
  int held = 0;
  const unsigned char* bytes = BlockRecord(calls, fd, block, n, ahead, fresh, held);
  if (bytes == nullptr) return -1;
  std::memcpy(record.data(), bytes, kRecordSize);
  return held;
}

namespace {
constexpr int kPassBlockRecords = 256;
}  // namespace

const unsigned char* ReadPassRecord(UsersFile& file, int n, int first, int last, int& held) {
  if (n <= 0) Raise(kBadRecordNumber, kBadRecordNumberReason);
  RecordBlock& block = file.pass;
  const bool fresh = n == first || n < block.first || n >= block.first + block.count;
  if (fresh && file.nameCheckDue) OpenFileState(file);
  const int ahead = std::clamp(last - n + 1, 1, kPassBlockRecords);
  const unsigned char* bytes = BlockRecord(file.calls, file.fd, block, n, ahead, fresh, held);
  if (bytes == nullptr) RaiseErrno(errno);
  return bytes;
}

namespace {

std::string StoreRefusalMessage(StoreResult result, const std::string& journalProblem,
                                std::string_view userName) {
  switch (result) {
    case StoreResult::Stored:
      return {};
    case StoreResult::RecordLocked:
      return "another program held the record past " +
             std::to_string(kLockWaitMilliseconds / 1000) + " seconds";
    case StoreResult::UserChanged:
      return "the record no longer holds " + std::string(userName);
    case StoreResult::SpanChanged:
      return "the field no longer holds what its entry wrote";
    case StoreResult::RecordCut:
    case StoreResult::PastTheEnd:
      return "the file no longer holds the record whole";
    case StoreResult::JournalNotWritten:
      return "the journal cannot be written (" + journalProblem + ")";
  }
  return {};
}

}  // namespace

std::string StoreRefusalText(StoreResult result, const std::string& journalProblem,
                             StoreWording wording, std::string_view userName) {
  if (wording == StoreWording::Message) {
    return StoreRefusalMessage(result, journalProblem, userName);
  }
  switch (result) {
    case StoreResult::Stored:
      return {};
    case StoreResult::RecordLocked:
      return "Held by another program: try again";
    case StoreResult::UserChanged:
      return "The user changed on disk: shown as it is now";
    case StoreResult::SpanChanged:
      return "The field changed on disk: shown as it is now";
    case StoreResult::RecordCut:
      return "The file was cut inside this user: shown as it is now";
    case StoreResult::PastTheEnd:
      return "The file was cut before this user: shown as it is now";
    case StoreResult::JournalNotWritten:
      // The journal's own reasons are sentences of their own ("the
      // journal's folder ... belongs to bob: ..."); the system's are
      // words about the write.
      if (!journalProblem.empty() && journalProblem[0] >= 'a' && journalProblem[0] <= 'z') {
        std::string text = journalProblem;
        text[0] = static_cast<char>(text[0] - 'a' + 'A');
        return text;
      }
      return journalProblem.empty()
                 ? "Journal cannot be written: see --journal"
                 : "Journal cannot be written (" + journalProblem + "): see --journal";
  }
  return {};
}

namespace {

// The store's entry, appended and on disk before its first write; false,
// with the reason in `stored`, when the journal cannot take it.
bool JournalStore(UsersFile& users, Journal& journal, const struct stat& file, int n,
                  FieldSpan span, const UserRecord& before, const UserRecord& after,
                  const RecordChange& change, const Revert* revert, StoredBytes* stored,
                  JournalEntry& entry) {
  if (stored != nullptr) {
    stored->journalId = 0;
    stored->journalProblem.clear();
  }
  if (!journal.location.enabled) return true;
  JournalResult result;
  if (users.path.empty()) {
    result = {ENOENT, "the user file's path cannot be made absolute"};
  } else {
    const auto first = static_cast<size_t>(span.first - 1);
    const auto width = static_cast<size_t>(span.width);
    entry.file = users.path;
    entry.device = static_cast<uint64_t>(file.st_dev);
    entry.inode = static_cast<uint64_t>(file.st_ino);
    entry.fileBorn = users.born;
    entry.record = n;
    entry.offset = static_cast<int64_t>(OffsetOf(n)) + static_cast<int64_t>(first);
    entry.name = FieldText(before, field::UserName);
    if (change.field != nullptr) entry.fields.emplace_back(change.field->name);
    entry.oldBytes.assign(reinterpret_cast<const char*>(before.data()) + first, width);
    entry.newBytes.assign(reinterpret_cast<const char*>(after.data()) + first, width);
    if (revert != nullptr) entry.reverts = revert->entry;
    result = AppendJournalEntry(journal, entry);
  }
  if (stored != nullptr) {
    if (result.ok()) {
      stored->journalId = entry.id;
    } else {
      stored->journalProblem = JournalProblem(result);
    }
  }
  return result.ok();
}

}  // namespace

namespace {

// A stretch of a record a store writes: bytes [from, to), from 0.
struct Piece {
  int from = 0;
  int to = 0;
};

// Puts back what a failed store wrote: the bytes the file held get what
// they held, and bytes past its old end go again, by its old length where
// nothing lies after them, else (another program added records
// meanwhile) as zero bytes. True when all of that is on disk.
bool PutBack(UsersFile& file, off_t offset, const UserRecord& before, int held, int64_t oldLength,
             const Piece* pieces, const size_t* written, size_t count) {
  bool ok = true;
  int error = 0;
  int64_t end = oldLength;
  for (size_t i = 0; i < count; ++i) {
    const int from = pieces[i].from;
    const int to = from + static_cast<int>(written[i]);
    if (to <= from) continue;
    end = std::max<int64_t>(end, offset + to);
    const int kept = std::min(to, held);
    if (kept > from) {
      const auto size = static_cast<size_t>(kept - from);
      ok &= FileWriteWhole(file.calls, file.fd, before.data() + from, size, offset + from, error) ==
            size;
    }
  }
  if (end > oldLength) {
    struct stat now {};
    ok &= FileStatOpen(file.calls, file.fd, &now) == 0;
    if (ok && now.st_size > oldLength && now.st_size <= end) {
      ok &= FileTruncate(file.calls, file.fd, static_cast<off_t>(oldLength)) == 0;
    } else if (ok && now.st_size > end) {
      const UserRecord zeros{};
      const int from = static_cast<int>(std::max<int64_t>(oldLength - offset, 0));
      const auto size = static_cast<size_t>(end - offset - from);
      ok &= FileWriteWhole(file.calls, file.fd, zeros.data(), size, offset + from, error) == size;
    }
  }
  return SyncFile(file) == 0 && ok;
}

}  // namespace

StoreResult StoreRecord(UsersFile& file, Journal& journal, int n, std::string_view expectedName,
                        int lengthSeen, const RecordChange& change, StoredBytes* stored,
                        const Revert* revert) {
  if (n <= 0) Raise(kBadRecordNumber, kBadRecordNumberReason);
  const off_t offset = OffsetOf(n);
  const Locking state = LockForStore(file, offset);
  if (state == Locking::HeldElsewhere) return StoreResult::RecordLocked;
  RecordLock lock(file, state, offset);
  file.nameCheckDue = false;
  const struct stat info = CheckFileStillAtName(file);
  const int64_t oldLength = info.st_size;
  // The record's bytes the file holds now; the rest reads as zero bytes.
  const int held = static_cast<int>(std::clamp<int64_t>(oldLength - offset, 0, kRecordSize));
  UserRecord before{};
  if (held > 0 &&
      FileReadWhole(file.calls, file.fd, before.data(), static_cast<size_t>(held), offset) < 0) {
    RaiseErrno(errno);
  }
  const auto bytes = [](const UserRecord& r, FieldSpan span) {
    return std::string(reinterpret_cast<const char*>(r.data()) + (span.first - 1),
                       static_cast<size_t>(span.width));
  };
  const auto refuse = [&](StoreResult result) {
    lock.Release();
    if (stored != nullptr) {
      stored->record = before;
      stored->length = held;
      stored->oldBytes = bytes(before, change.span);
    }
    return result;
  };
  // Fewer of its bytes than the caller saw: another program cut the file
  // inside the record (or before it) since, and what it lacks now is not
  // what was shown. A record further past the end than the one after a
  // partial last record would leave a gap of a record.
  if (held < std::clamp(lengthSeen, 0, kRecordSize)) return refuse(StoreResult::RecordCut);
  if (held == 0 && oldLength <= offset - kRecordSize) return refuse(StoreResult::PastTheEnd);
  // A revert first: the span must hold what its entry wrote, whoever the
  // record holds.
  if (revert != nullptr && bytes(before, change.span) != revert->spanHolds) {
    return refuse(StoreResult::SpanChanged);
  }
  if (FieldText(before, field::UserName) != expectedName) return refuse(StoreResult::UserChanged);
  UserRecord after = before;
  ApplyChange(after, change);

  // Only the bytes the change owns go to the file, so that what another
  // program writes meanwhile to the rest of the record, locked or not,
  // stays; and the zero bytes a partial record lacks, which complete it as
  // it was shown (the whole record, for one past the end).
  const int first = change.span.first - 1;
  const int end = first + change.span.width;
  Piece pieces[2];
  size_t count = 1;
  if (held == kRecordSize) {
    pieces[0] = {first, end};
  } else if (end < held) {
    pieces[0] = {first, end};
    pieces[1] = {held, kRecordSize};
    count = 2;
  } else {
    pieces[0] = {std::min(first, held), kRecordSize};
  }
  const FieldSpan span{pieces[0].from + 1, pieces[count - 1].to - pieces[0].from};
  JournalEntry entry;
  if (!JournalStore(file, journal, info, n, span, before, after, change, revert, stored, entry)) {
    return refuse(StoreResult::JournalNotWritten);
  }

  int error = 0;
  size_t written[2] = {0, 0};
  bool whole = true;
  for (size_t i = 0; i < count && whole; ++i) {
    const Piece& p = pieces[i];
    const auto size = static_cast<size_t>(p.to - p.from);
    written[i] =
        FileWriteWhole(file.calls, file.fd, after.data() + p.from, size, offset + p.from, error);
    whole = written[i] == size;
  }
  if (whole) {
    error = SyncFile(file);
    if (error == 0) {
      lock.Release();
      if (stored != nullptr) {
        const uint64_t id = stored->journalId;
        *stored =
            StoredBytes{after,        kRecordSize, span, bytes(before, span), bytes(after, span),
                        change.field, id,          {}};
      }
      return StoreResult::Stored;
    }
  }
  // The disk keeps the record as it was; the journal then says the store
  // was not made. Nothing more can be done if putting back fails too: the
  // entry stays, as for a crash, and the failure below ends the run.
  if (PutBack(file, offset, before, held, oldLength, pieces, written, count)) {
    RetractJournalEntry(journal, entry);
  }
  bool cut = false;
  for (size_t i = 0; i < count; ++i) {
    const auto size = static_cast<size_t>(pieces[i].to - pieces[i].from);
    cut |= written[i] > 0 && written[i] < size;
  }
  if (cut) RaiseSystemError(kDiskFull, error);
  RaiseErrno(error);
}

}  // namespace kalvore
