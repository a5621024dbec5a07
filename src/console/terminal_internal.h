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
#include <vector>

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

// What the signal handlers set and read, and what a crash handler sends:
// the terminal layer's one whole-run state outside its device, since a
// handler has nothing else to reach. The key wait acts on the flags.
struct SignalFlags {
  volatile sig_atomic_t closeSignal = 0;
  volatile sig_atomic_t resizeRequested = 0;
  volatile sig_atomic_t continued = 0;
  volatile sig_atomic_t stopRequested = 0;  // SIGTSTP
  int endingSignal = 0;                     // the signal that ended the run
  int wakePipe[2] = {-1, -1};
  // What a crash handler sends to put the terminal right, and the modes it
  // puts back.
  std::array<char, 256> restoreBytes{};
  size_t restoreLength = 0;
  termios savedModes{};
  bool modesSaved = false;
};

extern SignalFlags signals;

// The terminal device's state: what the terminal is, what it shows, the
// keys read and not yet taken.
struct TerminalState {
  Grid* grid = nullptr;          // the console's grid it presents
  bool screenRequested = false;  // Start has been called: line mode is over
  bool started = false;          // full-screen presentation runs
  bool finished = false;         // Finish has run
  bool streamWrote = false;      // Stream has written to the terminal
  bool setUp = false;            // the description and locale have been looked at
  bool terminfo = false;         // ... and the description was found
  std::string termUsed;          // the description used, when it is not TERM's own
  bool utf8 = true;              // the locale's characters are UTF-8
  int colourCount = 0;           // 0 (none), 8 or 16 colours in use
  bool lastCellSafe = false;     // the terminal's last cell can be written without scrolling
  Strings strings;
  std::array<Glyph, 256> glyphs{};

  // What the terminal shows: the grid's cells as last presented.
  std::vector<Cell> shown;
  bool shownValid = false;
  int termRows = kRows, termCols = kCols;
  int cursorRow = -1, cursorCol = -1;  // 0-based; -1 not known
  int penFg = -1, penBg = -1;          // the attributes in force; -1 not known
  bool inLineDrawing = false;
  int cursorShown = -1;  // -1 not known
  bool repaintRequested = false;
  bool introduced = false;  // keypad mode and the line-drawing set have been set up
  std::string frame;        // one buffer for every frame: no allocation once it has grown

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

  // Long work shows the grid now and then (Pulse), but never before it has
  // run for a while since the last key: a command's screen is presented
  // once, when it is complete.
  std::chrono::steady_clock::time_point lastShown{};
};

// PC colour numbers 0-7 in ANSI order: 0 black, 1 blue, 2 green, 3 cyan,
// 4 red, 5 magenta, 6 brown, 7 white.
inline constexpr int kAnsiOf[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// --- terminal_output.cpp ---
// Looks at the locale and at TERM's description, once.
void SetUp(TerminalState& state);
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
void AppendPen(TerminalState& state, std::string& out, int foreground, int background,
               bool fullScreen);
void AppendGlyph(TerminalState& state, std::string& out, unsigned char byte);
// Leaves the line-drawing set and resets the attributes.
void AppendNormal(TerminalState& state, std::string& out);
// Before full-screen presentation starts (the usage screen and an early
// error report), written text goes straight to the terminal at its cursor:
// code-page-437 bytes as their glyphs, 13 as a line end, 7 as the bell, in
// the given PC foreground; a background of 0 is the terminal's own.
void Stream(TerminalState& state, std::string_view bytes, int foreground, int background);

// --- terminal_screen.cpp ---
// Begins full-screen presentation (first ClearScreen). Where TERM has no
// description here but a shorter name has, says on standard error which
// description is used.
void Start(TerminalState& state);
// True until Start has been called: written text is streamed.
bool LineMode(TerminalState& state);
// Shows the grid's view, cursor position and visibility as the model holds
// them: what changed since the last presentation, in one write. True when
// cells changed on the terminal.
bool Present(TerminalState& state);
// Presents the last grid, restores the terminal's modes, shows the cursor,
// resets attributes and leaves the cursor where the model has it.
void Finish(TerminalState& state);
void HandleResize(TerminalState& state);
void Repaint(TerminalState& state);
// SIGTSTP: the terminal put back as it was, the process stopped; once it
// runs again, raw mode and a repaint.
void Suspend(TerminalState& state);

// --- terminal_keys.cpp ---
void InstallSignalHandlers();
// The key strings of the description and the escape delay into the state.
void ReadKeyTable(TerminalState& state);
// Throws ConsoleClosed when a signal has asked the run to end; stops the
// program first when SIGTSTP asked for that.
void ThrowIfClosing(TerminalState& state);
// During long work: throws ConsoleClosed when a signal asks the run to end.
void CheckClosing(TerminalState& state);
// True when a key is waiting (typed ahead).
bool KeyWaiting(TerminalState& state);
// True when a key typed ahead has already been read: what KeyWaiting tells
// without asking the terminal. Keys typed together arrive together, so this
// is enough to skip showing screens that the next key replaces at once.
bool KeyBuffered(TerminalState& state);
// Waits for one key, blocking, and returns it. Ctrl-L repaints the screen
// and is no key. Throws ConsoleClosed on hang-up or on a signal that ends
// the run.
Key ReadKey(TerminalState& state);

// --- terminal_sound.cpp ---
void Pause(int milliseconds);
// Sounds. A tone that sounds first presents the screen (unless keys are
// typed ahead), so that it goes with what it is about. On a terminal the
// low tone rings the bell, holding a screen that has just changed for its
// length, and the high tone is silent and takes no time (BellTone). On the
// Linux console each tone sounds at its pitch (PitchOf) and returns after
// its length (PitchedTone), and so does a note of a tune (PitchedNote),
// which other terminals do not sound at all.
void BellTone(TerminalState& state, Tone tone);
void PitchedTone(TerminalState& state, Tone tone);
void PitchedNote(TerminalState& state, int frequency, int soundMilliseconds,
                 int silentMilliseconds);
void Bell(TerminalState& state);

}  // namespace kalvore::terminal
