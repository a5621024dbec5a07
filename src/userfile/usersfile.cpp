#include "userfile/usersfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "base/failure.h"
#include "userfile/filecalls.h"

namespace kalvore {

UserRecord RecordBuffer{};
UserRecord RecordCopy{};
int16_t CurrentRecordNumber = 1;

namespace {

int usersFd = -1;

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

// Full reads and writes at an offset, resuming after interruptions.
ssize_t ReadAt(int fd, unsigned char* data, size_t size, off_t offset) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = FileReadAt(fd, data + done, size - done, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

// Returns the count written; sets `error` when it stopped short.
size_t WriteAt(int fd, const unsigned char* data, size_t size, off_t offset, int& error) {
  size_t done = 0;
  error = 0;
  while (done < size) {
    ssize_t n = FileWriteAt(fd, data + done, size - done, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? errno : ENOSPC;
      break;
    }
    done += static_cast<size_t>(n);
  }
  return done;
}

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

void CheckUserFileExists(const std::string& name) {
  if (name.empty()) Raise(kBadFileName);
  struct stat info {};
  if (FileStatName(name.c_str(), &info) != 0) {
    int error = errno;
    if (error == ENOENT) {
      struct stat dir {};
      std::string directory = DirectoryOf(name);
      if (FileStatName(directory.c_str(), &dir) != 0 || !S_ISDIR(dir.st_mode)) {
        Raise(kPathNotFound);
      }
    }
    RaiseErrno(error);
  }
  if (!S_ISREG(info.st_mode)) Raise(kAccessError);
}

void OpenUsersFile(const std::string& name) {
  // A store that meets a file-size limit must fail with EFBIG, not end the
  // process before the record can be put back.
  std::signal(SIGXFSZ, SIG_IGN);
  CloseUsersFile();
  int fd = FileOpen(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) {
    fd = FileOpen(name.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  }
  if (fd < 0) RaiseErrno(errno);
  struct stat info {};
  if (FileStatOpen(fd, &info) != 0) {
    const int error = errno;
    close(fd);
    RaiseErrno(error);
  }
  if (!S_ISREG(info.st_mode)) {
    close(fd);
    Raise(kAccessError);
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  usersFd = fd;
}

void CloseUsersFile() {
  if (usersFd >= 0) close(usersFd);
  usersFd = -1;
}

bool UsersFileIsOpen() { return usersFd >= 0; }

int64_t FileLength() {
  struct stat info {};
  if (FileStatOpen(usersFd, &info) != 0) RaiseErrno(errno);
  return static_cast<int64_t>(info.st_size);
}

double RecordQuotient() {
  int64_t length = std::min(FileLength(), kMaxLength);
  return static_cast<double>(length) / kRecordSize;
}

int RecordCount() {
  int64_t length = std::min(FileLength(), kMaxLength);
  int64_t whole = length / kRecordSize;
  int64_t rest = length % kRecordSize;
  if (rest > kRecordSize / 2 || (rest == kRecordSize / 2 && whole % 2 == 1)) ++whole;
  return static_cast<int>(std::min<int64_t>(whole, kMaxRecords));
}

void ReadRecord(int n) {
  if (n <= 0) Raise(kBadRecordNumber, kBadRecordNumberReason);
  RecordBuffer.fill(0);
  off_t offset = static_cast<off_t>(n - 1) * kRecordSize;
  if (ReadAt(usersFd, RecordBuffer.data(), kRecordSize, offset) < 0) RaiseErrno(errno);
}

void LoadRecord(int n) {
  ReadRecord(n);
  RecordCopy = RecordBuffer;
}

// A store that cannot be written whole puts back what the record held and
// cuts a lengthened file back to its old length, so the disk keeps the
// record as it was; then it raises the failure.
void StoreRecord(int n) {
  if (n <= 0) Raise(kBadRecordNumber, kBadRecordNumberReason);
  RecordBuffer = RecordCopy;
  const off_t offset = static_cast<off_t>(n - 1) * kRecordSize;
  const int64_t oldLength = FileLength();
  UserRecord before{};
  ssize_t present = ReadAt(usersFd, before.data(), kRecordSize, offset);
  if (present < 0) RaiseErrno(errno);

  int error = 0;
  size_t written = WriteAt(usersFd, RecordBuffer.data(), kRecordSize, offset, error);
  if (written == kRecordSize) {
    while (FileSync(usersFd) != 0) {
      if (errno != EINTR) RaiseErrno(errno);
    }
    return;
  }
  if (written > 0) {
    int ignored = 0;
    WriteAt(usersFd, before.data(), std::min(written, static_cast<size_t>(present)), offset,
            ignored);
    if (FileLength() > oldLength && FileTruncate(usersFd, static_cast<off_t>(oldLength)) != 0) {
      // Nothing more can be done here; the failure below ends the run.
    }
    FileSync(usersFd);
    RaiseSystemError(kDiskFull, error);
  }
  RaiseErrno(error);
}

}  // namespace kalvore
