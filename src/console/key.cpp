// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
#include "console/key.h"

#include <ostream>

namespace kalvore {

std::string Key::EchoText() const {
  if (IsPasted()) return {};
  // The braces make a two-byte string; a literal would end at its zero byte. Up gives 0, 72.
  if (IsExtended()) return std::string{'\0', static_cast<char>(code_)};
  return std::string(1, static_cast<char>(code_));
}

std::ostream& operator<<(std::ostream& out, const Key& key) {
  if (key.IsPasteEnd()) return out << "the end of a paste";
  if (key.kind() == Key::Kind::PastedOther) return out << "a pasted character code page 437 lacks";
  // Recurses once as a plain character, so a pasted carriage return reads "pasted Enter".
  if (key.kind() == Key::Kind::Pasted) {
    return out << "pasted " << Key::Character(key.PastedByte());
  }
  if (key.IsEnter()) return out << "Enter";
  if (key.IsEscape()) return out << "Escape";
  if (key.IsBackspace()) return out << "Backspace";
  // Must precede the extended test, which also matches this key and would print 255.
  if (key.IsOther()) return out << "the other key";
  if (key.IsExtended()) return out << "extended key " << key.ScanCode();
  const unsigned char byte = key.Byte();
  // Space fails the strict comparison and prints as "character 32", since quoted it would be hard
  // to see.
  if (byte > ' ' && byte < 0x7f) return out << '\'' << static_cast<char>(byte) << '\'';
  return out << "character " << static_cast<int>(byte);
}

}  // namespace kalvore
