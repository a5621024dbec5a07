// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// The text forms of field values, exactly as the record screen shows them.
// Anything that shows a record (the editor, the export tool) uses these.
#pragma once

#include <string>
#include <string_view>

namespace kalvore {

// Number texts: a blank or "-", then the digits.
std::string NumberText(long value);
// A single-precision count: cut to a whole number, 7 significant digits,
// exponent form from 10^7 up.
std::string SingleText(float value);
// The text followed by blanks to the width.
std::string NumberField(const std::string& numberText, int width);

// MM/DD/YY of the last-DIR date's three bytes (year, month, day) and of a
// packed date's two bytes; "00/00/00" for no date.
std::string FormatDirDate(const unsigned char* bytes);
std::string FormatPackedDate(const unsigned char* bytes);
// The eight characters of FormatDirDate into `out`.
void WriteDirDate(const unsigned char* bytes, char* out);

// The echo modes by their letters, in the order of their names.
inline constexpr std::string_view kEchoLetters = "CIR";

// The 12-character names shown for a stored echo mode and protocol code.
std::string EchoName(unsigned char stored);
std::string ProtocolName(unsigned char stored);

}  // namespace kalvore
