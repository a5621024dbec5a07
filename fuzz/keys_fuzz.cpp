// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// Any byte stream through the terminal's key decoder, fed as the key wait
// feeds it: every byte is consumed, each key is a character other than the
// zero byte or an extended key with a scan code other than 0, and a key
// still incomplete never holds more than a few dozen bytes back.
//
// Input: byte 0 chooses UTF-8 (even) or a single-byte character set (odd)
// and where the escape delay runs out; the rest are the bytes typed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "console/key.h"
#include "console/terminal_decode.h"

namespace {

using namespace kalvore;
using namespace kalvore::terminal;

// The longest unfinished key the decoder may wait on.
constexpr size_t kLongestPending = 64;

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return -1;
  const bool utf8 = data[0] % 2 == 0;
  // The escape delay runs out after this many bytes have come without a
  // whole key: then what is held back is taken as it stands.
  const size_t patience = 1 + data[0] / 2;
  const KeyEncoding& encoding = Encoding(utf8);
  std::string pending;
  size_t waited = 0;
  for (size_t i = 1; i <= size; ++i) {
    const bool last = i == size;
    if (!last) pending += static_cast<char>(data[i]);
    while (!pending.empty()) {
      const bool final = last || waited >= patience;
      const DecodedKey key = DecodeKey(pending, final, encoding);
      if (key.length == 0) {
        if (final || pending.size() > kLongestPending) std::abort();
        ++waited;
        break;
      }
      if (key.length > pending.size() || !ValidKey(key.key)) std::abort();
      pending.erase(0, key.length);
      waited = 0;
    }
  }
  if (!pending.empty()) std::abort();
  return 0;
}
