// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/terminal.h"
#include "shell/shell.h"

namespace {

void WriteStandardError(std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = write(STDERR_FILENO, text.data(), text.size());
    if (written <= 0) return;
    text.remove_prefix(static_cast<size_t>(written));
  }
}

// What ends the program on an exception nothing catches: a fixed text, the
// exception's own where it has one, then abort(), whose signal the crash
// handler takes to put the terminal back. The C++ runtime's own handler would also name
// the exception's type, and for that it carries a demangler of 37 KB.
[[noreturn]] void Terminate() noexcept {
  static bool terminating = false;
  if (terminating) {
    WriteStandardError("kalvore: terminate called recursively\n");
    std::abort();
  }
  terminating = true;
  if (const std::exception_ptr thrown = std::current_exception()) {
    WriteStandardError("kalvore: terminate called after throwing an exception\n");
    try {
      std::rethrow_exception(thrown);
    } catch (const std::exception& e) {
      WriteStandardError("  what():  ");
      WriteStandardError(e.what());
      WriteStandardError("\n");
    } catch (...) {
    }
  } else {
    WriteStandardError("kalvore: terminate called without an active exception\n");
  }
  std::abort();
}

}  // namespace

// The terminate handler, set from the start by this definition of the C++
// runtime's own variable where the runtime is built in (as the installed
// programs are linked), so that the runtime's definition, and with it its
// handler and the demangler, is not linked in. Where the runtime is a
// shared library (the sanitizer builds), its own variable and handler stay.
// std::set_terminate would bring the runtime's handler back: it stands in
// for a null handler.
namespace __cxxabiv1 {
extern std::terminate_handler __terminate_handler;
std::terminate_handler __terminate_handler = Terminate;
}  // namespace __cxxabiv1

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
