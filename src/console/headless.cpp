// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
#include "console/headless.h"

#include <ostream>

#include "base/failure.h"

namespace kalvore {

// Assigning a fresh device puts back the defaults of today and outError too, so a test sets those
// after a Reset, not before.
void HeadlessDevice::Reset() { *this = HeadlessDevice{}; }

void HeadlessDevice::ScriptKeys(std::string_view keys) {
  for (char c : keys) script.push_back(Key::Character(static_cast<unsigned char>(c)));
}

void HeadlessDevice::ScriptKey(Key key) { script.push_back(key); }

void HeadlessDevice::ScriptPaste(std::string_view text) {
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // "a\tb\r" is queued as a, b and the end.
    if (byte >= ' ' && byte != 0x7f) script.push_back(Key::Pasted(byte));
  }
  // Queued even for empty text: Console::ReadKey discards keys until it meets this one, and would
  // otherwise eat the keys scripted after the paste.
  script.push_back(Key::PasteEnd());
}

std::optional<Key> HeadlessDevice::TakeKey(bool wait) {
  if (script.empty()) {
    if (!wait) return std::nullopt;
    // Set before the throw, so a run that used up its script can be told from one ended by Ctrl-C,
    // which Console::TakeKey also ends with ConsoleClosed.
    scriptEnded = true;
    throw ConsoleClosed{};
  }
  const Key key = script.front();
  script.pop_front();
  return key;
}

void HeadlessDevice::Sound(Tone tone) {
  // Qualified because the member function Sound hides the struct's name in here.
  sounds.push_back(kalvore::Sound{tone == Tone::High ? SoundKind::HighTone : SoundKind::LowTone});
}

void HeadlessDevice::Bell() { sounds.push_back(kalvore::Sound{SoundKind::Bell}); }

void HeadlessDevice::Note(const kalvore::Note& note) {
  sounds.push_back(kalvore::Sound{SoundKind::TuneNote, note.frequency, note.soundMilliseconds});
}

std::optional<std::string> HeadlessDevice::Today() {
  if (today.empty()) return std::nullopt;
  return today;
}

int HeadlessDevice::Print(int fd, std::string_view text) {
  // A set outError leaves `out` as it was; text for standard error is still recorded.
  if (fd == 1 && outError != 0) return outError;
  (fd == 1 ? out : err) += text;
  return 0;
}

void HeadlessDevice::HintShown(const ShownHint& hint) { hints.push_back(hint); }

std::ostream& operator<<(std::ostream& out, const Sound& sound) {
  switch (sound.kind) {
    case SoundKind::HighTone:
      return out << "high tone";
    case SoundKind::LowTone:
      return out << "low tone";
    case SoundKind::Bell:
      return out << "bell";
    case SoundKind::TuneNote:
      return out << "tune note " << sound.frequency << " Hz for " << sound.milliseconds << " ms";
  }
  return out << "sound " << static_cast<int>(sound.kind);
}

}  // namespace kalvore
