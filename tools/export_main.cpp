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
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "tools/export.h"
#include "tools/reader.h"
#include "tools/tool.h"
#include "userfile/record.h"
#include "userfile/usersfile.h"

namespace {

using namespace kalvore;

constexpr const char* kProgram = "kalvore-export";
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

// The first kMaxRecords records of the file (what the editor reaches), read
// without a lock, as the editor reads: a record another program is writing
// may come out half written, and nothing is ever written back. The buffer
// is not cleared first: only the memory the file fills is touched.
struct FileBytes {
  std::unique_ptr<char[]> data;
  size_t size = 0;
};

// Nothing, or why the file cannot be read.
std::string ReadUserFile(const std::string& path, FileBytes& bytes) {
  UserFileReader reader;
  if (std::string why = OpenUserFileReader(reader, path); !why.empty()) return why;
  const size_t limit = static_cast<size_t>(kMaxRecords) * kRecordSize;
  bytes.data = std::make_unique_for_overwrite<char[]>(limit);
  while (bytes.size < limit) {
    const ssize_t n = read(reader.fd, bytes.data.get() + bytes.size, limit - bytes.size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::strerror(errno);
    if (n == 0) break;
    bytes.size += static_cast<size_t>(n);
  }
  return {};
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
  const tool::ToolArguments arguments =
      tool::ReadArguments(argc, argv, kProgram, kUsage, {"--format"}, {"--include-deleted"});
  if (arguments.exitStatus) return *arguments.exitStatus;
  ExportFormat format = ExportFormat::Csv;
  bool includeDeleted = false;
  for (const tool::ToolOption& option : arguments.options) {
    if (option.name == "--include-deleted") {
      includeDeleted = true;
    } else if (!option.value) {
      return tool::Fail(kProgram, "--format needs csv, tsv or json");
    } else if (!ParseFormat(*option.value, format)) {
      return tool::Fail(
          kProgram, "unknown format '" + std::string(*option.value) + "': use csv, tsv or json");
    }
  }
  if (const std::string why = tool::TooManyOperands(arguments, 1); !why.empty()) {
    return tool::Fail(kProgram, why);
  }
  const std::string path = arguments.operands.empty() ? "USERS" : arguments.operands[0];

  FileBytes bytes;
  if (const std::string why = ReadUserFile(path, bytes); !why.empty()) {
    return tool::Fail(kProgram, path + ": " + why);
  }
  ExportJob job{{bytes.data.get(), bytes.size}, format, includeDeleted};
  std::string text;
  while (ExportSome(job, text)) {
    if (const int status = tool::WriteOutput(kProgram, text); status != 0) return status;
    text.clear();
  }
  return 0;
}
