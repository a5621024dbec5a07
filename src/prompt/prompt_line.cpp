// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// The prompt line and the two tones.
#include "base/failure.h"
#include "console/console.h"
#include "display/screen.h"
#include "display/session.h"
#include "prompt/prompt.h"

namespace kalvore {

// Blanks the prompt area and passes tones, refusals and notes on to the console, all but ShowNote
// marking the shared region as they run.
void ClearPromptLine(Console& console) {
  Region region(region::Shared);
  console.MoveCursor(kPromptRow, kPromptCol);
  console.WriteBlanks(kPromptWidth);
}

void ClearPromptRow(Console& console, const Session& session) {
  Region region(region::Shared);
  console.MoveCursor(session.promptRow, kPromptCol);
  // With 80 columns in view and kPromptCol at 2, 78 blanks fill columns 2 to 79.
  console.WriteBlanks(console.grid().view.cols - kPromptCol);
  // Writing the blanks moved the cursor, so it goes back to the start.
  console.MoveCursor(session.promptRow, kPromptCol, 1);
}

void HighTone(Console& console) {
  Region region(region::Shared);
  console.PlayTone(Tone::High);
}

void LowTone(Console& console, std::string_view reason) {
  Region region(region::Shared);
  console.Refuse(reason);
}

void ShowNote(Console& console, std::string_view note) { console.Inform(note); }

}  // namespace kalvore
