// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// The number reading of typed text: the number a text starts with, and the
// rules by which the prompt line's number inputs take or refuse a line.
// The editor's reading routines and the import of changes both read
// numbers through these, so that a value means the same wherever it is
// typed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kalvore {

// The number at the start of a text: blanks, tabs, line feeds and carriage
// returns are passed over wherever they stand; an optional sign, digits, an
// optional point with more digits, an optional exponent (E or D, either
// case, an optional sign and digits). Reading stops at the first character
// that cannot go on; a text that does not start with a number gives 0. A
// magnitude beyond a double gives the largest double, one too small 0.
double TextValue(std::string_view text);

// x rounded to the nearest whole number, halves away from zero (as
// std::lround), and halves to the even neighbour (as std::nearbyint in the
// default rounding mode), without the maths library. For |x| < 2^62;
// RoundedHalfEven gives any larger or non-finite x back as it is.
long RoundedHalfAway(double x);
double RoundedHalfEven(double x);

// True when the line is one typed whole number: an optional minus sign,
// then one digit or more, and nothing else (no second sign, no minus after
// a digit, no blank, point or letter).
bool IsWholeNumberText(std::string_view line);

// The longest line a whole-number input takes; a longer one is refused.
inline constexpr std::size_t kWholeNumberDigits = 12;

// A line as the 16-bit number input takes it: nothing when it is not one
// whole number (IsWholeNumberText) or its value lies outside -32768..32767.
std::optional<int16_t> IntegerOfLine(std::string_view line);

// A line as the whole-number input takes it: nothing when it is not one
// whole number or is longer than kWholeNumberDigits; else its value.
std::optional<double> WholeNumberOfLine(std::string_view line);

}  // namespace kalvore
