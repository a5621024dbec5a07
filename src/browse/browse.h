// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// Moving between records and searching them.
#pragma once

#include "console/console.h"
#include "display/session.h"

namespace kalvore {

Outcome NextCommand(Session& session, Console& console);
Outcome PreviousCommand(Session& session, Console& console);
Outcome BeginningCommand(Session& session, Console& console);
Outcome EndCommand(Session& session, Console& console);
Outcome ScanCommand(Session& session, Console& console);

}  // namespace kalvore
