// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// Moving between records and searching them.
#pragma once

#include "display/session.h"

namespace kalvore {

Outcome NextCommand(Session& session);
Outcome PreviousCommand(Session& session);
Outcome BeginningCommand(Session& session);
Outcome EndCommand(Session& session);
Outcome ScanCommand(Session& session);

}  // namespace kalvore
