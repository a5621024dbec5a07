// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// Code page 437: the glyph of every byte, and the byte of a typed character.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kalvore {

// The Unicode character shown for a code-page-437 byte. Byte 0 is a blank;
// the control bytes 1-31 and 127 are the PC's pictures for them.
char32_t Cp437Glyph(unsigned char byte);

// That glyph in UTF-8 (one to three bytes).
std::string Cp437GlyphUtf8(unsigned char byte);

// The code-page-437 byte of a Unicode character, if the code page has it.
// Printable ASCII maps to itself; control characters have no byte.
std::optional<unsigned char> Cp437Byte(char32_t ch);

// Text in the locale's encoding (LC_CTYPE), such as a name from the command
// line, as code-page-437 bytes: each character that the code page has as its
// byte, every other character (or byte that is no character) as '?'.
std::string Cp437FromLocale(std::string_view text);

}  // namespace kalvore
