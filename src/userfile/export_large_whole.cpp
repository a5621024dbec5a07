// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// A whole number too large for 64 bits as an export writes it: apart from
// the rest of the schema, and written digit by digit from 128 bits rather
// than by the C++ library's floating-point writing, whose tables (some
// 100 KB) every program that shows a total (the editor's list too) would
// otherwise carry.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "userfile/export_value.h"

namespace kalvore::export_value {

namespace {
__extension__ using Whole128 = unsigned __int128;
}  // namespace

std::string_view LargeWholeDigits(char (&room)[kExportValueRoom], double whole) {
  char* out = room;
  if (std::signbit(whole)) *out++ = '-';
  const double magnitude = std::fabs(whole);
  // As std::to_chars writes them.
  if (std::isnan(magnitude) || std::isinf(magnitude)) {
    std::memcpy(out, std::isnan(magnitude) ? "nan" : "inf", 3);
    return {room, static_cast<size_t>(out + 3 - room)};
  }
  // A total is a single: below 2^128, and exact in 128 bits.
  auto n = static_cast<Whole128>(std::min(magnitude, 0x1p128 - 0x1p75));
  char digits[40];
  char* first = digits + sizeof digits;
  do {
    *--first = static_cast<char>('0' + static_cast<int>(n % 10));
    n /= 10;
  } while (n != 0);
  const auto count = static_cast<size_t>(digits + sizeof digits - first);
  std::memcpy(out, first, count);
  return {room, static_cast<size_t>(out + count - room)};
}

}  // namespace kalvore::export_value
