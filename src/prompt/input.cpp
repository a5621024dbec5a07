// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// The reading routines of the prompt line: one key, a typed line, whole
// numbers in two sizes, and the number reading that turns a text into a
// value.
#include <cfloat>
#include <charconv>
#include <cmath>
#include <string>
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

bool IsIgnored(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Reads a line at the cursor in the title colour; an empty line gives up
// the command without a tone.
std::string ReadNonEmptyLine() {
  SetColor(TitleColor());
  std::string line = ReadLine();
  if (line.empty()) AbandonCommand();
  return line;
}

[[noreturn]] void RefuseLine() {
  LowTone();
  AbandonCommand();
}

}  // namespace

bool IsNumberText(std::string_view line) {
  return line.find_first_not_of("-1234567890") == std::string_view::npos;
}

double TextValue(std::string_view text) {
  // The characters that count, in order; blanks and line characters are
  // passed over wherever they stand.
  size_t at = 0;
  auto peek = [&]() -> char {
    while (at < text.size() && IsIgnored(text[at])) ++at;
    return at < text.size() ? text[at] : '\0';
  };
  auto isDigit = [](char c) { return c >= '0' && c <= '9'; };

  bool negative = false;
  if (peek() == '+' || peek() == '-') {
    negative = peek() == '-';
    ++at;
  }

  std::string digits;  // significant digits, no leading zeros
  long scale = 0;      // decimal exponent of the digit string's last digit
  bool anyDigit = false;
  while (isDigit(peek())) {
    anyDigit = true;
    char c = text[at++];
    if (digits.empty() && c == '0') continue;
    if (digits.size() < kKeptDigits) {
      digits += c;
    } else if (scale < kExponentLimit) {
      ++scale;  // a dropped digit before the point still counts its place
    }
  }
  if (peek() == '.') {
    ++at;
    while (isDigit(peek())) {
      anyDigit = true;
      char c = text[at++];
      if (digits.empty() && c == '0') {
        if (scale > -kExponentLimit) --scale;
        continue;
      }
      if (digits.size() < kKeptDigits) {
        digits += c;
        if (scale > -kExponentLimit) --scale;
      }
    }
  }
  if (!anyDigit) return 0.0;

  char mark = peek();
  if (mark == 'E' || mark == 'e' || mark == 'D' || mark == 'd') {
    size_t saved = at;
    ++at;
    bool exponentNegative = false;
    if (peek() == '+' || peek() == '-') {
      exponentNegative = peek() == '-';
      ++at;
    }
    long exponent = 0;
    bool anyExponentDigit = false;
    while (isDigit(peek())) {
      anyExponentDigit = true;
      exponent = std::min(exponent * 10 + (text[at++] - '0'), kExponentLimit);
    }
    if (anyExponentDigit) {
      scale += exponentNegative ? -exponent : exponent;
    } else {
      at = saved;  // a lone E ends the number before it
    }
  }

  if (digits.empty()) return 0.0;
  // The value is digits x 10^scale; its decimal magnitude lies between
  // scale + size - 1 and scale + size.
  long magnitude = scale + static_cast<long>(digits.size());
  double value;
  if (magnitude > DBL_MAX_10_EXP + 1) {
    value = DBL_MAX;
  } else if (magnitude < DBL_MIN_10_EXP - DBL_DIG - 2) {
    value = 0.0;
  } else {
    std::string canonical = digits + "e" + std::to_string(scale);
    auto result = std::from_chars(canonical.data(), canonical.data() + canonical.size(), value);
    if (result.ec == std::errc::result_out_of_range) {
      value = magnitude > 0 ? DBL_MAX : 0.0;
    } else if (result.ec != std::errc{} || !std::isfinite(value)) {
      value = magnitude > 0 ? DBL_MAX : 0.0;
    }
  }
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

int16_t ReadInteger() {
  Region region(region::Shared);
  std::string line = ReadNonEmptyLine();
  if (!IsNumberText(line)) RefuseLine();
  // The value of the whole line is both checked and returned.
  double value = TextValue(line);
  if (value < -32768.0 || value > 32767.0) RefuseLine();
  return static_cast<int16_t>(value);
}

double ReadWholeNumber() {
  Region region(region::Shared);
  std::string line = ReadNonEmptyLine();
  if (!IsNumberText(line)) RefuseLine();
  // Longer lines are refused rather than cut: no digit typed is dropped.
  if (line.size() > kWholeNumberDigits) RefuseLine();
  return std::floor(TextValue(line));
}

}  // namespace kalvore
