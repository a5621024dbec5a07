// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// The C command: steps to the next of the seven colour schemes.
#include "base/failure.h"
#include "console/console.h"
#include "display/display.h"

namespace kalvore {

Outcome CycleColorScheme(Session& session, Console& console) {
  Region region(region::Color);
  ++session.colorSchemeIndex;
  if (session.colorSchemeIndex > static_cast<int>(kColorSchemes.size())) {
    session.colorSchemeIndex = 1;
  }
  // Reasons for refusals are shown in the label colour of the scheme in force.
  console.SetHintColour(HintColor(session));
  ShowRecord(console, session);
  PaintLabelsAndCommandBar(console, session);
  return Outcome::Done;
}

}  // namespace kalvore
