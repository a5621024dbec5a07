// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// Runs a program as a child process and collects what it printed.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace kalvore::testing {

struct CommandResult {
  int status = -1;         // the exit status, or 128 + the signal that ended it
  bool signalled = false;  // a signal ended it
  bool timedOut = false;   // it ran past the options' timeout and was killed
  std::string out;         // standard output
  std::string err;         // standard error
};

struct CommandOptions {
  std::string workDir;     // the child's working folder; empty: ours
  std::string stdoutPath;  // standard output to this file instead of collected
  // Root's power to read and write any file given up for the child and the
  // program it runs, so that file permissions hold as for any user.
  bool withoutFileOverride = false;
  // Standard output read up to this many bytes, then its pipe closed, as
  // `| head -c N` does.
  size_t outAtMost = static_cast<size_t>(-1);
  // The child is killed once it has run this long; 0: no limit.
  int timeoutMs = 0;
  // Standard input from this file instead of /dev/null.
  std::string stdinPath{};
  // The child's address space is limited to this many bytes
  // (RLIMIT_AS); 0: no limit.
  size_t addressSpace = 0;
  // Environment entries "NAME=value" set for the child. Unless one of them
  // names KALVORE_JOURNAL, the child keeps no journal (KALVORE_JOURNAL=off):
  // a test never writes one under the real home folder.
  std::vector<std::string> env{};
};

CommandResult RunCommand(const std::vector<std::string>& argv, const CommandOptions& options = {});

// The lines of a text, without their line ends.
std::vector<std::string> Lines(const std::string& text);

}  // namespace kalvore::testing
