// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// The terminal layer: the device that presents the console grid on a real
// terminal and supplies its keys and sounds. It owns nothing of the model;
// every console operation has already changed the grid when it is called.
// Of ncurses it uses only terminfo: what it sends is worked out here, one
// write a frame.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/device.h"

namespace kalvore::terminal {

struct TerminalState;  // terminal_internal.h

// Any terminal that terminfo describes: it gives the grid the window's
// size, presents the grid's view, and sounds the low tone as the bell (the
// high tone and the tune are silent: a terminal has no speaker to pitch).
class TerminalDevice : public Device {
 public:
  TerminalDevice();
  ~TerminalDevice() override;
  TerminalDevice(const TerminalDevice&) = delete;
  TerminalDevice& operator=(const TerminalDevice&) = delete;

  void Attach(Grid& grid) override;
  void StartScreen() override;
  bool Streams() override;
  void Stream(std::string_view bytes, int foreground, int background) override;
  std::optional<Key> TakeKey(bool wait) override;
  void Sound(Tone tone) override;
  void Bell() override;
  void Note(const kalvore::Note& note) override;
  void Pulse() override;
  void Close() override;
  int Print(int fd, std::string_view text) override;

 protected:
  std::unique_ptr<TerminalState> state_;
};

// The Linux console: each tone and tune note sounds at its pitch and
// length through the console's bell, and the editor waits for it.
class LinuxConsoleDevice : public TerminalDevice {
 public:
  LinuxConsoleDevice();
  void Sound(Tone tone) override;
  void Note(const kalvore::Note& note) override;
};

// The device for the terminal type `term` (TERM): the Linux console's for
// a type that names it, else any terminal's.
std::unique_ptr<TerminalDevice> DeviceForTerminal(const char* term);

// The descriptions tried for a terminal type, in order: the type itself,
// then each shorter name made by cutting a "-" or "." part off its end,
// then xterm. xterm-16color: xterm-16color, xterm; putty-256color:
// putty-256color, putty, xterm. Nothing for an empty type; only the type
// itself for one that is not a plain name.
std::vector<std::string> TerminalTypesToTry(std::string_view term);

// What tparm gives for the colour string `capability` (setaf or setab) and
// a colour of 0-15, for the forms the common descriptions use (the ANSI
// ones of xterm and of xterm-256color); nothing for any other form.
std::optional<std::string> StandardColour(std::string_view capability, int colour);

// After the run ended by a signal other than SIGTERM, SIGHUP or SIGINT (the
// terminal restored), raises that signal again with its default action, so
// that the parent sees the process end by it. Returns when there is none.
void RaiseEndingSignal();

}  // namespace kalvore::terminal
