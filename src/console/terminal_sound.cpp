// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// Sounds. The Linux console sounds its bell at a set pitch and length, so
// there the tones and the tune notes are heard as they are meant and each
// takes its time. Other terminals have only the bell: it rings for the low
// tone and for the bell itself; the high tone and the tune make no sound and
// so take no time.
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string>

#include "console/terminal.h"
#include "console/terminal_internal.h"

namespace kalvore::terminal {

void Pause(int milliseconds) {
  if (milliseconds <= 0) return;
  timespec left{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR && signals.closeSignal == 0) {
  }
}

namespace {

// The Linux console's bell at a pitch and length, then its defaults again.
void ConsoleBeep(TerminalState& state, int frequency, int milliseconds) {
  std::string out = "\x1b[10;" + std::to_string(frequency) + "]\x1b[11;" +
                    std::to_string(milliseconds) + "]" + state.strings.bel + "\x1b[10]\x1b[11]";
  WriteAll(STDOUT_FILENO, out);
}

void RingBell(TerminalState& state) {
  SetUp(state);
  WriteAll(STDOUT_FILENO, state.strings.bel);
}

// Shows what the screen holds before a sound, unless keys are typed ahead
// (the screen then moves on at once). True when cells changed.
bool PresentBeforeSound(TerminalState& state) { return !KeyBuffered(state) && Present(state); }

}  // namespace

void BellTone(TerminalState& state, Tone tone) {
  const Pitch pitch = PitchOf(tone);
  // One bell cannot tell high from low: only the low tone rings, and the
  // silent high tone takes no time and shows nothing early.
  if (tone == Tone::High) return;
  const bool changed = state.started && PresentBeforeSound(state);
  RingBell(state);
  // What was refused or not found stays on the screen for the tone's length.
  if (changed) Pause(pitch.milliseconds);
  ThrowIfClosing(state);
}

void Bell(TerminalState& state) { RingBell(state); }

void PitchedTone(TerminalState& state, Tone tone) {
  // Before the screen starts, as on any terminal.
  if (!state.started) {
    BellTone(state, tone);
    return;
  }
  const Pitch pitch = PitchOf(tone);
  PresentBeforeSound(state);
  ConsoleBeep(state, pitch.frequency, pitch.milliseconds);
  Pause(pitch.milliseconds);
  ThrowIfClosing(state);
}

void PitchedNote(TerminalState& state, int frequency, int soundMilliseconds,
                 int silentMilliseconds) {
  if (!state.started) return;
  PresentBeforeSound(state);
  ConsoleBeep(state, frequency, soundMilliseconds);
  Pause(soundMilliseconds + silentMilliseconds);
  ThrowIfClosing(state);
}

}  // namespace kalvore::terminal
