// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// The text kalvore-export prints of each field's value, which the import
// of changes compares its cells with and kalvore-check quotes. It is made
// for every field of every record an export writes, so it is defined here,
// where the export's loop can take it in.
#pragma once

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "userfile/schema.h"
#include "userfile/texts.h"

namespace kalvore {

enum class ExportType : unsigned char { Number, Boolean, Text };

constexpr ExportType ExportTypeOf(FieldKind kind) {
  switch (kind) {
    case FieldKind::RecordNumber:
    case FieldKind::Level:
    case FieldKind::Count:
    case FieldKind::Total:
    case FieldKind::RightMargin:
    case FieldKind::PageLength:
    case FieldKind::Graphics:
      return ExportType::Number;
    case FieldKind::Deleted:
    case FieldKind::Option:
      return ExportType::Boolean;
    default:
      return ExportType::Text;
  }
}

// Room for the longest value the export prints that is not in the record
// itself: a single's 39 digits and a sign.
inline constexpr size_t kExportValueRoom = 48;

// The bytes of a text the export prints (ExportType::Text), as the UTF-8 of
// their glyphs.
std::string ExportTextUtf8(std::string_view cp437);

namespace export_value {

using NameTable = std::array<std::string, 256>;
// The names the screen shows for every stored echo and protocol byte,
// trailing blanks cut.
const NameTable& EchoNames();
const NameTable& ProtocolNames();
// A subscription date that cannot exist, as the screen shows it: MM/DD/YY.
std::string_view OddPackedDateText(char (&room)[kExportValueRoom], const unsigned char* bytes);
// A whole number too large for 64 bits, with every digit.
std::string_view LargeWholeDigits(char (&room)[kExportValueRoom], double whole);

// Trailing blanks and zero bytes cut: both are shown as a blank.
// Eight bytes at a time from the end: in each word, the bytes that are
// neither a blank nor zero are found at once, the last of them by its bit.
inline std::string_view WithoutTrailingBlanks(std::string_view text) {
  size_t end = text.size();
  constexpr uint64_t kEightBlanks = 0x2020202020202020;  // most of a text field, most often
  constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7F;
  // The top bit of each byte that is not zero.
  const auto nonzero = [](uint64_t x) { return (((x & kLow7) + kLow7) | x) & ~kLow7; };
  for (uint64_t word = 0; end >= 8; end -= 8) {
    std::memcpy(&word, text.data() + end - 8, 8);
    if (word == kEightBlanks) continue;
    const uint64_t kept = nonzero(word) & nonzero(word ^ kEightBlanks);
    if (kept != 0) {
      // Bytes lie in the word first to last from its low end.
      return text.substr(0, end - 8 + static_cast<size_t>(63 - std::countl_zero(kept)) / 8 + 1);
    }
  }
  while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\0')) --end;
  return text.substr(0, end);
}

// The digits of 0-99, two a number.
inline constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// --- Numbers and dates, written forward ---
// Each writes its text at `out` and gives its end. It is made in a register
// and stored whole, a word at a time, so that a copy of it read back at
// once does not wait for many small stores; it may write up to
// kTextSlack bytes past its end, which the room written to must hold.
inline constexpr size_t kTextSlack = 8;
static_assert(kExportValueRoom >= 40 + kTextSlack,
              "a single's 39 digits and a sign, and the slack");

// The four digits of 0-9999, leading zeros included, four a number.
inline constexpr std::array<char, 4 * 10000> kDigitQuads = [] {
  std::array<char, 4 * 10000> quads{};
  for (size_t n = 0; n < 10000; ++n) {
    quads[4 * n] = static_cast<char>('0' + n / 1000);
    quads[4 * n + 1] = static_cast<char>('0' + n / 100 % 10);
    quads[4 * n + 2] = static_cast<char>('0' + n / 10 % 10);
    quads[4 * n + 3] = static_cast<char>('0' + n % 10);
  }
  return quads;
}();

// The four digits of 0-9999 as a word, the first in its lowest byte.
[[gnu::always_inline]] inline uint32_t QuadWord(uint32_t n) {
  uint32_t word = 0;
  std::memcpy(&word, kDigitQuads.data() + 4 * n, 4);
  return word;
}

[[gnu::always_inline]] inline char* PutQuad(char* out, uint32_t n) {
  const uint32_t word = QuadWord(n);
  std::memcpy(out, &word, 4);
  return out + 4;
}

// The digits of 0-9999 without their leading zeros (but the last digit):
// the zeros are found in the word and shifted out of it.
[[gnu::always_inline]] inline char* PutLeadingQuad(char* out, uint32_t n) {
  constexpr uint32_t kZeros = 0x30303030;
  const uint32_t word = QuadWord(n);
  const int zeros = std::countr_zero((word ^ kZeros) | (uint32_t{1} << 24)) / 8;
  const uint32_t digits = word >> (8 * zeros);
  std::memcpy(out, &digits, 4);
  return out + 4 - zeros;
}

// A magnitude's digits, four at a time from the table: no division below
// 10000 (most values of a record), one below 10^8.
[[gnu::always_inline]] inline char* PutDigits(char* out, uint32_t n) {
  if (n < 10000) [[likely]] {
    return PutLeadingQuad(out, n);
  }
  const uint32_t high = n / 10000;
  const uint32_t low = n - 10000 * high;
  if (high < 10000) [[likely]] {
    return PutQuad(PutLeadingQuad(out, high), low);
  }
  const uint32_t top = high / 10000;  // 1-42
  return PutQuad(PutQuad(PutLeadingQuad(out, top), high - 10000 * top), low);
}
inline char* PutDigits(char* out, uint64_t n) {
  if (n >> 32 == 0) return PutDigits(out, static_cast<uint32_t>(n));
  const uint64_t high = n / 100000000;
  const auto low = static_cast<uint32_t>(n - 100000000 * high);
  return PutQuad(PutQuad(PutDigits(out, high), low / 10000), low % 10000);
}

// A whole number: "-" for a negative one (written always, kept only for
// it), then its digits.
[[gnu::always_inline]] inline char* PutWhole(char* out, int value) {
  const bool negative = value < 0;
  *out = '-';
  out += negative;
  return PutDigits(out, negative ? 0 - static_cast<uint32_t>(value) : static_cast<uint32_t>(value));
}
[[gnu::always_inline]] inline char* PutWhole(char* out, long long value) {
  const bool negative = value < 0;
  *out = '-';
  out += negative;
  return PutDigits(out, negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value));
}

// A single-precision count cut toward zero to a whole number, as the screen
// cuts it, then written with every digit: no rounding, no exponent.
[[gnu::always_inline]] inline char* PutTotal(char* out, float value) {
  // The conversion cuts toward zero, as std::trunc does, and makes -0 a 0.
  const float magnitude = std::fabs(value);
  if (magnitude < 0x1p31f) [[likely]] {
    return PutWhole(out, static_cast<int>(value));
  }
  if (magnitude < 0x1p62f) return PutWhole(out, static_cast<long long>(value));
  // A float from 2^23 on is a whole number already (and std::trunc here,
  // on a path the compiler leaves cold, would be a call into the maths
  // library, loaded then with every program that writes a total).
  char room[kExportValueRoom];
  const std::string_view digits = LargeWholeDigits(room, static_cast<double>(value));
  std::memcpy(out, digits.data(), digits.size());
  return out + digits.size();
}

// The last two digits of a byte's number, as a word of two characters.
[[gnu::always_inline]] inline uint64_t PairWord(unsigned value) {
  uint16_t pair = 0;
  std::memcpy(&pair, kDigitPairs + 2 * (value % 100), 2);
  return pair;
}

// A last-DIR date's three bytes (year, month, day) as the screen shows them,
// MM/DD/YY: the last two digits of each byte's number; 32/32/32 (three
// blanks, as Delete leaves them, or bytes that read as them) is no date,
// 00/00/00.
[[gnu::always_inline]] inline char* PutDirDate(char* out, const unsigned char* bytes) {
  uint64_t text = PairWord(bytes[1]) | uint64_t{'/'} << 16 | PairWord(bytes[2]) << 24 |
                  uint64_t{'/'} << 40 | PairWord(bytes[0]) << 48;
  uint64_t blanks = 0;
  std::memcpy(&blanks, "32/32/32", 8);
  if (text == blanks) [[unlikely]] {
    std::memcpy(&text, "00/00/00", 8);
  }
  std::memcpy(out, &text, 8);
  return out + 8;
}

// A subscription date (its two bytes high first: bits 15-9 the year from
// 1980, 8-5 the month, 4-0 the day): YYYY-MM-DD; nothing for no date (two
// zero bytes or two blanks); a date that cannot exist as the screen shows
// it, MM/DD/YY, which no reader can take for a real one.
[[gnu::always_inline]] inline char* PutPackedDate(char* out, const unsigned char* bytes) {
  const unsigned first = bytes[0];
  const unsigned second = bytes[1];
  if ((first | second) == 0 || (first == ' ' && second == ' ')) return out;
  const unsigned year = (first >> 1) + 1980;
  const unsigned month = 8 * (first & 1) + (second >> 5);
  const unsigned day = second & 31;
  // Every month has its 28th: only the days after it need the calendar.
  if (month < 1 || month > 12 || day < 1 ||
      (day > 28 && !IsCalendarDate(static_cast<int>(year), static_cast<int>(month),
                                   static_cast<int>(day)))) [[unlikely]] {
    char room[kExportValueRoom];
    const std::string_view shown = OddPackedDateText(room, bytes);
    std::memcpy(out, shown.data(), shown.size());
    return out + shown.size();
  }
  const uint64_t text =
      uint64_t{QuadWord(year)} | uint64_t{'-'} << 32 | PairWord(month) << 40 | uint64_t{'-'} << 56;
  std::memcpy(out, &text, 8);
  const auto dayText = static_cast<uint16_t>(PairWord(day));
  std::memcpy(out + 8, &dayText, 2);
  return out + 10;
}

// Whether the export's text of a field's value is made of digits, '-' and
// '/' alone, the same in every format (a date in JSON between quotes): the
// numbers and the dates.
constexpr bool IsPlainExportValue(FieldKind kind) {
  switch (kind) {
    case FieldKind::RecordNumber:
    case FieldKind::Level:
    case FieldKind::Count:
    case FieldKind::RightMargin:
    case FieldKind::PageLength:
    case FieldKind::Graphics:
    case FieldKind::Total:
    case FieldKind::DirectoryDate:
    case FieldKind::SubscriptionDate:
      return true;
    default:
      return false;
  }
}

// Such a value of the field of record `number`, written at `out`.
[[gnu::always_inline]] inline char* PutPlainValue(char* out, const SchemaField& f,
                                                  const UserRecord& record, int number) {
  const unsigned char* bytes = record.data() + (f.bytes.first - 1);
  switch (f.kind) {
    case FieldKind::RecordNumber:
      return PutWhole(out, number);
    case FieldKind::Level:
    case FieldKind::Count:
    case FieldKind::RightMargin:
      return PutWhole(out, FieldInt16(record, f.bytes));
    case FieldKind::PageLength:
    case FieldKind::Graphics:
      return PutWhole(out, bytes[0]);
    case FieldKind::Total:
      return PutTotal(out, FieldSingle(record, f.bytes));
    case FieldKind::DirectoryDate:
      return PutDirDate(out, bytes);
    case FieldKind::SubscriptionDate:
      return PutPackedDate(out, bytes);
    default:
      return out;
  }
}

inline std::string_view YesNo(bool yes) { return yes ? "1" : "0"; }

}  // namespace export_value

// A yes/no field's value (ExportType::Boolean): the deleted mark, or an
// option's bit in the option word.
[[gnu::always_inline]] inline bool ExportYes(const SchemaField& f, const UserRecord& record) {
  return f.kind == FieldKind::Deleted ? IsDeleted(record)
                                      : OptionFlag(FieldInt16(record, f.bytes), f.bit);
}

// The value kalvore-export prints for the field of record `number`, before
// a format quotes it: a number's digits (always in `room`), a yes/no as "1"
// or "0", or a text as code-page-437 bytes with its trailing blanks (and
// zero bytes) cut: the field's bytes, the name or date the screen shows, or
// a subscription date as YYYY-MM-DD (empty for no date, MM/DD/YY for one
// that cannot exist). A text lies in the record, in a table, or in `room`.
// Always taken into its caller's loop: a call per value costs the export a
// quarter more instructions.
[[gnu::always_inline]] inline std::string_view ExportValueText(const SchemaField& f,
                                                               const UserRecord& record, int number,
                                                               char (&room)[kExportValueRoom]) {
  using namespace export_value;
  const unsigned char* bytes = record.data() + (f.bytes.first - 1);
  if (IsPlainExportValue(f.kind)) {
    return {room, static_cast<size_t>(PutPlainValue(room, f, record, number) - room)};
  }
  switch (f.kind) {
    case FieldKind::Deleted:
    case FieldKind::Option:
      return YesNo(ExportYes(f, record));
    case FieldKind::Text:
    case FieldKind::LastOn:
      return WithoutTrailingBlanks(
          {reinterpret_cast<const char*>(bytes), static_cast<size_t>(f.bytes.width)});
    case FieldKind::Echo:
      return EchoNames()[bytes[0]];
    case FieldKind::Protocol:
      return ProtocolNames()[bytes[0]];
    default:
      break;
  }
  return {};
}

}  // namespace kalvore
