// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// The 128-byte user record of the host's user file: where every field lies,
// how each is encoded, and the conversions that put values back.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <string>
#include <string_view>

namespace kalvore {

inline constexpr int kRecordSize = 128;
using UserRecord = std::array<unsigned char, kRecordSize>;

// A field: its first byte (counted from 1) and its width in bytes.
struct FieldSpan {
  int first;
  int width;
};

namespace field {
inline constexpr FieldSpan UserName{1, 31};
inline constexpr FieldSpan Password{32, 15};
inline constexpr FieldSpan SecurityLevel{47, 2};
inline constexpr FieldSpan TimesOn{49, 2};
inline constexpr FieldSpan HighestMessageRead{51, 2};
inline constexpr FieldSpan ProtocolCode{53, 1};
inline constexpr FieldSpan GraphicsCode{54, 1};
inline constexpr FieldSpan RightMargin{55, 2};
inline constexpr FieldSpan OptionFlags{57, 2};
inline constexpr FieldSpan SubscriptionDate{59, 2};
inline constexpr FieldSpan PageLength{61, 1};
inline constexpr FieldSpan EchoMode{62, 1};
inline constexpr FieldSpan CityState{63, 24};
inline constexpr FieldSpan Reserved{87, 3};  // not interpreted, kept as read
inline constexpr FieldSpan FilesDownloadedLastDay{90, 4};
inline constexpr FieldSpan BytesDownloadedLastDay{94, 4};
inline constexpr FieldSpan BytesDownloadedEver{98, 4};
inline constexpr FieldSpan BytesUploadedEver{102, 4};
inline constexpr FieldSpan LastOn{106, 14};
inline constexpr FieldSpan LastDirDate{120, 3};
inline constexpr FieldSpan FilesDownloadedEver{123, 2};
inline constexpr FieldSpan FilesUploadedEver{125, 2};
inline constexpr FieldSpan TimeUsed{127, 2};
}  // namespace field

// --- Read accessors ---
// A text field's bytes, its full width, blanks included.
std::string FieldText(const UserRecord& record, FieldSpan span);
// An int16 field: two's complement, low byte first.
inline int16_t FieldInt16(const UserRecord& record, FieldSpan span) {
  const unsigned char* p = record.data() + (span.first - 1);
  return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
}
// A byte field, 0-255.
int FieldByte(const UserRecord& record, FieldSpan span);
// A single in the Microsoft Binary Format: byte 4 the exponent (bias 129,
// 0 meaning zero), bit 7 of byte 3 the sign, 23 fraction bits below it.
// IEEE singles have the same fraction and a biased exponent two lower.
inline float DecodeSingle(const unsigned char* bytes) {
  const uint32_t exponent = bytes[3];
  if (exponent <= 2) return 0.0f;
  const uint32_t sign = bytes[2] >> 7;
  const uint32_t fraction = (static_cast<uint32_t>(bytes[2] & 0x7F) << 16) |
                            (static_cast<uint32_t>(bytes[1]) << 8) | bytes[0];
  return std::bit_cast<float>((sign << 31) | ((exponent - 2) << 23) | fraction);
}
// A single field in the Microsoft Binary Format.
inline float FieldSingle(const UserRecord& record, FieldSpan span) {
  return DecodeSingle(record.data() + (span.first - 1));
}
// Option bit k (0-11) of the option word.
inline bool OptionFlag(int16_t optionFlags, int k) {
  return (static_cast<int32_t>(optionFlags) & (1 << k)) > 0;
}
// The security level that marks a deleted user (bytes 00 83).
inline constexpr int16_t DeletedLevel = -32000;
inline bool IsDeleted(const UserRecord& record) {
  return FieldInt16(record, field::SecurityLevel) == DeletedLevel;
}

// --- Conversions for writing ---
std::string EncodeText(std::string_view text, int width);
std::array<unsigned char, 2> EncodeInt16(int16_t n);
unsigned char EncodeByte(int n);
// Raises the overflow failure (6) for a magnitude of 2^127 or more.
std::array<unsigned char, 4> EncodeSingle(float x);

struct CalendarDate {
  int year;
  int month;
  int day;
  bool operator==(const CalendarDate&) const = default;
};
// A real date: a month 1-12 and a day that the month has in that year.
bool IsCalendarDate(int year, int month, int day);
// Year 1980-2107, month 1-12, day 1-31: callers check before calling.
std::array<unsigned char, 2> PackDate(int year, int month, int day);
CalendarDate UnpackDate(unsigned char b1, unsigned char b2);
int16_t PackOptionFlags(const std::array<bool, 12>& flags);

// Puts bytes into a field of the record.
void PutField(UserRecord& record, FieldSpan span, std::string_view bytes);
void PutField(UserRecord& record, FieldSpan span, const unsigned char* bytes);

struct SchemaField;  // userfile/schema.h

// What one store changes in a record, and nothing else: the bytes of
// `span`, and of them only the bits that are set in `mask`; and the field
// it changes, by which the store and its callers name it (null for bytes
// that are no field's).
struct RecordChange {
  FieldSpan span;
  std::string bytes;  // span.width bytes
  std::string mask;   // span.width bytes
  const SchemaField* field = nullptr;
};
// A field's bytes, all of them.
RecordChange FieldChange(FieldSpan span, std::string_view bytes);
RecordChange FieldChange(FieldSpan span, const unsigned char* bytes);
// One option (bit 0-11) of the option word, set to yes or no.
RecordChange OptionChange(int bit, bool yes);
// The whole record: the deleted user, 128 blanks with the deleted level.
RecordChange DeletionChange();
// The record with the change made: the owned bits from the change, every
// other bit as the record had it.
void ApplyChange(UserRecord& record, const RecordChange& change);

}  // namespace kalvore
