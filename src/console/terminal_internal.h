// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// What the files of the terminal layer share: its whole-run state, in one
// place, and the routines one file offers the others.
//
//   terminal_output.cpp   terminfo, glyphs and colours, the line-mode stream
//   terminal_screen.cpp   start, present (the diff of the grid), resize, finish
//   terminal_keys.cpp     signals, the key wait
//   terminal_decode.cpp   bytes to keys (pure)
//   terminal_sound.cpp    tones, the bell and tune notes
//
// Only terminfo is used of ncurses: the layer keeps its own copy of what the
// terminal shows and sends the difference in one write per frame.
#pragma once

#include <termios.h>

#include <array>
#include <chrono>
#include <csignal>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/terminal_decode.h"

namespace kalvore::terminal {

// The strings of the terminal's description that the layer sends, with
// their parameters filled in once.
struct Strings {
  std::string clear, sgr0, bold, blink, reverse, smacs, rmacs, enacs, civis, cnorm, smkx, rmkx, bel;
  std::array<std::string, 16> setaf;
  std::array<std::string, 8> setab;
  // What another program may have left on, put right on every full repaint:
  // origin mode and every mouse mode off (on an ECMA-48 terminal); and
  // bracketed paste, on for the editor's run and off at its end.
  std::string originOff, mouseOff, pasteOn, pasteOff;
  const char* csr = nullptr;  // the scroll region, set to the whole window
  const char* cup = nullptr;  // parameters per use
  bool ansiCup = false;       // cup is ESC [ row ; col H, counted from 1, without padding
  bool ecma48 = false;        // the terminal's controls are ECMA-48's (cup begins ESC [)
};

// How one code-page-437 byte is sent: its bytes, and whether they are meant
// for the terminal's line-drawing set.
struct Glyph {
  char bytes[4] = {' ', 0, 0, 0};
  unsigned char length = 1;
  bool lineDrawing = false;
};

struct TerminalState {
  bool screenRequested = false;  // Start has been called: line mode is over
  bool started = false;          // full-screen presentation runs
  bool finished = false;         // Finish has run
  bool streamWrote = false;      // Stream has written to the terminal
  bool setUp = false;            // the description and locale have been looked at
  bool terminfo = false;         // ... and the description was found
  std::string termUsed;          // the description used, when it is not TERM's own
  bool linuxConsole = false;     // TERM names the Linux console: pitch through its bell
  bool utf8 = true;              // the locale's characters are UTF-8
  int colourCount = 0;           // 0 (none), 8 or 16 colours in use
  bool lastCellSafe = false;     // the terminal's last cell can be written without scrolling
  Strings strings;
  std::array<Glyph, 256> glyphs{};

  termios savedModes{};
  bool modesSaved = false;

  // What the terminal shows.
  std::array<std::array<Cell, kCols>, kRows> shown{};
  bool shownValid = false;
  int termRows = kRows, termCols = kCols;
  int cursorRow = -1, cursorCol = -1;  // 0-based; -1 not known
  int penFg = -1, penBg = -1;          // the attributes in force; -1 not known
  bool inLineDrawing = false;
  int cursorShown = -1;  // -1 not known
  bool repaintRequested = false;
  bool introduced = false;  // keypad mode and the line-drawing set have been set up

  // Keys: bytes read and not yet decoded.
  std::string input;
  Passing passing;              // what the decoder is passing over
  std::deque<Key> pendingKeys;  // decoded, not yet delivered
  KeyEncoding encoding;
  bool keyTableRead = false;  // the key strings are in `encoding` (at the first input)
  int escapeDelayMs = 100;
  // Since when the front of `input` has waited for the rest of its key: the
  // escape delay counts from then.
  std::optional<std::chrono::steady_clock::time_point> pendingSince;

  // Set by the signal handlers; the key wait acts on them.
  volatile sig_atomic_t closeSignal = 0;
  int endingSignal = 0;  // the signal that ended the run
  volatile sig_atomic_t resizeRequested = 0;
  volatile sig_atomic_t continued = 0;
  volatile sig_atomic_t stopRequested = 0;  // SIGTSTP
  int wakePipe[2] = {-1, -1};
  // What a crash handler sends to put the terminal right.
  std::array<char, 256> restoreBytes{};
  size_t restoreLength = 0;
};

extern TerminalState state;

// PC colour numbers 0-7 in ANSI order: 0 black, 1 blue, 2 green, 3 cyan,
// 4 red, 5 magenta, 6 brown, 7 white.
inline constexpr int kAnsiOf[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// --- terminal_output.cpp ---
// Looks at the locale and at TERM's description, once.
void SetUp();
// A string capability as the description holds it: none where it is absent
// or cancelled.
inline const char* UsableString(const char* value) {
  return value == reinterpret_cast<const char*>(-1) ? nullptr : value;
}
// The description's extended string capabilities (the names it adds to
// terminfo's own): `count` names, each with its value.
struct ExtendedStrings {
  const char* const* names = nullptr;
  const char* const* values = nullptr;
  unsigned count = 0;
};
ExtendedStrings DescriptionExtendedStrings();
// Writes all the bytes: 0, or the errno of the write that stopped it. Once
// a signal has asked the run to end, a terminal that does not read is not
// waited for: what cannot be written at once is given up.
int WriteAll(int fd, std::string_view bytes);
// The capability filled in with its parameters, padding applied.
std::string Filled(const char* capability, long p1, long p2 = 0);
// Appends what changes the attributes in force to those of a cell.
// `fullScreen`: the background is always set; in line mode a background of
// 0 leaves the terminal's own.
void AppendPen(std::string& out, int foreground, int background, bool fullScreen);
void AppendGlyph(std::string& out, unsigned char byte);
// Leaves the line-drawing set and resets the attributes.
void AppendNormal(std::string& out);

// --- terminal_screen.cpp ---
void HandleResize();
void Repaint();
// SIGTSTP: the terminal put back as it was, the process stopped; once it
// runs again, raw mode and a repaint.
void Suspend();

// --- terminal_keys.cpp ---
void InstallSignalHandlers();
// The key strings of the description and the escape delay into the state.
void ReadKeyTable();
// Throws ConsoleClosed when a signal has asked the run to end; stops the
// program first when SIGTSTP asked for that.
void ThrowIfClosing();

// --- terminal_sound.cpp ---
void Pause(int milliseconds);

}  // namespace kalvore::terminal
