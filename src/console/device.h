// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// What the console asks of the device that shows its grid: the terminal
// (terminal.h: any terminal, and the Linux console with its pitched tones)
// or the headless console of the tests (headless.h). The console writes
// through the device it is handed; nothing else asks which one it is.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/key.h"
#include "console/tune.h"

namespace kalvore {

// A reason for a refusal as it was shown while a key was awaited: its text,
// where it began and in what colour.
struct ShownHint {
  std::string text;
  int row = 0;
  int col = 0;
  int fg = 0;
  bool operator==(const ShownHint&) const = default;
};

class Device {
 public:
  virtual ~Device() = default;

  // The grid the device presents, of the console that uses it: the
  // terminal shows it and gives it the window's size when the screen
  // starts and at each change of the window.
  virtual void Attach(Grid& grid) { (void)grid; }
  // Full-screen presentation begins (the first ClearScreen).
  virtual void StartScreen() {}
  // Before the screen starts, written text goes straight out where the
  // terminal's cursor stands (the usage screen, an early error report):
  // Stream writes it, 13 as a line end and 7 as the bell.
  virtual bool Streams() { return false; }
  virtual void Stream(std::string_view bytes, int foreground, int background) {
    (void)bytes;
    (void)foreground;
    (void)background;
  }
  // A key; none when `wait` is false and no key is waiting. A key waited
  // for comes, or the run ends (ConsoleClosed). A terminal shows the grid
  // before it waits for a key that has not been typed ahead.
  virtual std::optional<Key> TakeKey(bool wait) = 0;
  virtual void Sound(Tone tone) = 0;
  virtual void Bell() = 0;
  // A note of a tune, where the device has pitch.
  virtual void Note(const kalvore::Note& note) = 0;
  // A fixed date (MM-DD-YYYY) in place of today's; none for today's.
  virtual std::optional<std::string> Today() { return std::nullopt; }
  // During long work, every 16th pulse of the console's: a terminal shows
  // the grid now and then, and ends the run when a signal asks it to.
  virtual void Pulse() {}
  // The last grid presented and the terminal restored.
  virtual void Close() {}
  // Text as it stands to standard output (1) or error (2): 0 once all of
  // it is written, else the system's errno.
  virtual int Print(int fd, std::string_view text) = 0;
  // A reason shown while a key is awaited.
  virtual void HintShown(const ShownHint& hint) { (void)hint; }
};

}  // namespace kalvore
