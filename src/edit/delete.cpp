// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// The Delete command: after a warning question the record on screen is
// blanked in place and marked with the deleted level.
#include <string>

#include "base/failure.h"
#include "console/console.h"
#include "display/display.h"
#include "edit/edit.h"
#include "prompt/prompt.h"
#include "userfile/record.h"

namespace kalvore {

Outcome DeleteCommand(Session& session) {
  Region region(region::Shared);
  MoveCursor(kPromptRow, kPromptCol, 1);
  SetColor(ValueColor(session));
  WriteText("<<");
  SetColor(Blinking(TitleColor(session)));
  WriteText("WARNING");
  SetColor(ValueColor(session));
  WriteText(">>    Really");
  SetColor(LabelColor(session));
  WriteText(" DELETE");
  SetColor(ValueColor(session));
  WriteText(" user (Y/[N]) ? ");
  Bell();

  SetColor(LabelColor(session));
  const std::optional<Key> answer = ReadPromptKey(session);
  if (!answer) return Outcome::Abandoned;
  if (*answer != Key::Character('Y')) {
    LowTone("Not deleted");
    return Outcome::Done;
  }
  HighTone();
  const Outcome outcome = StoreChange(session, DeletionChange());
  if (outcome == Outcome::Done) ShowRecord(session);
  return outcome;
}

}  // namespace kalvore
