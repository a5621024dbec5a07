// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// The order in which terminal descriptions are tried for TERM.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/terminal.h"

namespace kalvore::terminal {
namespace {

TEST(TerminalTypes, ShorterNamesThenXtermAndNothingElseForANameThatIsNotPlain) {
  struct Case {
    std::string term;
    std::vector<std::string> tried;
  } cases[] = {
      {"xterm-16color", {"xterm-16color", "xterm"}},
      {"putty-256color", {"putty-256color", "putty", "xterm"}},
      {"xterm", {"xterm"}},
      {"screen.xterm-256color", {"screen.xterm-256color", "screen.xterm", "screen", "xterm"}},
      {"rxvt-unicode-256color", {"rxvt-unicode-256color", "rxvt-unicode", "rxvt", "xterm"}},
      {"vt100", {"vt100", "xterm"}},
      {"-odd", {"-odd", "xterm"}},
      {"", {}},
      // A name that could reach outside the database is tried as it is, alone.
      {"../x-y", {"../x-y"}},
      {"xterm\x1b]0;t\a", {"xterm\x1b]0;t\a"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TerminalTypesToTry(c.term), c.tried) << c.term;
  }
}

}  // namespace
}  // namespace kalvore::terminal
