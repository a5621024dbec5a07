// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
#include "base/number.h"

#include <locale.h>
#include <stdlib.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>

#include "base/text.h"

namespace kalvore {

namespace {

// Significant digits kept of a mantissa; digits beyond them change the
// value by far less than a double can show.
constexpr size_t kKeptDigits = 800;
// An exponent is counted no further than this: anything beyond it already
// lies far outside what a double holds.
constexpr long kExponentLimit = 100000;

// --- The number reading ---

// The text a number is read from, and the place reached in it. Blanks,
// tabs, line feeds and carriage returns are passed over wherever they stand.
struct NumberReader {
  std::string_view text;
  size_t at = 0;

  // The next character that counts, or 0 at the end.
  char Peek() {
    while (at < text.size() && IsIgnored(text[at])) ++at;
    return at < text.size() ? text[at] : '\0';
  }
  bool Take(char c) {
    if (Peek() != c) return false;
    ++at;
    return true;
  }
  // The next character when it is a digit, taken; else 0.
  char TakeDigit() {
    const char c = Peek();
    if (c < '0' || c > '9') return '\0';
    ++at;
    return c;
  }

 private:
  static bool IsIgnored(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
};

// The number read so far: digits x 10^scale.
struct Mantissa {
  std::string digits;     // significant digits, no leading zeros
  long scale = 0;         // decimal exponent of the last digit
  bool anyDigit = false;  // a digit was read, zeros included

  // A digit before the point. One beyond the digits kept still counts its
  // place.
  void AddWholeDigit(char c) {
    anyDigit = true;
    if (digits.empty() && c == '0') return;
    if (digits.size() < kKeptDigits) {
      digits += c;
    } else if (scale < kExponentLimit) {
      ++scale;
    }
  }
  // A digit after the point. A zero before the first significant digit
  // only moves the scale; one beyond the digits kept is dropped.
  void AddFractionDigit(char c) {
    anyDigit = true;
    const bool leadingZero = digits.empty() && c == '0';
    if (!leadingZero && digits.size() >= kKeptDigits) return;
    if (!leadingZero) digits += c;
    if (scale > -kExponentLimit) --scale;
  }
};

// True for a minus sign; a plus sign is taken too.
bool TakeSign(NumberReader& number) {
  if (number.Take('-')) return true;
  number.Take('+');
  return false;
}

void TakeWholeDigits(NumberReader& number, Mantissa& m) {
  while (const char c = number.TakeDigit()) m.AddWholeDigit(c);
}

// The point and the digits after it.
void TakeFraction(NumberReader& number, Mantissa& m) {
  if (!number.Take('.')) return;
  while (const char c = number.TakeDigit()) m.AddFractionDigit(c);
}

// E or D (either case), an optional sign and digits. A mark without digits
// is no exponent: the number ends before it.
void TakeExponent(NumberReader& number, Mantissa& m) {
  const char mark = UpperCased(number.Peek());
  if (mark != 'E' && mark != 'D') return;
  const size_t before = number.at;
  ++number.at;
  const bool negative = TakeSign(number);
  long exponent = 0;
  bool anyDigit = false;
  while (const char c = number.TakeDigit()) {
    anyDigit = true;
    exponent = std::min(exponent * 10 + (c - '0'), kExponentLimit);
  }
  if (!anyDigit) {
    number.at = before;
    return;
  }
  m.scale += negative ? -exponent : exponent;
}

// The value of digits x 10^scale (digits not empty): DBL_MAX when it is too
// large for a double, 0 when too small.
double ValueOf(const Mantissa& m) {
  // Its decimal magnitude lies between scale + size - 1 and scale + size.
  const long magnitude = m.scale + static_cast<long>(m.digits.size());
  if (magnitude > DBL_MAX_10_EXP + 1) return DBL_MAX;
  if (magnitude < DBL_MIN_10_EXP - DBL_DIG - 2) return 0.0;
  const std::string canonical = m.digits + "e" + std::to_string(m.scale);
  // Read in the C locale, whatever the user's, correctly rounded: the
  // nearest double (beyond the largest: infinity; below the least: 0).
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
  const double value = strtod_l(canonical.c_str(), nullptr, cLocale);
  if (!std::isfinite(value)) return DBL_MAX;
  return value;
}

}  // namespace

long RoundedHalfAway(double x) {
  const auto whole = static_cast<long>(x);  // toward zero
  // The fraction is exact: x and its whole part share all the high bits.
  const double rest = x - static_cast<double>(whole);
  if (rest >= 0.5) return whole + 1;
  if (rest <= -0.5) return whole - 1;
  return whole;
}

double RoundedHalfEven(double x) {
  if (!(x > -0x1p52 && x < 0x1p52)) return x;  // whole already, or not a number
  const auto whole = static_cast<long long>(x);
  const double rest = x - static_cast<double>(whole);
  const bool odd = (whole & 1) != 0;
  long long n = whole;
  if (rest > 0.5 || (rest == 0.5 && odd)) ++n;
  if (rest < -0.5 || (rest == -0.5 && odd)) --n;
  if (n == 0) return std::signbit(x) ? -0.0 : 0.0;
  return static_cast<double>(n);
}

bool IsWholeNumberText(std::string_view line) {
  if (!line.empty() && line.front() == '-') line.remove_prefix(1);
  return !line.empty() && line.find_first_not_of("0123456789") == std::string_view::npos;
}

double TextValue(std::string_view text) {
  NumberReader number{text};
  const bool negative = TakeSign(number);
  Mantissa mantissa;
  TakeWholeDigits(number, mantissa);
  TakeFraction(number, mantissa);
  if (!mantissa.anyDigit) return 0.0;
  TakeExponent(number, mantissa);
  if (mantissa.digits.empty()) return 0.0;
  const double value = ValueOf(mantissa);
  return negative ? -value : value;
}

std::optional<int16_t> IntegerOfLine(std::string_view line) {
  if (!IsWholeNumberText(line)) return std::nullopt;
  // Any number of leading zeros; a value past a double's range is the
  // largest double, outside the range as it should be.
  const double value = TextValue(line);
  if (value < -32768.0 || value > 32767.0) return std::nullopt;
  return static_cast<int16_t>(value);
}

std::optional<double> WholeNumberOfLine(std::string_view line) {
  // Longer lines are refused rather than cut: no digit typed is dropped.
  if (!IsWholeNumberText(line) || line.size() > kWholeNumberDigits) return std::nullopt;
  // At most 12 digits: the double is exact.
  return TextValue(line);
}

}  // namespace kalvore
