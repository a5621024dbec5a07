// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// Full-screen presentation: starting it, sending each frame, following the
// window's size, and restoring the terminal at the end.
//
// Until the first ClearScreen, text goes straight to the terminal at its
// cursor (Stream). From then on the layer keeps a copy of what the terminal
// shows; a presentation compares the console grid with it and sends only
// the cells that changed, with the cursor moves and attribute changes they
// need, all in one write. The alternate screen is never entered, so the last
// screen stays when the program ends; the cursor then goes below it, onto a
// line of its own.
//
// A window of 24 rows, the commonest default, shows every row but the
// frame's bottom line (row 24), with the editing line (row 25) on its last
// row. A window of 79 columns shows all the program writes (it never writes
// column 80). Only a smaller window shows a notice on its last row.
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/console.h"
#include "console/terminal.h"
#include "console/terminal_internal.h"

namespace kalvore::terminal {

namespace {

// Sizes beyond this are taken as this: no terminal shows more, and cursor
// addresses stay small numbers.
constexpr int kLargestSide = 32767;
// Room for a whole frame: a 25 x 80 screen with a pen change every few
// cells stays within it, so that the first frame does not grow the buffer
// again and again.
constexpr size_t kFrameBytes = 16384;
// A forward move over at most this many unchanged cells is sent as the
// cells themselves, where that is shorter than addressing the cursor.
constexpr int kLongestBridge = 4;

[[noreturn]] void Fail(const char* message) {
  std::string line = std::string("kalvore: ") + message + "\n";
  WriteAll(STDERR_FILENO, line);
  throw ConsoleClosed{.cannotStart = true};
}

void ReadWindowSize(TerminalState& state) {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) {
    return;  // unknown: keep what was known
  }
  state.termRows = std::min<int>(size.ws_row, kLargestSide);
  state.termCols = std::min<int>(size.ws_col, kLargestSide);
  // The grid takes the window's size.
  if (state.grid != nullptr) state.grid->Resize({state.termRows, state.termCols});
}

// The part of the grid the view in force uses, from its top-left.
int ViewRows(const TerminalState& state) { return state.grid->view.rows; }
int ViewCols(const TerminalState& state) { return state.grid->view.cols; }

// Row r (from 0) of the grid, and of what the terminal shows (the same
// size as the grid).
const Cell* GridRow(const TerminalState& state, int r) { return state.grid->Row(r + 1); }
Cell* ShownRow(TerminalState& state, int r) {
  return state.shown.data() + static_cast<size_t>(r) * static_cast<size_t>(state.grid->size.cols);
}

constexpr int kLeastRows = kRows - 1;  // the frame's bottom line left out
constexpr int kLeastCols = kCols - 1;  // column 80 is never written
constexpr int kBottomLineRow = 23;     // 0-based: model row 24

bool Small(TerminalState& state) {
  return state.termRows < kLeastRows || state.termCols < kLeastCols;
}

// The record screen in a window of exactly 24 rows: row 24 of the grid is
// left out.
bool WithoutBottomLine(TerminalState& state) {
  return !Small(state) && state.termRows == kLeastRows && ViewRows(state) == kRows;
}

// Which rows of the view the window shows, worked out once a frame.
struct RowMap {
  int viewRows;
  int shownRows;  // the view's rows from the first that the window shows
  bool withoutBottomLine;
};

RowMap RowMapOf(TerminalState& state) {
  const int viewRows = ViewRows(state);
  return {viewRows, std::min(viewRows, Small(state) ? state.termRows - 1 : state.termRows),
          WithoutBottomLine(state)};
}

// The terminal row (0-based) that shows row `r` of the grid (0-based), or -1
// for a row the window does not show. A small window keeps its last row for
// the notice.
int TerminalRowOf(const RowMap& map, int r) {
  if (map.withoutBottomLine) {
    if (r == kBottomLineRow) return -1;
    return r > kBottomLineRow ? r - 1 : r;
  }
  return r < map.shownRows ? r : -1;
}

int ShownCols(TerminalState& state) { return std::min(ViewCols(state), state.termCols); }

// The last terminal row drawn on (0-based): the notice's in a small window,
// else that of the grid's last row shown.
int LastDrawnRow(TerminalState& state) {
  if (Small(state)) return std::max(state.termRows - 1, 0);
  const RowMap map = RowMapOf(state);
  return TerminalRowOf(map, map.viewRows - 1);
}

void AppendNumber(std::string& out, int n) {
  char digits[12];
  int length = 0;
  do {
    digits[length++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0);
  while (length > 0) out += digits[--length];
}

void AppendMove(TerminalState& state, std::string& out, int row, int col) {
  if (state.cursorRow == row && state.cursorCol == col) return;
  if (state.strings.ansiCup) {
    // The ANSI form most descriptions have, without running it through tparm.
    out += "\x1b[";
    AppendNumber(out, row + 1);
    out += ';';
    AppendNumber(out, col + 1);
    out += 'H';
  } else {
    out += Filled(state.strings.cup, row, col);
  }
  state.cursorRow = row;
  state.cursorCol = col;
}

void AppendCell(TerminalState& state, std::string& out, int row, int col, const Cell& cell) {
  AppendPen(state, out, cell.fg, cell.bg, true);
  AppendGlyph(state, out, cell.ch);
  ShownRow(state, row)[col] = cell;  // grid row
  if (++state.cursorCol >= state.termCols) {
    state.cursorRow = -1;  // at the margin: where it stands depends on the terminal
    state.cursorCol = -1;
  }
}

bool SameCell(const Cell& a, const Cell& b) { return a.ch == b.ch && a.fg == b.fg && a.bg == b.bg; }

// The first cell from `col` on of grid row `row` that differs from what the
// terminal shows, or `cols` when none does: the row's bytes are compared 8
// at a time, so that the cells a frame leaves alone cost little.
int NextChangedCell(TerminalState& state, int row, int col, int cols) {
  const auto* now = reinterpret_cast<const unsigned char*>(GridRow(state, row));
  const auto* shown = reinterpret_cast<const unsigned char*>(ShownRow(state, row));
  size_t at = sizeof(Cell) * static_cast<size_t>(col);
  const size_t end = sizeof(Cell) * static_cast<size_t>(cols);
  for (; at + 8 <= end; at += 8) {
    uint64_t a = 0;
    uint64_t b = 0;
    std::memcpy(&a, now + at, 8);
    std::memcpy(&b, shown + at, 8);
    if (a != b) break;  // the bytes one at a time find the cell
  }
  for (; at < end; ++at) {
    if (now[at] != shown[at]) return static_cast<int>(at / sizeof(Cell));
  }
  return cols;
}

// Where a run of cells from `first` on grid row `row` (terminal row
// `termRow`) ends: each changed (or the screen not known), in the pen in
// force and the character set in use, and not the terminal's last cell
// where writing that could scroll. Only while the cursor stands at `first`.
int RunEnd(TerminalState& state, int row, int termRow, int first, int cols) {
  if (state.cursorRow != termRow || state.cursorCol != first) return first;
  const Cell* cells = GridRow(state, row);
  const Cell* shown = ShownRow(state, row);
  const bool lastRow = termRow == state.termRows - 1 && !state.lastCellSafe;
  int c = first;
  for (; c < cols; ++c) {
    const Cell& cell = cells[static_cast<size_t>(c)];
    if (lastRow && c == state.termCols - 1) break;
    if (state.shownValid && SameCell(cell, shown[static_cast<size_t>(c)])) break;
    if ((cell.fg & 31) != state.penFg || (cell.bg & 7) != state.penBg) break;
    if (state.glyphs[cell.ch].lineDrawing != state.inLineDrawing) break;
  }
  return c;
}

// Sends the cells first..end-1 of a run (RunEnd): the glyphs one after
// another, the cursor moving with them.
void AppendRun(TerminalState& state, std::string& out, int row, int first, int end) {
  const Cell* cells = GridRow(state, row);
  for (int c = first; c < end; ++c) {
    const Glyph& g = state.glyphs[cells[static_cast<size_t>(c)].ch];
    out.append(g.bytes, g.length);
  }
  std::memcpy(ShownRow(state, row) + first, cells + first,
              sizeof(Cell) * static_cast<size_t>(end - first));
  state.cursorCol += end - first;
  if (state.cursorCol >= state.termCols) {
    state.cursorRow = -1;  // at the margin: where it stands depends on the terminal
    state.cursorCol = -1;
  }
}

// The cells from the cursor up to `col` of grid row `row` (shown on
// terminal row `termRow`) can be sent as they are: they are few and need no
// change of attributes.
bool CanBridge(TerminalState& state, int row, int termRow, int col) {
  if (state.cursorRow != termRow || state.cursorCol < 0) return false;
  const int gap = col - state.cursorCol;
  if (gap <= 0 || gap > kLongestBridge) return false;
  for (int c = state.cursorCol; c < col; ++c) {
    const Cell& cell = GridRow(state, row)[c];
    if ((cell.fg & 31) != state.penFg || (cell.bg & 7) != state.penBg) return false;
    if (state.glyphs[cell.ch].lineDrawing != state.inLineDrawing) return false;
  }
  return true;
}

void AppendNotice(TerminalState& state, std::string& out) {
  const int row = state.termRows - 1;
  std::string notice = " Window " + std::to_string(state.termCols) + "x" +
                       std::to_string(state.termRows) + ": the editor needs 80x25 ";
  const size_t room = static_cast<size_t>(std::max(state.termCols - 1, 0));
  if (notice.size() > room) notice.resize(room);
  if (notice.empty()) return;
  AppendMove(state, out, row, 0);
  AppendNormal(state, out);
  out += state.strings.reverse;
  out += notice;
  AppendNormal(state, out);
  state.cursorCol += static_cast<int>(notice.size());
}

// Puts the terminal's character sets back, whatever another program left:
// G0 to ASCII and shifted in (an ECMA-48 terminal), and the description's
// own set-up of the line-drawing set.
void AppendCharacterSets(TerminalState& state, std::string& out) {
  if (state.strings.ecma48) out += "\x1b(B\x0f";
  out += state.strings.enacs;
  state.inLineDrawing = false;
}

// Puts right what another program may have left: origin mode off, the
// scroll region the whole window (both move the cursor), every mouse mode
// off; and bracketed paste on for the editor's own use.
void AppendModes(TerminalState& state, std::string& out) {
  out += state.strings.originOff;
  if (state.strings.csr != nullptr) out += Filled(state.strings.csr, 0, state.termRows - 1);
  out += state.strings.mouseOff;
  out += state.strings.pasteOn;
}

// After a clear: every row of the grid the window shows, straight from the
// grid, from its first cell in runs of one pen and one character set (their
// glyphs gathered a row's run at a time); the terminal then shows the grid.
void AppendWholeGrid(TerminalState& state, std::string& out) {
  const int cols = ShownCols(state);
  const RowMap map = RowMapOf(state);
  for (int r = 0; r < map.viewRows; ++r) {
    const int termRow = TerminalRowOf(map, r);
    if (termRow < 0) continue;
    const Cell* cells = GridRow(state, r);
    int end = cols;
    // The terminal's last cell: writing it could scroll the screen.
    if (termRow == state.termRows - 1 && end == state.termCols && !state.lastCellSafe) --end;
    AppendMove(state, out, termRow, 0);
    for (int c = 0; c < end;) {
      const Cell& first = cells[static_cast<size_t>(c)];
      const int fg = first.fg & 31;
      const int bg = first.bg & 7;
      const bool lineDrawing = state.glyphs[first.ch].lineDrawing;
      AppendPen(state, out, fg, bg, true);
      if (lineDrawing != state.inLineDrawing) {
        out += lineDrawing ? state.strings.smacs : state.strings.rmacs;
        state.inLineDrawing = lineDrawing;
      }
      char run[kLargestGridSide * sizeof(Glyph::bytes)];
      size_t length = 0;
      // The cells as stored: a cell of other bytes but the same pen only
      // begins a run in the pen already in force.
      for (; c < end; ++c) {
        const Cell& cell = cells[static_cast<size_t>(c)];
        if (cell.fg != first.fg || cell.bg != first.bg) break;
        const Glyph& g = state.glyphs[cell.ch];
        if (g.lineDrawing != lineDrawing) break;
        std::memcpy(run + length, g.bytes, sizeof g.bytes);
        length += g.length;
      }
      out.append(run, length);
    }
    state.cursorRow = termRow;
    state.cursorCol = end;
    if (end >= state.termCols) {
      state.cursorRow = -1;  // at the margin: where it stands depends on the terminal
      state.cursorCol = -1;
    }
  }
  // Cells are plain bytes: copied as such, not one at a time.
  state.shown.resize(state.grid->cells.size());
  std::memcpy(state.shown.data(), state.grid->cells.data(), sizeof(Cell) * state.shown.size());
}

// The cells that differ from what the terminal shows, with the cursor
// moves and attribute changes they need. True when cells changed.
bool AppendChangedCells(TerminalState& state, std::string& out) {
  bool changed = false;
  const int cols = ShownCols(state);
  static_assert(sizeof(Cell) == 3, "rows are compared as bytes");
  if (state.shown.size() != state.grid->cells.size()) {
    // Never the case after a clear, which shows the grid whole.
    state.shown.assign(state.grid->cells.size(), Cell{});
    state.shownValid = false;
  }
  const RowMap map = RowMapOf(state);
  const Cell* gridCells = state.grid->cells.data();
  const Cell* shownCells = state.shown.data();
  const auto stride = static_cast<size_t>(state.grid->size.cols);
  for (int r = 0; r < map.viewRows; ++r) {
    const int termRow = TerminalRowOf(map, r);
    if (termRow < 0) continue;
    const Cell* now = gridCells + static_cast<size_t>(r) * stride;
    const Cell* shown = shownCells + static_cast<size_t>(r) * stride;
    if (state.shownValid &&
        std::memcmp(now, shown, sizeof(Cell) * static_cast<size_t>(cols)) == 0) {
      continue;  // most rows do not change
    }
    for (int c = 0; c < cols; ++c) {
      if (state.shownValid) {
        c = NextChangedCell(state, r, c, cols);
        if (c >= cols) break;
      }
      // The terminal's last cell: writing it could scroll the screen.
      if (termRow == state.termRows - 1 && c == state.termCols - 1 && !state.lastCellSafe) {
        continue;
      }
      const Cell& cell = now[c];
      if (state.shownValid && SameCell(cell, shown[c])) {
        continue;
      }
      if (CanBridge(state, r, termRow, c)) {
        for (int g = state.cursorCol; g < c; ++g) {
          AppendGlyph(state, out, now[g].ch);
          ++state.cursorCol;
        }
      } else {
        AppendMove(state, out, termRow, c);
      }
      AppendCell(state, out, r, c, cell);
      changed = true;
      // The changed cells that follow in the same attributes and character
      // set go as a run: their glyphs alone, as AppendCell would send them.
      const int end = RunEnd(state, r, termRow, c + 1, cols);
      if (end > c + 1) {
        AppendRun(state, out, r, c + 1, end);
        c = end - 1;
      }
    }
  }
  return changed;
}

// Builds the frame: the changed cells, or after a clear the whole grid,
// then the cursor. True when cells changed.
bool AppendFrame(TerminalState& state, std::string& out, bool full) {
  bool changed = true;
  if (full) {
    AppendModes(state, out);
    AppendCharacterSets(state, out);
    AppendNormal(state, out);
    out += state.strings.clear;
    state.cursorRow = 0;
    state.cursorCol = 0;
    state.cursorShown = -1;  // another program may have changed it
    AppendWholeGrid(state, out);
    if (Small(state) && state.termRows > 0) AppendNotice(state, out);
  } else {
    changed = AppendChangedCells(state, out);
  }
  state.shownValid = true;
  const int cols = ShownCols(state);

  const int termRow = TerminalRowOf(RowMapOf(state), state.grid->row - 1);
  const int col = state.grid->col - 1;
  const bool inside = termRow >= 0 && col < cols;
  AppendMove(state, out, inside ? termRow : 0, inside ? col : 0);
  const int visible = state.grid->cursorVisible && inside ? 1 : 0;
  if (visible != state.cursorShown) {
    out += visible != 0 ? state.strings.cnorm : state.strings.civis;
    state.cursorShown = visible;
  }
  return changed;
}

// Attributes, keypad and cursor as they were, bracketed paste off, and the
// cursor at the start of the line below the last row drawn: what follows
// starts on a line of its own under the whole screen (the terminal scrolls
// where that row is its last). Mouse reporting stays off: how it was found
// cannot be known without asking the terminal.
void AppendLeaving(TerminalState& state, std::string& out) {
  AppendNormal(state, out);
  out += state.strings.pasteOff;
  out += state.strings.rmkx;
  out += state.strings.cnorm;
  state.cursorRow = -1;
  AppendMove(state, out, LastDrawnRow(state), 0);
  out += "\r\n";
  state.cursorRow = -1;
  state.cursorCol = -1;
}

termios RawModes(const termios& modes) {
  termios raw = modes;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                        IXON | IXOFF);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return raw;
}

void EnterRawModes() {
  const termios raw = RawModes(signals.savedModes);
  tcsetattr(STDIN_FILENO, TCSANOW, &raw);
}

// What a crash handler sends: what Finish sends to leave the screen, the
// cells aside. Made anew when the window's size changes.
void PrepareRestoreBytes(TerminalState& state) {
  const int row = state.cursorRow, col = state.cursorCol;
  const bool lineDrawing = state.inLineDrawing;
  const int fg = state.penFg, bg = state.penBg;
  std::string out = state.strings.rmacs;
  state.inLineDrawing = false;
  AppendLeaving(state, out);
  state.cursorRow = row;
  state.cursorCol = col;
  state.inLineDrawing = lineDrawing;
  state.penFg = fg;
  state.penBg = bg;
  if (out.size() > signals.restoreBytes.size()) out.resize(signals.restoreBytes.size());
  std::memcpy(signals.restoreBytes.data(), out.data(), out.size());
  signals.restoreLength = out.size();
}

}  // namespace

void HandleResize(TerminalState& state) {
  signals.resizeRequested = 0;
  ReadWindowSize(state);
  PrepareRestoreBytes(state);
  state.repaintRequested = true;
}

void Repaint(TerminalState& state) { state.repaintRequested = true; }

void Start(TerminalState& state) {
  state.screenRequested = true;
  if (state.started || state.finished) return;
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    Fail("standard input and output must be a terminal");
  }
  SetUp(state);
  if (!state.terminfo) Fail("the terminal type (TERM) is unknown");
  if (!state.termUsed.empty()) {
    // Only a plain name is tried shorter: TERM is safe to show.
    const char* term = std::getenv("TERM");
    WriteAll(STDERR_FILENO, std::string("kalvore: the terminal type ") + term +
                                " is not described here; using " + state.termUsed + "\n");
  }
  if (state.strings.cup == nullptr) Fail("the terminal cannot place the cursor (TERM)");
  if (tcgetattr(STDIN_FILENO, &signals.savedModes) != 0)
    Fail("the terminal's modes cannot be read");
  signals.modesSaved = true;
  ReadWindowSize(state);
  PrepareRestoreBytes(state);
  InstallSignalHandlers();
  EnterRawModes();
  state.started = true;
  state.repaintRequested = true;
}

bool Present(TerminalState& state) {
  if (!state.started) return false;
  if (signals.continued) {
    // Back from a stop: the shell may have reset the modes meanwhile.
    signals.continued = 0;
    EnterRawModes();
    HandleResize(state);
  }
  if (signals.resizeRequested) HandleResize(state);
  std::string& out = state.frame;
  out.clear();
  out.reserve(kFrameBytes);
  if (!state.introduced) {
    state.introduced = true;
    out += state.strings.smkx;
  }
  const bool full = state.repaintRequested;
  state.repaintRequested = false;
  const bool changed = AppendFrame(state, out, full);
  if (!out.empty()) WriteAll(STDOUT_FILENO, out);
  return changed;
}

bool LineMode(TerminalState& state) { return !state.screenRequested; }

void Suspend(TerminalState& state) {
  signals.stopRequested = 0;
  if (!state.started) return;
  std::string out;
  AppendLeaving(state, out);
  WriteAll(STDOUT_FILENO, out);
  if (signals.modesSaved) tcsetattr(STDIN_FILENO, TCSADRAIN, &signals.savedModes);
  // Stopped by the signal's own action; a process group that no shell
  // controls is not stopped at all and goes on at once.
  struct sigaction own {};
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  sigaction(SIGTSTP, &byDefault, &own);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(SIGTSTP);
  sigaction(SIGTSTP, &own, nullptr);
  // Going on: raw mode, keypad mode and the whole screen again.
  signals.continued = 1;
  state.introduced = false;
}

void Finish(TerminalState& state) {
  if (state.finished) return;
  state.finished = true;
  if (!state.started) {
    if (state.streamWrote && isatty(STDOUT_FILENO)) {
      std::string out;
      AppendNormal(state, out);
      WriteAll(STDOUT_FILENO, out);
    }
    return;
  }
  if (signals.resizeRequested) HandleResize(state);
  std::string out;
  AppendFrame(state, out, state.repaintRequested);
  AppendLeaving(state, out);
  WriteAll(STDOUT_FILENO, out);
  // Ended by a signal, the terminal may not be reading: its modes are put
  // back without waiting for the output to drain.
  if (signals.modesSaved) {
    tcsetattr(STDIN_FILENO, signals.closeSignal != 0 ? TCSANOW : TCSADRAIN, &signals.savedModes);
  }
  state.started = false;
}

}  // namespace kalvore::terminal
