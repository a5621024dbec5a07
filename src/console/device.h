// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// What the console's files beyond console.cpp ask of the device in use, the
// terminal or the headless console. console.cpp gives it: the one place that
// chooses between the two.
#pragma once

#include "console/key.h"
#include "console/tune.h"

namespace kalvore {

// Sounds a note of a tune where the device has pitch; the headless console
// records it.
void DeviceNote(const Note& note);

// A key for the line editor: as ReadKey, but a paste comes as its pasted
// characters and its end.
Key ReadKeyOrPaste();

}  // namespace kalvore
