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

// Opens a user file read-only into a reader that owns the descriptor, checks that it is a regular
// file, and then serves single records through the reader's block.
UserFileReader::~UserFileReader() {
  if (fd >= 0) close(fd);
}

std::string OpenUserFileReader(UserFileReader& reader, const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::strerror(errno);
  struct stat info {};
  if (fstat(fd, &info) != 0) {
    // Kept before close, which may set errno itself.
    const int error = errno;
    close(fd);
    return std::strerror(error);
  }
  if (!S_ISREG(info.st_mode)) {
    close(fd);
    return S_ISDIR(info.st_mode) ? std::strerror(EISDIR) : "not a regular file";
  }
  // The earlier file is given up only here, after every check, so a failed open leaves the reader
  // as it was.
  if (reader.fd >= 0) close(reader.fd);
  reader.fd = fd;
  reader.length = static_cast<int64_t>(info.st_size);
  reader.device = static_cast<uint64_t>(info.st_dev);
  reader.inode = static_cast<uint64_t>(info.st_ino);
  reader.block.first = 0;
  return {};
}

std::string ReadUserRecord(UserFileReader& reader, int64_t n, UserRecord& record) {
  if (ReadBlockRecord(nullptr, reader.fd, reader.block, n, kReaderBlockRecords, false, record) <
      0) {
    return std::strerror(errno);
  }
  return {};
}

}  // namespace kalvore
