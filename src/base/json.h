// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// A strict JSON reader and writer (RFC 8259) for the program's own lines of
// JSON (the journal) and for rows that come from outside (an import): any
// deviation from the grammar is an error with its place in the text and a
// short reason, never an exception; nesting, sizes and the number of values
// are bounded, so no input can exhaust the stack or the memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kalvore {

struct JsonValue {
  enum class Kind : unsigned char { Null, Boolean, Number, String, Array, Object };
  Kind kind = Kind::Null;
  bool boolean = false;
  // A string's value in UTF-8, or a number exactly as written (so that no
  // digit is lost; JsonInt64, JsonUint64 and JsonDouble read it).
  std::string text;
  std::vector<JsonValue> items;                            // an array's
  std::vector<std::pair<std::string, JsonValue>> members;  // an object's, in order

  bool operator==(const JsonValue&) const = default;
};

// Values made for writing.
JsonValue JsonNull();
JsonValue JsonBoolean(bool value);
JsonValue JsonInteger(int64_t value);
JsonValue JsonUnsigned(uint64_t value);
JsonValue JsonString(std::string value);
JsonValue JsonArray(std::vector<JsonValue> items = {});
JsonValue JsonObject();
// Adds a member at the end of an object.
void AddJsonMember(JsonValue& object, std::string key, JsonValue value);

// The member of an object with that key; nothing when there is none or the
// value is no object.
const JsonValue* JsonMember(const JsonValue& object, std::string_view key);
// A number as a whole number of the type: nothing when the value is no
// number, has a fraction or exponent, or is out of the type's range.
std::optional<int64_t> JsonInt64(const JsonValue& value);
std::optional<uint64_t> JsonUint64(const JsonValue& value);
// A number as the nearest double (0 for a magnitude below the smallest);
// nothing when the value is no number or its magnitude is beyond a double's.
std::optional<double> JsonDouble(const JsonValue& value);

struct JsonLimits {
  int maxDepth = 32;                        // arrays and objects inside one another
  size_t maxValues = 100000;                // values in one parse, all depths
  size_t maxStringBytes = size_t{1} << 20;  // one string or key, decoded
  size_t maxNumberLength = 400;             // characters of one number
};

// Why a text is not JSON: the byte offset in the text where it goes wrong
// and a short reason in plain words.
struct JsonError {
  size_t offset = 0;
  const char* reason = nullptr;
};

// The line and column (both from 1; the column counts characters) of a
// byte offset in a text.
struct JsonTextPosition {
  size_t line = 1;
  size_t column = 1;
};
JsonTextPosition JsonPositionOf(std::string_view text, size_t offset);

// The one value of the whole text, white space around it allowed.
std::optional<JsonValue> ParseJson(std::string_view text, JsonError& error,
                                   const JsonLimits& limits = {});

// One value starting at `pos` (white space before it skipped); on success
// `pos` is left just after the value, on failure where it stood.
std::optional<JsonValue> ParseJsonValue(std::string_view text, size_t& pos, JsonError& error,
                                        const JsonLimits& limits = {});

// The offset of the first byte at or after `pos` that is not JSON white
// space (blank, tab, line feed, carriage return).
size_t SkipJsonSpace(std::string_view text, size_t pos);

// Reads the elements of a text that is one array, one element at a time,
// so that a long array (an export of many users) never has to be held as
// one value. The limits hold for each element.
struct JsonArrayReader {
  std::string_view text;
  JsonLimits limits{};
  // Where the last element read starts: its byte offset and its line.
  size_t elementOffset = 0;
  size_t elementLine = 0;
  // How far it has come.
  size_t pos = 0;
  size_t line = 1;  // the line of `pos`
  bool started = false;
  bool finished = false;
  bool failed = false;
};
enum class JsonArrayStep { Element, End, Failed };
// The next element into `element`; End once the closing bracket has been
// read and nothing but white space follows it; Failed (with `error`) for
// anything else, after which the reader stays failed.
JsonArrayStep NextJsonElement(JsonArrayReader& reader, JsonValue& element, JsonError& error);
// The same in two steps, for a reader of its own of each element: the
// start of the next element (at reader.pos, reader.elementOffset), or End,
// or Failed as NextJsonElement gives them; then, once the element has been
// read, its end (the offset just after it). An element that cannot be read
// is a failure of the reader: reader.failed is set by its caller.
JsonArrayStep StartJsonElement(JsonArrayReader& reader, JsonError& error);
void FinishJsonElement(JsonArrayReader& reader, size_t end);

// The value as compact JSON text: no white space, members in their order,
// numbers as written. Strings are written as UTF-8 with '"', '\\' and the
// control characters (C0, DEL and C1) escaped; a byte that is not part of
// valid UTF-8 is written as U+FFFD, so the text is always valid JSON.
void AppendJson(std::string& out, const JsonValue& value);
std::string WriteJson(const JsonValue& value);
// One string, quotes included, as AppendJson writes it.
void AppendJsonString(std::string& out, std::string_view text);

}  // namespace kalvore
