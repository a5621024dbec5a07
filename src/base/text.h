// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// Small text helpers shared by every layer.
#pragma once

#include <string>

namespace kalvore {

// The letters a-z changed to capitals; every other byte as it was.
inline char UpperCased(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

inline void UpperCase(std::string& text) {
  for (char& c : text) c = UpperCased(c);
}

inline std::string UpperCased(std::string text) {
  UpperCase(text);
  return text;
}

}  // namespace kalvore
