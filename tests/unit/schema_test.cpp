// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// The field schema: that its table covers the record, and the checks of new
// and of stored values.
#include "userfile/schema.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "support/harness.h"
#include "support/value_cases.h"

namespace kalvore {
namespace {

using testing::ByteString;

// The test collects the claimants of each byte in a set and then asks for exactly one. A byte the
// table misses has an empty set, and two fields laid over the same byte leave two names in it, so
// gaps and overlaps both show.
TEST(Schema, EveryByteOfARecordIsOneFieldsOrReserved) {
  // For each byte, the fields (by their bytes: the twelve options share
  // the option word) and the reserved bytes that claim it.
  std::array<std::set<std::string>, kRecordSize> owners;
  std::array<int, 16> optionBits{};
  for (const SchemaField& f : kSchema) {
    // A field that is not stored is left out, so neither its span nor its bit counts towards the
    // cover.
    if (!IsStoredField(f)) continue;
    if (f.kind == FieldKind::Option) {
      // These are ASSERTs because the bit is an index two lines on: a bit of -1, cast to size_t,
      // would land far outside the array. A failure ends the test here.
      ASSERT_GE(f.bit, 0);
      ASSERT_LT(f.bit, 12) << f.name;
      ++optionBits[static_cast<size_t>(f.bit)];
    }
    const std::string owner = f.kind == FieldKind::Option ? "the option word" : f.name;
    // Spans count bytes from 1, the array from 0: a field with first 3 and width 2 claims bytes 3
    // and 4, held in owners[2] and owners[3].
    for (int i = f.bytes.first; i < f.bytes.first + f.bytes.width; ++i) {
      ASSERT_GE(i, 1) << f.name;
      ASSERT_LE(i, kRecordSize) << f.name;
      owners[static_cast<size_t>(i - 1)].insert(owner);
    }
  }
  for (int i = kReservedBytes.first; i < kReservedBytes.first + kReservedBytes.width; ++i) {
    owners[static_cast<size_t>(i - 1)].insert("reserved");
  }
  // EXPECT rather than ASSERT, so one run lists each byte that is wrong, with its claimants.
  for (int i = 1; i <= kRecordSize; ++i) {
    const auto& claimed = owners[static_cast<size_t>(i - 1)];
    std::string who;
    for (const std::string& o : claimed) who += " " + o;
    EXPECT_EQ(claimed.size(), 1u) << "byte " << i << " belongs to" << (who.empty() ? " none" : who);
  }
  // The shared owner name above would hide two options on the same bit, so the bits are counted on
  // their own: each of 0 to 11 must be taken exactly once.
  for (int bit = 0; bit < 12; ++bit) EXPECT_EQ(optionBits[static_cast<size_t>(bit)], 1) << bit;
}

TEST(Schema, EachFieldIsFoundByItsNameAndByTheBytesItsStoresWrite) {
  std::set<std::string> names;
  for (const SchemaField& f : kSchema) {
    EXPECT_TRUE(names.insert(f.name).second) << f.name << " twice";
    // Addresses are compared, not contents, so the loop must go over the table by reference; a
    // copy of an entry would never match.
    EXPECT_EQ(FindSchemaField(f.name), &f);
    EXPECT_NE(AcceptsWords(f), "") << f.name;
    if (IsStoredField(f)) {
      // The bit goes along with the bytes because the options share one span, which alone could
      // not tell them apart.
      EXPECT_EQ(SchemaFieldOf(f.bytes, f.bit), &f) << f.name;
    }
  }
  // This number has to be changed together with the table when a field is added or removed.
  EXPECT_EQ(names.size(), 35u);
  EXPECT_EQ(FindSchemaField("nosuch"), nullptr);
  // A span over the whole record is answered with "deleted", while the reserved bytes belong to no
  // field and give null.
  EXPECT_EQ(SchemaFieldOf(FieldSpan{1, kRecordSize}), &SchemaFieldNamed("deleted"));
  EXPECT_EQ(SchemaFieldOf(kReservedBytes), nullptr);
  EXPECT_EQ(OptionChange(3, true).field, &SchemaFieldNamed("upper_case_only"));
  EXPECT_EQ(DeletionChange().field, &SchemaFieldNamed("deleted"));
}

// Every typed value through the field's check: exactly the field's bytes
// change, to what the editor stores, or it is refused; and what is stored
// is a value the check of stored values takes.
TEST(Schema, ATypedValueGivesItsFieldsBytesOrIsRefused) {
  const UserRecord start = testing::MakeUser("JOHN SMITH");
  for (const testing::TypedValueCase& c : testing::TypedValueCases()) {
    const SchemaField* f = FindSchemaField(c.field);
    ASSERT_NE(f, nullptr) << c.field;
    const std::string what = std::string(c.field) + " typed as \"" + c.typed + "\"";
    const std::optional<RecordChange> change = TypedChange(*f, c.typed);
    // In the case table an empty stored value means that the typed text must be refused.
    if (c.stored.empty()) {
      EXPECT_FALSE(change.has_value()) << what << " is stored, not refused";
      continue;
    }
    // The change is dereferenced below, so a missing one must end the test here.
    ASSERT_TRUE(change.has_value()) << what << " is refused";
    EXPECT_EQ(change->field, f) << what;
    // Each case changes its own copy of the start record, so no case sees what an earlier one
    // stored.
    UserRecord after = start;
    ApplyChange(after, *change);
    UserRecord expected = start;
    PutField(expected, f->bytes, c.stored);
    // The whole records are compared, not just the field, so a change that spills into a
    // neighbouring field fails too.
    EXPECT_EQ(testing::RecordBytes(after), testing::RecordBytes(expected)) << what;
    EXPECT_EQ(StoredValueProblem(*f, after), "") << what;
  }
}

TEST(Schema, TypedValuesThatNoEditorTakes) {
  for (const SchemaField& f : kSchema) {
    EXPECT_FALSE(TypedChange(f, "").has_value()) << f.name << ": an empty line gives up";
    // "1" is tried only on options and on fields that are not stored, since other fields may well
    // accept it as a value.
    if (!IsStoredField(f) || f.kind == FieldKind::Option) {
      EXPECT_FALSE(TypedChange(f, "1").has_value()) << f.name;
    }
  }
  EXPECT_FALSE(TypedChange(SchemaFieldNamed("echo"), "CI").has_value()) << "one key, not two";
}

// The directory date stays in the 1900s, while the subscription date has a window of a hundred
// years from 1980: 80 gives 1980, 0 gives 2000 and 79 gives 2079. The dates below check the
// window's upper edge, and 1993 is no leap year, so its February 29 is refused.
TEST(Schema, TwoTypedDigitsStandForTheYearsOfTheFieldsCentury) {
  const SchemaField& dir = SchemaFieldNamed("last_dir_date");
  const SchemaField& sub = SchemaFieldNamed("subscription_date");
  EXPECT_EQ(FullYear(dir, 76), 1976);
  EXPECT_EQ(FullYear(dir, 99), 1999);
  EXPECT_EQ(FullYear(sub, 80), 1980);
  EXPECT_EQ(FullYear(sub, 0), 2000);
  EXPECT_EQ(FullYear(sub, 79), 2079);
  EXPECT_TRUE(DateChange(sub, {2079, 12, 31}).has_value());
  EXPECT_FALSE(DateChange(sub, {2080, 1, 1}).has_value());
  EXPECT_FALSE(DateChange(dir, {2000, 1, 1}).has_value());
  EXPECT_FALSE(DateChange(dir, {1993, 2, 29}).has_value());
}

// Stored bytes that no editor could have written, and what the check says
// of them; the values around each edge pass.
TEST(Schema, AStoredValueOutsideWhatItsEditorAcceptsIsNamed) {
  struct Case {
    const char* field;
    // The raw bytes as they lie in the record, low byte first in the integers: {8, 0} is 8 and
    // passes, {0xFF, 0x7F} is 32767 and passes, {0xFF, 0xFF} is -1 and is reported as negative.
    std::string stored;
    const char* problem;  // empty: none
  } cases[] = {
      {"right_margin", ByteString({90, 0}), "is outside 8-72"},
      {"right_margin", ByteString({7, 0}), "is outside 8-72"},
      {"right_margin", ByteString({8, 0}), ""},
      {"graphics", ByteString({29}), "is outside 30-71"},
      {"graphics", ByteString({71}), ""},
      {"page_length", ByteString({255}), ""},
      {"times_on", ByteString({0xFF, 0xFF}), "is negative"},
      {"times_on", ByteString({0xFF, 0x7F}), ""},
      {"bytes_dl", ByteString({0, 0, 0x80, 0x81}), "is negative"},
      {"bytes_dl", ByteString({0, 0, 0x40, 0x81}), ""},  // 1.5: the host may count so
      {"bytes_dl", ByteString({0xFF, 0xFF, 0x7F, 0xFF}), ""},
      {"echo", " ", "is not C, I or R"},
      {"echo", "c", "is not C, I or R"},
      {"protocol", "x", "is not a letter A-Z"},
      {"protocol", "0", ""},
      {"protocol", " ", ""},
      {"last_dir_date", ByteString({93, 2, 30}), "is not a date"},
      {"last_dir_date", ByteString({93, 13, 1}), "is not a date"},
      {"last_dir_date", ByteString({100, 1, 1}), "is outside 1976-1999"},
      {"last_dir_date", ByteString({75, 12, 31}), "is outside 1976-1999"},
      {"last_dir_date", "   ", ""},
      {"last_dir_date", ByteString({0, 0, 0}), ""},
      {"subscription_date", ByteString({0x1A, 0x5D}), "is not a date"},  // 02/29/93
      {"subscription_date", ByteString({0xC8, 0x21}), "is outside 1980-2079"},
      {"subscription_date", "  ", ""},
      {"name", "A\aB", "holds the control byte 0x07"},
      {"last_on", ByteString({'1', 0}), "holds the control byte 0x00"},
      {"last_on", "13-45-93 99:99", "is not a date and time"},
      {"last_on", "02-29-93 10:00", "is not a date and time"},
      {"last_on", "ABCDEFGHIJKLMN", "is not a date and time"},
      {"last_on", "02-29-96 23:59", ""},
      {"last_on", std::string(14, ' '), ""},
      {"last_on", std::string(14, '\0'), ""},  // never on, as the host leaves it
      {"last_on", "      " + std::string(8, '\0'), "holds the control byte 0x00"},
      {"city", "\x7F", "holds the control byte 0x7F"},
      {"city", "\x99", ""},
  };
  for (const Case& c : cases) {
    const SchemaField& f = *FindSchemaField(c.field);
    UserRecord r = testing::MakeUser("JOHN SMITH");
    // The bytes are put straight into the record, past the check of typed values, which would
    // refuse many of them.
    PutField(r, f.bytes, c.stored);
    // The text must match exactly, so changing a field's limits or the wording of a problem means
    // changing the cases above.
    EXPECT_EQ(StoredValueProblem(f, r), c.problem) << c.field << " " << testing::RecordBytes(r);
  }
}

}  // namespace
}  // namespace kalvore
