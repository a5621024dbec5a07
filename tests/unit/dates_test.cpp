// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// The dates of a record: what each date field holds, by the editor's year
// windows; its ISO text; and the reading of a date in the export's forms
// and in ISO.
#include "userfile/dates.h"

#include <optional>
#include <string>

#include "gtest/gtest.h"
#include "support/harness.h"
#include "support/value_cases.h"
#include "userfile/export_value.h"
#include "userfile/schema.h"

namespace kalvore::testing {
namespace {

const SchemaField& kLastOn = SchemaFieldNamed("last_on");
const SchemaField& kDirDate = SchemaFieldNamed("last_dir_date");
const SchemaField& kSubscription = SchemaFieldNamed("subscription_date");

// A date as the tests write it: its ISO text, or "none".
std::string Shown(const std::optional<FieldDate>& date) {
  return date ? IsoDateText(*date) : "none";
}

struct HeldCase {
  const SchemaField* field;
  std::string stored;  // the field's bytes
  const char* date;    // ISO, or "none"
};

TEST(Dates, EachFieldHoldsADateByTheEditorsYearWindowOrNone) {
  const HeldCase cases[] = {
      {&kLastOn, "12-25-93 14:05", "1993-12-25 14:05"},
      {&kLastOn, "01-01-76 00:00", "1976-01-01 00:00"},  // the window's first year
      {&kLastOn, "12-31-75 23:59", "2075-12-31 23:59"},  // and its last
      {&kLastOn, "02-29-96 10:00", "1996-02-29 10:00"},
      {&kLastOn, "02-29-93 10:00", "none"},
      {&kLastOn, "13-01-93 10:00", "none"},
      {&kLastOn, "12-25-93 24:00", "none"},
      {&kLastOn, "12-25-93 14:60", "none"},
      {&kLastOn, "12/25/93 14:05", "none"},
      {&kLastOn, " 1-25-93 14:05", "none"},
      {&kLastOn, "12-25-93 14.05", "none"},
      {&kLastOn, "ABCDEFGHIJKLMN", "none"},
      {&kLastOn, std::string(14, ' '), "none"},
      {&kLastOn, std::string(14, '\0'), "none"},
      {&kDirDate, ByteString({93, 1, 2}), "1993-01-02"},
      {&kDirDate, ByteString({76, 12, 31}), "1976-12-31"},
      {&kDirDate, ByteString({75, 12, 31}), "2075-12-31"},
      {&kDirDate, ByteString({5, 1, 2}), "2005-01-02"},
      {&kDirDate, ByteString({96, 2, 29}), "1996-02-29"},
      {&kDirDate, ByteString({99, 2, 29}), "none"},
      {&kDirDate, ByteString({93, 13, 1}), "none"},
      {&kDirDate, ByteString({93, 1, 0}), "none"},
      {&kDirDate, ByteString({100, 12, 31}), "none"},  // the screen's 12/31/00
      {&kDirDate, "   ", "none"},
      {&kDirDate, ByteString({0, 0, 0}), "none"},
      {&kSubscription, ByteString({0x1A, 0x22}), "1993-01-02"},
      {&kSubscription, ByteString({0xC7, 0x9F}), "2079-12-31"},
      {&kSubscription, ByteString({0xFF, 0x9F}), "2107-12-31"},
      {&kSubscription, ByteString({0x1B, 0xA3}), "none"},  // month 13
      {&kSubscription, ByteString({0x1A, 0x5D}), "none"},  // 29 February 1993
      {&kSubscription, ByteString({0, 0}), "none"},
      {&kSubscription, "  ", "none"},
  };
  for (const HeldCase& c : cases) {
    UserRecord r = MakeUser("CASE");
    PutField(r, c.field->bytes, c.stored);
    EXPECT_EQ(Shown(DateOf(*c.field, r)), c.date)
        << c.field->name << " holding \"" << c.stored << "\"";
  }
}

// The subscription date's ISO text is the one the export prints, for
// every value the field can hold; and no date is printed as no ISO date.
TEST(Dates, TheSubscriptionDatesIsoTextIsTheExports) {
  UserRecord r = MakeUser("CASE");
  for (int b1 = 0; b1 < 256; ++b1) {
    for (int b2 = 0; b2 < 256; ++b2) {
      PutField(r, kSubscription.bytes, ByteString({b1, b2}));
      char room[kExportValueRoom];
      const std::string exported(ExportValueText(kSubscription, r, 1, room));
      const std::optional<FieldDate> date = DateOf(kSubscription, r);
      if (date) {
        ASSERT_EQ(IsoDateText(*date), exported) << "bytes " << b1 << " " << b2;
      } else {
        ASSERT_NE(exported.size(), 10u) << "bytes " << b1 << " " << b2 << " print " << exported;
      }
    }
  }
}

struct ReadCase {
  const SchemaField* field;
  const char* text;
  const char* date;  // ISO, or "none"
};

TEST(Dates, ATextIsReadInTheExportsFormsAndInIso) {
  const ReadCase cases[] = {
      {&kLastOn, "1993-12-25 14:05", "1993-12-25 14:05"},
      {&kLastOn, "1993-12-25", "1993-12-25"},
      {&kLastOn, "12-25-93 14:05", "1993-12-25 14:05"},
      {&kLastOn, "12-25-93", "1993-12-25"},
      {&kLastOn, "12-25-75", "2075-12-25"},
      {&kLastOn, "1975-12-25", "1975-12-25"},  // ISO has its full year
      {&kLastOn, "12/25/93", "none"},
      {&kLastOn, "1993-12-25 14:5", "none"},
      {&kLastOn, "1993-12-25T14:05", "none"},
      {&kLastOn, "1993-02-29", "none"},
      {&kLastOn, "2000-02-29 23:59", "2000-02-29 23:59"},
      {&kLastOn, "1993-12-25 23:60", "none"},
      {&kDirDate, "01/02/93", "1993-01-02"},
      {&kDirDate, "01/02/05", "2005-01-02"},
      {&kDirDate, "1993-01-02", "1993-01-02"},
      {&kDirDate, "01-02-93", "none"},
      {&kDirDate, "1993-01-02 10:00", "none"},
      {&kDirDate, "00/00/00", "none"},
      {&kSubscription, "2079-12-31", "2079-12-31"},
      {&kSubscription, "12/31/79", "2079-12-31"},
      {&kSubscription, "01/01/80", "1980-01-01"},
      {&kSubscription, "13/03/93", "none"},
      {&kSubscription, "", "none"},
      {&kSubscription, "1993-1-2", "none"},
      {&kSubscription, "+993-01-02", "none"},
      {&SchemaFieldNamed("name"), "1993-01-02", "none"},
  };
  for (const ReadCase& c : cases) {
    EXPECT_EQ(Shown(ReadDate(*c.field, c.text)), c.date)
        << c.field->name << " \"" << c.text << "\"";
  }
}

// What Last On holds for a date, for the import of an ISO cell: only a
// date with its time, of the window's years.
TEST(Dates, LastOnTextOfADateInTheWindow) {
  struct Case {
    FieldDate date;
    const char* text;  // nothing: ""
  } cases[] = {
      {{1993, 12, 25, true, 14, 5}, "12-25-93 14:05"},
      {{1976, 1, 1, true, 0, 0}, "01-01-76 00:00"},
      {{2075, 12, 31, true, 23, 59}, "12-31-75 23:59"},
      {{1975, 12, 31, true, 23, 59}, ""},
      {{2076, 1, 1, true, 0, 0}, ""},
      {{1993, 12, 25, false, 0, 0}, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LastOnText(kLastOn, c.date).value_or(""), c.text) << IsoDateText(c.date);
  }
}

// What a field holds reads back from its ISO text, and Last On's own text
// reads as what it holds.
TEST(Dates, AHeldDateReadsBackFromItsIsoText) {
  UserRecord r = MakeUser("CASE");
  for (const std::string lastOn : {"12-25-93 14:05", "01-01-76 00:00", "12-31-75 23:59"}) {
    PutField(r, kLastOn.bytes, lastOn);
    const std::optional<FieldDate> held = DateOf(kLastOn, r);
    ASSERT_TRUE(held.has_value()) << lastOn;
    EXPECT_EQ(ReadDate(kLastOn, IsoDateText(*held)), held) << lastOn;
    EXPECT_EQ(ReadDate(kLastOn, lastOn), held) << lastOn;
    EXPECT_EQ(LastOnText(kLastOn, *held), lastOn);
  }
  for (int year = 0; year < 100; ++year) {
    PutField(r, kDirDate.bytes, ByteString({year, 2, 28}));
    const std::optional<FieldDate> held = DateOf(kDirDate, r);
    ASSERT_TRUE(held.has_value()) << year;
    // The directory date's two digits count 1976-2075.
    EXPECT_EQ(held->year % 100, year);
    EXPECT_TRUE(held->year >= 1976 && held->year <= 2075) << held->year;
    EXPECT_EQ(ReadDate(kDirDate, IsoDateText(*held)), held) << year;
  }
  for (const int year : {1975, 2076, 1900}) {
    EXPECT_FALSE(InYearWindow(kDirDate, year)) << year;
  }
}

}  // namespace
}  // namespace kalvore::testing
