// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// A strict reader of JSON text (RFC 8259), enough to check what the export
// tool writes: any deviation from the grammar is a failure to parse.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kalvore::testing {

struct JsonMember;

struct Json {
  enum class Kind { Null, Boolean, Number, String, Array, Object };
  Kind kind = Kind::Null;
  bool boolean = false;
  std::string text;  // a string's decoded value, or a number as written
  std::vector<Json> items;
  std::vector<JsonMember> members;  // in the order written

  // The member of an object with that key; throws when there is none.
  const Json& operator[](const std::string& key) const;
};

struct JsonMember {
  std::string key;
  Json value;
};

// The value of the whole text (white space around it allowed), or nothing.
std::optional<Json> ParseJson(std::string_view text);

}  // namespace kalvore::testing
