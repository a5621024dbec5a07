// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// Which users, and in what order: the one condition language of the
// editor's list of users and of kalvore-export --where, and the order of
// the users by a column.
//
// A filter is plain text or conditions. The text is conditions when it
// starts (after any blanks) with a word of letters, digits and underscores
// followed, after any blanks, by one of the characters = ! < > ~; otherwise
// it is plain text, which a user's name or city must contain, capitals and
// small letters alike. Conditions are joined by blanks, and all must hold:
// `column op value`, blanks allowed around the operator,
//   column  one of the export's (kSchema's names), in either case;
//   op      =  !=  <  <=  >  >=, or ~ (contains, for texts);
//   value   up to the next blank; or in double quotes, with \" and \\ in
//           them for a quote and a backslash, "" for an empty value.
// Values are written as the export prints them:
//   numbers (record, security, the counts and totals, right_margin,
//     page_length, graphics): a whole number, compared as a number;
//   options (and deleted): 1 or 0, true or false, yes or no;
//   texts (name, city, password, echo, protocol): compared with the text
//     the export prints (trailing blanks cut; echo and protocol by their
//     names) in code-page-437 order, capitals and small letters alike;
//   dates (last_on, last_dir_date, subscription_date): ISO (and for
//     last_on YYYY-MM-DD HH:MM) or the export's own form (DateForms), or
//     "" (and 00/00/00) for no date. A value that is no date is below every
//     date. A last_on compared with a day alone is compared by its day.
// Text is code-page-437 bytes: the caller decodes what was typed or given.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "userfile/record.h"
#include "userfile/schema.h"

namespace kalvore {

enum class FilterOp : unsigned char {
  Equal,
  NotEqual,
  Less,
  LessEqual,
  Greater,
  GreaterEqual,
  Contains
};

// How a column's values compare.
enum class ColumnOrder : unsigned char { Number, Option, Text, Date };
ColumnOrder ColumnOrderOf(const SchemaField& f);

// A date's value in a condition, or a record's, for no date: below all.
inline constexpr int64_t kNoDate = -1;

struct FilterCondition {
  const SchemaField* field = nullptr;
  FilterOp op = FilterOp::Equal;
  std::string value;  // as it was given, unquoted
  // The value as the column compares it:
  double number = 0;  // a number, or an option's 1 or 0
  std::string text;   // a text's, folded (Contains: as given, folded)
  int64_t date = kNoDate;
  bool byDay = false;  // a last_on against a date without a time
};

struct Filter {
  // Plain text (no conditions): cut of blanks at both ends; empty matches
  // every user.
  bool plain = true;
  std::string plainText;  // as given
  std::string plainFolded;
  std::vector<FilterCondition> conditions;
};

// A text read as a filter, or the reason it cannot be, in a few words for
// a status row: `no column "secrity"`, `security takes a whole number`.
struct FilterReading {
  std::optional<Filter> filter;
  std::string reason;
};
FilterReading ReadFilter(std::string_view text);

// A yes or no as a condition and kalvore-import take it: 1 or 0, true or
// false, yes or no, in either case; nothing for any other text.
std::optional<bool> YesNoOf(std::string_view value);
inline constexpr const char* kYesNoWords = "1 or 0, true or false, yes or no";

// The filter written back as a text that reads as the same filter: plain
// text as given, conditions each as column, operator and value (quoted when
// it must be), joined by blanks.
std::string FilterText(const Filter& filter);

// Whether record `number` passes the filter.
bool FilterMatches(const Filter& filter, const UserRecord& record, int number);

// The order of two records by a column, the order the conditions use:
// negative when record a (number na) comes first, 0 for a tie, positive
// when it comes after. Numbers as numbers, options no before yes, texts in
// code-page-437 order with capitals and small letters alike, dates as
// dates with no date first.
int CompareByColumn(const SchemaField& f, const UserRecord& a, int na, const UserRecord& b, int nb);

// Sorts record numbers by the column, ties in record order (ascending
// numbers). Record n is records[n - 1].
void SortByColumn(const SchemaField& f, std::span<const UserRecord> records,
                  std::vector<int>& numbers);

}  // namespace kalvore
