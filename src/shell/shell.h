// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// The program shell: start-up, the command table and loop, Quit and the
// error trap. Only the entry point, the tests and the benchmarks use it.
#pragma once

#include <string>
#include <vector>

#include "base/failure.h"

namespace kalvore {

// The user file's name as the EditingLine shows it (upper-cased).
extern std::string UserFileName;

// The name the file is opened by: the command-line words joined by single
// blanks, leading blanks removed, case kept. "USERS" when there are none.
std::string FileNameFromArguments(const std::vector<std::string>& arguments);
// The shown form of that name: a-z upper-cased.
std::string ShownFileName(const std::string& name);

// Exit statuses: after Quit, --help or --version; after an error report, or
// when the editor cannot start on this terminal; after the usage screen.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitError = 1;
inline constexpr int kExitUsage = 2;

// Runs the whole program on the console as it has been set up (ResetConsole);
// returns the exit status (0, 1 after an error report, 2 after the usage
// screen, 128 + the signal when a signal ended it). `arguments` are the
// words after the program's name: --help (or -h) or --version alone print
// the usage screen or the version; anything else names the user file.
int RunProgram(const std::vector<std::string>& arguments);

// Puts every piece of whole-run state back to its start value.
void ResetProgramState();

[[noreturn]] void CommandLoop();
[[noreturn]] void QuitCommand();

// The four lines of the usage screen, in bright white from the cursor.
void WriteUsageScreen();

// Writes the usage screen or the error report for the failure and ends the run.
[[noreturn]] void ErrorTrap(const Failure& failure);

// Why a failure happened, in words: the program's own, or the system's
// message for its errno.
std::string FailureReason(const Failure& failure);

}  // namespace kalvore
