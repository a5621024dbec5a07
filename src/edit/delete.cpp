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

void DeleteCommand() {
  Region region(region::Shared);
  MoveCursor(kPromptRow, kPromptCol, 1);
  SetColor(ValueColor());
  WriteText("<<");
  SetColor(Blinking(TitleColor()));
  WriteText("WARNING");
  SetColor(ValueColor());
  WriteText(">>    Really");
  SetColor(LabelColor());
  WriteText(" DELETE");
  SetColor(ValueColor());
  WriteText(" user (Y/[N]) ? ");
  Bell();

  SetColor(LabelColor());
  if (ReadPromptKey() != Key::Character('Y')) {
    LowTone("Not deleted");
    return;
  }
  HighTone();
  StoreChange(DeletionChange());
  ShowRecord();
}

}  // namespace kalvore
