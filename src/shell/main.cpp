// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
#include <clocale>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/terminal.h"
#include "shell/shell.h"

int main(int argc, char** argv) {
  // Characters typed, shown and named on the command line are the user's.
  std::setlocale(LC_CTYPE, "");
  std::vector<std::string> arguments(argv + 1, argv + argc);
  // The console on this terminal: the Linux console's device, or any other terminal's.
  const std::unique_ptr<kalvore::terminal::TerminalDevice> terminal =
      kalvore::terminal::DeviceForTerminal(std::getenv("TERM"));
  kalvore::Console console(*terminal);
  // Reasons for refusals are shown unless --no-hints or KALVORE_HINTS=0.
  kalvore::RunOptions options;
  options.hints = kalvore::HintsByEnvironment(std::getenv("KALVORE_HINTS"));
  const int status = kalvore::RunProgram(console, arguments, options);
  // Ended by a signal: the terminal is restored; now the signal takes its course.
  kalvore::terminal::RaiseEndingSignal();
#if defined(__SANITIZE_ADDRESS__)
  return status;  // the leak check runs at exit
#else
  // The user file and the journal are closed and every byte is written (the
  // program writes with write(2) alone, no stdio): the process ends here,
  // without the destructors of the whole-run state, which would only give
  // back memory, touching pages that an idle run may have let go cold.
  std::_Exit(status);
#endif
}
