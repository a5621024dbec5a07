// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// The colour strings worked out without tparm: byte for byte what tparm
// gives for the same form and colour.
#include <gtest/gtest.h>

#include <string>

#include "console/terminal.h"

// curses last: its headers define many short macro names.
#define NCURSES_NOMACROS
#include <curses.h>
#include <term.h>

namespace kalvore::terminal {
namespace {

TEST(StandardColour, EveryColourOfTheStandardFormsIsWhatTparmGives) {
  const char* forms[] = {
      "\x1b[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m",   // xterm-256color setaf
      "\x1b[%?%p1%{8}%<%t4%p1%d%e%p1%{16}%<%t10%p1%{8}%-%d%e48;5;%p1%d%;m",  // and setab
      "\x1b[3%p1%dm",                                                        // xterm setaf
      "\x1b[4%p1%dm",                                                        // and setab
  };
  for (const char* form : forms) {
    for (int colour = 0; colour <= 15; ++colour) {
      std::string tparmForm = form;
      const std::string expected = tparm(tparmForm.data(), colour, 0, 0, 0, 0, 0, 0, 0, 0);
      EXPECT_EQ(StandardColour(form, colour).value_or("(none)"), expected)
          << "colour " << colour << " of " << form + 1;
    }
  }
}

TEST(StandardColour, AnyOtherFormOrColourIsLeftToTparm) {
  EXPECT_FALSE(StandardColour("\x1b[38;5;%p1%dm", 1));  // rxvt-unicode-256color's
  EXPECT_FALSE(StandardColour("\x1b[%?%p1%{8}%<%t%p1%{30}%+%e%p1%'R'%+%;%dm", 1));
  EXPECT_FALSE(StandardColour("\x1b[3%p1%dm", 16));
  EXPECT_FALSE(StandardColour("\x1b[3%p1%dm", -1));
}

}  // namespace
}  // namespace kalvore::terminal
