// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
#include "base/json.h"

#include <algorithm>
#include <bitset>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/text.h"
#include "base/utf8.h"

namespace kalvore {

namespace {

// Just these four characters count, whatever the locale: std::isspace would also let a form feed
// or a vertical tab through, which JSON does not allow between its parts.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A key's place among 256 bits, from its length and some of its bytes.
size_t KeyBit(std::string_view key) {
  // Equal keys always get the same bit, so a clear bit proves that a key is new; a set bit proves
  // nothing, as "abcde" and "axcde" share length, first, middle and last byte. For "id": 2 * 31 +
  // 105 * 7 + 100 * 13 + 100 = 2197, and 2197 % 256 = 149.
  size_t h = key.size() * 31;
  if (!key.empty())
    h += static_cast<unsigned char>(key.front()) * 7u +
         static_cast<unsigned char>(key.back()) * 13u +
         static_cast<unsigned char>(key[key.size() / 2]);
  return h % 256;
}

// A recursive-descent parse of one value; the depth is bounded by the
// limits, so the recursion is too.
struct Parser {
  std::string_view text;
  // The next byte to read, counted from the start of the whole text, so error offsets need no
  // adjusting when a parse starts in the middle. Each routine that succeeds leaves it just after
  // what it read.
  size_t pos;
  const JsonLimits& limits;
  // Counts arrays and objects as well as what they hold, but not keys.
  size_t values = 0;
  JsonError error{};

  // Records the place and the reason and returns false, so that a routine can fail with a single
  // return. Each caller passes that false straight up without another Fail, so the innermost
  // reason is the one reported.
  bool Fail(size_t at, const char* reason) {
    error = JsonError{at, reason};
    return false;
  }

  bool AtEnd() const { return pos >= text.size(); }
  void SkipSpace() { pos = SkipJsonSpace(text, pos); }

  // Matches the letters only. In "truex" the word succeeds and the 'x' is left for the caller,
  // which then finds it where a comma, a bracket or the end should be.
  bool Literal(std::string_view word) {
    if (text.substr(pos, word.size()) != word) return Fail(pos, "expected a value");
    pos += word.size();
    return true;
  }

  // Picks the routine by the first byte, since each kind of JSON value starts differently. `depth`
  // is the number of arrays and objects around this value. On failure `out` may be half filled;
  // ParseJsonValue throws it away.
  bool Value(JsonValue& out, int depth) {
    SkipSpace();
    if (AtEnd()) return Fail(pos, "unexpected end of text, expected a value");
    // The count goes up before the comparison, so exactly maxValues values are accepted and the
    // next one fails.
    if (++values > limits.maxValues) return Fail(pos, "too many values");
    switch (text[pos]) {
      case '{':
        // Only arrays and objects add a level. The outermost value is read at depth 0, so its
        // container is level 1, and a maxDepth of 32 allows 32 containers inside one another.
        return Object(out, depth + 1);
      case '[':
        return Array(out, depth + 1);
      case '"':
        out.kind = JsonValue::Kind::String;
        return String(out.text);
      case 't':
        out.kind = JsonValue::Kind::Boolean;
        out.boolean = true;
        return Literal("true");
      case 'f':
        out.kind = JsonValue::Kind::Boolean;
        out.boolean = false;
        return Literal("false");
      case 'n':
        out.kind = JsonValue::Kind::Null;
        return Literal("null");
      default:
        if (text[pos] == '-' || IsDigit(text[pos])) return Number(out);
        return Fail(pos, "expected a value");
    }
  }

  bool Array(JsonValue& out, int depth) {
    if (depth > limits.maxDepth) return Fail(pos, "nested too deeply");
    out.kind = JsonValue::Kind::Array;
    ++pos;  // '['
    SkipSpace();
    // The empty array is recognised here, before the loop, and nowhere else. After a comma the
    // loop goes straight to Value, which refuses ']', so "[1,]" is an error.
    if (!AtEnd() && text[pos] == ']') {
      ++pos;
      return true;
    }
    for (;;) {
      // The element is parsed in place. The reference to it stays good during the call because the
      // nested parse grows only the element's own vectors, never this one.
      out.items.emplace_back();
      if (!Value(out.items.back(), depth)) return false;
      SkipSpace();
      if (AtEnd()) return Fail(pos, "unexpected end of text, expected ',' or ']'");
      if (text[pos] == ']') {
        ++pos;
        return true;
      }
      if (text[pos] != ',') return Fail(pos, "expected ',' or ']'");
      ++pos;
    }
  }

  bool Object(JsonValue& out, int depth) {
    if (depth > limits.maxDepth) return Fail(pos, "nested too deeply");
    out.kind = JsonValue::Kind::Object;
    ++pos;  // '{'
    SkipSpace();
    // As with arrays, '}' directly after the opening is accepted only here; after a comma the loop
    // insists on a quote, so a trailing comma fails.
    if (!AtEnd() && text[pos] == '}') {
      ++pos;
      return true;
    }
    // The keys so far, by a few bits of each: a key whose bit is not set
    // is new, and the members are looked through only for the others.
    std::bitset<256> keyBits;
    for (;;) {
      SkipSpace();
      if (AtEnd()) return Fail(pos, "unexpected end of text, expected a key");
      if (text[pos] != '"') return Fail(pos, "expected a key in double quotes");
      // Kept because String moves `pos` past the key, while a duplicate is reported where the
      // second key starts.
      const size_t keyAt = pos;
      std::string key;
      if (!String(key)) return false;
      const size_t bit = KeyBit(key);
      if (keyBits[bit]) {
        for (const auto& member : out.members) {
          if (member.first == key) return Fail(keyAt, "the key is there twice");
        }
      }
      keyBits.set(bit);
      SkipSpace();
      if (AtEnd()) return Fail(pos, "unexpected end of text, expected ':'");
      if (text[pos] != ':') return Fail(pos, "expected ':'");
      ++pos;
      // The key is moved away here, so its bit and the duplicate check have to come first. The
      // empty value gives Value a place to fill in.
      out.members.emplace_back(std::move(key), JsonValue{});
      if (!Value(out.members.back().second, depth)) return false;
      SkipSpace();
      if (AtEnd()) return Fail(pos, "unexpected end of text, expected ',' or '}'");
      if (text[pos] == '}') {
        ++pos;
        return true;
      }
      if (text[pos] != ',') return Fail(pos, "expected ',' or '}'");
      ++pos;
    }
  }

  // Four hex digits after "\u" at `at`; -1 when they are not.
  long Hex4(size_t at) const {
    // `at` must not lie beyond the end of the text, or the unsigned subtraction would wrap round.
    // Both calls in Escape keep to this: the two characters before `at` have already been seen to
    // exist.
    if (text.size() - at < 4) return -1;
    long value = 0;
    for (size_t i = 0; i < 4; ++i) {
      const int digit = HexDigitValue(text[at + i]);
      if (digit < 0) return -1;
      // Each digit shifts the earlier ones up by four bits: "00e9" goes 0, 0, 14, 233.
      value = value << 4 | digit;
    }
    return value;
  }

  bool Escape(std::string& out) {
    const size_t at = pos;  // the backslash
    if (text.size() - pos < 2) return Fail(at, "unexpected end of text in an escape");
    const char c = text[pos + 1];
    pos += 2;
    switch (c) {
      case '"':
      case '\\':
      case '/':
        out += c;
        return true;
      case 'b':
        out += '\b';
        return true;
      case 'f':
        out += '\f';
        return true;
      case 'n':
        out += '\n';
        return true;
      case 'r':
        out += '\r';
        return true;
      case 't':
        out += '\t';
        return true;
      case 'u':
        break;
      default:
        return Fail(at, "unknown escape");
    }
    const long unit = Hex4(pos);
    if (unit < 0) return Fail(at, "\\u needs four hex digits");
    pos += 4;
    // A high surrogate takes its low one along below, so a low one met here has no partner.
    if (unit >= 0xDC00 && unit <= 0xDFFF) return Fail(at, "a low surrogate without a high one");
    // Outside the surrogate range D800 to DFFF the unit is itself the character.
    if (unit < 0xD800 || unit > 0xDBFF) {
      AppendUtf8(out, static_cast<char32_t>(unit));
      return true;
    }
    // A high surrogate: the low one must follow at once.
    if (text.substr(pos, 2) != "\\u") return Fail(at, "a high surrogate without a low one");
    const long low = Hex4(pos + 2);
    if (low < 0) return Fail(pos, "\\u needs four hex digits");
    if (low < 0xDC00 || low > 0xDFFF) return Fail(at, "a high surrogate without a low one");
    // Passes over the backslash, the 'u' and the four digits of the low half.
    pos += 6;
    AppendUtf8(out, static_cast<char32_t>(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00)));
    return true;
  }

  // Appends the decoded string to `out`, which callers pass empty. `pos` must be on the opening
  // quote and ends up after the closing one. The loop alternates between a plain run and the one
  // thing that stopped it: a quote, an escape, a control character or a multi-byte character.
  bool String(std::string& out) {
    const size_t start = pos;
    ++pos;  // '"'
    for (;;) {
      // A run of plain characters is copied at once.
      size_t run = pos;
      while (run < text.size()) {
        const auto b = static_cast<unsigned char>(text[run]);
        if (b < 0x20 || b == '"' || b == '\\' || b >= 0x80) break;
        ++run;
      }
      out.append(text, pos, run - pos);
      pos = run;
      // Checked on each round before the closing quote can be accepted, so what escapes and
      // multi-byte characters added in the round before is counted too. The limit is on decoded
      // bytes, not on the longer escaped form.
      if (out.size() > limits.maxStringBytes) return Fail(start, "string too long");
      if (AtEnd()) return Fail(start, "unexpected end of text in a string");
      const auto b = static_cast<unsigned char>(text[pos]);
      if (b == '"') {
        ++pos;
        return true;
      }
      if (b == '\\') {
        if (!Escape(out)) return false;
      } else if (b < 0x20) {
        return Fail(pos, "a control character in a string");
      } else {
        char32_t ch = 0;
        // Gives the length of the character starting here, or 0 when the bytes are not valid. The
        // bytes are copied as they are; `ch` is not needed.
        const size_t length = Utf8Sequence(text.substr(pos), ch);
        if (length == 0) return Fail(pos, "not UTF-8");
        out.append(text, pos, length);
        pos += length;
      }
    }
  }

  // Checks the grammar with `p` and moves `pos` only on success. Nothing is converted: the
  // characters are kept, so 1.50 stays "1.50" and a number too big for any integer type still
  // parses.
  bool Number(JsonValue& out) {
    const size_t start = pos;
    size_t p = pos;
    // Passes over a run of digits and tells whether there was at least one, which the grammar
    // demands in all three places where it is called.
    const auto digits = [&] {
      const size_t from = p;
      while (p < text.size() && IsDigit(text[p])) ++p;
      return p > from;
    };
    if (text[p] == '-') ++p;
    if (p < text.size() && text[p] == '0') {
      ++p;
    } else if (!digits()) {
      return Fail(p, "a number needs digits");
    }
    if (p < text.size() && text[p] == '.') {
      ++p;
      if (!digits()) return Fail(p, "a number needs digits after '.'");
    }
    if (p < text.size() && (text[p] == 'e' || text[p] == 'E')) {
      ++p;
      if (p < text.size() && (text[p] == '+' || text[p] == '-')) ++p;
      if (!digits()) return Fail(p, "a number needs digits in its exponent");
    }
    // A leading zero must stand alone: "012" is two values, hence an error.
    if (p < text.size() && IsDigit(text[p])) return Fail(p, "a number cannot start with 0");
    if (p - start > limits.maxNumberLength) return Fail(start, "number too long");
    out.kind = JsonValue::Kind::Number;
    out.text.assign(text, start, p - start);
    pos = p;
    return true;
  }
};

// Judged by spelling, not by value: "1.0" and "1e3" are whole in value but are not taken.
bool IsPlainInteger(const JsonValue& value) {
  return value.kind == JsonValue::Kind::Number &&
         value.text.find_first_of(".eE") == std::string::npos;
}

template <typename Int>
std::optional<Int> WholeNumber(const JsonValue& value) {
  if (!IsPlainInteger(value)) return std::nullopt;
  Int result{};
  const char* first = value.text.data();
  const char* last = first + value.text.size();
  // Handled apart because std::from_chars accepts a minus sign only for signed types; this way
  // "-0" reads as 0 for both.
  if (value.text == "-0") return Int{0};
  const auto [end, ec] = std::from_chars(first, last, result);
  // A number out of range is refused, not clamped: "9223372036854775808" is nothing as int64_t but
  // is read as uint64_t. The second test demands that the whole text was used.
  if (ec != std::errc{} || end != last) return std::nullopt;
  return result;
}

void AppendEscaped(std::string& out, char32_t ch) {
  switch (ch) {
    case '"':
      out += "\\\"";
      return;
    case '\\':
      out += "\\\\";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    default: {
      // Only control characters come here: four hex digits always do.
      constexpr char kHex[] = "0123456789abcdef";
      // Cut into four hex digits from the highest down: 0x1B becomes "001b".
      const auto code = static_cast<unsigned>(ch) & 0xFFFFu;
      out += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(code >> shift) & 0xFu];
    }
  }
}

}  // namespace

JsonValue JsonNull() { return JsonValue{}; }

JsonValue JsonBoolean(bool value) {
  JsonValue v;
  v.kind = JsonValue::Kind::Boolean;
  v.boolean = value;
  return v;
}

JsonValue JsonInteger(int64_t value) {
  JsonValue v;
  v.kind = JsonValue::Kind::Number;
  v.text = std::to_string(value);
  return v;
}

JsonValue JsonUnsigned(uint64_t value) {
  JsonValue v;
  v.kind = JsonValue::Kind::Number;
  v.text = std::to_string(value);
  return v;
}

JsonValue JsonString(std::string value) {
  JsonValue v;
  v.kind = JsonValue::Kind::String;
  v.text = std::move(value);
  return v;
}

JsonValue JsonArray(std::vector<JsonValue> items) {
  JsonValue v;
  v.kind = JsonValue::Kind::Array;
  v.items = std::move(items);
  return v;
}

JsonValue JsonObject() {
  JsonValue v;
  v.kind = JsonValue::Kind::Object;
  return v;
}

// Does not look for an existing member with the key. Callers keep keys distinct, since the parser
// here refuses a text with a repeated one, and JsonMember would find only the first.
void AddJsonMember(JsonValue& object, std::string key, JsonValue value) {
  object.members.emplace_back(std::move(key), std::move(value));
}

// The pointer leads into `object` and is good only as long as that member stays where it is;
// adding a member may move them all.
const JsonValue* JsonMember(const JsonValue& object, std::string_view key) {
  if (object.kind != JsonValue::Kind::Object) return nullptr;
  for (const auto& member : object.members) {
    if (member.first == key) return &member.second;
  }
  return nullptr;
}

std::optional<int64_t> JsonInt64(const JsonValue& value) { return WholeNumber<int64_t>(value); }

std::optional<uint64_t> JsonUint64(const JsonValue& value) {
  // Any negative number but "-0" ends here; "-0" goes on to WholeNumber, which gives 0.
  if (!value.text.empty() && value.text[0] == '-' && value.text != "-0") return std::nullopt;
  return WholeNumber<uint64_t>(value);
}

JsonTextPosition JsonPositionOf(std::string_view text, size_t offset) {
  // An offset past the end counts as the end, the place of an "unexpected end" error.
  offset = std::min(offset, text.size());
  JsonTextPosition at;
  for (size_t i = 0; i < offset; ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b == '\n') {
      ++at.line;
      at.column = 1;
    } else if (b < 0x80 || b > 0xBF) {  // not a continuation byte
      ++at.column;
    }
  }
  return at;
}

size_t SkipJsonSpace(std::string_view text, size_t pos) {
  while (pos < text.size() && IsSpace(text[pos])) ++pos;
  return pos;
}

std::optional<JsonValue> ParseJsonValue(std::string_view text, size_t& pos, JsonError& error,
                                        const JsonLimits& limits) {
  // A fresh parser for each call, so the count of values starts again at 0; this is what makes the
  // limits hold per element in NextJsonElement.
  Parser parser{text, pos, limits};
  JsonValue value;
  if (!parser.Value(value, 0)) {
    error = parser.error;
    return std::nullopt;
  }
  pos = parser.pos;
  return value;
}

std::optional<JsonValue> ParseJson(std::string_view text, JsonError& error,
                                   const JsonLimits& limits) {
  size_t pos = 0;
  std::optional<JsonValue> value = ParseJsonValue(text, pos, error, limits);
  if (!value) return std::nullopt;
  pos = SkipJsonSpace(text, pos);
  // For "1 2" the value ends at offset 1, the blank is skipped, and the error points to offset 2.
  if (pos != text.size()) {
    error = JsonError{pos, "text after the value"};
    return std::nullopt;
  }
  return value;
}

namespace {

// To `to`, the line feeds passed over counted, found by memchr: far fewer
// steps than a look at every byte.
void AdvanceReader(JsonArrayReader& reader, size_t to) {
  // `to` must not be before reader.pos: the distance is used as an unsigned length. As each
  // stretch is passed over once, no line feed is counted twice.
  const char* p = reader.text.data() + reader.pos;
  const char* const end = reader.text.data() + to;
  while ((p = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)))) !=
         nullptr) {
    ++reader.line;
    ++p;
  }
  reader.pos = to;
}

}  // namespace

JsonArrayStep StartJsonElement(JsonArrayReader& reader, JsonError& error) {
  const auto fail = [&](size_t at, const char* reason) {
    error = JsonError{at, reason};
    reader.failed = true;
    return JsonArrayStep::Failed;
  };
  // Tested before `finished`, because text after the closing bracket sets both and must go on
  // failing.
  if (reader.failed) return fail(reader.pos, "the text was not read to its end");
  if (reader.finished) return JsonArrayStep::End;
  const std::string_view text = reader.text;
  AdvanceReader(reader, SkipJsonSpace(text, reader.pos));
  if (!reader.started) {
    if (reader.pos >= text.size()) return fail(reader.pos, "unexpected end of text, expected '['");
    if (text[reader.pos] != '[') return fail(reader.pos, "expected '['");
    reader.started = true;
    AdvanceReader(reader, SkipJsonSpace(text, reader.pos + 1));
    if (reader.pos < text.size() && text[reader.pos] == ']') {
      AdvanceReader(reader, reader.pos + 1);
      reader.finished = true;
    }
  } else if (reader.pos >= text.size()) {
    return fail(reader.pos, "unexpected end of text, expected ',' or ']'");
  } else if (text[reader.pos] == ']') {
    AdvanceReader(reader, reader.pos + 1);
    reader.finished = true;
  } else if (text[reader.pos] == ',') {
    // Only the comma is taken. In "[1,]" the reader now stands on ']' and reports an element, and
    // reading that element fails with "expected a value".
    AdvanceReader(reader, SkipJsonSpace(text, reader.pos + 1));
  } else {
    return fail(reader.pos, "expected ',' or ']'");
  }
  if (reader.finished) {
    AdvanceReader(reader, SkipJsonSpace(text, reader.pos));
    if (reader.pos != text.size()) return fail(reader.pos, "text after the array");
    return JsonArrayStep::End;
  }
  // reader.pos stays at the element's start until FinishJsonElement moves it. Without that call
  // the next start would find the element itself where a comma or bracket belongs.
  reader.elementOffset = reader.pos;
  reader.elementLine = reader.line;
  return JsonArrayStep::Element;
}

void FinishJsonElement(JsonArrayReader& reader, size_t end) { AdvanceReader(reader, end); }

JsonArrayStep NextJsonElement(JsonArrayReader& reader, JsonValue& element, JsonError& error) {
  if (const JsonArrayStep step = StartJsonElement(reader, error); step != JsonArrayStep::Element) {
    return step;
  }
  // A copy, so that the reader moves only through AdvanceReader, which also counts the line feeds
  // inside the element.
  size_t pos = reader.pos;
  std::optional<JsonValue> value = ParseJsonValue(reader.text, pos, error, reader.limits);
  if (!value) {
    reader.failed = true;
    return JsonArrayStep::Failed;
  }
  // Reached only on success; after a failure the caller's `element` is unchanged.
  element = std::move(*value);
  FinishJsonElement(reader, pos);
  return JsonArrayStep::Element;
}

void AppendJsonString(std::string& out, std::string_view text) {
  out += '"';
  size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    // Printable ASCII goes out without decoding. DEL is left to the slower path below, as it must
    // be escaped.
    if (b >= 0x20 && b < 0x7F && b != '"' && b != '\\') {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    char32_t ch = 0;
    const size_t length = Utf8Sequence(text.substr(i), ch);
    if (length == 0) {
      out += "\xEF\xBF\xBD";  // U+FFFD for a byte that is no UTF-8
      // One byte only, so each bad byte gets its own replacement and a valid character right after
      // it is kept.
      ++i;
    } else if (ch < 0x20 || ch == '"' || ch == '\\' || (ch >= 0x7F && ch <= 0x9F)) {
      AppendEscaped(out, ch);
      i += length;
    } else {
      out.append(text, i, length);
      i += length;
    }
  }
  out += '"';
}

// Calls itself for each level of nesting. A parsed value is as deep as its limits allowed; one
// built by hand is held to no limit here.
void AppendJson(std::string& out, const JsonValue& value) {
  switch (value.kind) {
    case JsonValue::Kind::Null:
      out += "null";
      break;
    case JsonValue::Kind::Boolean:
      out += value.boolean ? "true" : "false";
      break;
    case JsonValue::Kind::Number:
      out += value.text;
      break;
    case JsonValue::Kind::String:
      AppendJsonString(out, value.text);
      break;
    case JsonValue::Kind::Array:
      out += '[';
      for (size_t i = 0; i < value.items.size(); ++i) {
        if (i > 0) out += ',';
        AppendJson(out, value.items[i]);
      }
      out += ']';
      break;
    case JsonValue::Kind::Object:
      out += '{';
      for (size_t i = 0; i < value.members.size(); ++i) {
        if (i > 0) out += ',';
        AppendJsonString(out, value.members[i].first);
        out += ':';
        AppendJson(out, value.members[i].second);
      }
      out += '}';
      break;
  }
}

std::string WriteJson(const JsonValue& value) {
  std::string out;
  AppendJson(out, value);
  return out;
}

}  // namespace kalvore
