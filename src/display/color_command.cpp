// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// The C command: steps to the next of the seven colour schemes.
#include "base/failure.h"
#include "console/console.h"
#include "display/display.h"

namespace kalvore {

void CycleColorScheme() {
  Region region(region::Color);
  ++ColorSchemeIndex;
  if (ColorSchemeIndex > static_cast<int>(kColorSchemes.size())) ColorSchemeIndex = 1;
  SetHintColour(LabelColor());
  ShowRecord();
  PaintLabelsAndCommandBar();
}

}  // namespace kalvore
