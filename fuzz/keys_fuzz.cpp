// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// Any byte stream through the terminal's key decoder, fed as the key wait
// feeds it: every byte is consumed, each key is a character other than the
// zero byte, an extended key with a scan code other than 0, or a part of a
// paste, and a key still incomplete never holds more than a few dozen bytes
// back.
//
// Among the bytes typed, input that is not typed: mouse reports in every
// encoding (X10, its UTF-8 coordinates, SGR, urxvt), strings of the
// terminal's (OSC, DCS, APC, PM, SOS, opened by ESC and a letter, by their
// 8-bit byte or its UTF-8 form) holding any bytes but their terminators,
// pastes holding any bytes but their end, and control sequences far longer
// than any key. No byte of them may come out as a character or an extended
// key (a command could run from it), but for the one refused key of an
// over-long sequence; a paste comes as pasted keys, which no command takes.
// That holds however the stream is cut into reads and wherever the escape
// delay runs out, but for what a terminal sends in one piece: the opener of
// a string with its first byte, the first three bytes of a sequence, a mark
// of a paste, a urxvt mouse report (until its final byte nothing tells it
// from a key). Each such input follows a paste's end mark (whole), which
// ends whatever the bytes typed before it left open, a paste too, so that
// it begins afresh.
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
  if (key.IsExtended()) return key.ScanCode() != 0;
  return key.IsPasted();
}

// The bytes of one piece of input that is not typed, and the reads it
// arrives in.
struct NotTypedInput {
  std::vector<std::string> reads;
  bool refusedKey = false;  // an over-long sequence: one refused key is its due
};

class Maker {
 public:
  Maker(const uint8_t* data, size_t size, size_t& at, bool utf8)
      : data_(data), size_(size), at_(at), utf8_(utf8) {}

  NotTypedInput Make(uint8_t kind, uint8_t length) {
    switch (kind % 8) {
      case 0:
        X10Mouse(length);
        break;
      case 5:
        LongSequence(length);
        break;
      case 6:
        Paste(length);
        break;
      case 7:
        ParameterMouse(length);
        break;
      default:
        String(kind, length);
        break;
    }
    return input_;
  }

 private:
  uint8_t Next() { return at_ < size_ ? data_[at_++] : 0; }
  // A CSI in one of its forms: ESC [, or its 8-bit byte, or that byte in
  // UTF-8 (in a UTF-8 locale).
  std::string Csi(uint8_t choice) const {
    if (choice % 3 == 1) return "\x9b";
    if (choice % 3 == 2 && utf8_) return "\xc2\x9b";
    return "\x1b[";
  }
  void Piece(std::string bytes) { input_.reads.push_back(std::move(bytes)); }
  // Bytes that arrive one a read, but for the first `together`.
  void Bytes(const std::string& bytes, size_t together = 0) {
    if (together > 0) Piece(bytes.substr(0, together));
    for (size_t i = together; i < bytes.size(); ++i) input_.reads.emplace_back(1, bytes[i]);
  }

  // X10's report, ESC [ M and three characters: bytes from 32 up, or in
  // the UTF-8 encoding a coordinate beyond 95 as two bytes.
  void X10Mouse(uint8_t length) {
    Piece(Csi(length) + "M");
    for (int i = 0; i < 3; ++i) {
      const uint8_t v = Next();
      if ((length & 0x80) != 0 && v >= 0x60) {
        const unsigned ch = 0x80 + (v - 0x60) * 8u;  // 0x80-0x4F8
        Bytes({static_cast<char>(0xC0 | (ch >> 6)), static_cast<char>(0x80 | (ch & 0x3F))});
      } else {
        Piece(std::string(1, static_cast<char>(0x20 + v % 0xE0)));
      }
    }
  }

  // SGR's report ESC [ < b ; x ; y M (or m), its first three bytes
  // together; or urxvt's ESC [ b ; x ; y M, whole (until its final byte
  // nothing tells it from a key).
  void ParameterMouse(uint8_t length) {
    const bool sgr = (length & 0x40) == 0;
    std::string bytes = Csi(length);
    if (sgr) bytes += '<';
    for (int i = 0; i < 3; ++i) {
      if (i > 0) bytes += ';';
      bytes += std::to_string(Next() * (length % 16 + 1));
    }
    bytes += sgr && (length & 0x20) != 0 ? 'm' : 'M';
    Bytes(bytes, sgr ? 3 : bytes.size());
  }

  // A control sequence far longer than any key.
  void LongSequence(uint8_t length) {
    std::string bytes = Csi(length);
    for (size_t i = 0; i < 33u + length % 64u; ++i) bytes += static_cast<char>(0x30 + Next() % 16);
    bytes += static_cast<char>(0x40 + Next() % 0x3F);
    Bytes(bytes, 3);
    input_.refusedKey = true;
  }

  // A byte of a string: any but BEL, CAN, SUB, ESC and ST; in UTF-8 now and
  // then a character that holds the byte of ST.
  std::string StringByte() {
    const uint8_t b = Next();
    if (utf8_ && b == 0x9C) return "\xc3\x9c";
    if (b == 0x07 || b == 0x18 || b == 0x1A || b == 0x1B || b == 0x9C) return ".";
    return std::string(1, static_cast<char>(b));
  }

  void String(uint8_t kind, uint8_t length) {
    static constexpr char kLetters[] = {']', 'P', '_', '^', 'X'};
    static constexpr char kBytes[] = {'\x9d', '\x90', '\x9f', '\x9e', '\x98'};
    const size_t which = (kind / 8u + length) % 5u;
    std::string opener;
    switch (kind % 8 % 3) {
      case 0:
        opener = std::string("\x1b") + kLetters[which];
        break;
      case 1:
        opener = std::string(1, kBytes[which]);
        break;
      default:
        opener = utf8_ ? std::string("\xc2") + kBytes[which] : std::string(1, kBytes[which]);
        break;
    }
    // The opener arrives with the string's first byte, as a terminal sends it.
    Piece(opener + StringByte());
    for (size_t i = 0; i < length % 128u; ++i) Bytes(StringByte());
    static constexpr const char* kEnds[] = {"\x07", "\x1b\\", "\x9c", "\x18", "\x1a"};
    const char* end = kEnds[length % 5];
    Bytes(utf8_ && end[0] == '\x9c' && (length & 0x80) != 0 ? "\xc2\x9c" : end);
  }

  // A paste: any bytes between its marks, but none that would make its
  // end (an ESC before [ or the 8-bit CSI); each mark arrives whole.
  void Paste(uint8_t length) {
    Piece(Csi(length) + "200~");
    std::string content;
    for (size_t i = 0; i < length % 128u; ++i) {
      const auto b = static_cast<char>(Next());
      if (b == '\x9b' || (b == '[' && !content.empty() && content.back() == '\x1b')) {
        content += '.';
      } else {
        content += b;
      }
    }
    if (!content.empty() && content.back() == '\x1b') content += '.';
    Bytes(content);
    Piece(Csi(length / 3) + "201~");
  }

  const uint8_t* data_;
  size_t size_;
  size_t& at_;
  bool utf8_;
  NotTypedInput input_;
};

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
    bool refusedKey;
  };
  std::vector<Span> notTyped;
  size_t streamSize = 0;
  for (size_t at = 1; at < size;) {
    const uint8_t byte = data[at++];
    if (byte == kInputMark && at + 1 < size) {
      const uint8_t kind = data[at++];
      const uint8_t length = data[at++];
      reads.emplace_back("\x1b[201~");
      streamSize += reads.back().size();
      const NotTypedInput input = Maker(data, size, at, utf8).Make(kind, length);
      size_t bytes = 0;
      for (const std::string& read : input.reads) {
        reads.push_back(read);
        bytes += read.size();
      }
      notTyped.push_back({streamSize, streamSize + bytes, input.refusedKey});
      streamSize += bytes;
    } else {
      reads.emplace_back(1, static_cast<char>(byte));
      ++streamSize;
    }
  }
  // What may come of bytes [first, end): from input that is not typed, no
  // character and no extended key but an over-long sequence's refused key.
  auto allowed = [&](size_t first, size_t end, Key key) {
    if (key.IsPasted()) return true;
    for (const Span& span : notTyped) {
      if (first < span.end && end > span.first && (key.IsCharacter() || !span.refusedKey)) {
        return false;
      }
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
