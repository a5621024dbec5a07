// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// Any byte stream through the terminal's key decoder, fed as the key wait
// feeds it: every byte is consumed, each key is a character other than the
// zero byte or an extended key with a scan code other than 0, and a key
// still incomplete never holds more than a few dozen bytes back.
//
// Among the bytes typed, input that is not typed: mouse reports, OSC, DCS,
// APC and PM strings, and control sequences far longer than any key. None
// of their bytes may come out as a character key, however the stream is cut
// into reads and wherever the escape delay runs out after the first three
// bytes (those arrive together, as a terminal sends them; alone, ESC [ and
// ESC ] are Alt keys); a string is no key at all.
//
// Input: byte 0 chooses UTF-8 (even) or a single-byte character set (odd)
// and where the escape delay runs out; then the bytes typed, each a read of
// its own, where 0xFF and the two bytes after it stand for such input: its
// kind, its length, and the bytes after them for its content.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "console/key.h"
#include "console/terminal_decode.h"

namespace {

using namespace kalvore;
using namespace kalvore::terminal;

// The longest unfinished key the decoder may wait on.
constexpr size_t kLongestPending = 64;
constexpr uint8_t kInputMark = 0xFF;

KeyEncoding MakeEncoding(bool utf8) {
  KeyEncoding e;
  e.sequences = {{"\x1bOA", Key::Extended(kScanUp)},      {"\x1bOB", Key::Extended(kScanDown)},
                 {"\x1bOC", Key::Extended(kScanRight)},   {"\x1bOD", Key::Extended(kScanLeft)},
                 {"\x1bOH", Key::Extended(kScanHome)},    {"\x1bOF", Key::Extended(kScanEnd)},
                 {"\x1b[3~", Key::Extended(kScanDel)},    {"\x1b[2~", Key::Extended(kScanIns)},
                 {"\x1b[5~", Key::Extended(kScanPgUp)},   {"\x1b[6~", Key::Extended(kScanPgDn)},
                 {"\x1bOP", Key::Extended(kScanF1)},      {"\x1b[24~", Key::Extended(kScanF12)},
                 {"\x1b[Z", Key::Extended(kScanShiftTab)}};
  e.utf8 = utf8;
  if (!utf8) {
    for (size_t i = 0; i < 128; ++i) e.high[i] = static_cast<char32_t>(0x80 + i);  // Latin-1
  }
  return e;
}

const KeyEncoding& Encoding(bool utf8) {
  static const KeyEncoding utf8Encoding = MakeEncoding(true);
  static const KeyEncoding latinEncoding = MakeEncoding(false);
  return utf8 ? utf8Encoding : latinEncoding;
}

bool ValidKey(Key key) {
  if (key.IsCharacter()) return key.Byte() != 0;
  return key.IsExtended() && key.ScanCode() != 0;
}

// A byte that a string of the terminal's may hold: printable ASCII, or a
// high byte (of UTF-8, or of the single-byte set, whose ST 0x9C it avoids).
char StringByte(uint8_t seed, bool utf8) {
  if (seed % 2 == 0) return static_cast<char>(0x20 + seed / 2 % 0x5F);
  return static_cast<char>(utf8 ? 0x80 + seed / 2 : 0xA0 + seed / 2 % 0x60);
}

// Input that is not typed, made from `kind`, `length` and the bytes at
// `content` on (which it takes).
std::string NotTyped(uint8_t kind, uint8_t length, const uint8_t* data, size_t size, size_t& at,
                     bool utf8) {
  auto next = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
  std::string bytes;
  switch (kind % 6) {
    case 0:  // an X10 mouse report: three bytes from 32 up
      bytes = "\x1b[M";
      for (int i = 0; i < 3; ++i) bytes += static_cast<char>(0x20 + next() % 0xE0);
      break;
    case 5:  // a control sequence far longer than any key
      bytes = "\x1b[";
      for (size_t i = 0; i < 33u + length % 64u; ++i)
        bytes += static_cast<char>(0x30 + next() % 16);
      bytes += static_cast<char>(0x40 + next() % 0x3F);
      break;
    default: {  // OSC, DCS, APC, PM, up to BEL or ST
      static constexpr char kOpeners[] = {']', 'P', '_', '^'};
      bytes = std::string("\x1b") + kOpeners[kind % 6 - 1];
      for (size_t i = 0; i < 1u + length % 80u; ++i) bytes += StringByte(next(), utf8);
      bytes += (length & 0x80) != 0 ? "\x07" : "\x1b\\";
      break;
    }
  }
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return -1;
  const bool utf8 = data[0] % 2 == 0;
  // The escape delay runs out after this many reads have come without a
  // whole key: then what is held back is taken as it stands.
  const size_t patience = 1 + data[0] / 2;
  const KeyEncoding& encoding = Encoding(utf8);

  // The stream as reads, and where the input that is not typed lies in it.
  std::vector<std::string> reads;
  struct Span {
    size_t first, end;
    bool string;
  };
  std::vector<Span> notTyped;
  size_t streamSize = 0;
  for (size_t at = 1; at < size;) {
    const uint8_t byte = data[at++];
    if (byte == kInputMark && at + 1 < size) {
      const uint8_t kind = data[at++];
      const uint8_t length = data[at++];
      const std::string bytes = NotTyped(kind, length, data, size, at, utf8);
      notTyped.push_back({streamSize, streamSize + bytes.size(), kind % 6 != 0 && kind % 6 != 5});
      reads.push_back(bytes.substr(0, 3));
      for (size_t i = 3; i < bytes.size(); ++i) reads.emplace_back(1, bytes[i]);
      streamSize += bytes.size();
    } else {
      reads.emplace_back(1, static_cast<char>(byte));
      ++streamSize;
    }
  }
  // What may come of bytes [first, end): no character key from input that
  // is not typed, and no key at all from a string.
  auto allowed = [&](size_t first, size_t end, Key key) {
    for (const Span& span : notTyped) {
      if (first < span.end && end > span.first && (key.IsCharacter() || span.string)) return false;
    }
    return true;
  };

  std::string pending;
  size_t pendingAt = 0;  // offset in the stream of pending[0]
  Passing passing;
  size_t waited = 0;
  for (size_t r = 0; r <= reads.size(); ++r) {
    const bool last = r == reads.size();
    if (!last) pending += reads[r];
    while (!pending.empty()) {
      const bool final = last || waited >= patience;
      const DecodedKey key = DecodeKey(pending, final, encoding, passing);
      if (key.length == 0) {
        if (final || pending.size() > kLongestPending) std::abort();
        ++waited;
        break;
      }
      if (key.length > pending.size()) std::abort();
      if (key.key &&
          (!ValidKey(*key.key) || !allowed(pendingAt, pendingAt + key.length, *key.key))) {
        std::abort();
      }
      passing = key.passing;
      pending.erase(0, key.length);
      pendingAt += key.length;
      waited = 0;
    }
  }
  if (!pending.empty()) std::abort();
  return 0;
}
