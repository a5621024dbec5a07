// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// The dates of a user record, in one place: the date each of the three date
// fields holds (Last On to the minute), its ISO 8601 text, and the reading
// of a date written in the export's forms or in ISO. kalvore-export's
// --iso-dates, kalvore-import and the conditions of a filter use them.
//
// A two-digit year stands for a year of the field's window: the year of
// least..least + 99 of its schema entry that ends in those digits
// (FullYear), Last On's 1976-2075, the directory date's too, the
// subscription date's typed 1980-2079. The directory date stores its year
// as the two digits; a subscription date holds its full year.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "userfile/record.h"
#include "userfile/schema.h"

namespace kalvore {

struct FieldDate {
  int year = 0;  // the full year
  int month = 0;
  int day = 0;
  // Last On's time of day; a date of the other fields, or a date read
  // without a time, has none (and counts as its day's first minute).
  bool hasTime = false;
  int hour = 0;
  int minute = 0;
  bool operator==(const FieldDate&) const = default;
};

// Whether a field holds a date: Last On, the directory date and the
// subscription date.
constexpr bool IsDateField(const SchemaField& f) {
  return f.kind == FieldKind::LastOn || f.kind == FieldKind::DirectoryDate ||
         f.kind == FieldKind::SubscriptionDate;
}

// Whether a full year is one of the field's window.
bool InYearWindow(const SchemaField& f, int year);

// The date the field holds, or nothing for no date: blanks, zero bytes, or
// a value that is none (month 13, a day the month lacks, a Last On of
// letters or of 25:00, a directory date's year byte past 99).
//   Last On: MM-DD-YY HH:MM, all 14 characters, hour 0-23, minute 0-59.
//   Directory date: the bytes year in the century (0-99), month, day.
//   Subscription date: the packed date.
std::optional<FieldDate> DateOf(const SchemaField& f, const UserRecord& record);

// The longest ISO text: YYYY-MM-DD HH:MM.
inline constexpr size_t kIsoDateRoom = 16;

// YYYY-MM-DD, and " HH:MM" after it for a date with a time, into `out`
// (kIsoDateRoom bytes); the number of bytes written. A year is written with
// four digits.
size_t WriteIsoDate(const FieldDate& date, char* out);
std::string IsoDateText(const FieldDate& date);

// The date a text stands for in the field, or nothing: ISO (YYYY-MM-DD;
// for Last On also YYYY-MM-DD HH:MM), or the field's own form as the export
// prints it (Last On MM-DD-YY HH:MM, and MM-DD-YY without the time; the
// other two MM/DD/YY, the two-digit year in the field's window). A day the
// month lacks, or a time past 23:59, is no date.
std::optional<FieldDate> ReadDate(const SchemaField& f, std::string_view text);

// The forms ReadDate takes, for messages: "YYYY-MM-DD or MM-DD-YY".
const char* DateForms(const SchemaField& f);

// The 14 characters Last On holds for a date with its time (MM-DD-YY
// HH:MM); nothing for a date without a time or of a year outside the
// field's window.
std::optional<std::string> LastOnText(const SchemaField& f, const FieldDate& date);

// A number that orders dates, later ones greater: a date without a time
// counts as its first minute. DateDay gives the same order by the day.
constexpr int64_t DateOrder(const FieldDate& d) {
  return ((static_cast<int64_t>(d.year) * 12 + (d.month - 1)) * 31 + (d.day - 1)) * 1440 +
         d.hour * 60 + d.minute;
}
constexpr int64_t DateDay(int64_t order) { return order / 1440; }

}  // namespace kalvore
