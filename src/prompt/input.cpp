// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// The reading routines of the prompt line: one key, a typed line, whole
// numbers in two sizes, and the number reading that turns a text into a
// value.
#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <string>
#include <string_view>
#include <system_error>

#include "base/failure.h"
#include "base/text.h"
#include "console/console.h"
#include "display/display.h"
#include "prompt/prompt.h"

namespace kalvore {

namespace {

// Significant digits kept of a mantissa; digits beyond them change the
// value by far less than a double can show.
constexpr size_t kKeptDigits = 800;
// An exponent is counted no further than this: anything beyond it already
// lies far outside what a double holds.
constexpr long kExponentLimit = 100000;

// Reads a line at the cursor in the title colour; an empty line gives up
// the command without a tone.
std::string ReadNonEmptyLine() {
  SetColor(TitleColor());
  std::string line = ReadLine();
  if (line.empty()) AbandonCommand();
  return line;
}

// Why a number line is refused, where the caller has not said.
constexpr std::string_view kNumberRefusal = "Digits and a minus sign only";
constexpr std::string_view kIntegerRefusal = "A number from -32768 to 32767";
constexpr std::string_view kWholeNumberRefusal = "A whole number of up to 12 digits";

[[noreturn]] void RefuseLine(std::string_view reason) {
  LowTone(reason);
  AbandonCommand();
}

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
  double value = 0.0;
  const auto result = std::from_chars(canonical.data(), canonical.data() + canonical.size(), value);
  if (result.ec != std::errc{} || !std::isfinite(value)) return magnitude > 0 ? DBL_MAX : 0.0;
  return value;
}

}  // namespace

bool IsNumberText(std::string_view line) {
  return line.find_first_not_of("-1234567890") == std::string_view::npos;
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

Key ReadPromptKey() {
  Region region(region::Shared);
  SetColor(TitleColor());
  const Key key = ReadKey().UpperCased();
  if (key.IsEnter()) AbandonCommand();
  WriteText(key.EchoText());
  return key;
}

std::string ReadText() {
  Region region(region::Shared);
  std::string line = ReadNonEmptyLine();
  UpperCase(line);
  return line;
}

int16_t ReadInteger(std::string_view refusal) {
  Region region(region::Shared);
  std::string line = ReadNonEmptyLine();
  if (!IsNumberText(line)) RefuseLine(refusal.empty() ? kNumberRefusal : refusal);
  // The value of the whole line is both checked and returned.
  double value = TextValue(line);
  if (value < -32768.0 || value > 32767.0) {
    RefuseLine(refusal.empty() ? kIntegerRefusal : refusal);
  }
  return static_cast<int16_t>(value);
}

double ReadWholeNumber(std::string_view refusal) {
  Region region(region::Shared);
  std::string line = ReadNonEmptyLine();
  // Longer lines are refused rather than cut: no digit typed is dropped.
  if (!IsNumberText(line) || line.size() > kWholeNumberDigits) {
    RefuseLine(refusal.empty() ? kWholeNumberRefusal : refusal);
  }
  return std::floor(TextValue(line));
}

}  // namespace kalvore
