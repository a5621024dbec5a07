// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// The console: a 25 x 80 grid of code-page-437 cells that every screen
// operation writes to, a cursor and the current colours.
//
// The model is the same whatever shows it. On a terminal, the terminal
// layer (terminal.h) presents the grid and supplies keys and sounds; in the
// tests, the headless console (headless.h) supplies scripted keys and
// records the sounds. The device section of console.cpp is the one place
// that chooses between the two.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/failure.h"
#include "console/key.h"

namespace kalvore {

inline constexpr int kRows = 25;
inline constexpr int kCols = 80;

// Foreground numbers 0-15 of the PC palette, with the blink attribute for
// the blinking form (16-31). Background numbers 0-7.
inline constexpr int kBlink = 16;
constexpr int Blinking(int foreground) { return foreground | kBlink; }
constexpr bool IsBlinking(int foreground) { return (foreground & kBlink) != 0; }

struct Cell {
  unsigned char ch = ' ';
  unsigned char fg = 7;
  unsigned char bg = 0;
};

struct ConsoleState {
  std::array<std::array<Cell, kCols>, kRows> cells{};  // [row-1][col-1]
  int row = 1;
  int col = 1;
  bool cursorVisible = true;
  int fg = 7;
  int bg = 0;
};

extern ConsoleState console;

enum class ConsoleMode { Headless, Terminal };

// The program's two signals: the high tone accepts, the low tone refuses.
enum class Tone { High, Low };

// How a tone sounds where the speaker has a pitch: the high tone at 5000 Hz,
// the low at 100 Hz, each for one tick of the 18.2 Hz PC clock.
struct Pitch {
  int frequency;
  int milliseconds;
};
inline constexpr int kTickMilliseconds = 55;
constexpr Pitch PitchOf(Tone tone) {
  return tone == Tone::High ? Pitch{5000, kTickMilliseconds} : Pitch{100, kTickMilliseconds};
}

// Puts the console into its start state: blank grid (colour 7 on 0),
// cursor (1,1) shown, colours 7/0; in headless mode no script and no sounds.
void ResetConsole(ConsoleMode mode);

// --- The console operations ---
void ClearScreen();
void SetColor(int foreground, int background = -1);
void MoveCursor(int row, int col, int visible = -1);
void WriteText(std::string_view text);
void WriteLine(std::string_view text);
// As WriteText, but every byte is painted as its glyph, 7 and 13 included:
// for bytes from the user file or the command line on the record screen.
void WriteGlyphs(std::string_view bytes);
void WriteInteger(long value);
void WriteBlanks(int count);
// Ctrl-C read by either ends the run where it stands (ConsoleClosed with
// SIGINT): nothing that is being typed is kept.
std::optional<Key> ReadKeyNoWait();  // none when no key is waiting; a paste's keys as they come
// Waits (blocking) for one key. A paste is refused whole (the low tone,
// "Pasted text is not a command") and the wait goes on: no single-key
// question takes one.
Key ReadKey();
// The line editor at the cursor (line_editor.cpp): a line of at most
// `longest` characters, and never more than the row shows up to column 77.
std::string ReadLine(size_t longest = SIZE_MAX);
void PlayTone(Tone tone);
void PlayTune(std::string_view tune);  // notation in tune.h
void Bell();
std::string DateText();

// During long work: lets a terminal show the grid now and then.
void Pulse();

// --- Reasons for refusals ---
// Off unless switched on. Where a reason is shown: its row and the columns
// it may use; from the first column, or against the last when the cursor
// stands on that row (a question is open there).
struct HintPlace {
  int row;
  int firstCol;
  int lastCol;
};
void SetHints(bool on, HintPlace place);
bool HintsOn();
// The colour reasons are shown in.
void SetHintColour(int foreground);
// The low tone for something refused; with reasons on, `reason` is shown in
// its place while the next key is awaited, and what it covered comes back
// once the key is read.
void Refuse(std::string_view reason);
// A note about something accepted: with reasons on, shown in a reason's
// place while the next key is awaited; no tone.
void Inform(std::string_view text);

// Text for standard output or standard error as it stands, beside the grid:
// the help text, the version, a message about the command line. PrintOut
// gives 0 once all of it is written, else the system's errno.
int PrintOut(std::string_view text);
void PrintError(std::string_view text);

// Ends the console: presents the last grid and restores the terminal.
void CloseConsole();

// The console integer format of WriteInteger, as text.
std::string IntegerText(long value);

// Helpers for reading the grid (tests, presentation).
const Cell& CellAt(int row, int col);
std::string RowText(int row, int firstCol = 1, int lastCol = kCols);

}  // namespace kalvore
