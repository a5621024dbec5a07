// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
#include "userfile/filter.h"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

#include "base/cp437.h"
#include "base/number.h"
#include "base/text.h"
#include "userfile/dates.h"
#include "userfile/export_value.h"

namespace kalvore {

namespace {

// --- Capitals and small letters alike ---

// The capital of a letter that has one, by its Unicode character: a-z, the
// Latin-1 letters and the Greek ones.
char32_t CapitalOf(char32_t c) {
  if (c >= U'a' && c <= U'z') return c - 0x20;
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return c - 0x20;
  return c;
}

// Each code-page-437 byte as it compares: a small letter as its capital
// where the code page has one (o-umlaut as O-umlaut), a zero byte as the
// blank it is shown as, every other byte as itself.
using FoldTable = std::array<unsigned char, 256>;
FoldTable MakeFoldTable() {
  FoldTable fold{};
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<unsigned char>(b);
    fold[byte] = byte;
    const char32_t glyph = Cp437Glyph(byte);
    if (const char32_t capital = CapitalOf(glyph); capital != glyph) {
      if (const std::optional<unsigned char> c = Cp437Byte(capital)) fold[byte] = *c;
    }
  }
  fold[0] = ' ';
  return fold;
}
// Made at its first use, not at every program's start.
const FoldTable& Fold() {
  static const FoldTable fold = MakeFoldTable();
  return fold;
}

void FoldInto(std::string_view text, char* out) {
  const FoldTable& fold = Fold();
  for (size_t i = 0; i < text.size(); ++i) {
    out[i] = static_cast<char>(fold[static_cast<unsigned char>(text[i])]);
  }
}

std::string Folded(std::string_view text) {
  std::string folded(text.size(), ' ');
  FoldInto(text, folded.data());
  return folded;
}

// --- A record's values, as the columns compare them ---

// Room for the longest text a text column shows: the name.
constexpr size_t kTextRoom = 32;

// The export's text of a text column, folded, into `out`; its length.
size_t FoldedColumnText(const SchemaField& f, const UserRecord& record, char (&out)[kTextRoom]) {
  char room[kExportValueRoom];
  const std::string_view text = ExportValueText(f, record, 0, room);
  const size_t length = std::min(text.size(), kTextRoom);
  FoldInto(text.substr(0, length), out);
  return length;
}

double NumberOf(const SchemaField& f, const UserRecord& record, int number) {
  switch (f.kind) {
    case FieldKind::RecordNumber:
      return number;
    case FieldKind::Level:
    case FieldKind::Count:
    case FieldKind::RightMargin:
      return FieldInt16(record, f.bytes);
    case FieldKind::PageLength:
    case FieldKind::Graphics:
      return FieldByte(record, f.bytes);
    case FieldKind::Total:
      // As the export prints it: cut toward zero.
      return std::trunc(static_cast<double>(FieldSingle(record, f.bytes)));
    case FieldKind::Deleted:
      return IsDeleted(record) ? 1 : 0;
    case FieldKind::Option:
      return OptionFlag(FieldInt16(record, f.bytes), f.bit) ? 1 : 0;
    default:
      return 0;
  }
}

int64_t DateOrderOf(const SchemaField& f, const UserRecord& record) {
  const std::optional<FieldDate> date = DateOf(f, record);
  return date ? DateOrder(*date) : kNoDate;
}

template <typename T>
int Order(const T& a, const T& b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

bool Holds(FilterOp op, int order) {
  switch (op) {
    case FilterOp::Equal:
      return order == 0;
    case FilterOp::NotEqual:
      return order != 0;
    case FilterOp::Less:
      return order < 0;
    case FilterOp::LessEqual:
      return order <= 0;
    case FilterOp::Greater:
      return order > 0;
    case FilterOp::GreaterEqual:
      return order >= 0;
    case FilterOp::Contains:
      break;
  }
  return false;
}

bool Holds(const FilterCondition& c, const UserRecord& record, int number) {
  const SchemaField& f = *c.field;
  switch (ColumnOrderOf(f)) {
    case ColumnOrder::Number:
    case ColumnOrder::Option:
      return Holds(c.op, Order(NumberOf(f, record, number), c.number));
    case ColumnOrder::Text: {
      char text[kTextRoom];
      const std::string_view shown(text, FoldedColumnText(f, record, text));
      if (c.op == FilterOp::Contains) return shown.find(c.text) != std::string_view::npos;
      return Holds(c.op, shown.compare(c.text));
    }
    case ColumnOrder::Date: {
      int64_t date = DateOrderOf(f, record);
      if (c.byDay && date != kNoDate) date = DateDay(date);
      return Holds(c.op, Order(date, c.date));
    }
  }
  return false;
}

// --- Reading ---

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool IsNameCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool IsOperatorCharacter(char c) {
  return c == '=' || c == '!' || c == '<' || c == '>' || c == '~';
}

struct OperatorName {
  FilterOp op;
  std::string_view text;
};
constexpr OperatorName kOperators[] = {
    {FilterOp::Equal, "="},      {FilterOp::NotEqual, "!="}, {FilterOp::Less, "<"},
    {FilterOp::LessEqual, "<="}, {FilterOp::Greater, ">"},   {FilterOp::GreaterEqual, ">="},
    {FilterOp::Contains, "~"},
};

std::string_view OperatorText(FilterOp op) {
  for (const OperatorName& o : kOperators) {
    if (o.op == op) return o.text;
  }
  return "";
}

// A piece of what was typed, for a reason: in quotes, cut when long.
std::string Quoted(std::string_view text) {
  constexpr size_t kMost = 20;
  std::string quoted = "\"";
  quoted.append(text.substr(0, kMost));
  if (text.size() > kMost) quoted += "...";
  quoted += '"';
  return quoted;
}

size_t SkipBlanks(std::string_view text, size_t at) {
  while (at < text.size() && IsBlank(text[at])) ++at;
  return at;
}

size_t SkipName(std::string_view text, size_t at) {
  while (at < text.size() && IsNameCharacter(text[at])) ++at;
  return at;
}

// Conditions start with a name, then (after any blanks) an operator.
bool StartsWithCondition(std::string_view text) {
  const size_t start = SkipBlanks(text, 0);
  const size_t end = SkipName(text, start);
  if (end == start) return false;
  const size_t at = SkipBlanks(text, end);
  return at < text.size() && IsOperatorCharacter(text[at]);
}

const SchemaField* ColumnNamed(std::string_view name) {
  for (const SchemaField& f : kSchema) {
    if (EqualsIgnoringCase(f.name, name)) return &f;
  }
  return nullptr;
}

// A value from `at` to the first blank outside quotes. A backslash before
// a quote or a backslash (and, outside quotes, before a blank) stands for
// that character. False when a quote is left open.
bool ReadValue(std::string_view text, size_t& at, std::string& value) {
  bool quoted = false;
  while (at < text.size()) {
    const char c = text[at];
    if (!quoted && IsBlank(c)) break;
    const char next = at + 1 < text.size() ? text[at + 1] : '\0';
    if (c == '\\' && (next == '"' || next == '\\' || (!quoted && IsBlank(next)))) {
      value += next;
      at += 2;
    } else if (c == '"') {
      quoted = !quoted;
      ++at;
    } else {
      value += c;
      ++at;
    }
  }
  return !quoted;
}

const char* KindWords(ColumnOrder order) {
  switch (order) {
    case ColumnOrder::Number:
      return "a number";
    case ColumnOrder::Option:
      return "yes or no";
    case ColumnOrder::Text:
      return "a text";
    case ColumnOrder::Date:
      break;
  }
  return "a date";
}

// The condition's value as its column compares it; the reason when the
// column takes no such value.
std::string TakeValue(FilterCondition& c) {
  const SchemaField& f = *c.field;
  const std::string name = f.name;
  const ColumnOrder order = ColumnOrderOf(f);
  if (c.op == FilterOp::Contains && order != ColumnOrder::Text) {
    return "\"~\" needs a text column; " + name + " is " + KindWords(order);
  }
  switch (order) {
    case ColumnOrder::Number:
      if (!IsWholeNumberText(c.value)) return name + " takes a whole number";
      c.number = std::strtod(c.value.c_str(), nullptr);
      return {};
    case ColumnOrder::Option: {
      const std::optional<bool> yes = YesNoOf(c.value);
      if (!yes) return name + " takes " + kYesNoWords;
      c.number = *yes ? 1 : 0;
      return {};
    }
    case ColumnOrder::Text:
      // The export cuts a text's trailing blanks; contains takes them.
      c.text = Folded(c.op == FilterOp::Contains ? std::string_view(c.value)
                                                 : export_value::WithoutTrailingBlanks(c.value));
      return {};
    case ColumnOrder::Date: {
      // No date: nothing, or the 00/00/00 the screen shows for it.
      if (c.value.empty() || (f.kind != FieldKind::LastOn && c.value == "00/00/00")) {
        c.date = kNoDate;
        return {};
      }
      const std::optional<FieldDate> date = ReadDate(f, c.value);
      if (!date) return name + " takes a date (" + DateForms(f) + ")";
      c.byDay = f.kind == FieldKind::LastOn && !date->hasTime;
      c.date = c.byDay ? DateDay(DateOrder(*date)) : DateOrder(*date);
      return {};
    }
  }
  return {};
}

// The condition at `at`; the reason when it cannot be read.
std::string ReadCondition(std::string_view text, size_t& at, FilterCondition& c) {
  const size_t start = at;
  const size_t nameEnd = SkipName(text, start);
  size_t next = SkipBlanks(text, nameEnd);
  if (nameEnd == start || next >= text.size() || !IsOperatorCharacter(text[next])) {
    size_t wordEnd = start;
    while (wordEnd < text.size() && !IsBlank(text[wordEnd])) ++wordEnd;
    return Quoted(text.substr(start, wordEnd - start)) +
           " is no condition (column, operator, value)";
  }
  const std::string_view name = text.substr(start, nameEnd - start);
  c.field = ColumnNamed(name);
  if (c.field == nullptr) return "no column " + Quoted(name);

  size_t opEnd = next;
  while (opEnd < text.size() && IsOperatorCharacter(text[opEnd])) ++opEnd;
  const std::string_view op = text.substr(next, opEnd - next);
  const OperatorName* known = nullptr;
  for (const OperatorName& o : kOperators) {
    if (o.text == op) known = &o;
  }
  if (known == nullptr) {
    return Quoted(op) + " is no operator" + (op == "==" ? ": use \"=\"" : "");
  }
  c.op = known->op;
  at = SkipBlanks(text, opEnd);
  if (at >= text.size()) return Quoted(op) + " needs a value";
  if (!ReadValue(text, at, c.value)) return "a quote is not closed";
  return TakeValue(c);
}

// A value as the reading takes it back: bare when it can be.
std::string WrittenValue(std::string_view value) {
  bool bare = !value.empty() && !IsOperatorCharacter(value[0]);
  for (char c : value) bare &= !IsBlank(c) && c != '"' && c != '\\';
  if (bare) return std::string(value);
  std::string written = "\"";
  for (char c : value) {
    if (c == '"' || c == '\\') written += '\\';
    written += c;
  }
  return written + "\"";
}

std::string_view Trimmed(std::string_view text) {
  const size_t start = SkipBlanks(text, 0);
  size_t end = text.size();
  while (end > start && IsBlank(text[end - 1])) --end;
  return text.substr(start, end - start);
}

// The record numbers, each in the low half of a 64-bit key whose high half
// is a 32-bit word of its record, in order of those keys: in order of the
// word, ties by number, each user held in eight bytes.
template <typename WordOf>
std::vector<uint64_t> WordOrder(std::span<const UserRecord> records,
                                const std::vector<int>& numbers, WordOf wordOf) {
  std::vector<uint64_t> keyed;
  keyed.reserve(numbers.size());
  for (const int n : numbers) {
    const uint32_t word = wordOf(records[static_cast<size_t>(n - 1)], n);
    keyed.push_back(uint64_t{word} << 32 | static_cast<uint32_t>(n));
  }
  std::sort(keyed.begin(), keyed.end());
  return keyed;
}
int NumberIn(uint64_t key) { return static_cast<int>(key & 0xFFFFFFFF); }

// Record numbers in order of a 32-bit word of each record, ties by number.
template <typename WordOf>
void SortByWord(std::span<const UserRecord> records, std::vector<int>& numbers, WordOf wordOf) {
  const std::vector<uint64_t> keyed = WordOrder(records, numbers, wordOf);
  for (size_t i = 0; i < keyed.size(); ++i) numbers[i] = NumberIn(keyed[i]);
}

// A number of a column other than the record's as a word in the order of
// the numbers: each is a single exactly (a 16-bit or byte value, a yes or
// no, a total cut to a whole number), and zero of either sign is one.
uint32_t NumberWord(double value) {
  const auto single = static_cast<float>(value);
  const uint32_t bits = single == 0 ? 0 : std::bit_cast<uint32_t>(single);
  return bits & 0x80000000u ? ~bits : bits | 0x80000000u;
}

// A date's order (or no date's) as a word in the same order: the latest
// day a field can hold, in 2079, is far inside 32 bits.
static_assert(DateOrder(FieldDate{2079, 12, 31, true, 23, 59}) < INT32_MAX);
uint32_t DateWord(int64_t order) { return static_cast<uint32_t>(order) ^ 0x80000000u; }

}  // namespace

std::optional<bool> YesNoOf(std::string_view value) {
  // As the export prints them, most often.
  if (value == "1" || value == "true") return true;
  if (value == "0" || value == "false") return false;
  for (const char* yes : {"true", "yes"}) {
    if (EqualsIgnoringCase(value, yes)) return true;
  }
  for (const char* no : {"false", "no"}) {
    if (EqualsIgnoringCase(value, no)) return false;
  }
  return std::nullopt;
}

ColumnOrder ColumnOrderOf(const SchemaField& f) {
  if (IsDateField(f)) return ColumnOrder::Date;
  switch (ExportTypeOf(f.kind)) {
    case ExportType::Number:
      return ColumnOrder::Number;
    case ExportType::Boolean:
      return ColumnOrder::Option;
    case ExportType::Text:
      break;
  }
  return ColumnOrder::Text;
}

FilterReading ReadFilter(std::string_view text) {
  Filter filter;
  if (!StartsWithCondition(text)) {
    filter.plainText = Trimmed(text);
    filter.plainFolded = Folded(filter.plainText);
    return {std::move(filter), {}};
  }
  filter.plain = false;
  for (size_t at = SkipBlanks(text, 0); at < text.size(); at = SkipBlanks(text, at)) {
    FilterCondition c;
    if (std::string reason = ReadCondition(text, at, c); !reason.empty()) {
      return {std::nullopt, std::move(reason)};
    }
    filter.conditions.push_back(std::move(c));
  }
  return {std::move(filter), {}};
}

std::string FilterText(const Filter& filter) {
  if (filter.plain) return filter.plainText;
  std::string text;
  for (const FilterCondition& c : filter.conditions) {
    if (!text.empty()) text += ' ';
    text += c.field->name;
    text += OperatorText(c.op);
    text += WrittenValue(c.value);
  }
  return text;
}

bool FilterMatches(const Filter& filter, const UserRecord& record, int number) {
  if (filter.plain) {
    if (filter.plainFolded.empty()) return true;
    for (const SchemaField* f : {&SchemaFieldNamed("name"), &SchemaFieldNamed("city")}) {
      char text[kTextRoom];
      const std::string_view shown(text, FoldedColumnText(*f, record, text));
      if (shown.find(filter.plainFolded) != std::string_view::npos) return true;
    }
    return false;
  }
  for (const FilterCondition& c : filter.conditions) {
    if (!Holds(c, record, number)) return false;
  }
  return true;
}

int CompareByColumn(const SchemaField& f, const UserRecord& a, int na, const UserRecord& b,
                    int nb) {
  switch (ColumnOrderOf(f)) {
    case ColumnOrder::Number:
    case ColumnOrder::Option:
      return Order(NumberOf(f, a, na), NumberOf(f, b, nb));
    case ColumnOrder::Text: {
      char textA[kTextRoom];
      char textB[kTextRoom];
      const std::string_view shownA(textA, FoldedColumnText(f, a, textA));
      const std::string_view shownB(textB, FoldedColumnText(f, b, textB));
      const int order = shownA.compare(shownB);
      return order < 0 ? -1 : (order > 0 ? 1 : 0);
    }
    case ColumnOrder::Date:
      return Order(DateOrderOf(f, a), DateOrderOf(f, b));
  }
  return 0;
}

void SortByColumn(const SchemaField& f, std::span<const UserRecord> records,
                  std::vector<int>& numbers) {
  switch (ColumnOrderOf(f)) {
    case ColumnOrder::Number:
    case ColumnOrder::Option:
      if (f.kind == FieldKind::RecordNumber) {
        std::sort(numbers.begin(), numbers.end());
        return;
      }
      SortByWord(records, numbers,
                 [&](const UserRecord& r, int n) { return NumberWord(NumberOf(f, r, n)); });
      return;
    case ColumnOrder::Text: {
      // The folded text, filled out with zero bytes, which no folded text
      // holds: a text sorts before every longer one it begins. The users
      // are sorted first by their texts' first four bytes, as a word beside
      // the record number, and then each run of users alike in those by
      // the whole text, held for that run alone: eight bytes a user.
      using Text = std::array<unsigned char, kTextRoom>;
      const auto textOf = [&](int n) {
        char folded[kTextRoom];
        const size_t length = FoldedColumnText(f, records[static_cast<size_t>(n - 1)], folded);
        Text text{};
        std::memcpy(text.data(), folded, length);
        return text;
      };
      std::vector<uint64_t> keyed = WordOrder(records, numbers, [&](const UserRecord&, int n) {
        const Text text = textOf(n);
        return uint32_t{text[0]} << 24 | uint32_t{text[1]} << 16 | uint32_t{text[2]} << 8 | text[3];
      });
      std::vector<std::pair<Text, int>> alike;
      for (size_t i = 0; i < keyed.size();) {
        size_t end = i + 1;
        while (end < keyed.size() && keyed[end] >> 32 == keyed[i] >> 32) ++end;
        if (end - i == 1) {
          numbers[i] = NumberIn(keyed[i]);
        } else {
          alike.clear();
          for (size_t k = i; k < end; ++k) {
            alike.emplace_back(textOf(NumberIn(keyed[k])), NumberIn(keyed[k]));
          }
          std::sort(alike.begin(), alike.end());
          for (size_t k = i; k < end; ++k) numbers[k] = alike[k - i].second;
        }
        i = end;
      }
      return;
    }
    case ColumnOrder::Date:
      SortByWord(records, numbers,
                 [&](const UserRecord& r, int) { return DateWord(DateOrderOf(f, r)); });
      return;
  }
}

}  // namespace kalvore
