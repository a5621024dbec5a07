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
// The 8-bit forms of CSI and SS3 (the bytes 0x9B and 0x8F, in every locale,
// and their UTF-8 forms in a UTF-8 one) open a sequence as ESC [ and ESC O
// do.
//
// Input that is not typed is never taken as keys, whatever bytes it holds:
// - a mouse report in any encoding (X10's ESC [ M and three bytes, the same
//   with UTF-8 coordinates, SGR's ESC [ < ... M, urxvt's ESC [ b;x;y M) is
//   no key;
// - a string the terminal sends (OSC, DCS, APC, PM or SOS, opened by ESC
//   and its letter or by its 8-bit byte) is no key, up to BEL, ST, CAN or
//   SUB, or to an ESC that begins something else, or to kLongestString
//   bytes;
// - a report with a private marker (ESC [ ? ... c) is no key;
// - a paste (between ESC [ 200 ~ and ESC [ 201 ~) comes as pasted keys,
//   one a character, its control bytes dropped, then the end of the paste.
// A control sequence that has not ended within kLongestSequence bytes, or
// when the escape delay ran out, is one reserved key (none when it is a
// report), and the rest of it is passed over when it comes: the decoder
// tells the caller what it is passing over (Passing), and the caller hands
// that back with the next bytes.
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
// byte), the rest of a mouse report (`left` characters), an open string
// (`taken` bytes of it so far; `left` 1 once an ESC has come that may begin
// its ST), or a paste. A report's or a string's UTF-8 character that the
// escape delay cut short has `continuations` bytes still to come.
struct Passing {
  enum class Kind : unsigned char { Nothing, Sequence, Mouse, String, Paste };
  Kind kind = Kind::Nothing;
  unsigned char left = 0;
  unsigned short taken = 0;
  unsigned char continuations = 0;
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
// A string of the terminal's ends after this many bytes, its terminator
// lost: what follows counts as keys again. Far beyond any reply a terminal
// sends unasked.
inline constexpr size_t kLongestString = 4096;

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
