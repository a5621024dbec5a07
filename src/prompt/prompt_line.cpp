// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// The prompt line and the two tones.
#include "base/failure.h"
#include "console/console.h"
#include "display/screen.h"
#include "prompt/prompt.h"

namespace kalvore {

void ClearPromptLine() {
  Region region(region::Shared);
  MoveCursor(kPromptRow, kPromptCol);
  WriteBlanks(kPromptWidth);
}

void HighTone() {
  Region region(region::Shared);
  PlayTone(Tone::High);
}

void LowTone(std::string_view reason) {
  Region region(region::Shared);
  Refuse(reason);
}

void ShowNote(std::string_view note) { Inform(note); }

}  // namespace kalvore
