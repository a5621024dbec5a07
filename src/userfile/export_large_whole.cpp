// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// A whole number too large for 64 bits as an export writes it: apart from
// the rest of the schema, so that a program that exports nothing (the
// editor) does not carry the C++ library's floating-point writing, nor the
// maths library that it calls.
#include <charconv>

#include "userfile/export_value.h"

namespace kalvore::export_value {

std::string_view LargeWholeDigits(char (&room)[kExportValueRoom], double whole) {
  const auto end =
      std::to_chars(room, room + kExportValueRoom, whole, std::chars_format::fixed, 0).ptr;
  return {room, static_cast<size_t>(end - room)};
}

}  // namespace kalvore::export_value
