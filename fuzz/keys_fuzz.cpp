// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// Any byte stream through the terminal's key decoder, fed as the key wait
// feeds it: every byte is consumed, each key is a valid key text (one byte
// other than zero, or a zero byte and a scan code), and a key still
// incomplete never holds more than a few dozen bytes back.
//
// Input: byte 0 chooses UTF-8 (even) or a single-byte character set (odd)
// and where the escape delay runs out; the rest are the bytes typed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/terminal_decode.h"

namespace {

using namespace kalvore;
using namespace kalvore::terminal;

// The longest unfinished key the decoder may wait on.
constexpr size_t kLongestPending = 64;

KeyEncoding MakeEncoding(bool utf8) {
  KeyEncoding e;
  e.sequences = {{"\x1bOA", ExtendedKey(kScanUp)},      {"\x1bOB", ExtendedKey(kScanDown)},
                 {"\x1bOC", ExtendedKey(kScanRight)},   {"\x1bOD", ExtendedKey(kScanLeft)},
                 {"\x1bOH", ExtendedKey(kScanHome)},    {"\x1bOF", ExtendedKey(kScanEnd)},
                 {"\x1b[3~", ExtendedKey(kScanDel)},    {"\x1b[2~", ExtendedKey(kScanIns)},
                 {"\x1b[5~", ExtendedKey(kScanPgUp)},   {"\x1b[6~", ExtendedKey(kScanPgDn)},
                 {"\x1bOP", ExtendedKey(kScanF1)},      {"\x1b[24~", ExtendedKey(kScanF12)},
                 {"\x1b[Z", ExtendedKey(kScanShiftTab)}};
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

bool ValidKey(const std::string& key) {
  if (key.size() == 1) return key[0] != '\0';
  return key.size() == 2 && key[0] == '\0' && key[1] != '\0';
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
