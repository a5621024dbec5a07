// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
#include "console/headless.h"

#include <ostream>

#include "base/failure.h"

namespace kalvore {

HeadlessConsole headless;

void ScriptKeys(std::string_view keys) {
  for (char c : keys) headless.script.push_back(Key::Character(static_cast<unsigned char>(c)));
}

void ScriptKey(Key key) { headless.script.push_back(key); }

void ScriptPaste(std::string_view text) {
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= ' ' && byte != 0x7f) headless.script.push_back(Key::Pasted(byte));
  }
  headless.script.push_back(Key::PasteEnd());
}

void ResetHeadless() { headless = HeadlessConsole{}; }

std::optional<Key> HeadlessKey(bool wait) {
  if (headless.script.empty()) {
    if (!wait) return std::nullopt;
    headless.scriptEnded = true;
    throw ConsoleClosed{};
  }
  const Key key = headless.script.front();
  headless.script.pop_front();
  return key;
}

void HeadlessSound(const Sound& sound) { headless.sounds.push_back(sound); }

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
