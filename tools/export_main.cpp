// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// kalvore-export: prints the users of a user file as CSV, TSV or JSON.
//
//   kalvore-export [--format csv|tsv|json] [--include-deleted] [--iso-dates]
//                  [--where FILTER] [FILE]
//
// FILE (default USERS) is opened for reading only and never written. Exit
// status 0; 2 with one line on standard error when the arguments are wrong
// (a filter that cannot be read among them: nothing is printed), the file
// cannot be read or is no regular file, or the output cannot be written;
// 141 (128 + SIGPIPE), with no message, when the reader of the output has
// gone, as under `| head`.
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <csignal>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/cp437.h"
#include "tools/export.h"
#include "tools/reader.h"
#include "tools/tool.h"
#include "userfile/export_value.h"
#include "userfile/filter.h"
#include "userfile/record.h"
#include "userfile/usersfile.h"

namespace {

using namespace kalvore;

constexpr const char* kProgram = "kalvore-export";
constexpr const char* kUsage =
    "Usage: kalvore-export [--format csv|tsv|json] [--include-deleted] [--iso-dates]\n"
    "                      [--where FILTER] [FILE]\n"
    "Prints every user of the user file FILE (default USERS) as CSV (the default),\n"
    "TSV or JSON, each value as the editor's record screen shows it.\n"
    "\n"
    "  --format FORMAT    csv, tsv or json\n"
    "  --include-deleted  also the deleted users (their deleted column is 1)\n"
    "  --iso-dates        last_on as YYYY-MM-DD HH:MM, last_dir_date as YYYY-MM-DD\n"
    "  --where FILTER     only the users FILTER picks: plain text in the name or\n"
    "                     city, or conditions such as 'security<10 city~OH\n"
    "                     last_on<1995-01-01' (man kalvore-export says more)\n"
    "  -h, --help         this text\n"
    "  --version          the version\n"
    "\n"
    "The file is only read. Exit status: 0; 2 when the arguments are wrong (or the\n"
    "filter cannot be read), the file cannot be read or is no regular file, or the\n"
    "output cannot be written; 141 when the output's reader has gone (as under\n"
    "| head).\n";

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
  const tool::ToolArguments arguments = tool::ReadArguments(
      argc, argv, kProgram, kUsage, {"--format", "--where"}, {"--include-deleted", "--iso-dates"});
  if (arguments.exitStatus) return *arguments.exitStatus;
  ExportFormat format = ExportFormat::Csv;
  bool includeDeleted = false;
  ExportChoices choices;
  std::optional<Filter> where;
  for (const tool::ToolOption& option : arguments.options) {
    if (option.name == "--include-deleted") {
      includeDeleted = true;
    } else if (option.name == "--iso-dates") {
      choices.isoDates = true;
    } else if (option.name == "--where") {
      if (!option.value) return tool::Fail(kProgram, "--where needs a filter");
      if (where) return tool::Fail(kProgram, "--where is given twice: put its conditions in one");
      // As the user typed it, in the user's locale, as code-page-437 text:
      // a character the code page lacks (which no field can hold) comes
      // out as a '?' more than the filter has.
      std::setlocale(LC_CTYPE, "");
      const std::string text = Cp437FromLocale(*option.value);
      if (std::count(text.begin(), text.end(), '?') >
          std::count(option.value->begin(), option.value->end(), '?')) {
        return tool::Fail(kProgram, "--where: holds a character that code page 437 lacks");
      }
      FilterReading reading = ReadFilter(text);
      if (!reading.filter) {
        return tool::Fail(kProgram, "--where: " + ExportTextUtf8(reading.reason));
      }
      where = std::move(reading.filter);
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

  // The first kMaxRecords records of the file (what the editor reaches),
  // read without a lock, as the editor reads: a record another program is
  // writing may come out half written, and nothing is ever written back.
  UserFileReader reader;
  if (const std::string why = OpenUserFileReader(reader, path); !why.empty()) {
    return tool::Fail(kProgram, path + ": " + why);
  }
  if (where) choices.where = &*where;
  const ExportFileResult result =
      ExportFile(reader.fd, STDOUT_FILENO, format, includeDeleted, choices);
  if (result.readError != 0)
    return tool::Fail(kProgram, path + ": " + std::strerror(result.readError));
  return tool::OutputStatus(kProgram, result.writeError);
}
