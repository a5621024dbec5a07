// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// kalvore-import: changes in kalvore-export's formats into a user file.
//
//   kalvore-import [--apply] [--format csv|tsv|json] [--journal FILE | --no-journal]
//                  CHANGES [FILE]
//
// CHANGES may be - for standard input; FILE defaults to USERS. Without
// --apply the run is dry: the file is only read. Each store is journaled
// as the editor's are, for kalvore-undo. Exit status 0 when every
// change was stored (or, dry, when every row was taken); 1 when a row or
// cell was refused (then nothing is written) or a change could not be
// stored; 2 with one line on standard error for a wrong argument or a file
// that cannot be read.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "tools/import.h"
#include "tools/tool.h"

namespace {

using namespace kalvore;

constexpr const char* kProgram = "kalvore-import";
// The help, around the journal's options.
constexpr const char* kUsageBefore =
    "Usage: kalvore-import [--apply] [--format csv|tsv|json] CHANGES [FILE]\n"
    "Takes rows of changes in kalvore-export's formats (CHANGES, or - for standard\n"
    "input) into the user file FILE (default USERS). Each row names its user by\n"
    "record and name; any other columns may be left out. A cell equal to what\n"
    "kalvore-export prints is left as it is; a different one is checked as the\n"
    "field's editor checks a typed value. Every row is checked before anything is\n"
    "written; one refused cell means nothing is written.\n"
    "\n"
    "  --apply          store the changes (without it the run is dry: it lists them\n"
    "                   and writes nothing)\n"
    "  --format FORMAT  csv, tsv or json (default: by the name's ending, else csv)\n";
constexpr const char* kUsageAfter =
    "  -h, --help       this text\n"
    "  --version        the version\n"
    "\n"
    "Each changed field is stored on its own, as the editor stores it: lock, check\n"
    "the user, journal the old and new bytes, write the field's bytes, sync;\n"
    "kalvore-undo takes stores back. Exit status: 0 when all went well; 1 when a\n"
    "row was refused or a change could not be stored; 2 when the arguments are\n"
    "wrong or a file cannot be read.\n";

// The whole text of the changes, read straight into memory of the file's
// size (standard input, or a file that grows meanwhile, into more): the
// memory is not cleared first, and the text is not copied again.
struct ChangesText {
  std::unique_ptr<char[]> bytes;
  size_t size = 0;
};

// Asks for memory of large pages (2 MiB) where the text has whole ones: a
// large text read into small pages costs the system a fault for each of
// them, more than the reading itself.
void TakeLargePages(char* bytes, size_t size) {
  constexpr uintptr_t kLargePage = uintptr_t{2} << 20;
  const auto first = (reinterpret_cast<uintptr_t>(bytes) + kLargePage - 1) & ~(kLargePage - 1);
  const auto end = (reinterpret_cast<uintptr_t>(bytes) + size) & ~(kLargePage - 1);
  if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

// Nothing, or why the changes cannot be read.
std::string ReadChanges(const std::string& name, ChangesText& text) {
  const bool standardInput = name == "-";
  const int fd = standardInput ? STDIN_FILENO : open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::strerror(errno);
  struct stat info {};
  // One byte more than the file holds: its end is seen without more room.
  size_t room = 65536;
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    room = static_cast<size_t>(info.st_size) + 1;
  }
  text.bytes = std::make_unique_for_overwrite<char[]>(room);
  TakeLargePages(text.bytes.get(), room);
  std::string why;
  for (;;) {
    if (text.size == room) {
      room *= 2;
      auto more = std::make_unique_for_overwrite<char[]>(room);
      std::memcpy(more.get(), text.bytes.get(), text.size);
      text.bytes = std::move(more);
    }
    const ssize_t n = read(fd, text.bytes.get() + text.size, room - text.size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      why = std::strerror(errno);
      break;
    }
    if (n == 0) break;
    text.size += static_cast<size_t>(n);
  }
  if (!standardInput) close(fd);
  return why;
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  const std::string usage = std::string(kUsageBefore) + tool::kJournalOptionsHelp + kUsageAfter;
  const tool::ToolArguments arguments = tool::ReadArguments(
      argc, argv, kProgram, usage.c_str(), {"--format", "--journal"}, {"--apply", "--no-journal"});
  if (arguments.exitStatus) return *arguments.exitStatus;
  ImportOptions options;
  bool formatGiven = false;
  JournalOption journal;
  for (const tool::ToolOption& option : arguments.options) {
    if (option.name == "--apply") {
      options.apply = true;
      continue;
    }
    std::string error;
    if (tool::ReadJournalOption(option, journal, error)) {
      if (!error.empty()) return tool::Fail(kProgram, error);
      continue;
    }
    if (!option.value) return tool::Fail(kProgram, "--format needs csv, tsv or json");
    formatGiven = true;
    if (*option.value == "csv") {
      options.format = ChangesFormat::Csv;
    } else if (*option.value == "tsv") {
      options.format = ChangesFormat::Tsv;
    } else if (*option.value == "json") {
      options.format = ChangesFormat::Json;
    } else {
      return tool::Fail(
          kProgram, "unknown format '" + std::string(*option.value) + "': use csv, tsv or json");
    }
  }
  if (arguments.operands.empty()) {
    return tool::Fail(kProgram, "which changes? (kalvore-import --help)");
  }
  if (arguments.operands.size() > 2) {
    return tool::Fail(kProgram,
                      "the changes and one file at most, not also '" + arguments.operands[2] + "'");
  }
  const std::string& changesName = arguments.operands[0];
  options.usersPath = arguments.operands.size() > 1 ? arguments.operands[1] : "USERS";
  options.changesName = changesName == "-" ? "standard input" : changesName;
  if (!formatGiven) options.format = ChangesFormatOfName(changesName);
  options.journal = ResolveJournalLocation(journal, ProcessJournalEnvironment());
  if (isatty(STDERR_FILENO)) options.progressFd = STDERR_FILENO;

  ChangesText changes;
  if (const std::string why = ReadChanges(changesName, changes); !why.empty()) {
    return tool::Fail(kProgram, options.changesName + ": " + why);
  }
  tool::Output out;
  out.fd = STDOUT_FILENO;
  tool::Output err;
  err.fd = STDERR_FILENO;
  ImportCounts counts;
  const int status = ImportChanges({changes.bytes.get(), changes.size}, options, out, err, counts);
  err.Flush();
  out.Flush();
  if (out.error != 0) return tool::OutputStatus(kProgram, out.error);
  return status;
}
