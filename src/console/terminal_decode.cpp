// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
#include "console/terminal_decode.h"

#include <optional>
#include <string_view>

#include "base/cp437.h"

namespace kalvore::terminal {

namespace {

constexpr char kEsc = '\x1b';
constexpr unsigned char kBel = 0x07, kCan = 0x18, kSub = 0x1a, kC1St = 0x9c;

using Kind = Passing::Kind;

Key Other() { return Key::Other(); }

Key Char(char c) { return Key::Character(static_cast<unsigned char>(c)); }

// --- The PC's codes for keys with Shift, Ctrl and Alt ---

struct Forms {
  int plain, shift, ctrl, alt;  // 0: the PC has no such form
};

// Cursor and editing keys, F1-F12 and keypad 5. Shift does not change a
// cursor key's code on the PC.
constexpr Forms kForms[] = {
    {kScanUp, kScanUp, 141, 152},
    {kScanDown, kScanDown, 145, 160},
    {kScanLeft, kScanLeft, 115, 155},
    {kScanRight, kScanRight, 116, 157},
    {kScanHome, kScanHome, 119, 151},
    {kScanEnd, kScanEnd, 117, 159},
    {kScanPgUp, kScanPgUp, 132, 153},
    {kScanPgDn, kScanPgDn, 118, 161},
    {kScanIns, kScanIns, 146, 162},
    {kScanDel, kScanDel, 147, 163},
    {kScanCenter, kScanCenter, 143, 0},
    {59, 84, 94, 104},
    {60, 85, 95, 105},
    {61, 86, 96, 106},
    {62, 87, 97, 107},
    {63, 88, 98, 108},
    {64, 89, 99, 109},
    {65, 90, 100, 110},
    {66, 91, 101, 111},
    {67, 92, 102, 112},
    {68, 93, 103, 113},
    {kScanF11, 135, 137, 139},
    {kScanF12, 136, 138, 140},
};

// Alt with a character key: the scan code of the key cap.
std::optional<int> AltOfCharacter(char c) {
  static constexpr char kRows[] = "qwertyuiop[]";  // scan codes 16-27
  static constexpr char kHome[] = "asdfghjkl;'`";  // 30-41
  static constexpr char kLow[] = "\\zxcvbnm,./";   // 43-53
  if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (int i = 0; kRows[i] != '\0'; ++i)
    if (kRows[i] == c) return 16 + i;
  for (int i = 0; kHome[i] != '\0'; ++i)
    if (kHome[i] == c) return 30 + i;
  for (int i = 0; kLow[i] != '\0'; ++i)
    if (kLow[i] == c) return 43 + i;
  if (c >= '1' && c <= '9') return 120 + (c - '1');
  switch (c) {
    case '0':
      return 129;
    case '-':
      return 130;
    case '=':
      return 131;
    case '\b':
    case '\x7f':
      return 14;
    case '\r':
      return 28;
    case '\t':
      return 165;
    case kEsc:
      return 1;
    default:
      return std::nullopt;
  }
}

Key AltOf(Key key) {
  if (key.IsCharacter()) {
    std::optional<int> scan = AltOfCharacter(static_cast<char>(key.Byte()));
    return scan ? Key::Extended(*scan) : Other();
  }
  return WithModifier(key, 3);
}

// --- Characters ---

// The length of the UTF-8 sequence led by `lead`, 0 for a byte that leads none.
size_t Utf8Length(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// One character from the front of `bytes` (not empty): how many bytes it
// takes (0 while it may still be completed) and what it is, none for bytes
// that are no character of the locale's set.
struct CharacterBytes {
  size_t length = 0;
  std::optional<char32_t> ch;
};

CharacterBytes CharacterAt(std::string_view bytes, bool final, const KeyEncoding& encoding) {
  const auto lead = static_cast<unsigned char>(bytes[0]);
  if (lead < 0x80) return {1, lead};
  if (!encoding.utf8) {
    const char32_t ch = encoding.high[lead - 0x80];
    return {1, ch != 0 ? std::optional<char32_t>(ch) : std::nullopt};
  }
  const size_t length = Utf8Length(lead);
  if (length == 0) return {1, std::nullopt};  // not the start of a character
  char32_t ch = lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    if (i >= bytes.size()) return {final ? i : 0, std::nullopt};
    const auto next = static_cast<unsigned char>(bytes[i]);
    if (!IsContinuation(next)) return {i, std::nullopt};  // cut short
    ch = (ch << 6) | (next & 0x3F);
  }
  const bool overlong = (length == 3 && ch < 0x800) || (length == 4 && ch < 0x10000);
  if (overlong || (ch >= 0xD800 && ch <= 0xDFFF) || ch > 0x10FFFF) return {length, std::nullopt};
  return {length, ch};
}

Key KeyOfCharacter(char32_t ch) {
  std::optional<unsigned char> byte = Cp437Byte(ch);
  if (!byte) return Other();
  return Key::Character(*byte);
}

// A key that is one character (not ESC).
DecodedKey DecodeCharacter(std::string_view bytes, bool final, const KeyEncoding& encoding) {
  const auto lead = static_cast<unsigned char>(bytes[0]);
  switch (lead) {
    case 0:
      return {1, Key::Extended(kScanNul)};
    case '\n':
      return {1, kEnterKey};
    case 0x7f:
      return {1, kBackspaceKey};
    default:
      break;
  }
  if (lead < 0x80) return {1, Key::Character(lead)};
  const CharacterBytes c = CharacterAt(bytes, final, encoding);
  return {c.length, c.ch ? KeyOfCharacter(*c.ch) : Other()};
}

// --- Escape sequences in their common forms ---

// Parameters of a CSI or SS3 sequence: up to two numbers.
struct Params {
  int first = 0;  // 0: not given
  int second = 0;
  bool other = false;  // anything beyond two plain numbers
};

Params ParseParams(std::string_view text) {
  Params p;
  int* into = &p.first;
  int count = 0;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      if (*into < 10000) *into = *into * 10 + (c - '0');
    } else if (c == ';' && count == 0) {
      into = &p.second;
      ++count;
    } else {
      p.other = true;
    }
  }
  return p;
}

Key Modified(int scanCode, int modifier) {
  const Key key = Key::Extended(scanCode);
  return modifier > 1 ? WithModifier(key, modifier) : key;
}

// The key of a cursor-style final letter (CSI or SS3): A-D, H, F, E and
// the SS3 forms of F1-F4.
std::optional<int> ScanOfLetter(char final) {
  switch (final) {
    case 'A':
      return kScanUp;
    case 'B':
      return kScanDown;
    case 'C':
      return kScanRight;
    case 'D':
      return kScanLeft;
    case 'H':
      return kScanHome;
    case 'F':
      return kScanEnd;
    case 'E':
      return kScanCenter;
    case 'P':
      return kScanF1;
    case 'Q':
      return kScanF1 + 1;
    case 'R':
      return kScanF1 + 2;
    case 'S':
      return kScanF1 + 3;
    default:
      return std::nullopt;
  }
}

// The VT form ESC [ n ~.
Key TildeKey(int n, int modifier) {
  switch (n) {
    case 1:
    case 7:
      return Modified(kScanHome, modifier);
    case 2:
      return Modified(kScanIns, modifier);
    case 3:
      return Modified(kScanDel, modifier);
    case 4:
    case 8:
      return Modified(kScanEnd, modifier);
    case 5:
      return Modified(kScanPgUp, modifier);
    case 6:
      return Modified(kScanPgDn, modifier);
    default:
      break;
  }
  // F1-F20 as the VT220 numbers them: 11-15, 17-21, 23-26, 28-29, 31-34.
  static constexpr int kFunctionCodes[] = {11, 12, 13, 14, 15, 17, 18, 19, 20, 21,
                                           23, 24, 25, 26, 28, 29, 31, 32, 33, 34};
  for (int i = 0; i < 20; ++i) {
    if (kFunctionCodes[i] != n) continue;
    const Key key = FunctionKey(i + 1);  // F13-F20 are Shift+F1-F8
    return modifier > 1 ? WithModifier(key, modifier) : key;
  }
  return Other();
}

Key CsiKey(std::string_view params, char final) {
  const Params p = ParseParams(params);
  if (p.other) return Other();
  const int modifier = p.second;
  if (final == '~') return TildeKey(p.first, modifier);
  if (final == 'Z' && p.first <= 1) return Key::Extended(kScanShiftTab);
  // ESC [ A or ESC [ 1 ; 5 A.
  if (std::optional<int> scan = ScanOfLetter(final); scan && p.first <= 1)
    return Modified(*scan, modifier);
  return Other();
}

Key Ss3Key(std::string_view params, char final) {
  const Params p = ParseParams(params);
  if (p.other) return Other();
  // ESC O 5 A or ESC O 1 ; 5 A: a modifier in either place.
  const int modifier = p.second != 0 ? p.second : p.first;
  if (std::optional<int> scan = ScanOfLetter(final)) return Modified(*scan, modifier);
  if (modifier > 1) return Other();
  // The keypad in application mode.
  if (final >= 'p' && final <= 'y') return Char(static_cast<char>('0' + final - 'p'));
  switch (final) {
    case 'M':
      return kEnterKey;
    case 'j':
      return Char('*');
    case 'k':
      return Char('+');
    case 'l':
      return Char(',');
    case 'm':
      return Char('-');
    case 'n':
      return Char('.');
    case 'o':
      return Char('/');
    case 'X':
      return Char('=');
    default:
      return Other();
  }
}

bool IsParam(unsigned char c) { return c >= 0x30 && c <= 0x3F; }
bool IsIntermediate(unsigned char c) { return c >= 0x20 && c <= 0x2F; }
bool IsFinal(unsigned char c) { return c >= 0x40 && c <= 0x7E; }
// Parameter bytes that begin a report rather than a key: ESC [ ? ... c,
// and an SGR mouse report, ESC [ < ... M.
bool IsReportMarker(unsigned char c) { return c == '<' || c == '=' || c == '>' || c == '?'; }

// A control sequence read to its final byte, its parameters from `start`
// on (after ESC [, ESC O or their 8-bit forms; `ss3` for the O). A byte that
// cannot be part of the sequence ends it there, as one reserved key. A
// sequence without an end so far, once it is long or nothing more comes in
// time, is one reserved key and its rest is passed over. A report, a mouse
// report and a paste's marks are no key.
DecodedKey DecodeControlSequence(std::string_view bytes, size_t start, bool ss3, bool final) {
  size_t at = start;
  // The Linux console's F1-F5: ESC [ [ A to ESC [ [ E.
  if (!ss3 && bytes.size() > at && bytes[at] == '[') {
    if (bytes.size() == at + 1) return {final ? at + 1 : 0, Other()};
    const char letter = bytes[at + 1];
    if (letter >= 'A' && letter <= 'E') return {at + 2, Key::Extended(kScanF1 + (letter - 'A'))};
    return {IsFinal(static_cast<unsigned char>(letter)) ? at + 2 : at + 1, Other()};
  }
  while (at < bytes.size() && IsParam(static_cast<unsigned char>(bytes[at]))) ++at;
  const size_t paramsEnd = at;
  while (at < bytes.size() && IsIntermediate(static_cast<unsigned char>(bytes[at]))) ++at;
  const std::string_view params = bytes.substr(start, paramsEnd - start);
  const bool report = !params.empty() && IsReportMarker(static_cast<unsigned char>(params[0]));
  const std::optional<Key> given = report ? std::nullopt : std::optional<Key>(Other());
  if (at == bytes.size()) {
    if (!final && at < kLongestSequence) return {};
    return {at, given, {Kind::Sequence}};
  }
  const auto last = static_cast<unsigned char>(bytes[at]);
  if (!IsFinal(last)) return {at, given};
  if (report) return {at + 1, std::nullopt};      // a report of the terminal's own, sent unasked
  if (paramsEnd != at) return {at + 1, Other()};  // intermediates: no key of ours
  if (!ss3 && last == '~' && params == "200") return {at + 1, std::nullopt, {Kind::Paste}};
  if (!ss3 && last == '~' && params == "201") return {at + 1, std::nullopt};  // an end alone
  if (!ss3 && last == 'M') {
    // A mouse report: X10's ESC [ M and three characters of button, column
    // and row, or urxvt's with the three as parameters.
    return params.empty() ? DecodedKey{at + 1, std::nullopt, {Kind::Mouse, 3}}
                          : DecodedKey{at + 1, std::nullopt};
  }
  return {at + 1,
          ss3 ? Ss3Key(params, static_cast<char>(last)) : CsiKey(params, static_cast<char>(last))};
}

// ESC ] (OSC), ESC P (DCS), ESC _ (APC), ESC ^ (PM) and ESC X (SOS) open a
// string the terminal sends.
bool OpensString(char second) {
  return second == ']' || second == 'P' || second == '_' || second == '^' || second == 'X';
}

// A string opener: with anything after it in time, the string begins and
// is passed over; alone, it is that Alt key.
DecodedKey DecodeStringOpener(std::string_view bytes, bool final) {
  if (bytes.size() == 2) return final ? DecodedKey{2, AltOf(Char(bytes[1]))} : DecodedKey{};
  return {2, std::nullopt, {Kind::String}};
}

// The 8-bit introducers: CSI (0x9B), SS3 (0x8F) and the string openers OSC
// (0x9D), DCS (0x90), APC (0x9F), PM (0x9E) and SOS (0x98), as their byte
// in every locale or as its UTF-8 form in a UTF-8 one. The length of the
// one at the front of `bytes`, and its byte; 0 for none.
struct Introducer {
  size_t length = 0;
  unsigned char c1 = 0;
};

bool IsIntroducer(unsigned char c) {
  return c == 0x9B || c == 0x8F || c == 0x9D || c == 0x90 || c == 0x9F || c == 0x9E || c == 0x98;
}

Introducer IntroducerAt(std::string_view bytes, const KeyEncoding& encoding) {
  const auto lead = static_cast<unsigned char>(bytes[0]);
  if (IsIntroducer(lead)) return {1, lead};
  if (encoding.utf8 && lead == 0xC2 && bytes.size() > 1 &&
      IsIntroducer(static_cast<unsigned char>(bytes[1]))) {
    return {2, static_cast<unsigned char>(bytes[1])};
  }
  return {};
}

// As ESC and its letter, an introducer alone, nothing after it in time, is
// one key (a refused one: the PC has none) and what follows counts afresh.
DecodedKey DecodeIntroduced(std::string_view bytes, Introducer in, bool final) {
  if (bytes.size() == in.length) return final ? DecodedKey{in.length, Other()} : DecodedKey{};
  if (in.c1 == 0x9B || in.c1 == 0x8F) {
    return DecodeControlSequence(bytes, in.length, in.c1 == 0x8F, final);
  }
  return {in.length, std::nullopt, {Kind::String}};
}

// The terminal's own sequence that `bytes` starts with (the longest), or a
// note that `bytes` is the beginning of one.
struct SequenceMatch {
  const std::pair<std::string, Key>* found = nullptr;
  bool prefix = false;
};

SequenceMatch MatchSequence(std::string_view bytes, const KeyEncoding& encoding) {
  SequenceMatch match;
  for (const auto& entry : encoding.sequences) {
    const std::string& seq = entry.first;
    if (seq.empty()) continue;
    if (bytes.size() >= seq.size()) {
      if (bytes.compare(0, seq.size(), seq) == 0 &&
          (match.found == nullptr || seq.size() > match.found->first.size())) {
        match.found = &entry;
      }
    } else if (seq.compare(0, bytes.size(), bytes) == 0) {
      match.prefix = true;
    }
  }
  return match;
}

DecodedKey DecodeEscape(std::string_view bytes, bool final, const KeyEncoding& encoding) {
  const SequenceMatch match = MatchSequence(bytes, encoding);
  // A longer sequence of the terminal's may still be on its way.
  if (match.prefix && !final) return {};
  if (match.found != nullptr) return {match.found->first.size(), match.found->second};
  if (bytes.size() == 1) return final ? DecodedKey{1, kEscapeKey} : DecodedKey{};
  const char second = bytes[1];
  if (second == '[' || second == 'O') {
    // ESC [ or ESC O alone, nothing after it in time: Alt+[ or Alt+O.
    if (bytes.size() == 2 && final) return {2, AltOf(Char(second))};
    return DecodeControlSequence(bytes, 2, second == 'O', final);
  }
  if (OpensString(second)) return DecodeStringOpener(bytes, final);
  if (second == kEsc) {
    // Three Escapes in a row begin no key: the first is the Escape key.
    if (bytes.size() > 2 && bytes[2] == kEsc) return {1, kEscapeKey};
    // ESC before a whole key: the Alt form of that key. Before anything
    // else (a string, a report, a paste, a sequence given up) it is the
    // Escape key, and what follows counts afresh.
    DecodedKey inner = DecodeEscape(bytes.substr(1), final, encoding);
    if (inner.length == 0) return inner;
    if (!inner.key || inner.passing.kind != Kind::Nothing) return {1, kEscapeKey};
    return {inner.length + 1, AltOf(*inner.key)};
  }
  // Before an 8-bit introducer, ESC is the Escape key.
  if (IntroducerAt(bytes.substr(1), encoding).length > 0) return {1, kEscapeKey};
  DecodedKey inner = DecodeCharacter(bytes.substr(1), final, encoding);
  if (inner.length == 0) return inner;
  const auto byte = static_cast<unsigned char>(second);
  const bool plain = byte < 0x80 && byte != 0;
  return {inner.length + 1, plain ? AltOf(Char(second)) : Other()};
}

// --- Passing over what is not typed ---

// The rest of a sequence given up: parameter and intermediate bytes, then
// its final byte. Any other byte counts afresh.
DecodedKey PassSequence(std::string_view bytes) {
  size_t at = 0;
  while (at < bytes.size() && static_cast<unsigned char>(bytes[at]) >= 0x20 &&
         static_cast<unsigned char>(bytes[at]) <= 0x3F) {
    ++at;
  }
  if (at > 0) return {at, std::nullopt, {Kind::Sequence}};
  if (IsFinal(static_cast<unsigned char>(bytes[0]))) return {1, std::nullopt};
  return {};
}

// The bytes at the front that continue a UTF-8 character cut short, up to
// `continuations` of them.
size_t ContinuationsAt(std::string_view bytes, unsigned char continuations) {
  size_t at = 0;
  while (at < continuations && at < bytes.size() &&
         IsContinuation(static_cast<unsigned char>(bytes[at]))) {
    ++at;
  }
  return at;
}

// The rest of a mouse report: `left` characters from 32 up, each one byte
// (X10) or two of UTF-8 (a coordinate beyond 95 in the UTF-8 encoding). A
// byte below 32 cuts the report short and counts afresh.
DecodedKey PassMouse(std::string_view bytes, bool final, Passing passing) {
  unsigned char left = passing.left;
  size_t at = ContinuationsAt(bytes, passing.continuations);
  while (left > 0 && at < bytes.size()) {
    const auto c = static_cast<unsigned char>(bytes[at]);
    if (c < 0x20) return {at, std::nullopt};
    --left;
    if (Utf8Length(c) == 2 && at + 1 == bytes.size()) {
      // Its second byte may be on its way; once the delay has run out, it
      // is taken when it comes.
      if (!final) return {at, std::nullopt, {Kind::Mouse, static_cast<unsigned char>(left + 1)}};
      return {at + 1, std::nullopt, {Kind::Mouse, left, 0, 1}};
    }
    const bool two =
        Utf8Length(c) == 2 && IsContinuation(static_cast<unsigned char>(bytes[at + 1]));
    at += two ? 2 : 1;
  }
  if (left > 0) return {at, std::nullopt, {Kind::Mouse, left}};
  return {at, std::nullopt};
}

// The content of an open string, up to its end: BEL, ST (ESC \, the byte
// 0x9C or its UTF-8 form), CAN or SUB end it and are taken; ESC before
// anything but \ ends it and counts afresh, and so does the byte after
// kLongestString of it. Any other byte, control bytes included, is its
// content. An ESC that the escape delay leaves alone is taken as the start
// of ST (`left` 1): a backslash after it still ends the string. In UTF-8,
// a character's bytes are content together (0x9C may be one of them), also
// when the delay cuts it short.
DecodedKey PassString(std::string_view bytes, bool final, const KeyEncoding& encoding,
                      Passing passing) {
  if (passing.left == 1) return bytes[0] == '\\' ? DecodedKey{1, std::nullopt} : DecodedKey{};
  size_t at = ContinuationsAt(bytes, passing.continuations);
  size_t taken = passing.taken + at;
  auto more = [&](unsigned char continuations = 0) {
    return Passing{Kind::String, 0, static_cast<unsigned short>(taken), continuations};
  };
  if (at > 0 && at < passing.continuations && at == bytes.size()) {
    return {at, std::nullopt, more(static_cast<unsigned char>(passing.continuations - at))};
  }
  while (at < bytes.size()) {
    const auto c = static_cast<unsigned char>(bytes[at]);
    if (c == kBel || c == kCan || c == kSub || c == kC1St) return {at + 1, std::nullopt};
    if (c == static_cast<unsigned char>(kEsc)) {
      if (at > 0) return {at, std::nullopt, more()};  // the content before it
      if (bytes.size() == 1) {
        return final ? DecodedKey{1, std::nullopt, {Kind::String, 1, passing.taken}}
                     : DecodedKey{0, std::nullopt, passing};
      }
      if (bytes[1] == '\\') return {2, std::nullopt};
      return {};
    }
    size_t length = 1;
    size_t missing = 0;  // bytes of the character still to come
    if (encoding.utf8 && Utf8Length(c) > 1) {
      const CharacterBytes ch = CharacterAt(bytes.substr(at), final, encoding);
      if (ch.length == 0) break;  // the rest of the character may be on its way
      if (ch.ch == char32_t{kC1St}) return {at + ch.length, std::nullopt};
      length = ch.length;
      if (at + length == bytes.size()) missing = Utf8Length(c) - length;
    }
    if (taken + length > kLongestString) return {at, std::nullopt};  // its end was lost
    taken += length;
    at += length;
    if (missing > 0) return {at, std::nullopt, more(static_cast<unsigned char>(missing))};
  }
  if (at == 0) return {0, std::nullopt, passing};
  return {at, std::nullopt, more()};
}

// A paste's mark at the front of `bytes`: CSI 200 ~ (its start) or CSI 201
// ~ (its end), in any of CSI's forms; or a note that `bytes` may be the
// beginning of one.
struct PasteMark {
  size_t length = 0;
  bool end = false;
  bool begun = false;
};

PasteMark PasteMarkAt(std::string_view bytes, const KeyEncoding& encoding) {
  size_t introducer = 0;
  if (bytes[0] == kEsc) {
    if (bytes.size() == 1) return {0, false, true};
    if (bytes[1] == '[') introducer = 2;
  } else if (const Introducer in = IntroducerAt(bytes, encoding); in.c1 == 0x9B) {
    introducer = in.length;
  } else if (encoding.utf8 && static_cast<unsigned char>(bytes[0]) == 0xC2 && bytes.size() == 1) {
    return {0, false, true};
  }
  if (introducer == 0) return {};
  static constexpr std::string_view kStart = "200~", kEnd = "201~";
  const std::string_view rest = bytes.substr(introducer);
  if (rest.starts_with(kEnd)) return {introducer + kEnd.size(), true};
  if (rest.starts_with(kStart)) return {introducer + kStart.size(), false};
  const bool begun =
      rest.size() < kEnd.size() && (kEnd.starts_with(rest) || kStart.starts_with(rest));
  return {0, false, begun};
}

// The next key of a paste: a character of it, or its end. Control bytes
// (C0, DEL and C1) are dropped, and so is a paste's start inside it.
DecodedKey DecodePasted(std::string_view bytes, bool final, const KeyEncoding& encoding) {
  constexpr Passing kPaste{Kind::Paste};
  const PasteMark mark = PasteMarkAt(bytes, encoding);
  if (mark.length > 0)
    return mark.end ? DecodedKey{mark.length, Key::PasteEnd()}
                    : DecodedKey{mark.length, std::nullopt, kPaste};
  if (mark.begun && !final) return {0, std::nullopt, kPaste};
  const auto lead = static_cast<unsigned char>(bytes[0]);
  const bool c1Byte = !encoding.utf8 && lead >= 0x80 && lead < 0xA0;
  if (lead < 0x20 || lead == 0x7f || c1Byte) return {1, std::nullopt, kPaste};
  const CharacterBytes c = CharacterAt(bytes, final, encoding);
  if (c.length == 0) return {0, std::nullopt, kPaste};
  if (c.ch && *c.ch >= 0x80 && *c.ch < 0xA0) return {c.length, std::nullopt, kPaste};
  const std::optional<unsigned char> byte = c.ch ? Cp437Byte(*c.ch) : std::nullopt;
  return {c.length, byte ? Key::Pasted(*byte) : Key::PastedOther(), kPaste};
}

}  // namespace

Key WithModifier(Key key, int modifier) {
  if (modifier <= 1) return key;
  const int bits = modifier - 1;
  const bool shift = (bits & 1) != 0, alt = (bits & 2) != 0, ctrl = (bits & 4) != 0;
  if (key.IsExtended()) {
    for (const Forms& f : kForms) {
      if (f.plain != key.ScanCode()) continue;
      const int code = alt ? f.alt : ctrl ? f.ctrl : shift ? f.shift : f.plain;
      return code != 0 ? Key::Extended(code) : Other();
    }
  }
  if (key.IsCharacter('\t') && shift && !alt && !ctrl) return Key::Extended(kScanShiftTab);
  if (key.IsCharacter() && alt) return AltOf(key);
  return Other();
}

Key FunctionKey(int n) {
  if (n < 1 || n > 60) return Other();
  const int base = (n - 1) % 12;  // F1-F12
  const int scan = base < 10 ? kScanF1 + base : kScanF11 + (base - 10);
  static constexpr int kModifierOfGroup[] = {1, 2, 5, 6, 3};
  return Modified(scan, kModifierOfGroup[(n - 1) / 12]);
}

DecodedKey DecodeKey(std::string_view bytes, bool final, const KeyEncoding& encoding,
                     Passing passing) {
  if (bytes.empty()) return {};
  // What is passed over comes first; where it ends, the bytes count afresh.
  DecodedKey passed;
  switch (passing.kind) {
    case Kind::Sequence:
      passed = PassSequence(bytes);
      break;
    case Kind::Mouse:
      passed = PassMouse(bytes, final, passing);
      break;
    case Kind::String:
      passed = PassString(bytes, final, encoding, passing);
      break;
    case Kind::Paste:
      return DecodePasted(bytes, final, encoding);
    case Kind::Nothing:
      break;
  }
  if (passed.length > 0 || passed.passing.kind != Kind::Nothing) return passed;
  if (bytes[0] == kEsc) return DecodeEscape(bytes, final, encoding);
  if (const Introducer in = IntroducerAt(bytes, encoding); in.length > 0) {
    return DecodeIntroduced(bytes, in, final);
  }
  return DecodeCharacter(bytes, final, encoding);
}

}  // namespace kalvore::terminal
