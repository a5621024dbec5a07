// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// Moving between records and searching them.
#pragma once

namespace kalvore {

void NextCommand();
void PreviousCommand();
void BeginningCommand();
void EndCommand();
void ScanCommand();

}  // namespace kalvore
