// The program shell: start-up, the command table and loop, Quit and the
// error trap. Only the entry point, the tests and the benchmarks use it.
#pragma once

#include <string>
#include <vector>

namespace kalvore {

// The user file's name as the EditingLine shows it (upper-cased).
extern std::string UserFileName;

// The name the file is opened by: the command-line words joined by single
// blanks, leading blanks removed, case kept. "USERS" when there are none.
std::string FileNameFromArguments(const std::vector<std::string>& arguments);
// The shown form of that name: a-z upper-cased.
std::string ShownFileName(const std::string& name);

// Runs the whole program on the console as it has been set up (ResetConsole);
// returns the exit status (0; 128 + the signal when a signal ended it). `arguments` are the words after the
// program's name.
int RunProgram(const std::vector<std::string>& arguments);

// Puts every piece of whole-run state back to its start value.
void ResetProgramState();

[[noreturn]] void CommandLoop();
[[noreturn]] void QuitCommand();

// Writes the usage screen or the error report for the failure and ends the run.
[[noreturn]] void ErrorTrap(int code, int lineNumber);

}  // namespace kalvore
