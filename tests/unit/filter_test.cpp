// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// The condition language and the order of users: every filter of the
// shared table picks its users or is refused with its reason, and reads the
// same when written back; the sort gives the table's orders; and the
// comparison, the sort and the conditions agree on one order.
#include "userfile/filter.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "support/filter_cases.h"
#include "userfile/dates.h"
#include "userfile/export_value.h"
#include "userfile/schema.h"

namespace kalvore::testing {
namespace {

std::vector<int> Picked(const Filter& filter, const std::vector<UserRecord>& users) {
  std::vector<int> picked;
  for (size_t i = 0; i < users.size(); ++i) {
    const int number = static_cast<int>(i + 1);
    if (FilterMatches(filter, users[i], number)) picked.push_back(number);
  }
  return picked;
}

std::string Users(const std::vector<int>& numbers) {
  std::string text;
  for (int n : numbers) text += (text.empty() ? "" : ", ") + std::to_string(n);
  return "users {" + text + "}";
}

TEST(Filter, EachTextPicksItsUsersOrIsRefusedWithItsReason) {
  const std::vector<UserRecord> users = FilterUsers();
  for (const FilterCase& c : FilterCases()) {
    SCOPED_TRACE("filter '" + c.text + "'");
    const FilterReading reading = ReadFilter(c.text);
    if (!c.reason.empty()) {
      EXPECT_FALSE(reading.filter.has_value())
          << "taken, picking " << Users(Picked(*reading.filter, users));
      EXPECT_EQ(reading.reason, c.reason);
      continue;
    }
    ASSERT_TRUE(reading.filter.has_value()) << "refused: " << reading.reason;
    EXPECT_EQ(reading.reason, "");
    EXPECT_EQ(Users(Picked(*reading.filter, users)), Users(c.matches));

    // Written back, it reads as a filter that picks the same users, and
    // is written the same.
    const std::string written = FilterText(*reading.filter);
    SCOPED_TRACE("written as '" + written + "'");
    const FilterReading again = ReadFilter(written);
    ASSERT_TRUE(again.filter.has_value()) << "refused: " << again.reason;
    EXPECT_EQ(again.filter->plain, reading.filter->plain);
    EXPECT_EQ(Users(Picked(*again.filter, users)), Users(c.matches));
    EXPECT_EQ(FilterText(*again.filter), written);
  }
}

TEST(Filter, PlainTextOrConditionsByTheFirstWord) {
  struct Case {
    const char* text;
    bool plain;
  } cases[] = {
      {"smith", true},           {"SMITH JOHN", true}, {"st. louis", true},
      {"\"security<10\"", true}, {"a-b=c", true},      {"security<10", false},
      {"  security <10", false}, {"nosuch~x", false},  {"x=", false},
  };
  for (const Case& c : cases) {
    const FilterReading reading = ReadFilter(c.text);
    const bool plain = reading.filter && reading.filter->plain;
    EXPECT_EQ(plain, c.plain) << "'" << c.text << "': " << reading.reason;
  }
}

TEST(Filter, ConditionsAreWrittenInTheSchemasNamesWithValuesQuotedWhereTheyMustBe) {
  struct Case {
    const char* text;
    const char* written;
  } cases[] = {
      {"SECURITY < 10", "security<10"},
      {"name=\"bob smith\" city~BOS", "name=\"bob smith\" city~BOS"},
      {"name=a\\ b", "name=\"a b\""},
      {"name=\"=x\"", "name=\"=x\""},
      {"name=\"\"", "name=\"\""},
      {"name~\"\\\\\"", "name~\"\\\\\""},
      {"  plain  text  ", "plain  text"},
  };
  for (const Case& c : cases) {
    const FilterReading reading = ReadFilter(c.text);
    ASSERT_TRUE(reading.filter.has_value()) << c.text << ": " << reading.reason;
    EXPECT_EQ(FilterText(*reading.filter), c.written) << c.text;
  }
}

TEST(Filter, SortGivesEachColumnsOrderWithTiesInRecordOrder) {
  const std::vector<UserRecord> users = FilterUsers();
  for (const SortCase& c : SortCases()) {
    const SchemaField* f = FindSchemaField(c.column);
    ASSERT_NE(f, nullptr) << c.column;
    // From the reverse of record order, so that ties are put right.
    std::vector<int> numbers{8, 7, 6, 5, 4, 3, 2, 1};
    SortByColumn(*f, users, numbers);
    EXPECT_EQ(Users(numbers), Users(c.order)) << "sorted by " << c.column;
  }
}

// Names alike in their first letters (more than the sort holds of each
// user at once) are still put in the order of their whole text, capitals
// and small letters alike, and the same name in record order.
TEST(Filter, SortTellsApartTextsAlikeInTheirFirstLetters) {
  const std::vector<UserRecord> users = {
      MakeUser("KEVIN WHITE 2", 10, "DAYTON, OH"), MakeUser("kevin white", 10, "DAYTON, OHIO"),
      MakeUser("KEVIN WHITE 11", 10, "DAYTON, O"), MakeUser("KEVIN WHITE", 10, "DAYTON, OH"),
      MakeUser("KEVIN WHITEHALL", 10, "DAYTON")};
  for (const auto& [column, order] : std::vector<std::pair<const char*, std::vector<int>>>{
           {"name", {2, 4, 3, 1, 5}}, {"city", {5, 3, 1, 4, 2}}}) {
    std::vector<int> numbers{5, 4, 3, 2, 1};
    SortByColumn(*FindSchemaField(column), users, numbers);
    EXPECT_EQ(Users(numbers), Users(order)) << "sorted by " << column;
  }
}

// Every column: the comparison of two users agrees with the sort, and a
// condition "<" or ">=" against a user's own value (a date's in ISO, none
// as "") picks exactly the users the comparison puts before that user, or
// not before.
TEST(Filter, ComparisonSortAndConditionsAgreeOnEveryColumn) {
  const std::vector<UserRecord> users = FilterUsers();
  for (const SchemaField& f : kSchema) {
    SCOPED_TRACE(f.name);
    std::vector<int> numbers{1, 2, 3, 4, 5, 6, 7, 8};
    SortByColumn(f, users, numbers);
    for (size_t i = 0; i + 1 < numbers.size(); ++i) {
      const int a = numbers[i];
      const int b = numbers[i + 1];
      const int order = CompareByColumn(f, users[static_cast<size_t>(a - 1)], a,
                                        users[static_cast<size_t>(b - 1)], b);
      EXPECT_TRUE(order < 0 || (order == 0 && a < b)) << "user " << a << " sorted before " << b;
    }
    for (size_t k = 0; k < users.size(); ++k) {
      const int number = static_cast<int>(k + 1);
      char room[kExportValueRoom];
      std::string value(ExportValueText(f, users[k], number, room));
      if (ColumnOrderOf(f) == ColumnOrder::Date) {
        const std::optional<FieldDate> date = DateOf(f, users[k]);
        value = date ? IsoDateText(*date) : "";
      }
      std::string quoted = "\"";
      for (char ch : value) quoted += ch == '"' ? std::string("\\\"") : std::string(1, ch);
      quoted += '"';
      for (const char* op : {"<", ">="}) {
        const std::string text = std::string(f.name) + op + quoted;
        const FilterReading reading = ReadFilter(text);
        ASSERT_TRUE(reading.filter.has_value()) << text << ": " << reading.reason;
        std::vector<int> expected;
        for (size_t j = 0; j < users.size(); ++j) {
          const int order = CompareByColumn(f, users[j], static_cast<int>(j + 1), users[k], number);
          if ((order < 0) == (op[0] == '<')) expected.push_back(static_cast<int>(j + 1));
        }
        EXPECT_EQ(Users(Picked(*reading.filter, users)), Users(expected)) << text;
      }
    }
  }
}

}  // namespace
}  // namespace kalvore::testing
