// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// One key press as the console delivers it: a code-page-437 character, or
// an extended key (a function, cursor or editing key, or a key with Alt or
// Ctrl) named by its PC scan code. A key the PC has no code for, and a typed
// character that code page 437 lacks, is the reserved extended key
// kScanOther, so that it is refused as one key.
//
// Text the terminal pastes (between its bracketed-paste marks) comes as keys
// of their own kinds: each character of it, then the end of the paste. The
// character queries stay false for them, so that no command runs a paste;
// the console refuses a paste wherever a single key is read, and only the
// line editor takes its characters.
#pragma once

#include <iosfwd>
#include <string>

namespace kalvore {

// PC scan codes of the extended keys the program knows by name.
inline constexpr int kScanUp = 72, kScanDown = 80, kScanLeft = 75, kScanRight = 77, kScanHome = 71,
                     kScanEnd = 79, kScanPgUp = 73, kScanPgDn = 81, kScanIns = 82, kScanDel = 83,
                     kScanF1 = 59, kScanF2 = 60, kScanF10 = 68, kScanF11 = 133, kScanF12 = 134,
                     kScanShiftTab = 15, kScanCenter = 76, kScanNul = 3;
// Any other key: a sequence the PC keyboard has no code for, or a typed
// character that code page 437 lacks.
inline constexpr int kScanOther = 255;

class Key {
 public:
  enum class Kind : unsigned char { Character, Extended, Pasted, PastedOther, PasteEnd };

  static constexpr Key Character(unsigned char byte) { return Key(Kind::Character, byte); }
  static constexpr Key Extended(int scanCode) {
    return Key(Kind::Extended, static_cast<unsigned char>(scanCode));
  }
  static constexpr Key Other() { return Extended(kScanOther); }
  // A character of a paste, by its code-page-437 byte; one that code page
  // 437 lacks; the end of the paste.
  static constexpr Key Pasted(unsigned char byte) { return Key(Kind::Pasted, byte); }
  static constexpr Key PastedOther() { return Key(Kind::PastedOther, 0); }
  static constexpr Key PasteEnd() { return Key(Kind::PasteEnd, 0); }

  constexpr Kind kind() const { return kind_; }
  constexpr bool IsCharacter() const { return kind_ == Kind::Character; }
  constexpr bool IsExtended() const { return kind_ == Kind::Extended; }
  // Any part of a paste: a character of it or its end.
  constexpr bool IsPasted() const { return kind_ >= Kind::Pasted; }
  constexpr bool IsPasteEnd() const { return kind_ == Kind::PasteEnd; }
  // The character's code-page-437 byte; 0 for any other kind of key.
  constexpr unsigned char Byte() const { return IsCharacter() ? code_ : 0; }
  // A pasted character's code-page-437 byte; 0 for any other kind of key.
  constexpr unsigned char PastedByte() const { return kind_ == Kind::Pasted ? code_ : 0; }
  // The extended key's scan code; 0 for any other kind of key.
  constexpr int ScanCode() const { return IsExtended() ? code_ : 0; }

  constexpr bool IsCharacter(unsigned char byte) const { return IsCharacter() && code_ == byte; }
  constexpr bool IsExtended(int scanCode) const { return IsExtended() && code_ == scanCode; }
  constexpr bool IsEnter() const { return IsCharacter('\r'); }
  constexpr bool IsEscape() const { return IsCharacter('\x1b'); }
  constexpr bool IsBackspace() const { return IsCharacter('\b'); }
  constexpr bool IsOther() const { return IsExtended(kScanOther); }

  // The same key with a letter a-z as its capital.
  constexpr Key UpperCased() const {
    return IsCharacter() && code_ >= 'a' && code_ <= 'z'
               ? Character(static_cast<unsigned char>(code_ - 'a' + 'A'))
               : *this;
  }

  // What echoing the key writes, as the PC reports it: the character's
  // byte, or a zero byte followed by the scan code; nothing for a paste.
  std::string EchoText() const;

  constexpr bool operator==(const Key&) const = default;

 private:
  constexpr Key(Kind kind, unsigned char code) : kind_(kind), code_(code) {}
  Kind kind_;
  unsigned char code_;
};

inline constexpr Key kEnterKey = Key::Character('\r');
inline constexpr Key kEscapeKey = Key::Character('\x1b');
inline constexpr Key kBackspaceKey = Key::Character('\b');
// Ctrl-C: wherever a key is read, it ends the run as SIGINT does.
inline constexpr Key kInterruptKey = Key::Character('\x03');

// The key in words, for messages: 'y', Enter, character 132, extended key 72.
std::ostream& operator<<(std::ostream& out, const Key& key);

}  // namespace kalvore
