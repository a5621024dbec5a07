// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
#include "console/headless.h"

#include "base/failure.h"

namespace kalvore {

HeadlessConsole headless;

void ScriptKeys(std::string_view keys) {
  for (char c : keys) headless.script.emplace_back(1, c);
}

void ScriptKey(const std::string& keyText) { headless.script.push_back(keyText); }

void ResetHeadless() { headless = HeadlessConsole{}; }

std::string HeadlessKey(bool wait) {
  if (headless.script.empty()) {
    if (!wait) return {};
    headless.scriptEnded = true;
    throw ConsoleClosed{};
  }
  std::string key = headless.script.front();
  headless.script.pop_front();
  return key;
}

void HeadlessSound(SoundKind kind, int frequency, int milliseconds) {
  headless.sounds.push_back(Sound{kind, frequency, milliseconds});
}

}  // namespace kalvore
