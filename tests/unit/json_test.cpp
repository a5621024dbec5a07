// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
#include "base/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace kalvore {
namespace {

// Reads a text and writes the value straight back, so one string comparison covers both the reader
// and the writer. A refusal comes back as "(refused: ...)" with the reader's reason, so a case
// that should have been accepted fails with the cause in its message.
std::string Rewritten(std::string_view text, JsonError& error) {
  const auto value = ParseJson(text, error);
  return value ? WriteJson(*value) : "(refused: " + std::string(error.reason) + ")";
}

TEST(JsonReader, AcceptedTextsAreWrittenBackCompactWithTheirValues) {
  const struct {
    std::string_view text;
    std::string_view written;
  } cases[] = {
      {R"( { "a" : 1 , "b" : [ true , false , null ] } )", R"({"a":1,"b":[true,false,null]})"},
      {"[0,-0,12,-3.25,1e5,1.5E-7,2e+08]", "[0,-0,12,-3.25,1e5,1.5E-7,2e+08]"},
      // A number keeps every digit: a single's largest count has 39.
      {"340282346638528859811704183484516925440", "340282346638528859811704183484516925440"},
      {R"({"o":{"p":{}},"q":[[],[{}]]})", R"({"o":{"p":{}},"q":[[],[{}]]})"},
      {"\t\r\n\"\"\n", R"("")"},
      // Escapes decode; the writer uses the short ones or \u for controls.
      {R"("\"\\\/\b\f\n\r\t")", R"("\"\\/\u0008\u000c\n\r\t")"},
      {R"("\u0041\u00e9\u20ac")", "\"A\xC3\xA9\xE2\x82\xAC\""},
      {R"("\ud83d\ude00 \uD834\uDD1E")", "\"\xF0\x9F\x98\x80 \xF0\x9D\x84\x9E\""},
      {R"("\u0000\u001f\u007f\u0085\u009f\u00a0")",
       "\"\\u0000\\u001f\\u007f\\u0085\\u009f\xC2\xA0\""},
      {"\"caf\xC3\xA9 \xE2\x95\x94\xF4\x8F\xBF\xBF\"",
       "\"caf\xC3\xA9 \xE2\x95\x94\xF4\x8F\xBF\xBF\""},
  };
  for (const auto& c : cases) {
    JsonError error;
    EXPECT_EQ(Rewritten(c.text, error), c.written) << c.text;
  }
}

// The offset is a byte position counted from 0, and what it points at depends on the error. An
// unfinished string is reported at its opening quote, a repeated key at the quote of its second
// appearance, a bad escape at its backslash, and a raw control character at the character itself.
// A number that lacks digits is reported where the next digit was due, so "1e+" gives 3. Blanks
// are skipped first: in {"a" 1} the missing colon is reported at the 1, offset 5.
TEST(JsonReader, RefusedTextsSayWhereAndWhy) {
  const struct {
    std::string_view text;
    size_t offset;
    // A fragment is enough here, since the check below searches for it inside the full reason.
    std::string_view reason;
  } cases[] = {
      {"", 0, "unexpected end of text"},
      {"   ", 3, "unexpected end of text"},
      {"\xEF\xBB\xBF{}", 0, "expected a value"},  // a byte-order mark
      {"{\"a\":1,}", 7, "expected a key"},
      {"{\"a\" 1}", 5, "expected ':'"},
      {"{\"a\":1 \"b\":2}", 7, "expected ',' or '}'"},
      {"{\"a\":1,\"a\":2}", 7, "twice"},
      {"{1:2}", 1, "expected a key"},
      {"{'a':1}", 1, "expected a key"},
      {"[1,]", 3, "expected a value"},
      {"[1 2]", 3, "expected ',' or ']'"},
      {"[1", 2, "unexpected end of text"},
      {"[1] x", 4, "text after the value"},
      {"tru", 0, "expected a value"},
      {"nul", 0, "expected a value"},
      {"NaN", 0, "expected a value"},
      {"+1", 0, "expected a value"},
      {".5", 0, "expected a value"},
      {"012", 1, "cannot start with 0"},
      {"-", 1, "needs digits"},
      {"1.", 2, "after '.'"},
      {"1e+", 3, "exponent"},
      {"\"abc", 0, "unexpected end of text in a string"},
      {"\"a\tb\"", 2, "control character"},
      {"\"a\nb\"", 2, "control character"},
      {R"("\x")", 1, "unknown escape"},
      {R"("\u12")", 1, "four hex digits"},
      {R"("\ud800")", 1, "high surrogate without a low"},
      {R"("\ud800\u0041")", 1, "high surrogate without a low"},
      {R"("\udc00\ud800")", 1, "low surrogate without a high"},
      {"\"\xFF\"", 1, "not UTF-8"},
      {"\"\xC0\xAF\"", 1, "not UTF-8"},          // overlong
      {"\"\xED\xA0\x80\"", 1, "not UTF-8"},      // a surrogate in UTF-8
      {"\"\xF4\x90\x80\x80\"", 1, "not UTF-8"},  // past U+10FFFF
      {"\"\xE2\x82\"", 1, "not UTF-8"},          // cut short
  };
  for (const auto& c : cases) {
    JsonError error;
    EXPECT_FALSE(ParseJson(c.text, error)) << c.text;
    // This stops the test on a null reason, because the lines below stream it and build a
    // string_view from it, and neither may be done with a null pointer.
    ASSERT_NE(error.reason, nullptr) << c.text;
    EXPECT_EQ(error.offset, c.offset) << c.text << ": " << error.reason;
    EXPECT_NE(std::string_view(error.reason).find(c.reason), std::string_view::npos)
        << c.text << ": " << error.reason;
  }
}

TEST(JsonReader, LimitsBoundDepthValuesStringsAndNumbers) {
  // In order: depth 4, values 6, string length 8, number length 5. The cases sit on both sides of
  // each limit. A container counts as a value too, so [1,2,3,4,5] makes exactly 6 and one more
  // element is refused. Keys obey the string limit, and a minus sign counts towards a number's
  // length, so -1234 just fits.
  const JsonLimits limits{4, 6, 8, 5};
  const struct {
    std::string text;
    bool accepted;
    std::string_view reason;
  } cases[] = {
      {"[[[[1]]]]", true, ""},
      {"[[[[[1]]]]]", false, "nested too deeply"},
      {"{\"a\":{\"b\":{\"c\":{\"d\":{}}}}}", false, "nested too deeply"},
      {"[1,2,3,4,5]", true, ""},
      {"[1,2,3,4,5,6]", false, "too many values"},
      {"\"12345678\"", true, ""},
      {"\"123456789\"", false, "string too long"},
      {"{\"123456789\":1}", false, "string too long"},
      {"-1234", true, ""},
      {"123456", false, "number too long"},
  };
  for (const auto& c : cases) {
    JsonError error;
    const bool accepted = ParseJson(c.text, error, limits).has_value();
    EXPECT_EQ(accepted, c.accepted) << c.text;
    // The reason is compared only for a refusal that was expected. A text accepted by mistake has
    // already failed on the line above, and its reason may never have been set. Here the whole
    // reason must match, not a fragment.
    if (!c.accepted && !accepted) {
      EXPECT_EQ(error.reason, std::string(c.reason)) << c.text;
    }
  }
  // The default depth is far below what the stack can take.
  JsonError error;
  // No limits are passed, so the defaults apply. The brackets are never closed, so this reason
  // also shows that the depth check stops the reader before it gets to the end of the text.
  EXPECT_FALSE(ParseJson(std::string(100000, '['), error));
  EXPECT_EQ(error.reason, std::string("nested too deeply"));
}

// Reading and converting are separate steps: every text here parses, and the range matters only
// when a number is asked for. 2^63 fits only the unsigned type, -2^63 only the signed one, and
// 2^64 neither. The spelling decides what a whole number is, so 1.0 and 1e3 give nothing although
// their values are whole.
TEST(JsonReader, NumbersReadAsWholeNumbersOnlyWhenTheyAreOnesInRange) {
  const struct {
    std::string_view text;
    std::optional<int64_t> int64;
    std::optional<uint64_t> uint64;
  } cases[] = {
      {"0", 0, 0u},
      {"-0", 0, 0u},
      {"-1", -1, std::nullopt},
      {"9223372036854775807", INT64_MAX, 9223372036854775807u},
      {"9223372036854775808", std::nullopt, 9223372036854775808u},
      {"-9223372036854775808", INT64_MIN, std::nullopt},
      {"18446744073709551615", std::nullopt, UINT64_MAX},
      {"18446744073709551616", std::nullopt, std::nullopt},
      {"1.0", std::nullopt, std::nullopt},
      {"1e3", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    JsonError error;
    const auto value = ParseJson(c.text, error);
    ASSERT_TRUE(value) << c.text;
    EXPECT_EQ(JsonInt64(*value), c.int64) << c.text;
    EXPECT_EQ(JsonUint64(*value), c.uint64) << c.text;
  }
  // Too large gives no value, while too small gives 0. The exponent alone does not settle it:
  // -0.01e311 is -1e309, past the largest double of about 1.8e308, and 0.0001e-400 is 1e-404, far
  // below the smallest.
  const struct {
    std::string_view text;
    std::optional<double> value;
  } doubles[] = {
      {"1.5e3", 1500.0},           {"-0.25", -0.25}, {"1e400", std::nullopt},
      {"-0.01e311", std::nullopt}, {"1e-400", 0.0},  {"0.0001e-400", 0.0},
  };
  for (const auto& c : doubles) {
    JsonError error;
    const auto value = ParseJson(c.text, error);
    ASSERT_TRUE(value) << c.text;
    EXPECT_EQ(JsonDouble(*value), c.value) << c.text;
  }
  // A value of another kind is not converted, even a string that spells a number.
  EXPECT_FALSE(JsonDouble(JsonString("1")));
  EXPECT_FALSE(JsonInt64(JsonBoolean(true)));
}

TEST(JsonWriter, AnyBytesBecomeAStringThatReadsBackAsValidUtf8) {
  // Every byte value alone, and bytes that are no UTF-8 among ones that are.
  for (int b = 0; b < 256; ++b) {
    // Built by count and character so that byte 0 makes a string of length one; as a C string it
    // would be empty.
    const std::string bytes(1, static_cast<char>(b));
    std::string text;
    AppendJsonString(text, bytes);
    JsonError error;
    const auto value = ParseJson(text, error);
    ASSERT_TRUE(value) << b << ": " << text;
    // A byte below 0x80 is a whole UTF-8 character and must survive, controls included, because
    // they travel as escapes. A byte from 0x80 up is never a character alone and turns into
    // U+FFFD, the bytes EF BF BD.
    EXPECT_EQ(value->text, b < 0x80 ? bytes : "\xEF\xBF\xBD") << b;
  }
  std::string text;
  // C3 A9 is a valid pair and stays. The second C3 is followed by a blank, so it alone is replaced
  // and the blank is kept. ED A0 80 would be a surrogate, and each of its three bytes gets its own
  // replacement.
  AppendJsonString(text, "a\xC3\xA9\xC3 \xED\xA0\x80z");
  EXPECT_EQ(text, "\"a\xC3\xA9\xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDz\"");
}

TEST(JsonWriter, BuiltValuesAreFoundByKeyAndReadBack) {
  JsonValue object = JsonObject();
  // The extremes of both integer types show that numbers do not pass through a double, which holds
  // whole numbers exactly only up to 2^53. Members are written in the order they were added.
  AddJsonMember(object, "id", JsonUnsigned(UINT64_MAX));
  AddJsonMember(object, "delta", JsonInteger(INT64_MIN));
  AddJsonMember(object, "list", JsonArray({JsonString("x"), JsonNull(), JsonBoolean(false)}));
  const std::string text = WriteJson(object);
  EXPECT_EQ(text, R"({"id":18446744073709551615,"delta":-9223372036854775808,)"
                  R"("list":["x",null,false]})");
  JsonError error;
  const auto back = ParseJson(text, error);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, object);
  ASSERT_NE(JsonMember(*back, "id"), nullptr);
  EXPECT_EQ(JsonUint64(*JsonMember(*back, "id")), UINT64_MAX);
  EXPECT_EQ(JsonMember(*back, "missing"), nullptr);
  // Asking a value that is not an object for a member gives null, the same answer as for a missing
  // key.
  EXPECT_EQ(JsonMember(JsonArray(), "id"), nullptr);
}

TEST(JsonReader, PositionsCountLinesAndCharacters) {
  const std::string_view text = "[\n  \"\xC3\xA9t\xC3\xA9\", x\n]";
  JsonError error;
  ASSERT_FALSE(ParseJson(text, error));
  const JsonTextPosition at = JsonPositionOf(text, error.offset);
  EXPECT_EQ(at.line, 2u);
  EXPECT_EQ(at.column, 10u);  // after two blanks, the five characters of the string and ", "
}

// What the export writes: an array of one object a line.
TEST(JsonArrayReader, ReadsOneElementAtATimeWithItsLine) {
  const std::string_view text = "[\n{\"record\":1,\"name\":\"ANNA\"},\n{\"record\":3}\n]\n";
  JsonArrayReader reader;
  // The reader keeps its place between calls, so the same object must be passed each time; the
  // text is all that is set beforehand.
  reader.text = text;
  JsonValue element;
  JsonError error;
  ASSERT_EQ(NextJsonElement(reader, element, error), JsonArrayStep::Element);
  EXPECT_EQ(reader.elementLine, 2u);
  EXPECT_EQ(JsonInt64(*JsonMember(element, "record")), 1);
  EXPECT_EQ(JsonMember(element, "name")->text, "ANNA");
  ASSERT_EQ(NextJsonElement(reader, element, error), JsonArrayStep::Element);
  EXPECT_EQ(reader.elementLine, 3u);
  // The offset is that of the element's own first byte, not of the comma or line break before it.
  EXPECT_EQ(reader.elementOffset, text.find("{\"record\":3"));
  EXPECT_EQ(JsonInt64(*JsonMember(element, "record")), 3);
  EXPECT_EQ(NextJsonElement(reader, element, error), JsonArrayStep::End);
  // The end is a lasting state: asking again gives End again.
  EXPECT_EQ(NextJsonElement(reader, element, error), JsonArrayStep::End);

  JsonArrayReader empty;
  empty.text = " [ ] ";
  EXPECT_EQ(NextJsonElement(empty, element, error), JsonArrayStep::End);
}

// Elements ahead of the fault are still handed out, so a caller may have used some of them before
// it learns that the text is bad. Even a complete array fails if more text follows it. Offsets
// count from the start of the whole text, not of the element: in the last case the missing value
// is at 15, inside the second object.
TEST(JsonArrayReader, AnythingButOneWholeArrayFailsAtItsPlace) {
  const struct {
    std::string_view text;
    int elements;  // read before the failure
    size_t offset;
    std::string_view reason;
  } cases[] = {
      {"", 0, 0, "expected '['"},
      {"{\"record\":1}", 0, 0, "expected '['"},
      {"[{\"a\":1}\n{\"a\":2}]", 1, 9, "expected ',' or ']'"},
      {"[{\"a\":1},]", 1, 9, "expected a value"},
      {"[{\"a\":1}", 1, 8, "unexpected end of text"},
      {"[{\"a\":1}]\n[]", 1, 10, "text after the array"},
      {"[{\"a\":1},\n{\"a\":}]", 1, 15, "expected a value"},
  };
  for (const auto& c : cases) {
    JsonArrayReader reader;
    reader.text = c.text;
    JsonValue element;
    JsonError error;
    int elements = 0;
    // Declared outside the loop because the step that ended it is checked afterwards; End would
    // stop the loop as well.
    JsonArrayStep step;
    while ((step = NextJsonElement(reader, element, error)) == JsonArrayStep::Element) ++elements;
    EXPECT_EQ(step, JsonArrayStep::Failed) << c.text;
    EXPECT_EQ(elements, c.elements) << c.text;
    EXPECT_EQ(error.offset, c.offset) << c.text;
    ASSERT_NE(error.reason, nullptr) << c.text;
    EXPECT_NE(std::string_view(error.reason).find(c.reason), std::string_view::npos)
        << c.text << ": " << error.reason;
    // A failure lasts too: the reader does not skip the bad place and carry on.
    EXPECT_EQ(NextJsonElement(reader, element, error), JsonArrayStep::Failed) << c.text;
  }
}

}  // namespace
}  // namespace kalvore
