// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// kalvore-check: reports what is wrong in a user file.
//
//   kalvore-check [--format text|json] [FILE]
//
// FILE (default USERS) is opened for reading only, never locked and never
// written. Exit status 0 when no problem was found, 1 when any was, 2 with
// one line on standard error when the arguments are wrong, the file cannot
// be read or is no regular file, or the report cannot be written; 141
// (128 + SIGPIPE), with no message, when the reader of the report has gone.
#include <unistd.h>

#include <csignal>
#include <string>
#include <string_view>

#include "tools/check.h"
#include "tools/reader.h"
#include "tools/tool.h"

namespace {

using namespace kalvore;

constexpr const char* kProgram = "kalvore-check";
constexpr int kProblemsFound = 1;
constexpr const char* kUsage =
    "Usage: kalvore-check [--format text|json] [FILE]\n"
    "Reports every problem of the user file FILE (default USERS), one line each:\n"
    "a length that is no whole number of records, records past the 32767 the\n"
    "editor reaches, values of live users that no editor could have stored,\n"
    "control bytes in texts, live users who share a name; then the totals.\n"
    "\n"
    "  --format FORMAT  text (the default) or json\n"
    "  -h, --help       this text\n"
    "  --version        the version\n"
    "\n"
    "The file is only read, without a lock. Exit status: 0 when nothing was\n"
    "found; 1 when problems were found; 2 when the arguments are wrong, the\n"
    "file cannot be read or the report cannot be written; 141 when the report's\n"
    "reader has gone (as under | head).\n";

}  // namespace

int main(int argc, char** argv) {
  // A reader of the report that has gone is told by EPIPE, not by the signal.
  std::signal(SIGPIPE, SIG_IGN);
  const tool::ToolArguments arguments =
      tool::ReadArguments(argc, argv, kProgram, kUsage, {"--format"}, {});
  if (arguments.exitStatus) return *arguments.exitStatus;
  CheckFormat format = CheckFormat::Text;
  for (const tool::ToolOption& option : arguments.options) {
    if (!option.value) return tool::Fail(kProgram, "--format needs text or json");
    if (*option.value == "text") {
      format = CheckFormat::Text;
    } else if (*option.value == "json") {
      format = CheckFormat::Json;
    } else {
      return tool::Fail(kProgram,
                        "unknown format '" + std::string(*option.value) + "': use text or json");
    }
  }
  if (const std::string why = tool::TooManyOperands(arguments, 1); !why.empty()) {
    return tool::Fail(kProgram, why);
  }
  const std::string path = arguments.operands.empty() ? "USERS" : arguments.operands[0];

  UserFileReader reader;
  if (const std::string why = OpenUserFileReader(reader, path); !why.empty()) {
    return tool::Fail(kProgram, path + ": " + why);
  }
  tool::Output out;
  out.fd = STDOUT_FILENO;
  CheckTotals totals;
  if (const std::string why = CheckUserFile(reader, path, format, out, totals); !why.empty()) {
    out.Flush();
    return tool::Fail(kProgram, path + ": " + why);
  }
  out.Flush();
  if (out.error != 0) return tool::OutputStatus(kProgram, out.error);
  return totals.problems == 0 ? 0 : kProblemsFound;
}
