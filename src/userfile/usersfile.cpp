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
#include <utility>
#include <vector>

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
  // Without a birth time (0) the journal names the file by device and
  // inode.
  FileBirthTime(file.calls, fd, file.born);
}

UsersFile::~UsersFile() { CloseUsersFile(*this); }

void CloseUsersFile(UsersFile& file) {
  if (file.fd >= 0) close(file.fd);
  file.fd = -1;
  file.nameCheckDue = false;
  file.pass.first = 0;
  file.lockKept = 0;  // the locks go with the file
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

// A stretch of a record a store writes: bytes [from, to), from 0.
struct Piece {
  int from = 0;
  int to = 0;
};

// The locks a group holds on its records. Release gives them back, all of
// them; a raise that unwinds past them gives them back without a word,
// since the failure already on its way is the one to report.
class GroupLocks {
 public:
  explicit GroupLocks(UsersFile& file) : file_(file) {}
  ~GroupLocks() {
    for (const off_t offset : held_)
      FileLockRange(file_.calls, file_.fd, F_UNLCK, offset, kRecordSize);
  }
  GroupLocks(const GroupLocks&) = delete;
  GroupLocks& operator=(const GroupLocks&) = delete;
  void Add(off_t offset) { held_.push_back(offset); }
  // A lock the system will not give back stays until the file is closed,
  // and the next store raises it (UsersFile::lockKept).
  void Release() {
    for (const off_t offset : held_) {
      if (FileLockRange(file_.calls, file_.fd, F_UNLCK, offset, kRecordSize) != 0 &&
          file_.lockKept == 0) {
        file_.lockKept = errno;
      }
    }
    held_.clear();
  }

 private:
  UsersFile& file_;
  std::vector<off_t> held_;
};

// A record a group has taken: whether its lock was had, and the record as
// the group's changes so far leave it (as it was read, at first).
struct GroupRecord {
  int n = 0;
  off_t offset = 0;
  bool lockHeldElsewhere = false;
  UserRecord now{};
  int held = 0;  // the bytes of it the file holds, as the group's changes leave it
};

// A change of the group that is to be written: the record before and after
// it, the bytes it writes, and what the file was when it was taken.
struct GroupChange {
  size_t request = 0;  // its place among the requests
  off_t offset = 0;    // its record's
  UserRecord before{};
  UserRecord after{};
  int held = 0;           // the record's bytes the file held before it, as the group leaves them
  int64_t oldLength = 0;  // the file's length when it was taken
  Piece pieces[2];
  size_t count = 1;
  size_t written[2] = {0, 0};
  FieldSpan span{0, 0};
};

std::string SpanBytes(const UserRecord& r, FieldSpan span) {
  return std::string(reinterpret_cast<const char*>(r.data()) + (span.first - 1),
                     static_cast<size_t>(span.width));
}

// The change's entry, to be appended with the group's before its first
// write.
JournalEntry EntryOf(const UsersFile& users, const struct stat& file, int n, const GroupChange& c,
                     const StoreRequest& q) {
  JournalEntry entry;
  const auto first = static_cast<size_t>(c.span.first - 1);
  const auto width = static_cast<size_t>(c.span.width);
  entry.file = users.path;
  entry.device = static_cast<uint64_t>(file.st_dev);
  entry.inode = static_cast<uint64_t>(file.st_ino);
  entry.fileBorn = users.born;
  entry.record = n;
  entry.offset = static_cast<int64_t>(OffsetOf(n)) + static_cast<int64_t>(first);
  entry.name = FieldText(c.before, field::UserName);
  if (q.change.field != nullptr) entry.fields.emplace_back(q.change.field->name);
  entry.oldBytes.assign(reinterpret_cast<const char*>(c.before.data()) + first, width);
  entry.newBytes.assign(reinterpret_cast<const char*>(c.after.data()) + first, width);
  if (q.revert) entry.reverts = q.revert->entry;
  return entry;
}

// Puts back what one change of a failed group wrote, without a sync: the
// bytes the file held get what they held, and bytes past its old end go
// again, by its old length where nothing lies after them, else (another
// program added records meanwhile) as zero bytes. True when all of it was
// written.
bool PutBack(UsersFile& file, const GroupChange& c) {
  bool ok = true;
  int error = 0;
  int64_t end = c.oldLength;
  for (size_t i = 0; i < c.count; ++i) {
    const int from = c.pieces[i].from;
    const int to = from + static_cast<int>(c.written[i]);
    if (to <= from) continue;
    end = std::max<int64_t>(end, c.offset + to);
    const int kept = std::min(to, c.held);
    if (kept > from) {
      const auto size = static_cast<size_t>(kept - from);
      ok &= FileWriteWhole(file.calls, file.fd, c.before.data() + from, size, c.offset + from,
                           error) == size;
    }
  }
  if (end > c.oldLength) {
    struct stat now {};
    ok &= FileStatOpen(file.calls, file.fd, &now) == 0;
    if (ok && now.st_size > c.oldLength && now.st_size <= end) {
      ok &= FileTruncate(file.calls, file.fd, static_cast<off_t>(c.oldLength)) == 0;
    } else if (ok && now.st_size > end) {
      const UserRecord zeros{};
      const int from = static_cast<int>(std::max<int64_t>(c.oldLength - c.offset, 0));
      const auto size = static_cast<size_t>(end - c.offset - from);
      ok &= FileWriteWhole(file.calls, file.fd, zeros.data(), size, c.offset + from, error) == size;
    }
  }
  return ok;
}

// The group's writes and their sync, after its entries: 0, or the errno of
// the write or sync that failed (with `cut` true for a write cut short).
int WriteGroup(UsersFile& file, std::vector<GroupChange>& changes, bool& cut) {
  cut = false;
  int error = 0;
  for (GroupChange& c : changes) {
    for (size_t i = 0; i < c.count; ++i) {
      const Piece& p = c.pieces[i];
      const auto size = static_cast<size_t>(p.to - p.from);
      c.written[i] = FileWriteWhole(file.calls, file.fd, c.after.data() + p.from, size,
                                    c.offset + p.from, error);
      if (c.written[i] != size) {
        cut = c.written[i] > 0;
        return error;
      }
    }
  }
  return SyncFile(file);
}

}  // namespace

std::vector<StoreOutcome> StoreRecords(UsersFile& file, Journal& journal,
                                       std::span<const StoreRequest> requests) {
  using Clock = std::chrono::steady_clock;
  std::vector<StoreOutcome> outcomes;
  if (requests.empty()) return outcomes;
  if (const int kept = std::exchange(file.lockKept, 0); kept != 0) RaiseErrno(kept);
  outcomes.reserve(std::min(requests.size(), kStoreGroupChanges));
  const auto deadline = Clock::now() + std::chrono::milliseconds(kStoreGroupMilliseconds);
  GroupLocks locks(file);
  std::vector<GroupRecord> records;
  std::vector<GroupChange> changes;
  std::vector<JournalEntry> entries;
  // How far the group's changes take the file: a record past its end
  // followed by the next one is no gap.
  int64_t groupEnd = 0;

  // --- Each change taken: its record locked (once), checked and read (once) ---
  for (size_t i = 0; i < requests.size(); ++i) {
    if (i == kStoreGroupChanges || (i > 0 && Clock::now() >= deadline)) break;
    const StoreRequest& q = requests[i];
    StoreOutcome& outcome = outcomes.emplace_back();
    if (q.record <= 0) Raise(kBadRecordNumber, kBadRecordNumberReason);
    const off_t offset = OffsetOf(q.record);
    auto slot = std::find_if(records.rbegin(), records.rend(),
                             [&](const GroupRecord& r) { return r.n == q.record; });
    const bool first = slot == records.rend();
    GroupRecord* record = first ? nullptr : &*slot;
    if (first) {
      const Locking state = LockForStore(file, offset);
      record = &records.emplace_back();
      record->n = q.record;
      record->offset = offset;
      record->lockHeldElsewhere = state == Locking::HeldElsewhere;
      if (state == Locking::Locked) locks.Add(offset);
    }
    if (record->lockHeldElsewhere) {
      outcome.result = StoreResult::RecordLocked;
      continue;
    }
    file.nameCheckDue = false;
    const struct stat info = CheckFileStillAtName(file);
    const int64_t length = info.st_size;
    if (first) {
      // The record's bytes the file holds now; the rest reads as zero bytes.
      record->held = static_cast<int>(std::clamp<int64_t>(length - offset, 0, kRecordSize));
      if (record->held > 0 && FileReadWhole(file.calls, file.fd, record->now.data(),
                                            static_cast<size_t>(record->held), offset) < 0) {
        RaiseErrno(errno);
      }
    }
    const UserRecord& before = record->now;
    const int held = record->held;
    const auto refuse = [&](StoreResult result) {
      outcome.result = result;
      outcome.stored.record = before;
      outcome.stored.length = held;
      outcome.stored.oldBytes = SpanBytes(before, q.change.span);
    };
    // Fewer of its bytes than the caller saw: another program cut the file
    // inside the record (or before it) since, and what it lacks now is not
    // what was shown. A record further past the end than the one after a
    // partial last record would leave a gap of a record.
    if (held < std::clamp(q.lengthSeen, 0, kRecordSize)) {
      refuse(StoreResult::RecordCut);
      continue;
    }
    if (held == 0 && std::max(length, groupEnd) <= offset - kRecordSize) {
      refuse(StoreResult::PastTheEnd);
      continue;
    }
    // A revert first: the span must hold what its entry wrote, whoever the
    // record holds.
    if (q.revert && SpanBytes(before, q.change.span) != q.revert->spanHolds) {
      refuse(StoreResult::SpanChanged);
      continue;
    }
    if (FieldText(before, field::UserName) != q.expectedName) {
      refuse(StoreResult::UserChanged);
      continue;
    }
    GroupChange& c = changes.emplace_back();
    c.request = i;
    c.offset = offset;
    c.before = before;
    c.after = before;
    c.held = held;
    c.oldLength = length;
    ApplyChange(c.after, q.change);

    // Only the bytes the change owns go to the file, so that what another
    // program writes meanwhile to the rest of the record, locked or not,
    // stays; and the zero bytes a partial record lacks, which complete it as
    // it was shown (the whole record, for one past the end).
    const int from = q.change.span.first - 1;
    const int to = from + q.change.span.width;
    if (held == kRecordSize) {
      c.pieces[0] = {from, to};
    } else if (to < held) {
      c.pieces[0] = {from, to};
      c.pieces[1] = {held, kRecordSize};
      c.count = 2;
    } else {
      c.pieces[0] = {std::min(from, held), kRecordSize};
    }
    c.span = FieldSpan{c.pieces[0].from + 1, c.pieces[c.count - 1].to - c.pieces[0].from};
    if (journal.location.enabled) entries.push_back(EntryOf(file, info, q.record, c, q));
    // The changes after it in the group see the record as it leaves it.
    record->now = c.after;
    record->held = kRecordSize;
    groupEnd = std::max<int64_t>(groupEnd, offset + kRecordSize);
  }

  if (changes.empty()) {  // every change refused: nothing to write or sync
    locks.Release();
    return outcomes;
  }

  // --- The group's entries, on disk before its first write ---
  if (!entries.empty()) {
    const JournalResult result =
        file.path.empty() ? JournalResult{ENOENT, "the user file's path cannot be made absolute"}
                          : AppendJournalEntries(journal, entries);
    if (!result.ok()) {
      const std::string problem = JournalProblem(result);
      for (const GroupChange& c : changes) {
        StoreOutcome& outcome = outcomes[c.request];
        outcome.result = StoreResult::JournalNotWritten;
        outcome.stored.record = c.before;
        outcome.stored.length = c.held;
        outcome.stored.oldBytes = SpanBytes(c.before, requests[c.request].change.span);
        outcome.stored.journalProblem = problem;
      }
      locks.Release();
      return outcomes;
    }
  }

  // --- Their bytes, one sync, and the locks given back ---
  bool cut = false;
  if (const int error = WriteGroup(file, changes, cut); error != 0) {
    // The disk keeps every record as it was; the journal then says that no
    // store of the group was made. Nothing more can be done if putting
    // back fails too: the entries stay, as for a crash, and the failure
    // below ends the run.
    bool ok = true;
    for (auto c = changes.rbegin(); c != changes.rend(); ++c) ok &= PutBack(file, *c);
    if (SyncFile(file) == 0 && ok) RetractJournalEntries(journal, entries);
    if (cut) RaiseSystemError(kDiskFull, error);
    RaiseErrno(error);
  }
  locks.Release();
  for (size_t k = 0; k < changes.size(); ++k) {
    const GroupChange& c = changes[k];
    const StoreRequest& q = requests[c.request];
    outcomes[c.request].stored = StoredBytes{c.after,
                                             kRecordSize,
                                             c.span,
                                             SpanBytes(c.before, c.span),
                                             SpanBytes(c.after, c.span),
                                             q.change.field,
                                             entries.empty() ? 0 : entries[k].id,
                                             {}};
  }
  return outcomes;
}

StoreResult StoreRecord(UsersFile& file, Journal& journal, int n, std::string_view expectedName,
                        int lengthSeen, const RecordChange& change, StoredBytes* stored,
                        const Revert* revert) {
  if (n <= 0) Raise(kBadRecordNumber, kBadRecordNumberReason);
  StoreRequest request{n, std::string(expectedName), lengthSeen, change, std::nullopt};
  if (revert != nullptr) request.revert = *revert;
  std::vector<StoreOutcome> outcomes =
      StoreRecords(file, journal, std::span<const StoreRequest>(&request, 1));
  // The editor's change is on disk, but its record stays locked: the run
  // ends, and the lock with it.
  if (const int kept = std::exchange(file.lockKept, 0); kept != 0) RaiseErrno(kept);
  if (stored != nullptr && outcomes[0].result != StoreResult::RecordLocked) {
    *stored = std::move(outcomes[0].stored);
  }
  return outcomes[0].result;
}

}  // namespace kalvore
