// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// kalvore-export: prints the users of a user file as CSV, TSV or JSON.
//
//   kalvore-export [--format csv|tsv|json] [--include-deleted] [FILE]
//
// FILE (default USERS) is opened for reading only and never written. Exit
// status 0, or 2 with one line on standard error when the arguments are
// wrong, the file cannot be read or the output cannot be written.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "tools/export.h"
#include "userfile/record.h"
#include "userfile/usersfile.h"

namespace {

using namespace kalvore;

constexpr int kFailed = 2;
constexpr const char* kUsage =
    "Usage: kalvore-export [--format csv|tsv|json] [--include-deleted] [FILE]\n"
    "Prints every user of the user file FILE (default USERS) as CSV (the default),\n"
    "TSV or JSON, each value as the editor's record screen shows it.\n"
    "\n"
    "  --format FORMAT    csv, tsv or json\n"
    "  --include-deleted  also the deleted users (their deleted column is 1)\n"
    "  -h, --help         this text\n"
    "  --version          the version\n"
    "\n"
    "The file is only read. Exit status: 0, or 2 when the arguments are wrong,\n"
    "the file cannot be read or the output cannot be written.\n";

int Fail(const std::string& message) {
  std::fprintf(stderr, "kalvore-export: %s\n", message.c_str());
  return kFailed;
}

// The first kMaxRecords records of the file (what the editor reaches), in
// one read where the file allows. The buffer is not cleared first: only the
// memory the file fills is touched.
struct FileBytes {
  std::unique_ptr<char[]> data;
  size_t size = 0;
};

bool ReadUserFile(const std::string& path, FileBytes& bytes, int& error) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    error = errno;
    return false;
  }
  const size_t limit = static_cast<size_t>(kMaxRecords) * kRecordSize;
  bytes.data = std::make_unique_for_overwrite<char[]>(limit);
  // A shared lock on what is read, as the editor takes for its reads, so
  // that a host that locks its writes never has a record half written
  // under the read; never waited for: a locked file is read all the same.
  struct flock lock {};
  lock.l_type = F_RDLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = static_cast<off_t>(limit);
  fcntl(fd, F_OFD_SETLK, &lock);  // closing the file gives it back
  while (bytes.size < limit) {
    const ssize_t n = read(fd, bytes.data.get() + bytes.size, limit - bytes.size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = errno;
      close(fd);
      return false;
    }
    if (n == 0) break;
    bytes.size += static_cast<size_t>(n);
  }
  close(fd);
  return true;
}

bool WriteAll(std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = write(STDOUT_FILENO, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool ParseFormat(std::string_view name, ExportFormat& format) {
  if (name == "csv") {
    format = ExportFormat::Csv;
  } else if (name == "tsv") {
    format = ExportFormat::Tsv;
  } else if (name == "json") {
    format = ExportFormat::Json;
  } else {
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  ExportFormat format = ExportFormat::Csv;
  bool includeDeleted = false;
  std::string path;
  bool havePath = false;
  bool optionsEnded = false;

  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
      if (arg == "--") {
        optionsEnded = true;
      } else if (arg == "-h" || arg == "--help") {
        std::fputs(kUsage, stdout);
        return std::fflush(stdout) == 0 ? 0 : kFailed;
      } else if (arg == "--version") {
        std::printf("kalvore-export %s\n", KALVORE_VERSION);
        return std::fflush(stdout) == 0 ? 0 : kFailed;
      } else if (arg == "--include-deleted") {
        includeDeleted = true;
      } else if (arg == "--format" || arg.starts_with("--format=")) {
        std::string_view name;
        if (arg == "--format") {
          if (i + 1 == argc) return Fail("--format needs csv, tsv or json");
          name = argv[++i];
        } else {
          name = arg.substr(std::strlen("--format="));
        }
        if (!ParseFormat(name, format)) {
          return Fail("unknown format '" + std::string(name) + "': use csv, tsv or json");
        }
      } else {
        return Fail("unknown option '" + std::string(arg) + "' (kalvore-export --help lists them)");
      }
    } else if (havePath) {
      return Fail("one file at most, not '" + path + "' and '" + std::string(arg) + "'");
    } else {
      path = arg;
      havePath = true;
    }
  }
  if (!havePath) path = "USERS";

  FileBytes bytes;
  int error = 0;
  if (!ReadUserFile(path, bytes, error)) return Fail(path + ": " + std::strerror(error));
  ExportJob job{{bytes.data.get(), bytes.size}, format, includeDeleted};
  std::string text;
  while (ExportSome(job, text)) {
    if (!WriteAll(text))
      return Fail(std::string("cannot write the output: ") + std::strerror(errno));
    text.clear();
  }
  return 0;
}
