// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// The tune player: the notation of tune.h read item by item into notes.
#include "console/tune.h"

#include <algorithm>
#include <cstddef>
#include <optional>

#include "base/number.h"
#include "base/text.h"
#include "console/console.h"
#include "console/device.h"

namespace kalvore {

namespace {

struct TuneSettings {
  int tempo = 120;  // quarter notes a minute
  int octave = 4;
  int length = 4;  // 1/length of a whole note
};

// The tune's text and the place reached in it.
struct TuneText {
  std::string_view text;
  size_t at = 0;

  bool AtEnd() const { return at >= text.size(); }
  char NextItem() { return UpperCased(text[at++]); }
  bool Take(char c) {
    if (AtEnd() || text[at] != c) return false;
    ++at;
    return true;
  }
  // The number that stands here, or `fallback` when none does. Reading
  // stops once the number passes 9999.
  int Number(int fallback) {
    int n = 0;
    bool any = false;
    while (!AtEnd() && text[at] >= '0' && text[at] <= '9' && n < 10000) {
      n = n * 10 + (text[at++] - '0');
      any = true;
    }
    return any ? n : fallback;
  }
};

// A setting's new number, when it lies within its range.
int Within(int n, int low, int high, int otherwise) {
  return n >= low && n <= high ? n : otherwise;
}

// Semitones that a sharp or flat after a note moves it.
int Accidental(TuneText& text) {
  if (text.Take('#') || text.Take('+')) return 1;
  if (text.Take('-')) return -1;
  return 0;
}

// 2 to the power semitone / 12 for the semitones a note can lie from C
// (-1 for C flat to 12 for B sharp), as pow(2, semitone / 12.0) gives them.
constexpr double kSemitoneRatio[] = {
    0.9438743126816935, 1.0,
    1.0594630943592953, 1.122462048309373,
    1.189207115002721,  1.2599210498948732,
    1.3348398541700344, 1.4142135623730951,
    1.4983070768766815, 1.5874010519681994,
    1.681792830507429,  1.7817974362806785,
    1.8877486253633868, 2.0,
};

Note NoteOf(const TuneSettings& settings, int semitone, int length) {
  const double octaveDivisor = static_cast<double>(1 << (6 - settings.octave));
  const double hz = 4186.0 / octaveDivisor * kSemitoneRatio[static_cast<size_t>(semitone + 1)];
  const double milliseconds = 240.0 / (settings.tempo * length) * 1000.0;
  const auto total = static_cast<int>(RoundedHalfAway(milliseconds));
  const auto sounding = static_cast<int>(RoundedHalfAway(milliseconds * 7.0 / 8.0));
  return Note{static_cast<int>(RoundedHalfAway(hz)), sounding, total - sounding};
}

// The note of a letter A-G and what follows it.
Note TakeNote(TuneText& text, const TuneSettings& settings, char letter) {
  static constexpr int kSemitone[] = {9, 11, 0, 2, 4, 5, 7};  // A..G from C
  const int semitone = kSemitone[letter - 'A'] + Accidental(text);
  const int length = Within(text.Number(settings.length), 1, 64, settings.length);
  return NoteOf(settings, semitone, length);
}

// One item of the tune: a setting, an octave step or a note.
std::optional<Note> TakeItem(TuneText& text, TuneSettings& settings) {
  const char item = text.NextItem();
  switch (item) {
    case 'L':
      settings.length = Within(text.Number(settings.length), 1, 64, settings.length);
      break;
    case 'O':
      settings.octave = Within(text.Number(settings.octave), 0, 6, settings.octave);
      break;
    case 'T':
      settings.tempo = Within(text.Number(settings.tempo), 32, 255, settings.tempo);
      break;
    case '<':
      settings.octave = std::max(settings.octave - 1, 0);
      break;
    case '>':
      settings.octave = std::min(settings.octave + 1, 6);
      break;
    default:
      if (item >= 'A' && item <= 'G') return TakeNote(text, settings, item);
      break;
  }
  return std::nullopt;
}

}  // namespace

std::vector<Note> TuneNotes(std::string_view tune) {
  TuneText text{tune};
  TuneSettings settings;
  std::vector<Note> notes;
  while (!text.AtEnd()) {
    if (std::optional<Note> note = TakeItem(text, settings)) notes.push_back(*note);
  }
  return notes;
}

void Console::PlayTune(std::string_view tune) {
  for (const Note& note : TuneNotes(tune)) device_.Note(note);
}

}  // namespace kalvore
