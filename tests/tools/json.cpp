// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
#include "json.h"

#include <stdexcept>

#include "support/harness.h"

namespace kalvore::testing {

namespace {

// Parses a JSON text strictly, in one pass by recursive descent, and looks up members of the
// result by key. ParseJson hands the text to a Reader, whose Value picks a method by the next
// character, while Object and Array call Value again for what they hold. They all share at_, the
// next unread position, which only moves forward. A false from any depth goes straight up and
// becomes nullopt, so a half-filled value never reaches the caller.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  bool Whole(Json& value) {
    SkipSpace();
    if (!Value(value)) return false;
    SkipSpace();
    // Anything left over fails the parse: "1 2" stops at position 2 of 3.
    return at_ == text_.size();
  }

 private:
  // Expects leading space to be skipped already, and a fresh Json: String appends to its text, and
  // "false" and "null" leave fields at their defaults.
  bool Value(Json& value) {
    if (at_ >= text_.size()) return false;
    switch (text_[at_]) {
      case '{':
        return Object(value);
      case '[':
        return Array(value);
      case '"':
        value.kind = Json::Kind::String;
        return String(value.text);
      case 't':
        value.kind = Json::Kind::Boolean;
        value.boolean = true;
        return Word("true");
      case 'f':
        value.kind = Json::Kind::Boolean;
        return Word("false");
      case 'n':
        return Word("null");
      default:
        return Number(value);
    }
  }

  bool Object(Json& value) {
    value.kind = Json::Kind::Object;
    ++at_;
    SkipSpace();
    // The empty object is settled here, since after a comma a key is required and {"a":1,} must
    // fail.
    if (Take('}')) return true;
    do {
      SkipSpace();
      JsonMember member;
      if (!String(member.key)) return false;
      SkipSpace();
      if (!Take(':')) return false;
      SkipSpace();
      if (!Value(member.value)) return false;
      // Repeated keys are all kept, in the order of the text.
      value.members.push_back(std::move(member));
      SkipSpace();
    } while (Take(','));
    return Take('}');
  }

  bool Array(Json& value) {
    value.kind = Json::Kind::Array;
    ++at_;
    SkipSpace();
    if (Take(']')) return true;
    do {
      SkipSpace();
      Json item;
      if (!Value(item)) return false;
      value.items.push_back(std::move(item));
      SkipSpace();
    } while (Take(','));
    return Take(']');
  }

  bool String(std::string& out) {
    if (!Take('"')) return false;
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      if (c == '"') return true;
      // Where char is signed, a UTF-8 byte such as 0xC3 is negative and would be refused here
      // without the cast.
      if (static_cast<unsigned char>(c) < 0x20) return false;  // raw control character
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at_ >= text_.size()) return false;
      const char e = text_[at_++];
      switch (e) {
        case '"':
        case '\\':
        case '/':
          out += e;
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          if (at_ + 4 > text_.size()) return false;
          unsigned code = 0;
          for (int i = 0; i < 4; ++i) {
            const char h = text_[at_++];
            // Each hex digit shifts the earlier ones up by four bits: 00e9 goes 0, 0, 0xe, 0xe9.
            code <<= 4;
            if (h >= '0' && h <= '9') {
              code |= static_cast<unsigned>(h - '0');
            } else if (h >= 'a' && h <= 'f') {
              code |= static_cast<unsigned>(h - 'a' + 10);
            } else if (h >= 'A' && h <= 'F') {
              code |= static_cast<unsigned>(h - 'A' + 10);
            } else {
              return false;
            }
          }
          if (code >= 0xD800 && code < 0xE000) return false;  // the export writes no surrogates
          AppendUtf8(out, code);
          break;
        }
        default:
          return false;
      }
    }
    // The text ended before the closing quote.
    return false;
  }

  // Checks the form and keeps the number as written, so no digits are lost to rounding.
  bool Number(Json& value) {
    value.kind = Json::Kind::Number;
    const size_t start = at_;
    Take('-');
    // A leading zero stands alone. In "012" the rest stays unread, and the caller fails on it.
    if (Take('0')) {
    } else if (!Digits()) {
      return false;
    }
    if (Take('.') && !Digits()) return false;
    if (Take('e') || Take('E')) {
      if (!Take('+')) Take('-');
      if (!Digits()) return false;
    }
    value.text = std::string(text_.substr(start, at_ - start));
    return true;
  }

  bool Digits() {
    const size_t start = at_;
    while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
    return at_ > start;
  }

  bool Word(std::string_view word) {
    // substr stops at the end of the text, so a cut-off word compares unequal rather than reading
    // past it.
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  // Moves on only when the character matches, so callers can try one choice after another.
  bool Take(char c) {
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }

  void SkipSpace() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) {
      ++at_;
    }
  }

  // A view, not a copy: the caller's text must outlive the Reader.
  std::string_view text_;
  size_t at_ = 0;
};

}  // namespace

// Gives the first member with this key when there are several. The reference points into this Json
// and lasts no longer than it. A value that is not an object has no members, so it throws too.
const Json& Json::operator[](const std::string& key) const {
  for (const auto& [name, value] : members) {
    if (name == key) return value;
  }
  throw std::out_of_range("no member " + key);
}

std::optional<Json> ParseJson(std::string_view text) {
  Json value;
  if (!Reader(text).Whole(value)) return std::nullopt;
  return value;
}

}  // namespace kalvore::testing
