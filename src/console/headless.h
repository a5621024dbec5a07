// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// The headless console: keys from a script, sounds recorded, a fixed date.
// The tests, the benchmarks and the fuzz targets run the whole program on
// it; the console model is the same one a terminal shows.
#pragma once

#include <deque>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/device.h"
#include "console/key.h"

namespace kalvore {

enum class SoundKind { HighTone, LowTone, TuneNote, Bell };

// What the speaker was asked to do: the high or the low tone, the bell, or a
// note of a tune with its pitch in Hz and how long it sounds.
struct Sound {
  SoundKind kind;
  int frequency = 0;     // a tune note's; 0 for the others
  int milliseconds = 0;  // a tune note's; 0 for the others
  bool operator==(const Sound&) const = default;
};

// The sound in words: "high tone", "low tone", "bell", "tune note 2093 Hz
// for 55 ms".
std::ostream& operator<<(std::ostream& out, const Sound& sound);

class HeadlessDevice : public Device {
 public:
  std::deque<Key> script;              // keys still to be delivered
  bool scriptEnded = false;            // a key was wanted after the script ran out
  std::vector<kalvore::Sound> sounds;  // every tone, bell and note, in order
  std::string today;                   // DateText when set (MM-DD-YYYY)
  std::vector<ShownHint> hints;        // each reason shown for a refusal, in order
  std::string out, err;                // what was printed to standard output and error
  int outError = 0;                    // when set: printing to standard output fails so

  // No script, no sounds, nothing printed.
  void Reset();
  // Appends keys to the script. Each byte of `keys` is one character key;
  // extended keys are given one at a time through ScriptKey(Key::Extended(...)).
  void ScriptKeys(std::string_view keys);
  void ScriptKey(Key key);
  // A paste of `text` (code-page-437 bytes) as the terminal's decoder gives
  // it: each byte a pasted character, control bytes dropped, then its end.
  void ScriptPaste(std::string_view text);

  // The next scripted key; none when none is left. A key wanted with `wait`
  // after the script ran out ends the run (ConsoleClosed).
  std::optional<Key> TakeKey(bool wait) override;
  void Sound(Tone tone) override;
  void Bell() override;
  void Note(const kalvore::Note& note) override;
  std::optional<std::string> Today() override;
  int Print(int fd, std::string_view text) override;
  void HintShown(const ShownHint& hint) override;
};

}  // namespace kalvore
