// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// A JSON number as a double: apart from the rest of the reader, so that a
// program that reads no doubles from JSON (the editor, whose journal holds
// whole numbers only) does not carry the C++ library's floating-point
// reading, nor the maths library that it calls.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <system_error>

#include "base/json.h"

namespace kalvore {

std::optional<double> JsonDouble(const JsonValue& value) {
  if (value.kind != JsonValue::Kind::Number) return std::nullopt;
  double result = 0;
  const char* first = value.text.data();
  const char* last = first + value.text.size();
  const auto [end, ec] = std::from_chars(first, last, result);
  if (ec == std::errc{} && end == last && std::isfinite(result)) return result;
  if (ec != std::errc::result_out_of_range) return std::nullopt;
  // Out of range: too small a magnitude is nearest to zero, too large has
  // no double. The first significant digit's power of ten tells them apart.
  const std::string& t = value.text;
  const bool negative = t[0] == '-';
  const size_t mantissaEnd = std::min(t.find_first_of("eE"), t.size());
  const size_t point = std::min(t.find('.'), mantissaEnd);
  long power = 0;  // of the first significant digit, before the exponent
  bool found = false;
  for (size_t i = negative ? 1 : 0; i < mantissaEnd && !found; ++i) {
    if (t[i] == '.' || t[i] == '0') continue;
    power = i < point ? static_cast<long>(point - i) - 1 : -static_cast<long>(i - point);
    found = true;
  }
  long exponent = 0;
  if (mantissaEnd < t.size()) {
    size_t i = mantissaEnd + 1;
    const bool down = t[i] == '-';
    if (t[i] == '+' || t[i] == '-') ++i;
    for (; i < t.size(); ++i) exponent = std::min(exponent * 10 + (t[i] - '0'), 100000L);
    if (down) exponent = -exponent;
  }
  if (!found || power + exponent >= 0) return std::nullopt;
  return negative ? -0.0 : 0.0;
}

}  // namespace kalvore
