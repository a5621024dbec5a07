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
// A subscription date: YYYY-MM-DD; nothing for no date; a date that cannot
// exist as the screen shows it, MM/DD/YY, which no reader can take for a
// real one.
std::string_view PackedDateText(char (&room)[kExportValueRoom], const unsigned char* bytes);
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

// A whole number's digits (and sign), written two at a time backwards from
// the middle of `room`, where they end: no count of them is made first, and
// `room` holds at least kExportValueRoom / 2 bytes from their start.
inline std::string_view Digits(char (&room)[kExportValueRoom], long long value) {
  char* const end = room + kExportValueRoom / 2;
  char* p = end;
  const bool negative = value < 0;
  auto n = negative ? 0 - static_cast<unsigned long long>(value)
                    : static_cast<unsigned long long>(value);
  while (n >= 100) {
    const auto pair = static_cast<size_t>(n % 100);
    n /= 100;
    p -= 2;
    std::memcpy(p, kDigitPairs + 2 * pair, 2);
  }
  if (n >= 10) {
    p -= 2;
    std::memcpy(p, kDigitPairs + 2 * n, 2);
  } else {
    *--p = static_cast<char>('0' + n);
  }
  if (negative) *--p = '-';
  return {p, static_cast<size_t>(end - p)};
}

// A single-precision count cut toward zero to a whole number, as the screen
// cuts it, then written with every digit: no rounding, no exponent.
inline std::string_view WholeDigits(char (&room)[kExportValueRoom], float value) {
  // The conversion cuts toward zero, as std::trunc does, and makes -0 a 0.
  if (std::fabs(value) < 0x1p62f) return Digits(room, static_cast<long long>(value));
  return LargeWholeDigits(room, std::trunc(static_cast<double>(value)));
}

inline std::string_view YesNo(bool yes) { return yes ? "1" : "0"; }

}  // namespace export_value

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
  switch (f.kind) {
    case FieldKind::RecordNumber:
      return Digits(room, number);
    case FieldKind::Deleted:
      return YesNo(IsDeleted(record));
    case FieldKind::Text:
    case FieldKind::LastOn:
      return WithoutTrailingBlanks(
          {reinterpret_cast<const char*>(bytes), static_cast<size_t>(f.bytes.width)});
    case FieldKind::Level:
    case FieldKind::Count:
    case FieldKind::RightMargin:
      return Digits(room, FieldInt16(record, f.bytes));
    case FieldKind::PageLength:
    case FieldKind::Graphics:
      return Digits(room, bytes[0]);
    case FieldKind::Total:
      return WholeDigits(room, FieldSingle(record, f.bytes));
    case FieldKind::Echo:
      return EchoNames()[bytes[0]];
    case FieldKind::Protocol:
      return ProtocolNames()[bytes[0]];
    case FieldKind::DirectoryDate:
      WriteDirDate(bytes, room);
      return {room, 8};
    case FieldKind::SubscriptionDate:
      return PackedDateText(room, bytes);
    case FieldKind::Option:
      return YesNo(OptionFlag(FieldInt16(record, f.bytes), f.bit));
  }
  return {};
}

}  // namespace kalvore
