// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
#include "console/console.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "console/device.h"
#include "console/headless.h"
#include "console/terminal.h"

namespace kalvore {

ConsoleState console;

namespace {

// --- The device: a terminal, or the headless console ---
// The only place that asks which one is in use.

ConsoleMode mode = ConsoleMode::Headless;

bool OnTerminal() { return mode == ConsoleMode::Terminal; }

// Long work shows the grid now and then (Pulse), but never before it has
// run for a while since the last key: a command's screen is presented once,
// when it is complete.
using Clock = std::chrono::steady_clock;
constexpr auto kPulseInterval = std::chrono::milliseconds(40);
Clock::time_point lastShown{};

// Full-screen presentation begins with the first ClearScreen.
void DeviceStartScreen() {
  if (OnTerminal()) {
    terminal::Start();
    lastShown = Clock::now();
  }
}

// Before the screen starts, a terminal shows written text at once, where
// its cursor stands (the usage screen, an early error report).
bool DeviceStreams() { return OnTerminal() && terminal::LineMode(); }

// The grid is presented when the program waits for a key that has not been
// typed ahead; keys typed ahead are answered without showing each screen.
std::optional<Key> DeviceKey(bool wait) {
  if (!OnTerminal()) return HeadlessKey(wait);
  std::optional<Key> key;
  if (!wait) {
    if (terminal::KeyWaiting()) key = terminal::ReadKey();
  } else {
    if (!terminal::KeyBuffered()) terminal::Present();
    key = terminal::ReadKey();
  }
  if (key) lastShown = Clock::now();
  return key;
}

void DeviceTone(Tone tone) {
  if (OnTerminal()) {
    terminal::PlayTone(tone);
  } else {
    HeadlessSound(Sound{tone == Tone::High ? SoundKind::HighTone : SoundKind::LowTone});
  }
}

void DeviceBell() {
  if (OnTerminal()) {
    terminal::Bell();
  } else {
    HeadlessSound(Sound{SoundKind::Bell});
  }
}

// A fixed date for the headless console when one is set.
const std::string* DeviceDate() {
  return !OnTerminal() && !headless.today.empty() ? &headless.today : nullptr;
}

// Every 16th pulse does the work: a pulse comes as often as every record
// of a Scan, and 16 of them take far less than the interval (or than a
// person takes to see that Ctrl-C has not yet ended the run).
constexpr unsigned kPulsesALook = 16;
unsigned pulsesSinceLook = 0;

void DevicePulse() {
  if (++pulsesSinceLook < kPulsesALook) return;
  pulsesSinceLook = 0;
  if (!OnTerminal() || terminal::LineMode()) return;
  terminal::CheckClosing();
  const auto now = Clock::now();
  if (now - lastShown < kPulseInterval) return;
  lastShown = now;
  terminal::Present();
}

void DeviceClose() {
  if (OnTerminal()) terminal::Finish();
}

int DevicePrint(int fd, std::string_view text) {
  if (OnTerminal()) return terminal::Print(fd, text);
  if (fd == 1 && headless.outError != 0) return headless.outError;
  (fd == 1 ? headless.out : headless.err) += text;
  return 0;
}

void DeviceHintShown(const std::string& reason, int row, int col, int fg) {
  if (!OnTerminal()) headless.hints.push_back(ShownHint{reason, row, col, fg});
}

// --- Reasons for refusals ---

struct Hints {
  bool on = false;
  HintPlace place{23, 2, 78};
  unsigned char colour = 14;
  std::string pending;  // the reason to show at the next key wait
};
Hints hints;

// Shows the pending reason in the grid for as long as the key wait lasts,
// and puts back what it covered once the wait is over.
class HintDuringWait {
 public:
  HintDuringWait() {
    if (hints.pending.empty()) return;
    const HintPlace& p = hints.place;
    const size_t room = static_cast<size_t>(std::max(p.lastCol - p.firstCol + 1, 0));
    std::string text = hints.pending.substr(0, room);
    hints.pending.clear();
    if (text.empty() || p.row < 1 || p.row > kRows) return;
    row_ = p.row;
    first_ = console.row == p.row ? p.lastCol - static_cast<int>(text.size()) + 1 : p.firstCol;
    auto& cells = console.cells[static_cast<size_t>(row_ - 1)];
    for (size_t i = 0; i < text.size(); ++i) {
      Cell& cell = cells[static_cast<size_t>(first_ - 1) + i];
      covered_.push_back(cell);
      cell = Cell{static_cast<unsigned char>(text[i]), hints.colour, 0};
    }
    DeviceHintShown(text, row_, first_, hints.colour);
  }
  ~HintDuringWait() {
    if (covered_.empty()) return;
    auto& cells = console.cells[static_cast<size_t>(row_ - 1)];
    for (size_t i = 0; i < covered_.size(); ++i) {
      cells[static_cast<size_t>(first_ - 1) + i] = covered_[i];
    }
  }
  HintDuringWait(const HintDuringWait&) = delete;
  HintDuringWait& operator=(const HintDuringWait&) = delete;

 private:
  int row_ = 0;
  int first_ = 0;
  std::vector<Cell> covered_;
};

// A key read by either device: Ctrl-C ends the run.
std::optional<Key> TakeKey(bool wait) {
  std::optional<Key> key;
  if (wait) {
    HintDuringWait hint;  // a reason is shown while a key is awaited
    key = DeviceKey(wait);
  } else {
    key = DeviceKey(wait);
  }
  if (key && *key == kInterruptKey) throw ConsoleClosed{SIGINT};
  return key;
}

// --- The writer: cursor, wrap and scroll rules ---

// Rows 1-24 move up one row; row 24 becomes blank; row 25 stays.
void ScrollTextWindow() {
  for (int r = 0; r < 23; ++r) console.cells[r] = console.cells[r + 1];
  for (auto& cell : console.cells[23]) {
    cell =
        Cell{' ', static_cast<unsigned char>(console.fg), static_cast<unsigned char>(console.bg)};
  }
}

void LineEnd() {
  if (console.row >= 24) {
    ScrollTextWindow();
    console.row = 24;
  } else {
    ++console.row;
  }
  console.col = 1;
}

// Paints each byte as its glyph from the cursor on, wrapping (and
// scrolling) at the end of a row. A row's part at a time, with the cursor
// and colours held in locals: a byte stored to a cell could otherwise be
// taken as changing them.
void PutGlyphs(std::string_view bytes) {
  while (!bytes.empty()) {
    const int row = console.row;
    const int col = console.col;
    const auto fg = static_cast<unsigned char>(console.fg);
    const auto bg = static_cast<unsigned char>(console.bg);
    const size_t count = std::min(bytes.size(), static_cast<size_t>(kCols - col + 1));
    Cell* cells = &console.cells[static_cast<size_t>(row - 1)][static_cast<size_t>(col - 1)];
    for (size_t i = 0; i < count; ++i) {
      cells[i] = Cell{static_cast<unsigned char>(bytes[i]), fg, bg};
    }
    bytes.remove_prefix(count);
    console.col = col + static_cast<int>(count);
    if (console.col > kCols) LineEnd();
  }
}

}  // namespace

void ResetConsole(ConsoleMode newMode) {
  console = ConsoleState{};
  mode = newMode;
  hints = Hints{};
  ResetHeadless();
}

void ClearScreen() {
  for (auto& row : console.cells) {
    for (auto& cell : row) {
      cell =
          Cell{' ', static_cast<unsigned char>(console.fg), static_cast<unsigned char>(console.bg)};
    }
  }
  console.row = 1;
  console.col = 1;
  DeviceStartScreen();
}

void SetColor(int foreground, int background) {
  console.fg = foreground & 31;
  if (background >= 0) console.bg = background & 7;
}

void MoveCursor(int row, int col, int visible) {
  if (row >= 1 && row <= kRows) console.row = row;
  if (col >= 1 && col <= kCols) console.col = col;
  if (visible == 0 || visible == 1) console.cursorVisible = visible == 1;
}

void WriteText(std::string_view text) {
  const bool streamed = DeviceStreams();
  if (streamed) terminal::Stream(text, console.fg, console.bg);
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

void WriteGlyphs(std::string_view bytes) {
  // Short text that ends before the row does (a value, a record number)
  // goes straight into its cells.
  const int col = console.col;
  if (bytes.size() < static_cast<size_t>(kCols - col + 1)) {
    const auto fg = static_cast<unsigned char>(console.fg);
    const auto bg = static_cast<unsigned char>(console.bg);
    Cell* cells =
        &console.cells[static_cast<size_t>(console.row - 1)][static_cast<size_t>(col - 1)];
    for (size_t i = 0; i < bytes.size(); ++i) {
      cells[i] = Cell{static_cast<unsigned char>(bytes[i]), fg, bg};
    }
    console.col = col + static_cast<int>(bytes.size());
    return;
  }
  PutGlyphs(bytes);
}

void WriteLine(std::string_view text) {
  WriteText(text);
  WriteText("\r");
}

std::string IntegerText(long value) {
  std::string digits =
      std::to_string(value < 0 ? -static_cast<long long>(value) : static_cast<long long>(value));
  return (value < 0 ? "-" : " ") + digits + " ";
}

void WriteInteger(long value) { WriteText(IntegerText(value)); }

void WriteBlanks(int count) {
  if (count > 0) WriteText(std::string(static_cast<size_t>(count), ' '));
}

std::optional<Key> ReadKeyNoWait() { return TakeKey(false); }

// A key wanted with waiting always comes: the device ends the run rather
// than come back without one. A paste is no single key: it is refused
// whole, with one low tone, and the wait goes on after it.
Key ReadKey() {
  for (;;) {
    Key key = *TakeKey(true);
    if (!key.IsPasted()) return key;
    Refuse("Pasted text is not a command");
    // The rest of the paste is read without a wait of its own: the reason
    // stays for the next key.
    while (!key.IsPasteEnd()) key = *DeviceKey(true);
  }
}

Key ReadKeyOrPaste() { return *TakeKey(true); }

// For the tune player (device.h).
void DeviceNote(const Note& note) {
  if (OnTerminal()) {
    terminal::Note(note.frequency, note.soundMilliseconds, note.silentMilliseconds);
  } else {
    HeadlessSound(Sound{SoundKind::TuneNote, note.frequency, note.soundMilliseconds});
  }
}

void PlayTone(Tone tone) { DeviceTone(tone); }

void Bell() { DeviceBell(); }

std::string DateText() {
  if (const std::string* fixed = DeviceDate()) return *fixed;
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[40];
  std::snprintf(text, sizeof text, "%02d-%02d-%04d", local.tm_mon + 1, local.tm_mday,
                local.tm_year + 1900);
  return text;
}

void Pulse() { DevicePulse(); }

void SetHints(bool on, HintPlace place) {
  hints.on = on;
  hints.place = place;
  hints.pending.clear();
}

bool HintsOn() { return hints.on; }

void SetHintColour(int foreground) { hints.colour = static_cast<unsigned char>(foreground & 31); }

void Refuse(std::string_view reason) {
  if (hints.on) hints.pending = reason;
  DeviceTone(Tone::Low);
}

void Inform(std::string_view text) {
  if (hints.on) hints.pending = text;
}

int PrintOut(std::string_view text) { return DevicePrint(1, text); }

void PrintError(std::string_view text) { DevicePrint(2, text); }

void CloseConsole() { DeviceClose(); }

const Cell& CellAt(int row, int col) { return console.cells[row - 1][col - 1]; }

std::string RowText(int row, int firstCol, int lastCol) {
  std::string text;
  for (int c = firstCol; c <= lastCol; ++c) {
    text += static_cast<char>(CellAt(row, c).ch);
  }
  return text;
}

}  // namespace kalvore
