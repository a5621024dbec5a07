// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// Turning the bytes a terminal sends into the console's keys: a
// code-page-437 character, or an extended key with its PC scan code. A pure
// routine over bytes; the terminal layer feeds it what it reads.
//
// An escape sequence is always one key. The terminal description's own key
// strings are tried first, then the common xterm and VT forms (CSI and SS3
// sequences read to their final byte, the Linux console's function keys).
// ESC and a character is the Alt form of that key; ESC alone, once nothing
// follows in time, is the Escape key. A sequence or character that has no
// PC key is the reserved key kScanOther, so that it is refused as one key.
//
// Input that is not typed is never taken as keys. A mouse report (ESC [ M
// and three bytes) is one reserved key; a string the terminal sends (OSC,
// DCS, APC, PM or SOS, up to BEL or ST) and a report with a private marker
// (ESC [ ? ... c) are no key at all. A control sequence that has not ended
// within kLongestSequence bytes, or when the escape delay ran out, is one
// reserved key, and the rest of it is passed over when it comes: the
// decoder tells the caller what it is passing over (Passing), and the
// caller hands that back with the next bytes.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/key.h"

namespace kalvore::terminal {

struct KeyEncoding {
  // The terminal's escape sequences and the key each one stands for.
  std::vector<std::pair<std::string, Key>> sequences;
  // Characters arrive as UTF-8; otherwise one byte each, through `high`.
  bool utf8 = true;
  // In a single-byte character set: the character of bytes 128-255, 0 for none.
  std::array<char32_t, 128> high{};
};

// What the next bytes continue: nothing, the rest of a control sequence
// given up before its end (parameter and intermediate bytes, then its final
// byte), the rest of a mouse report (`left` bytes), or an open string
// (everything up to BEL, ST, CAN or SUB; any other control byte ends it and
// counts afresh).
struct Passing {
  enum class Kind : unsigned char { Nothing, Sequence, Mouse, String };
  Kind kind = Kind::Nothing;
  unsigned char left = 0;
  constexpr bool operator==(const Passing&) const = default;
};

struct DecodedKey {
  constexpr DecodedKey() = default;
  constexpr DecodedKey(size_t taken, std::optional<Key> keyOfThem, Passing next = {})
      : length(taken), key(keyOfThem), passing(next) {}

  // Bytes taken from the front; 0 when the bytes so far may be the start of
  // a longer key and more may still come.
  size_t length = 0;
  // The key of those bytes; none when they were passed over.
  std::optional<Key> key;
  // What the bytes after them continue.
  Passing passing;
};

// A control sequence that has not ended within this many bytes is given up
// without waiting for its end: no run of bytes holds the key wait.
inline constexpr size_t kLongestSequence = 32;

// Decodes the first key of `bytes` (not empty), the decoder passing over
// what `passing` says. `final`: nothing more will arrive in time (the escape
// delay has passed), so a beginning is taken as it stands.
DecodedKey DecodeKey(std::string_view bytes, bool final, const KeyEncoding& encoding,
                     Passing passing = {});

// The key with the xterm modifier parameter (2 Shift, 3 Alt, 5 Ctrl, sums
// of those plus 1): the PC's Shift, Ctrl or Alt form where the PC has one,
// Alt taking precedence over Ctrl and Ctrl over Shift; otherwise the
// reserved key.
Key WithModifier(Key key, int modifier);

// Function key n as the terminal descriptions number them: 1-12 plain,
// 13-24 with Shift, 25-36 with Ctrl, 37-48 Ctrl and Shift, 49-60 with Alt.
Key FunctionKey(int n);

}  // namespace kalvore::terminal
