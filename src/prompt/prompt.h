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
#include "userfile/schema.h"

namespace kalvore {

// Blanks columns 2-78 of the prompt line in the colour selected; the
// cursor is left at column 79.
void ClearPromptLine();

// A key, answer or value was accepted, or a record is about to be written.
void HighTone();
// Something was refused, or a search found nothing: the one way a refusal
// is given. With reasons on (unless --no-hints), `reason` shows on the
// prompt line, in the label colour, until the next key.
void LowTone(std::string_view reason);
// After an accepted value that has a consequence to be told: with reasons
// on, `note` shows where a reason would, until the next key.
void ShowNote(std::string_view note);

// Why a value typed for a field is refused, in the words of its label and
// of what it takes: "Right Margin takes a whole number, 8 to 72".
std::string FieldRefusal(const SchemaField& f);

// Each reads at the cursor. The numbers are read whole, by the rules of
// base/number.h (IntegerOfLine, WholeNumberOfLine); a line they refuse
// sounds LowTone with `refusal`, the reason the caller gives (what its
// field takes), and abandons.
Key ReadPromptKey();  // one key, upper-cased, echoed; Enter abandons
// A non-empty line, upper-cased, of at most `longest` characters (a field's
// width) where the prompt line has room for more.
std::string ReadText(size_t longest = SIZE_MAX);
// -32768..32767.
int16_t ReadInteger(std::string_view refusal);
// A whole number of at most kWholeNumberDigits characters.
double ReadWholeNumber(std::string_view refusal);

}  // namespace kalvore
