// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// The prompt line (row 23), the two tones, and the reading routines that
// the commands ask their questions with. A reading routine gives up the
// running command (AbandonCommand) on Enter alone or a refused number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/number.h"
#include "console/key.h"

namespace kalvore {

// Blanks columns 2-78 of the prompt line in the colour selected; the
// cursor is left at column 79.
void ClearPromptLine();

// A key, answer or value was accepted, or a record is about to be written.
void HighTone();
// Something was refused, or a search found nothing: the one way a refusal
// is given. With reasons on (--hints), `reason` shows on the prompt line, in
// the label colour, until the next key.
void LowTone(std::string_view reason);

// Each reads at the cursor. The numbers are read by the rules of
// base/number.h (IntegerOfLine, WholeNumberOfLine); a line they refuse
// sounds LowTone and abandons.
Key ReadPromptKey();  // one key, upper-cased, echoed; Enter abandons
// A non-empty line, upper-cased, of at most `longest` characters (a field's
// width) where the prompt line has room for more.
std::string ReadText(size_t longest = SIZE_MAX);
// -32768..32767. `refusal`: the reason a refused line is given, where the
// caller knows a better one than the range.
int16_t ReadInteger(std::string_view refusal = {});
// A whole number of at most kWholeNumberDigits characters.
double ReadWholeNumber(std::string_view refusal = {});

}  // namespace kalvore
