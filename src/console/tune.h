// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// The tune player's notation, as far as the program uses it (letters in
// either case):
//   L n   length of the following notes: 1/n of a whole note (1-64)
//   O n   octave n (0-6)
//   T n   tempo: quarter notes a minute (32-255)
//   < >   an octave down, an octave up
//   A-G   a note of the octave, with # or + (sharp) or - (flat) after it and
//         a length of its own after that
// Before a tune: tempo 120, octave 4, length 4. A number out of its range
// changes nothing; anything else is passed over. A note of length 1/n lasts
// 240 / (tempo x n) seconds and sounds for seven eighths of that time; C of
// octave n is 4186 Hz / 2^(6 - n).
#pragma once

#include <string_view>
#include <vector>

namespace kalvore {

struct Note {
  int frequency;           // Hz, rounded to the nearest
  int soundMilliseconds;   // how long it sounds
  int silentMilliseconds;  // the silence after it, to the note's full length
  bool operator==(const Note&) const = default;
};

// The notes a tune plays, in order.
std::vector<Note> TuneNotes(std::string_view tune);

}  // namespace kalvore
