// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// kalvore-export: prints the users of a user file as CSV, TSV or JSON.
//
//   kalvore-export [--format csv|tsv|json] [--include-deleted] [FILE]
//
// FILE (default USERS) is opened for reading only and never written. Exit
// status 0; 2 with one line on standard error when the arguments are wrong,
// the file cannot be read or is no regular file, or the output cannot be
// written; 141 (128 + SIGPIPE), with no message, when the reader of the
// output has gone, as under `| head`.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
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
// What a shell reports for a program that SIGPIPE ended: the reader of the
// output has gone. The tool ends quietly with it rather than dying.
constexpr int kReaderGone = 128 + SIGPIPE;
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
    "The file is only read. Exit status: 0; 2 when the arguments are wrong, the\n"
    "file cannot be read or is no regular file, or the output cannot be written;\n"
    "141 when the output's reader has gone (as under | head).\n";

int Fail(const std::string& message) {
  std::fprintf(stderr, "kalvore-export: %s\n", message.c_str());
  return kFailed;
}

// The first kMaxRecords records of the file (what the editor reaches), read
// without a lock, as the editor reads: a record another program is writing
// may come out half written, and nothing is ever written back. The buffer
// is not cleared first: only the memory the file fills is touched.
struct FileBytes {
  std::unique_ptr<char[]> data;
  size_t size = 0;
};

// Only a regular file is a user file: opened without waiting (a FIFO would
// otherwise wait for a writer) and refused unless it is one. Nothing, or
// why it cannot be read.
std::string ReadUserFile(const std::string& path, FileBytes& bytes) {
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
  const size_t limit = static_cast<size_t>(kMaxRecords) * kRecordSize;
  bytes.data = std::make_unique_for_overwrite<char[]>(limit);
  while (bytes.size < limit) {
    const ssize_t n = read(fd, bytes.data.get() + bytes.size, limit - bytes.size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      close(fd);
      return std::strerror(error);
    }
    if (n == 0) break;
    bytes.size += static_cast<size_t>(n);
  }
  close(fd);
  return {};
}

// The text to standard output, in as many writes as it takes. 0, or the
// errno of the write that failed.
int WriteAll(std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = write(STDOUT_FILENO, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    text.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

// The exit status after writing `text`: 0, kReaderGone, or kFailed with
// the reason on standard error.
int Written(std::string_view text) {
  const int error = WriteAll(text);
  if (error == 0) return 0;
  if (error == EPIPE) return kReaderGone;
  return Fail(std::string("cannot write the output: ") + std::strerror(error));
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
  // A reader that has gone is told by EPIPE, not by the signal.
  std::signal(SIGPIPE, SIG_IGN);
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
        return Written(kUsage);
      } else if (arg == "--version") {
        return Written(std::string("kalvore-export ") + KALVORE_VERSION + "\n");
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
  if (const std::string why = ReadUserFile(path, bytes); !why.empty()) {
    return Fail(path + ": " + why);
  }
  ExportJob job{{bytes.data.get(), bytes.size}, format, includeDeleted};
  std::string text;
  while (ExportSome(job, text)) {
    if (const int status = Written(text); status != 0) return status;
    text.clear();
  }
  return 0;
}
