// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
#include "console/console.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "console/device.h"

namespace kalvore {

// --- The grid ---

GridSize GridSizeFor(int rows, int cols) {
  return {std::clamp(rows, kRows, kLargestGridSide), std::clamp(cols, kCols, kLargestGridSide)};
}

Grid::Grid(GridSize wanted)
    : size(GridSizeFor(wanted.rows, wanted.cols)),
      cells(static_cast<size_t>(size.rows) * static_cast<size_t>(size.cols)),
      window(wanted) {}

void Grid::Resize(GridSize wanted) {
  window = wanted;
  const GridSize now = GridSizeFor(wanted.rows, wanted.cols);
  if (now == size) return;
  std::vector<Cell> resized(static_cast<size_t>(now.rows) * static_cast<size_t>(now.cols));
  const int rows = std::min(size.rows, now.rows);
  const int cols = std::min(size.cols, now.cols);
  for (int r = 1; r <= rows; ++r) {
    std::copy_n(Row(r), cols, resized.data() + static_cast<size_t>(r - 1) * now.cols);
  }
  cells = std::move(resized);
  size = now;
  row = std::min(row, size.rows);
  col = std::min(col, size.cols);
  view.rows = std::min(view.rows, size.rows);
  view.cols = std::min(view.cols, size.cols);
}

// --- Reasons for refusals ---

// Shows the pending reason in the grid for as long as the key wait lasts,
// and puts back what it covered once the wait is over.
class Console::HintDuringWait {
 public:
  explicit HintDuringWait(Console& console) : console_(console) {
    Hints& hints = console.hints_;
    if (hints.pending.empty()) return;
    const HintPlace& p = hints.place;
    const size_t room = static_cast<size_t>(std::max(p.lastCol - p.firstCol + 1, 0));
    std::string text = hints.pending.substr(0, room);
    hints.pending.clear();
    Grid& grid = console.grid_;
    if (text.empty() || p.row < 1 || p.row > grid.size.rows) return;
    row_ = p.row;
    first_ = grid.row == p.row ? p.lastCol - static_cast<int>(text.size()) + 1 : p.firstCol;
    Cell* cells = grid.Row(row_);
    for (size_t i = 0; i < text.size(); ++i) {
      Cell& cell = cells[static_cast<size_t>(first_ - 1) + i];
      covered_.push_back(cell);
      cell = Cell{static_cast<unsigned char>(text[i]), hints.colour, 0};
    }
    console.device_.HintShown(ShownHint{text, row_, first_, hints.colour});
  }
  ~HintDuringWait() {
    if (covered_.empty()) return;
    Cell* cells = console_.grid_.Row(row_);
    for (size_t i = 0; i < covered_.size(); ++i) {
      cells[static_cast<size_t>(first_ - 1) + i] = covered_[i];
    }
  }
  HintDuringWait(const HintDuringWait&) = delete;
  HintDuringWait& operator=(const HintDuringWait&) = delete;

 private:
  Console& console_;
  int row_ = 0;
  int first_ = 0;
  std::vector<Cell> covered_;
};

Console::Console(Device& device, GridSize size) : device_(device), grid_(size) {
  device_.Attach(grid_);
}

void Console::Reset(GridSize size) {
  grid_ = Grid(size);
  hints_ = Hints{};
  device_.Attach(grid_);
}

// A key read by the device: Ctrl-C ends the run.
std::optional<Key> Console::TakeKey(bool wait) {
  std::optional<Key> key;
  if (wait) {
    HintDuringWait hint(*this);  // a reason is shown while a key is awaited
    key = device_.TakeKey(wait);
  } else {
    key = device_.TakeKey(wait);
  }
  if (key && *key == kInterruptKey) throw ConsoleClosed{SIGINT};
  return key;
}

// --- The writer: cursor, wrap and scroll rules ---

// Rows 1-24 move up one row; row 24 becomes blank; row 25 stays.
void Console::ScrollTextWindow() {
  const auto cols = static_cast<size_t>(grid_.size.cols);
  std::copy(grid_.Row(2), grid_.Row(2) + 23 * cols, grid_.Row(1));
  std::fill_n(
      grid_.Row(24), cols,
      Cell{' ', static_cast<unsigned char>(grid_.fg), static_cast<unsigned char>(grid_.bg)});
}

void Console::LineEnd() {
  if (grid_.row >= 24) {
    ScrollTextWindow();
    grid_.row = 24;
  } else {
    ++grid_.row;
  }
  grid_.col = 1;
}

// Paints each byte as its glyph from the cursor on, wrapping (and
// scrolling) at the end of a row of the view. A row's part at a
// time, with the cursor and colours held in locals: a byte stored to a cell
// could otherwise be taken as changing them.
void Console::PutGlyphs(std::string_view bytes) {
  while (!bytes.empty()) {
    const int row = grid_.row;
    const int col = grid_.col;
    const auto fg = static_cast<unsigned char>(grid_.fg);
    const auto bg = static_cast<unsigned char>(grid_.bg);
    const size_t count = std::min(bytes.size(), static_cast<size_t>(grid_.view.cols - col + 1));
    Cell* cells = grid_.Row(row) + (col - 1);
    for (size_t i = 0; i < count; ++i) {
      cells[i] = Cell{static_cast<unsigned char>(bytes[i]), fg, bg};
    }
    bytes.remove_prefix(count);
    grid_.col = col + static_cast<int>(count);
    if (grid_.col > grid_.view.cols) LineEnd();
  }
}

void Console::ClearScreen() {
  std::fill(grid_.cells.begin(), grid_.cells.end(),
            Cell{' ', static_cast<unsigned char>(grid_.fg), static_cast<unsigned char>(grid_.bg)});
  grid_.row = 1;
  grid_.col = 1;
  device_.StartScreen();
}

void Console::SetColor(int foreground, int background) {
  grid_.fg = foreground & 31;
  if (background >= 0) grid_.bg = background & 7;
}

void Console::MoveCursor(int row, int col, int visible) {
  if (row >= 1 && row <= grid_.view.rows) grid_.row = row;
  if (col >= 1 && col <= grid_.view.cols) grid_.col = col;
  if (visible == 0 || visible == 1) grid_.cursorVisible = visible == 1;
}

void Console::WriteText(std::string_view text) {
  const bool streamed = device_.Streams();
  if (streamed) device_.Stream(text, grid_.fg, grid_.bg);
  while (!text.empty()) {
    // The bytes up to the next line end or bell are glyphs.
    size_t plain = 0;
    while (plain < text.size() && text[plain] != 13 && text[plain] != 7) ++plain;
    PutGlyphs(text.substr(0, plain));
    if (plain == text.size()) break;
    if (text[plain] == 13) {
      LineEnd();
    } else if (!streamed) {
      Bell();  // the stream has sounded it already
    }
    text.remove_prefix(plain + 1);
  }
}

void Console::WriteGlyphs(std::string_view bytes) {
  // Short text that ends before the row does (a value, a record number)
  // goes straight into its cells.
  const int col = grid_.col;
  if (bytes.size() < static_cast<size_t>(grid_.view.cols - col + 1)) {
    const auto fg = static_cast<unsigned char>(grid_.fg);
    const auto bg = static_cast<unsigned char>(grid_.bg);
    Cell* cells = grid_.Row(grid_.row) + (col - 1);
    for (size_t i = 0; i < bytes.size(); ++i) {
      cells[i] = Cell{static_cast<unsigned char>(bytes[i]), fg, bg};
    }
    grid_.col = col + static_cast<int>(bytes.size());
    return;
  }
  PutGlyphs(bytes);
}

void Console::WriteLine(std::string_view text) {
  WriteText(text);
  WriteText("\r");
}

std::string IntegerText(long value) {
  std::string digits =
      std::to_string(value < 0 ? -static_cast<long long>(value) : static_cast<long long>(value));
  return (value < 0 ? "-" : " ") + digits + " ";
}

void Console::WriteInteger(long value) { WriteText(IntegerText(value)); }

void Console::WriteBlanks(int count) {
  if (count > 0) WriteText(std::string(static_cast<size_t>(count), ' '));
}

std::optional<Key> Console::ReadKeyNoWait() { return TakeKey(false); }

// A key wanted with waiting always comes: the device ends the run rather
// than come back without one. A paste is no single key: it is refused
// whole, with one low tone, and the wait goes on after it.
Key Console::ReadKey() {
  for (;;) {
    Key key = *TakeKey(true);
    if (!key.IsPasted()) return key;
    Refuse("Pasted text is not a command");
    // The rest of the paste is read without a wait of its own: the reason
    // stays for the next key.
    while (!key.IsPasteEnd()) key = *device_.TakeKey(true);
  }
}

Key Console::ReadKeyOrPaste() { return *TakeKey(true); }

void Console::PlayTone(Tone tone) { device_.Sound(tone); }

void Console::Bell() { device_.Bell(); }

std::string Console::DateText() {
  if (std::optional<std::string> fixed = device_.Today()) return *fixed;
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[40];
  std::snprintf(text, sizeof text, "%02d-%02d-%04d", local.tm_mon + 1, local.tm_mday,
                local.tm_year + 1900);
  return text;
}

// Every 16th pulse goes to the device: a pulse comes as often as every
// record of a Scan, and 16 of them take far less than a terminal waits
// between two looks (or than a person takes to see that Ctrl-C has not yet
// ended the run).
void Console::Pulse() {
  constexpr unsigned kPulsesALook = 16;
  if (++pulses_ < kPulsesALook) return;
  pulses_ = 0;
  device_.Pulse();
}

void Console::SetHints(bool on, HintPlace place) {
  hints_.on = on;
  hints_.place = place;
  hints_.pending.clear();
}

void Console::SetHintColour(int foreground) {
  hints_.colour = static_cast<unsigned char>(foreground & 31);
}

void Console::Refuse(std::string_view reason) {
  if (hints_.on) hints_.pending = reason;
  device_.Sound(Tone::Low);
}

void Console::Inform(std::string_view text) {
  if (hints_.on) hints_.pending = text;
}

int Console::PrintOut(std::string_view text) { return device_.Print(1, text); }

void Console::PrintError(std::string_view text) { device_.Print(2, text); }

void Console::Close() { device_.Close(); }

std::string Console::RowText(int row, int firstCol, int lastCol) const {
  std::string text;
  for (int c = firstCol; c <= lastCol; ++c) {
    text += static_cast<char>(CellAt(row, c).ch);
  }
  return text;
}

}  // namespace kalvore
