// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
#include "tools/reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kalvore {

UserFileReader::~UserFileReader() {
  if (fd >= 0) close(fd);
}

std::string OpenUserFileReader(UserFileReader& reader, const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::strerror(errno);
  struct stat info {};
  if (fstat(fd, &info) != 0) {
    const int error = errno;
    close(fd);
    return std::strerror(error);
  }
  if (!S_ISREG(info.st_mode)) {
    close(fd);
    return S_ISDIR(info.st_mode) ? std::strerror(EISDIR) : "not a regular file";
  }
  if (reader.fd >= 0) close(reader.fd);
  reader.fd = fd;
  reader.length = static_cast<int64_t>(info.st_size);
  reader.device = static_cast<uint64_t>(info.st_dev);
  reader.inode = static_cast<uint64_t>(info.st_ino);
  reader.blockFirst = 0;
  reader.blockRecords = 0;
  return {};
}

std::string ReadUserRecord(UserFileReader& reader, int64_t n, UserRecord& record) {
  if (n < reader.blockFirst || n >= reader.blockFirst + reader.blockRecords ||
      reader.blockFirst == 0) {
    // Only what the file does not fill is cleared: zero bytes past its end.
    reader.block.resize(static_cast<size_t>(kReaderBlockRecords * kRecordSize));
    reader.blockFirst = 0;
    const off_t offset = static_cast<off_t>((n - 1) * kRecordSize);
    size_t done = 0;
    while (done < reader.block.size()) {
      const ssize_t got = pread(reader.fd, reader.block.data() + done, reader.block.size() - done,
                                offset + static_cast<off_t>(done));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return std::strerror(errno);
      if (got == 0) break;
      done += static_cast<size_t>(got);
    }
    std::fill(reader.block.begin() + static_cast<std::ptrdiff_t>(done), reader.block.end(), 0);
    reader.blockFirst = n;
    reader.blockRecords = kReaderBlockRecords;
  }
  const auto at = static_cast<size_t>((n - reader.blockFirst) * kRecordSize);
  std::copy_n(reader.block.begin() + static_cast<std::ptrdiff_t>(at), kRecordSize, record.begin());
  return {};
}

}  // namespace kalvore
