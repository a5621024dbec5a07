// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// What the tools beside the editor (kalvore-export, kalvore-import,
// kalvore-check, kalvore-undo) share: their exit status for a failure,
// their one-line messages, writing whole to a descriptor, reading options.
#pragma once

#include <csignal>
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "userfile/journal.h"

namespace kalvore::tool {

// The exit status for a wrong argument, a file that cannot be read, or
// output that cannot be written.
inline constexpr int kFailed = 2;
// What a shell reports for a program that SIGPIPE ended: the reader of the
// output has gone. The tools end quietly with it rather than dying.
inline constexpr int kReaderGone = 128 + SIGPIPE;

// "PROGRAM: message" on standard error; kFailed.
int Fail(const char* program, const std::string& message);

// The text written whole to `fd`, in as many writes as it takes: 0, or
// the errno of the write that failed.
int WriteAll(int fd, std::string_view text);

// The exit status after a write to standard output that ended with
// `error` (0 for none): 0; kReaderGone, without a word, for a reader that
// has gone; else kFailed with the reason on standard error.
int OutputStatus(const char* program, int error);

// The text to standard output, with the status OutputStatus gives.
int WriteOutput(const char* program, std::string_view text);

// Text for a descriptor, written a block at a time as it grows; with no
// descriptor (-1) it is all kept in `text`.
struct Output {
  int fd = -1;
  std::string text;
  int error = 0;  // the errno of the first write that failed; nothing is written after it

  void Put(std::string_view more);
  void Flush();
};

// A tool's command line read: its options in order, each with its value
// for one that takes a value ("--format json" or "--format=json"; nothing
// when none followed), and its operands (everything after "--" is one).
struct ToolOption {
  std::string_view name;
  std::optional<std::string_view> value;
};
struct ToolArguments {
  std::vector<ToolOption> options;
  std::vector<std::string> operands;
  // Set when the run ends here: after --help or --version (their text
  // written), or an option that is none of the tool's (with a message).
  std::optional<int> exitStatus;
};

// -h and --help write `usage`, --version the program's name and version.
ToolArguments ReadArguments(int argc, char** argv, const char* program, const char* usage,
                            std::initializer_list<std::string_view> withValue,
                            std::initializer_list<std::string_view> flags);

// "one file at most, not 'A' and 'B'" when there are more operands than
// `most`, else empty.
std::string TooManyOperands(const ToolArguments& arguments, size_t most);

// --journal FILE and --no-journal, which every tool that stores takes as
// the editor does: true when `option` is one of them, its meaning put in
// `journal` (the last one given holds); `error` is set for --journal
// without its FILE.
bool ReadJournalOption(const ToolOption& option, JournalOption& journal, std::string& error);
// Their lines in a tool's --help.
inline constexpr const char* kJournalOptionsHelp =
    "  --journal FILE   keep the journal of changes in FILE (default\n"
    "                   $XDG_STATE_HOME/kalvore/journal, or KALVORE_JOURNAL)\n"
    "  --no-journal     keep no journal (or KALVORE_JOURNAL=off)\n";

}  // namespace kalvore::tool
