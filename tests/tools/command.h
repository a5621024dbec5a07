// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// Runs a program as a child process and collects what it printed.
#pragma once

#include <string>
#include <vector>

namespace kalvore::testing {

struct CommandResult {
  int status = -1;  // the exit status, or 128 + the signal that ended it
  std::string out;  // standard output
  std::string err;  // standard error
};

struct CommandOptions {
  std::string workDir;     // the child's working folder; empty: ours
  std::string stdoutPath;  // standard output to this file instead of collected
  // Root's power to read and write any file given up for the child and the
  // program it runs, so that file permissions hold as for any user.
  bool withoutFileOverride = false;
};

CommandResult RunCommand(const std::vector<std::string>& argv, const CommandOptions& options = {});

// The lines of a text, without their line ends.
std::vector<std::string> Lines(const std::string& text);

}  // namespace kalvore::testing
