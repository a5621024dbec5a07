// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// The 128-byte user record of the host's user file: where every field lies,
// how each is encoded, and the conversions that put values back.
#pragma once

#include <array>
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

// The security level that marks a deleted user (bytes 00 83).
inline constexpr int16_t DeletedLevel = -32000;

// --- Read accessors ---
// A text field's bytes, its full width, blanks included.
std::string FieldText(const UserRecord& record, FieldSpan span);
// An int16 field: two's complement, low byte first.
int16_t FieldInt16(const UserRecord& record, FieldSpan span);
// A byte field, 0-255.
int FieldByte(const UserRecord& record, FieldSpan span);
// A single field in the Microsoft Binary Format.
float FieldSingle(const UserRecord& record, FieldSpan span);
// Option bit k (0-11) of the option word.
bool OptionFlag(int16_t optionFlags, int k);
bool IsDeleted(const UserRecord& record);

// --- Conversions for writing ---
std::string EncodeText(std::string_view text, int width);
std::array<unsigned char, 2> EncodeInt16(int16_t n);
unsigned char EncodeByte(int n);
// Raises the overflow failure (6) for a magnitude of 2^127 or more.
std::array<unsigned char, 4> EncodeSingle(float x);
float DecodeSingle(const unsigned char* bytes);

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

// What one store changes in a record, and nothing else: the bytes of
// `span`, and of them only the bits that are set in `mask`.
struct RecordChange {
  FieldSpan span;
  std::string bytes;  // span.width bytes
  std::string mask;   // span.width bytes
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
