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
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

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

// The run, and a run that could not get memory outside the checks (its
// arguments, its messages): status 2 with the reason, never an abort.
int Run(int argc, char** argv) {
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

  const bool standardInput = changesName == "-";
  const int fd =
      standardInput ? STDIN_FILENO : open(changesName.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return tool::Fail(kProgram, options.changesName + ": " + std::strerror(errno));
  tool::Output out;
  out.fd = STDOUT_FILENO;
  tool::Output err;
  err.fd = STDERR_FILENO;
  ImportCounts counts;
  const int status = ImportChangesFrom(fd, options, out, err, counts);
  if (!standardInput) close(fd);
  err.Flush();
  out.Flush();
  if (out.error != 0) return tool::OutputStatus(kProgram, out.error);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::bad_alloc&) {
    constexpr std::string_view kNoMemory = "kalvore-import: Cannot allocate memory\n";
    tool::WriteAll(STDERR_FILENO, kNoMemory);
    return tool::kFailed;
  }
}
