// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
#include "userfile/dates.h"

namespace kalvore {

namespace {

// `count` digits at `at` of `text`, as a number; -1 when one is no digit.
int DigitsAt(std::string_view text, size_t at, size_t count) {
  // Reads without a bounds check, so callers test the text's length first. A sign or a blank
  // counts as no digit, which leaves -1 free to mean failure.
  int value = 0;
  for (size_t i = at; i < at + count; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

// Fills the field from its right end, so 7 in width 2 becomes "07". Digits beyond the width are
// dropped, no zero byte is added, and the value must not be negative.
void PutDigits(char* out, int value, int width) {
  for (int i = width - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

bool IsTimeOfDay(int hour, int minute) {
  return hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59;
}

// A date with its parts checked, or nothing.
std::optional<FieldDate> Checked(FieldDate date) {
  if (!IsCalendarDate(date.year, date.month, date.day)) return std::nullopt;
  if (date.hasTime && !IsTimeOfDay(date.hour, date.minute)) return std::nullopt;
  return date;
}

// HH:MM at `at`; false when it is not there.
bool ReadTime(std::string_view text, size_t at, FieldDate& date) {
  // The caller has already checked that five characters lie at `at`. `date` may be partly changed
  // when this returns false, so callers then drop it. Only digits are tested here; 25:00 passes
  // and is refused later by Checked.
  if (text[at + 2] != ':') return false;
  date.hour = DigitsAt(text, at, 2);
  date.minute = DigitsAt(text, at + 3, 2);
  date.hasTime = true;
  return date.hour >= 0 && date.minute >= 0;
}

// YYYY-MM-DD, and for Last On YYYY-MM-DD HH:MM.
std::optional<FieldDate> ReadIso(const SchemaField& f, std::string_view text) {
  const bool withTime = text.size() == 16;
  // The length check comes first because it keeps every fixed position below inside the text.
  if (text.size() != 10 && !(withTime && f.kind == FieldKind::LastOn)) return std::nullopt;
  if (text[4] != '-' || text[7] != '-') return std::nullopt;
  FieldDate date;
  date.year = DigitsAt(text, 0, 4);
  date.month = DigitsAt(text, 5, 2);
  date.day = DigitsAt(text, 8, 2);
  if (date.year < 0 || date.month < 0 || date.day < 0) return std::nullopt;
  if (withTime && (text[10] != ' ' || !ReadTime(text, 11, date))) return std::nullopt;
  return Checked(date);
}

// MM-DD-YY (Last On, also with " HH:MM") or MM/DD/YY (the other two).
std::optional<FieldDate> ReadTwoDigitYear(const SchemaField& f, std::string_view text) {
  const bool lastOn = f.kind == FieldKind::LastOn;
  const char separator = lastOn ? '-' : '/';
  const bool withTime = lastOn && text.size() == 14;
  if (text.size() != 8 && !withTime) return std::nullopt;
  if (text[2] != separator || text[5] != separator) return std::nullopt;
  FieldDate date;
  date.month = DigitsAt(text, 0, 2);
  date.day = DigitsAt(text, 3, 2);
  const int year = DigitsAt(text, 6, 2);
  // This must come before FullYear, which would otherwise be given the -1 of a failed read.
  if (date.month < 0 || date.day < 0 || year < 0) return std::nullopt;
  date.year = FullYear(f, year);
  if (withTime && (text[8] != ' ' || !ReadTime(text, 9, date))) return std::nullopt;
  return Checked(date);
}

}  // namespace

bool InYearWindow(const SchemaField& f, int year) {
  // The year is cut to two digits, widened again and compared. In a window of 1976-2075, 1980
  // gives 80 and comes back as 1980, but 2080 also comes back as 1980 and is refused.
  return year >= 0 && FullYear(f, year % 100) == year;
}

std::optional<FieldDate> DateOf(const SchemaField& f, const UserRecord& record) {
  // Field positions in the schema count from 1, the record's bytes from 0.
  const unsigned char* bytes = record.data() + (f.bytes.first - 1);
  switch (f.kind) {
    case FieldKind::LastOn:
      return ReadTwoDigitYear(f, std::string_view(reinterpret_cast<const char*>(bytes),
                                                  static_cast<size_t>(f.bytes.width)));
    case FieldKind::DirectoryDate:
      // Checked before FullYear, which works on a two-digit year.
      if (bytes[0] > 99) return std::nullopt;
      return Checked({FullYear(f, bytes[0]), bytes[1], bytes[2]});
    case FieldKind::SubscriptionDate: {
      // Two zero bytes and two blanks are no date; the blanks unpack to
      // 1996-01-00, which is none anyway.
      if (bytes[0] == 0 && bytes[1] == 0) return std::nullopt;
      const CalendarDate date = UnpackDate(bytes[0], bytes[1]);
      return Checked({date.year, date.month, date.day});
    }
    default:
      return std::nullopt;
  }
}

size_t WriteIsoDate(const FieldDate& date, char* out) {
  PutDigits(out, date.year, 4);
  out[4] = '-';
  PutDigits(out + 5, date.month, 2);
  out[7] = '-';
  PutDigits(out + 8, date.day, 2);
  if (!date.hasTime) return 10;
  out[10] = ' ';
  PutDigits(out + 11, date.hour, 2);
  out[13] = ':';
  PutDigits(out + 14, date.minute, 2);
  return 16;
}

std::string IsoDateText(const FieldDate& date) {
  char text[kIsoDateRoom];
  // The text has no zero byte at its end, so the returned count sets the string's length.
  // WriteIsoDate has filled the buffer before the string is built, as arguments are evaluated
  // before the call.
  return std::string(text, WriteIsoDate(date, text));
}

std::optional<FieldDate> ReadDate(const SchemaField& f, std::string_view text) {
  if (!IsDateField(f)) return std::nullopt;
  // Length alone picks the reader: ISO texts have 10 or 16 characters, the field's own forms 8 or
  // 14, so no text fits both.
  if (text.size() == 10 || text.size() == 16) return ReadIso(f, text);
  return ReadTwoDigitYear(f, text);
}

const char* DateForms(const SchemaField& f) {
  return f.kind == FieldKind::LastOn ? "YYYY-MM-DD or MM-DD-YY" : "YYYY-MM-DD or MM/DD/YY";
}

std::optional<std::string> LastOnText(const SchemaField& f, const FieldDate& date) {
  // Only two digits of the year are stored, so a year outside the window would read back as a
  // different one.
  if (!date.hasTime || !InYearWindow(f, date.year)) return std::nullopt;
  char text[14];
  PutDigits(text, date.month, 2);
  text[2] = '-';
  PutDigits(text + 3, date.day, 2);
  text[5] = '-';
  PutDigits(text + 6, date.year % 100, 2);
  text[8] = ' ';
  PutDigits(text + 9, date.hour, 2);
  text[11] = ':';
  PutDigits(text + 12, date.minute, 2);
  return std::string(text, sizeof text);
}

}  // namespace kalvore
