// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// The prompt line (row 23), the two tones, and the reading routines that
// the commands ask their questions with. A reading routine gives nothing
// back on Enter alone or a refused number: the command is then given up
// (Outcome::Abandoned).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/number.h"
#include "console/console.h"
#include "console/key.h"
#include "display/fields.h"
#include "display/session.h"
#include "userfile/schema.h"

namespace kalvore {

// Blanks columns 2-78 of the prompt line in the colour selected; the
// cursor is left at column 79.
void ClearPromptLine(Console& console);
// Blanks the session's prompt row (the prompt line, or the list's status
// row) from column 2 to the view's last column but one, in the colour
// selected; the cursor is left at column 2, shown.
void ClearPromptRow(Console& console, const Session& session);

// A key, answer or value was accepted, or a record is about to be written.
void HighTone(Console& console);
// Something was refused, or a search found nothing: the one way a refusal
// is given. With reasons on (unless --no-hints), `reason` shows on the
// prompt line, in the label colour, until the next key.
void LowTone(Console& console, std::string_view reason);
// After an accepted value that has a consequence to be told: with reasons
// on, `note` shows where a reason would, until the next key.
void ShowNote(Console& console, std::string_view note);

// Why a value typed for a field is refused, in the words of its label and
// of what it takes: "Right Margin takes a whole number, 8 to 72".
std::string FieldRefusal(const ScreenField& entry);

// Each reads at the cursor, in the session's title colour; nothing comes
// back for Enter alone. The numbers are read whole, by the rules of
// base/number.h (IntegerOfLine, WholeNumberOfLine); a line they refuse
// sounds LowTone with `refusal`, the reason the caller gives (what its
// field takes), and gives nothing back.
// One key, upper-cased, echoed.
std::optional<Key> ReadPromptKey(Console& console, const Session& session);
// A non-empty line, upper-cased, of at most `longest` characters (a field's
// width) where the prompt line has room for more.
std::optional<std::string> ReadText(Console& console, const Session& session,
                                    size_t longest = SIZE_MAX);
// A line as it was typed, not empty.
std::optional<std::string> ReadTypedLine(Console& console, const Session& session,
                                         size_t longest = SIZE_MAX);
// -32768..32767.
std::optional<int16_t> ReadInteger(Console& console, const Session& session,
                                   std::string_view refusal);
// A whole number of at most kWholeNumberDigits characters.
std::optional<double> ReadWholeNumber(Console& console, const Session& session,
                                      std::string_view refusal);

}  // namespace kalvore
