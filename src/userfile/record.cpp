// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
#include "userfile/record.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "base/failure.h"
#include "userfile/schema.h"

namespace kalvore {

namespace {
// Moves values between the 128-byte record and C++ types, and describes a store as a RecordChange
// instead of writing it directly. The Encode and Pack functions turn a value into field bytes;
// FieldChange, OptionChange and DeletionChange wrap such bytes with a mask and the schema field
// they belong to; ApplyChange merges the result into a record. Spans count from 1, so each access
// subtracts one, and none is checked against the record's end.
const unsigned char* At(const UserRecord& record, FieldSpan span) {
  return record.data() + (span.first - 1);
}
}  // namespace

std::string FieldText(const UserRecord& record, FieldSpan span) {
  return std::string(reinterpret_cast<const char*>(At(record, span)),
                     static_cast<size_t>(span.width));
}

int FieldByte(const UserRecord& record, FieldSpan span) { return *At(record, span); }

// Cuts a long text and pads a short one with blanks, so the result is exactly width bytes.
std::string EncodeText(std::string_view text, int width) {
  std::string out(text.substr(0, static_cast<size_t>(width)));
  out.resize(static_cast<size_t>(width), ' ');
  return out;
}

std::array<unsigned char, 2> EncodeInt16(int16_t n) {
  auto u = static_cast<uint16_t>(n);
  return {static_cast<unsigned char>(u & 0xFF), static_cast<unsigned char>(u >> 8)};
}

unsigned char EncodeByte(int n) { return static_cast<unsigned char>(n & 0xFF); }

// MBF, as DecodeSingle reads it.
std::array<unsigned char, 4> EncodeSingle(float x) {
  // The stored exponent is the IEEE one plus 2 and must fit a byte: just below 2^127 it is 253 + 2
  // = 255, while 2^127 itself would wrap to 0 and read back as zero.
  if (std::isnan(x) || std::fabs(x) >= 0x1p127f) Raise(kOverflow, "Overflow");
  // Subnormals have no counterpart in this format and become zero.
  if (x == 0.0f || !std::isnormal(x)) return {0, 0, 0, 0};
  auto bits = std::bit_cast<uint32_t>(x);
  uint32_t sign = bits >> 31;
  uint32_t exponent = (bits >> 23) & 0xFF;
  uint32_t fraction = bits & 0x7FFFFF;
  // For 1.0 the fraction is 0 and the exponent 127, giving 00 00 00 81.
  return {static_cast<unsigned char>(fraction & 0xFF),
          static_cast<unsigned char>((fraction >> 8) & 0xFF),
          static_cast<unsigned char>(((fraction >> 16) & 0x7F) | (sign << 7)),
          static_cast<unsigned char>(exponent + 2)};
}

bool IsCalendarDate(int year, int month, int day) {
  constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month is checked first because it indexes kDays below.
  if (month < 1 || month > 12 || day < 1) return false;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return day <= (month == 2 && leap ? 29 : kDays[month - 1]);
}

std::array<unsigned char, 2> PackDate(int year, int month, int day) {
  Region region(region::PackDate);
  // The month's bit 3 goes into bit 0 of the first byte, its low three bits above the day in the
  // second. 2026-12-21 gives 2 * 46 + 1 = 93 and 4 * 32 + 21 = 149.
  int first = 2 * (year - 1980) + ((month & 8) ? 1 : 0);
  int second = (month & ~8) * 32 + day;
  return {static_cast<unsigned char>(first), static_cast<unsigned char>(second)};
}

CalendarDate UnpackDate(unsigned char b1, unsigned char b2) {
  CalendarDate date{};
  {
    Region region(region::UnpackYear);
    date.year = (b1 & ~1) / 2 + 1980;
  }
  {
    Region region(region::UnpackMonth);
    date.month = 8 * (b1 & 1) + b2 / 32;
  }
  {
    Region region(region::UnpackDay);
    date.day = b2 % 32;
  }
  return date;
}

int16_t PackOptionFlags(const std::array<bool, 12>& flags) {
  int word = 0;
  for (int k = 0; k < 12; ++k) {
    if (flags[static_cast<size_t>(k)]) word |= 1 << k;
  }
  return static_cast<int16_t>(word);
}

// Fewer bytes than the field's width leave the rest of the field as it was; extra bytes are
// dropped.
void PutField(UserRecord& record, FieldSpan span, std::string_view bytes) {
  std::memcpy(record.data() + (span.first - 1), bytes.data(),
              std::min(bytes.size(), static_cast<size_t>(span.width)));
}

void PutField(UserRecord& record, FieldSpan span, const unsigned char* bytes) {
  std::memcpy(record.data() + (span.first - 1), bytes, static_cast<size_t>(span.width));
}

RecordChange FieldChange(FieldSpan span, std::string_view bytes) {
  const auto width = static_cast<size_t>(span.width);
  std::string owned(bytes.substr(0, width));
  // A short value is filled with zero bytes, not blanks; text that needs blanks goes through
  // EncodeText first.
  owned.resize(width, '\0');
  return {span, owned, std::string(width, '\xFF'), SchemaFieldOf(span)};
}

RecordChange FieldChange(FieldSpan span, const unsigned char* bytes) {
  return FieldChange(span, std::string_view(reinterpret_cast<const char*>(bytes),
                                            static_cast<size_t>(span.width)));
}

RecordChange OptionChange(int bit, bool yes) {
  // The mask holds this one bit, so the other options survive ApplyChange. Bit 9 gives the mask 00
  // 02.
  const auto mask = EncodeInt16(static_cast<int16_t>(1 << bit));
  const auto value = EncodeInt16(static_cast<int16_t>(yes ? 1 << bit : 0));
  return {field::OptionFlags, std::string(value.begin(), value.end()),
          std::string(mask.begin(), mask.end()), SchemaFieldOf(field::OptionFlags, bit)};
}

RecordChange DeletionChange() {
  UserRecord deleted{};
  deleted.fill(' ');
  PutField(deleted, field::SecurityLevel, EncodeInt16(DeletedLevel).data());
  return FieldChange(FieldSpan{1, kRecordSize}, deleted.data());
}

void ApplyChange(UserRecord& record, const RecordChange& change) {
  for (int i = 0; i < change.span.width; ++i) {
    const auto k = static_cast<size_t>(i);
    auto& byte = record[static_cast<size_t>(change.span.first - 1 + i)];
    const auto mask = static_cast<unsigned char>(change.mask[k]);
    // With byte 05, mask 02 and change 02 the result is 07.
    byte = static_cast<unsigned char>((byte & ~mask) | (change.bytes[k] & mask));
  }
}

}  // namespace kalvore
