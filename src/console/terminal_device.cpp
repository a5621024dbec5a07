// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// The terminal devices: what the console asks, answered by the terminal
// layer's routines over the device's own state.
#include <chrono>
#include <cstring>

#include "console/terminal.h"
#include "console/terminal_internal.h"

namespace kalvore::terminal {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPulseInterval = std::chrono::milliseconds(40);

}  // namespace

TerminalDevice::TerminalDevice() : state_(std::make_unique<TerminalState>()) {}

TerminalDevice::~TerminalDevice() = default;

void TerminalDevice::Attach(Grid& grid) { state_->grid = &grid; }

void TerminalDevice::StartScreen() {
  Start(*state_);
  state_->lastShown = Clock::now();
}

bool TerminalDevice::Streams() { return LineMode(*state_); }

void TerminalDevice::Stream(std::string_view bytes, int foreground, int background) {
  terminal::Stream(*state_, bytes, foreground, background);
}

// The grid is presented when the program waits for a key that has not been
// typed ahead; keys typed ahead are answered without showing each screen.
std::optional<Key> TerminalDevice::TakeKey(bool wait) {
  TerminalState& state = *state_;
  std::optional<Key> key;
  if (!wait) {
    if (KeyWaiting(state)) key = ReadKey(state);
  } else {
    if (!KeyBuffered(state)) Present(state);
    key = ReadKey(state);
  }
  if (key) state.lastShown = Clock::now();
  return key;
}

void TerminalDevice::Sound(Tone tone) { BellTone(*state_, tone); }

void TerminalDevice::Bell() { terminal::Bell(*state_); }

// A terminal has no pitch: the tune is silent and takes no time.
void TerminalDevice::Note(const kalvore::Note& note) { (void)note; }

void TerminalDevice::Pulse() {
  TerminalState& state = *state_;
  if (LineMode(state)) return;
  CheckClosing(state);
  const auto now = Clock::now();
  if (now - state.lastShown < kPulseInterval) return;
  state.lastShown = now;
  Present(state);
}

void TerminalDevice::Close() { Finish(*state_); }

int TerminalDevice::Print(int fd, std::string_view text) { return WriteAll(fd, text); }

LinuxConsoleDevice::LinuxConsoleDevice() = default;

void LinuxConsoleDevice::Sound(Tone tone) { PitchedTone(*state_, tone); }

void LinuxConsoleDevice::Note(const kalvore::Note& note) {
  PitchedNote(*state_, note.frequency, note.soundMilliseconds, note.silentMilliseconds);
}

std::unique_ptr<TerminalDevice> DeviceForTerminal(const char* term) {
  if (term != nullptr && std::strncmp(term, "linux", 5) == 0) {
    return std::make_unique<LinuxConsoleDevice>();
  }
  return std::make_unique<TerminalDevice>();
}

}  // namespace kalvore::terminal
