// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// UTF-8: a character's bytes, and the check of a sequence.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kalvore {

// Appends the UTF-8 form of a character (up to U+10FFFF).
inline void AppendUtf8(std::string& out, char32_t ch) {
  if (ch < 0x80) {
    out += static_cast<char>(ch);
  } else if (ch < 0x800) {
    out += static_cast<char>(0xC0 | ch >> 6);
    out += static_cast<char>(0x80 | (ch & 0x3F));
  } else if (ch < 0x10000) {
    out += static_cast<char>(0xE0 | ch >> 12);
    out += static_cast<char>(0x80 | (ch >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | ch >> 18);
    out += static_cast<char>(0x80 | (ch >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (ch >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  }
}

// The length of the valid UTF-8 sequence at the start of `text`, with its
// character in `ch`; 0 when there is none. Overlong forms, surrogates and
// values past U+10FFFF are no UTF-8.
inline size_t Utf8Sequence(std::string_view text, char32_t& ch) {
  if (text.empty()) return 0;
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char b = byte(0);
  if (b < 0x80) {
    ch = b;
    return 1;
  }
  size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    length = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    length = 3;
    if (b == 0xE0) low = 0xA0;   // overlong below
    if (b == 0xED) high = 0x9F;  // surrogates above
  } else if (b >= 0xF0 && b <= 0xF4) {
    length = 4;
    if (b == 0xF0) low = 0x90;   // overlong below
    if (b == 0xF4) high = 0x8F;  // past U+10FFFF above
  } else {
    return 0;
  }
  if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
  char32_t value = b & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    if (i > 1 && (byte(i) < 0x80 || byte(i) > 0xBF)) return 0;
    value = value << 6 | (byte(i) & 0x3F);
  }
  ch = value;
  return length;
}

// Whether all of the bytes are valid UTF-8.
inline bool IsUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    char32_t ch = 0;
    const size_t length = Utf8Sequence(text.substr(i), ch);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

}  // namespace kalvore
