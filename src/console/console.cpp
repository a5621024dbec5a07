// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
#include "console/console.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <vector>

#include "console/headless.h"
#include "console/terminal.h"

namespace kalvore {

ConsoleState console;

namespace {

constexpr int kMaxLine = 255;  // longest line ReadLine takes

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

void DeviceNote(int frequency, int soundMilliseconds, int silentMilliseconds) {
  if (OnTerminal()) {
    terminal::Note(frequency, soundMilliseconds, silentMilliseconds);
  } else {
    HeadlessSound(Sound{SoundKind::TuneNote, frequency, soundMilliseconds});
  }
}

// A fixed date for the headless console when one is set.
const std::string* DeviceDate() {
  return !OnTerminal() && !headless.today.empty() ? &headless.today : nullptr;
}

void DevicePulse() {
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

void PutByte(unsigned char byte) {
  Cell& cell = console.cells[console.row - 1][console.col - 1];
  cell.ch = byte;
  cell.fg = static_cast<unsigned char>(console.fg);
  cell.bg = static_cast<unsigned char>(console.bg);
  if (++console.col > kCols) LineEnd();
}

}  // namespace

void ResetConsole(ConsoleMode newMode) {
  console = ConsoleState{};
  mode = newMode;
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
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (byte == 13) {
      LineEnd();
    } else if (byte == 7) {
      if (!streamed) Bell();  // the stream has sounded it already
    } else {
      PutByte(byte);
    }
  }
}

void WriteGlyphs(std::string_view bytes) {
  for (char c : bytes) PutByte(static_cast<unsigned char>(c));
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

std::optional<Key> ReadKeyNoWait() { return DeviceKey(false); }

// A key wanted with waiting always comes: the device ends the run rather
// than come back without one.
Key ReadKey() { return *DeviceKey(true); }

// The line editor. It works in the space from the cursor's column to column
// 78 of the cursor's row, never beyond: a longer line scrolls within it.
// Keys: printable characters insert at the caret; Backspace and Delete
// remove; Left, Right, Home and End move; Escape empties the line; Enter
// ends it. The caret is left just after the visible end of the text.
// What stood in the space beforehand (a hint such as MM-DD-YY) stays until
// typing reaches it: it is overwritten, not cleared in advance.
std::string ReadLine() {
  const int row = console.row;
  const int startCol = console.col;
  const int width = startCol <= 78 ? 78 - startCol + 1 : 1;
  const int saveFg = console.fg;
  const int saveBg = console.bg;
  std::string line;
  size_t caret = 0;
  size_t offset = 0;   // first character shown
  size_t reached = 0;  // columns of the space the text has ever covered
  std::vector<Cell> before(console.cells[row - 1].begin() + (startCol - 1),
                           console.cells[row - 1].begin() + (startCol - 1 + width));

  auto redraw = [&] {
    if (caret < offset) offset = caret;
    if (caret > offset + static_cast<size_t>(width) - 1) {
      offset = caret - (static_cast<size_t>(width) - 1);
    }
    console.fg = saveFg;
    console.bg = saveBg;
    console.row = row;
    console.col = startCol;
    if (offset > 0) {
      reached = static_cast<size_t>(width);
    } else {
      reached = std::max(reached, std::min(line.size(), static_cast<size_t>(width)));
    }
    for (int i = 0; i < width; ++i) {
      auto column = static_cast<size_t>(i);
      size_t at = offset + column;
      Cell& cell = console.cells[row - 1][startCol - 1 + i];
      if (at < line.size()) {
        cell = Cell{static_cast<unsigned char>(line[at]), static_cast<unsigned char>(saveFg),
                    static_cast<unsigned char>(saveBg)};
      } else if (column < reached) {
        cell = Cell{' ', static_cast<unsigned char>(saveFg), static_cast<unsigned char>(saveBg)};
      } else {
        cell = before[column];
      }
    }
    console.col = startCol + static_cast<int>(caret - offset);
    console.cursorVisible = true;
  };

  redraw();
  for (;;) {
    const Key key = ReadKey();
    if (key.IsExtended()) {
      switch (key.ScanCode()) {
        case kScanLeft:
          if (caret > 0) --caret;
          break;
        case kScanRight:
          if (caret < line.size()) ++caret;
          break;
        case kScanHome:
          caret = 0;
          break;
        case kScanEnd:
          caret = line.size();
          break;
        case kScanDel:
          if (caret < line.size()) line.erase(caret, 1);
          break;
        case kScanOther:
          PlayTone(Tone::Low);  // a character the code page lacks, or a key the PC has no code for
          break;
        default:
          break;
      }
    } else if (key.IsCharacter()) {
      const unsigned char byte = key.Byte();
      if (byte == 13) {
        caret = line.size();
        redraw();
        return line;
      }
      if (byte == 8 || byte == 127) {
        if (caret > 0) line.erase(--caret, 1);
      } else if (byte == 27) {
        line.clear();
        caret = 0;
        offset = 0;
      } else if (byte >= 32 && line.size() < kMaxLine) {
        line.insert(caret++, 1, static_cast<char>(byte));
      }
    }
    redraw();
  }
}

void PlayTone(Tone tone) { DeviceTone(tone); }

void Bell() { DeviceBell(); }

// The tune language as far as the program uses it: L n (note length 1/n),
// O n (octave), < and > (octave down and up), T n (tempo) and the notes
// A-G with an optional # or + (sharp) or - (flat). Each note sounds for
// seven eighths of its length and is silent for the rest.
void PlayTune(std::string_view tune) {
  int tempo = 120;
  int octave = 4;
  int length = 4;
  size_t i = 0;
  auto number = [&](int fallback) {
    int n = 0;
    bool any = false;
    while (i < tune.size() && tune[i] >= '0' && tune[i] <= '9' && n < 10000) {
      n = n * 10 + (tune[i++] - '0');
      any = true;
    }
    return any ? n : fallback;
  };
  while (i < tune.size()) {
    char c = static_cast<char>(std::toupper(static_cast<unsigned char>(tune[i++])));
    if (c == 'L') {
      int n = number(length);
      if (n >= 1 && n <= 64) length = n;
    } else if (c == 'O') {
      int n = number(octave);
      if (n >= 0 && n <= 6) octave = n;
    } else if (c == 'T') {
      int n = number(tempo);
      if (n >= 32 && n <= 255) tempo = n;
    } else if (c == '<') {
      if (octave > 0) --octave;
    } else if (c == '>') {
      if (octave < 6) ++octave;
    } else if (c >= 'A' && c <= 'G') {
      static constexpr int kSemitone[] = {9, 11, 0, 2, 4, 5, 7};  // A..G from C
      int semitone = kSemitone[c - 'A'];
      if (i < tune.size() && (tune[i] == '#' || tune[i] == '+')) {
        ++semitone;
        ++i;
      } else if (i < tune.size() && tune[i] == '-') {
        --semitone;
        ++i;
      }
      int noteLength = number(length);
      if (noteLength < 1 || noteLength > 64) noteLength = length;
      // C of octave n is 4186 Hz / 2^(6-n).
      double hz = 4186.0 / std::pow(2.0, 6 - octave) * std::pow(2.0, semitone / 12.0);
      int frequency = static_cast<int>(std::lround(hz));
      double seconds = 240.0 / (tempo * noteLength);
      int total = static_cast<int>(std::lround(seconds * 1000.0));
      int sounding = static_cast<int>(std::lround(seconds * 1000.0 * 7.0 / 8.0));
      DeviceNote(frequency, sounding, total - sounding);
    }
  }
}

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
