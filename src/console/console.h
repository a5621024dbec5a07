// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// The console: a grid of code-page-437 cells, at least 25 x 80 and as large
// as the window, that every screen operation writes to, a cursor and the
// current colours; the object every painting routine is handed.
//
// The model is the same whatever shows it: the console writes through the
// Device it was made with (device.h). On a terminal (terminal.h) the device
// presents the grid and supplies keys and sounds; in the tests the headless
// device (headless.h) supplies scripted keys and records the sounds.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.h"
#include "console/key.h"

namespace kalvore {

// The record screen's size, and the least the grid holds: the record
// screen keeps its places in the grid's top-left 25 x 80.
inline constexpr int kRows = 25;
inline constexpr int kCols = 80;

// Foreground numbers 0-15 of the PC palette, with the blink attribute for
// the blinking form (16-31). Background numbers 0-7.
inline constexpr int kBlink = 16;
constexpr int Blinking(int foreground) { return foreground | kBlink; }
constexpr bool IsBlinking(int foreground) { return (foreground & kBlink) != 0; }

// The colours the console starts in, and a blank cell's.
inline constexpr int kStartForeground = 7;
inline constexpr int kStartBackground = 0;

struct Cell {
  unsigned char ch = ' ';
  unsigned char fg = kStartForeground;
  unsigned char bg = kStartBackground;
};

struct GridSize {
  int rows = kRows;
  int cols = kCols;
  bool operator==(const GridSize&) const = default;
};

// The largest grid: a window larger than this shows the grid in its top
// left. Far beyond any view's need, and a grid of it stays small.
inline constexpr int kLargestGridSide = 1024;

// The cells, row by row (rows x cols of them, rows and columns counted from
// 1 in the operations), the cursor and the current colours; the size of
// the window that shows them (the size asked, smaller or larger than the
// grid can be); and the part of the grid that the view in force uses, from
// its top-left: the record screen's 25 x 80, or for a view that takes the
// whole window the window's size within the grid.
struct Grid {
  explicit Grid(GridSize size = {});

  GridSize size;
  std::vector<Cell> cells;
  int row = 1;
  int col = 1;
  bool cursorVisible = true;
  int fg = kStartForeground;
  int bg = kStartBackground;
  GridSize window;
  GridSize view;

  // Row r (from 1), its `size.cols` cells.
  Cell* Row(int r) {
    return cells.data() + static_cast<size_t>(r - 1) * static_cast<size_t>(size.cols);
  }
  const Cell* Row(int r) const {
    return cells.data() + static_cast<size_t>(r - 1) * static_cast<size_t>(size.cols);
  }
  Cell& At(int r, int c) { return Row(r)[c - 1]; }
  const Cell& At(int r, int c) const { return Row(r)[c - 1]; }
  // The grid made as large as a window of `wanted` (at least 25 x 80, at
  // most kLargestGridSide a side): what it held stays in its top-left; new
  // cells are blanks in colour 7 on 0; the cursor and the view stay inside.
  void Resize(GridSize wanted);
};

// The grid's size for a window of `rows` x `cols`: at least 25 x 80, at
// most kLargestGridSide a side.
GridSize GridSizeFor(int rows, int cols);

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

// Where a reason for a refusal is shown: its row and the columns it may
// use; from the first column, or against the last when the cursor stands
// on that row (a question is open there).
struct HintPlace {
  int row;
  int firstCol;
  int lastCol;
};

class Device;  // console/device.h

class Console {
 public:
  // In its start state: a blank grid of `size` (colour 7 on 0), cursor
  // (1,1) shown, colours 7/0, reasons off. The device is the console's for
  // as long as it lives.
  explicit Console(Device& device, GridSize size = {});
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  Grid& grid() { return grid_; }
  const Grid& grid() const { return grid_; }
  Device& device() { return device_; }
  // The start state again, with a grid of `size`.
  void Reset(GridSize size = {});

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
  // A key for the line editor: as ReadKey, but a paste comes as its pasted
  // characters and its end.
  Key ReadKeyOrPaste();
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
  // Off unless switched on.
  void SetHints(bool on, HintPlace place);
  bool HintsOn() const { return hints_.on; }
  // The colour reasons are shown in.
  void SetHintColour(int foreground);
  // The low tone for something refused; with reasons on, `reason` is shown in
  // its place while the next key is awaited, and what it covered comes back
  // once the key is read.
  void Refuse(std::string_view reason);
  // A note about something accepted: with reasons on, shown in a reason's
  // place while the next key is awaited; no tone.
  void Inform(std::string_view text);
  // A reason or note waits to be shown at the next key wait.
  bool HintPending() const { return !hints_.pending.empty(); }

  // Text for standard output or standard error as it stands, beside the grid:
  // the help text, the version, a message about the command line. PrintOut
  // gives 0 once all of it is written, else the system's errno.
  int PrintOut(std::string_view text);
  void PrintError(std::string_view text);

  // Ends the console: presents the last grid and restores the terminal.
  void Close();

  // Reading the grid (tests, presentation).
  const Cell& CellAt(int row, int col) const { return grid_.At(row, col); }
  std::string RowText(int row, int firstCol = 1, int lastCol = kCols) const;

 private:
  struct Hints {
    bool on = false;
    HintPlace place{23, 2, 78};
    unsigned char colour = 14;
    std::string pending;  // the reason to show at the next key wait
  };
  class HintDuringWait;

  std::optional<Key> TakeKey(bool wait);
  void LineEnd();
  void ScrollTextWindow();
  void PutGlyphs(std::string_view bytes);

  Device& device_;
  Grid grid_;
  Hints hints_;
  unsigned pulses_ = 0;  // since the device was last given one
};

// The console integer format of WriteInteger, as text.
std::string IntegerText(long value);

}  // namespace kalvore
