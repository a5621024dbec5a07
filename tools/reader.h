// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// A user file opened for reading only, as the tools beside the editor read
// it: only a regular file, opened without waiting (a FIFO would wait for a
// writer), never locked and never written; records read a block at a
// time, each as the editor reads it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "userfile/record.h"
#include "userfile/usersfile.h"

namespace kalvore {

struct UserFileReader {
  int fd = -1;
  int64_t length = 0;  // the file's length when it was opened
  uint64_t device = 0;
  uint64_t inode = 0;
  // The records read last, a block at a time.
  RecordBlock block;

  UserFileReader() = default;
  ~UserFileReader();
  UserFileReader(const UserFileReader&) = delete;
  UserFileReader& operator=(const UserFileReader&) = delete;
};

// How many records a block holds.
inline constexpr int64_t kReaderBlockRecords = 256;

// Opens `path`: empty, or why it cannot be read (the system's words, or
// "not a regular file").
std::string OpenUserFileReader(UserFileReader& reader, const std::string& path);

// Record n (from 1) into `record` as the editor reads it, bytes past the
// end of the file as zero bytes; the records after it are read with it.
// Empty, or why the read failed.
std::string ReadUserRecord(UserFileReader& reader, int64_t n, UserRecord& record);

}  // namespace kalvore
