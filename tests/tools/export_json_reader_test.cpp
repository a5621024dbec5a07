// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// The product's JSON reader on what kalvore-export writes, as an import
// reads it: the array one user at a time, each on its own line, every value
// as the test's own reader reads it.
#include <string>
#include <vector>

#include "base/json.h"
#include "gtest/gtest.h"
#include "json.h"
#include "support/harness.h"
#include "tools/export.h"
#include "userfile/record.h"

namespace kalvore::testing {
namespace {

// The same value as the test's reader gives, member for member.
bool SameValue(const JsonValue& value, const Json& expected) {
  switch (expected.kind) {
    case Json::Kind::Null:
      return value.kind == JsonValue::Kind::Null;
    case Json::Kind::Boolean:
      return value.kind == JsonValue::Kind::Boolean && value.boolean == expected.boolean;
    case Json::Kind::Number:
      return value.kind == JsonValue::Kind::Number && value.text == expected.text;
    case Json::Kind::String:
      return value.kind == JsonValue::Kind::String && value.text == expected.text;
    case Json::Kind::Array:
      if (value.kind != JsonValue::Kind::Array || value.items.size() != expected.items.size()) {
        return false;
      }
      for (size_t i = 0; i < value.items.size(); ++i) {
        if (!SameValue(value.items[i], expected.items[i])) return false;
      }
      return true;
    case Json::Kind::Object:
      if (value.kind != JsonValue::Kind::Object ||
          value.members.size() != expected.members.size()) {
        return false;
      }
      for (size_t i = 0; i < value.members.size(); ++i) {
        if (value.members[i].first != expected.members[i].key ||
            !SameValue(value.members[i].second, expected.members[i].value)) {
          return false;
        }
      }
      return true;
  }
  return false;
}

TEST(ExportJsonRead, EveryUserIsOneElementOnItsOwnLineWithEveryByteOfItsTexts) {
  // Every byte value in the text fields of three users, a deleted one
  // between them.
  std::vector<UserRecord> records;
  int next = 0;
  for (int u = 0; u < 3; ++u) {
    UserRecord r = MakeUser("X");
    for (FieldSpan span : {field::UserName, field::Password, field::CityState, field::LastOn}) {
      std::string bytes;
      for (int i = 0; i < span.width; ++i) bytes += static_cast<char>(next++ % 256);
      PutField(r, span, bytes);
    }
    records.push_back(r);
    if (u == 0) records.push_back(DeletedRecord());
  }
  const std::string text = ExportRecords(FileOf(records), ExportFormat::Json, true);
  const auto expected = ParseJson(text);
  ASSERT_TRUE(expected.has_value()) << text;

  JsonArrayReader reader;
  reader.text = text;
  JsonValue element;
  JsonError error;
  size_t count = 0;
  JsonArrayStep step;
  while ((step = NextJsonElement(reader, element, error)) == JsonArrayStep::Element) {
    ASSERT_LT(count, expected->items.size());
    EXPECT_EQ(reader.elementLine, count + 2) << "user " << count + 1;
    EXPECT_TRUE(SameValue(element, expected->items[count])) << "user " << count + 1;
    ++count;
  }
  EXPECT_EQ(step, JsonArrayStep::End) << error.reason << " at " << error.offset;
  EXPECT_EQ(count, records.size());
}

}  // namespace
}  // namespace kalvore::testing
