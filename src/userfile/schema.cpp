// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
#include "userfile/schema.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string_view>

#include "base/cp437.h"
#include "base/number.h"
#include "base/text.h"
#include "userfile/dates.h"
#include "userfile/export_value.h"
#include "userfile/texts.h"

namespace kalvore {

namespace {

// Translates between the bytes of a record and what people see or type, guided by each
// SchemaField's kind, span and limits. Typed input enters at TypedChange, which passes it to
// LineChange, NumberChange or KeyChange; dates go on to DateChange. An accepted value comes back
// as a RecordChange that names its field, a refused one as nullopt, and no record is modified
// here. In the other direction ShownText and the export functions make text from stored bytes, and
// StoredValueProblem judges bytes already in a record, where an empty string means no problem.
constexpr FieldSpan kWholeRecord{1, kRecordSize};

const unsigned char* BytesOf(const UserRecord& record, FieldSpan span) {
  return record.data() + (span.first - 1);
}

std::string_view TextOf(const UserRecord& record, FieldSpan span) {
  return {reinterpret_cast<const char*>(BytesOf(record, span)), static_cast<size_t>(span.width)};
}

// Zeros and blanks both mean that no date was stored. Two blanks would otherwise unpack to day 0
// of January 1996 and count as a broken date.
bool IsNoPackedDate(const unsigned char* b) {
  return (b[0] == 0 && b[1] == 0) || (b[0] == ' ' && b[1] == ' ');
}

// All three bytes must agree, since a year byte of 0 alone is an ordinary two-digit year.
bool IsNoDirDate(const unsigned char* b) {
  return (b[0] == 0 && b[1] == 0 && b[2] == 0) || (b[0] == ' ' && b[1] == ' ' && b[2] == ' ');
}

// The change keeps a pointer to f, so f must outlive it.
RecordChange Named(RecordChange change, const SchemaField& f) {
  change.field = &f;
  return change;
}

RecordChange BytesChange(const SchemaField& f, std::string_view bytes) {
  return Named(FieldChange(f.bytes, bytes), f);
}

RecordChange Int16Change(const SchemaField& f, int value) {
  const auto bytes = EncodeInt16(static_cast<int16_t>(value));
  return BytesChange(f, std::string_view(reinterpret_cast<const char*>(bytes.data()), 2));
}

// Both limits are included. NaN fails the comparisons and so is out of range.
bool InRange(const SchemaField& f, double n) {
  return n >= static_cast<double>(f.least) && n <= static_cast<double>(f.most);
}

// The value of a piece of a typed date: its number rounded to the nearest
// whole number, halves to the even neighbour; no number counts 0.
int DatePiece(std::string_view piece) {
  const double value = RoundedHalfEven(TextValue(piece));
  // The test comes before the cast because converting a double outside int's range is undefined.
  // The -1 is refused later, as a year by LineChange and as a month or day by IsCalendarDate.
  if (value < -1000.0 || value > 1000.0) return -1;  // no date piece is that far out
  return static_cast<int>(value);
}

// A last on of a user never on: all blanks as typed, or, in the file, all
// zero bytes.
bool IsNoLastOn(std::string_view text, bool zerosToo) {
  return text.find_first_not_of(' ') == std::string_view::npos ||
         (zerosToo && text.find_first_not_of('\0') == std::string_view::npos);
}

std::string RangeText(const SchemaField& f) {
  return std::to_string(f.least) + "-" + std::to_string(f.most);
}

// "C, I or R" of the echo letters.
std::string EchoLettersText() {
  std::string text;
  for (size_t i = 0; i < kEchoLetters.size(); ++i) {
    // The last letter gets " or " before it, the ones between a comma.
    if (i > 0) text += i + 1 == kEchoLetters.size() ? " or " : ", ";
    text += kEchoLetters[i];
  }
  return text;
}

// Reports the first control byte only; bytes from 0x80 up are accepted.
std::string ControlByteProblem(std::string_view text) {
  for (char c : text) {
    // Where char is signed, bytes from 0x80 up would be negative and pass for control bytes
    // without this cast.
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) {
      char words[32];
      std::snprintf(words, sizeof words, "holds the control byte 0x%02X", b);
      return words;
    }
  }
  return {};
}

}  // namespace

// The match is exact, case included; null when no field has the name.
const SchemaField* FindSchemaField(std::string_view name) {
  for (const SchemaField& f : kSchema) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

std::string AcceptsWords(const SchemaField& f) {
  const std::string least = std::to_string(f.least);
  const std::string most = std::to_string(f.most);
  const std::string width = std::to_string(f.bytes.width);
  std::string words;
  // Appended piece by piece: a literal followed by a string is a pattern
  // GCC 12 warns about (-Wrestrict) where none is.
  const auto put = [&](std::initializer_list<std::string_view> pieces) {
    for (const std::string_view piece : pieces) words += piece;
    return words;
  };
  switch (f.kind) {
    case FieldKind::RecordNumber:
      return put({"a record number, ", least, " to ", most});
    case FieldKind::Deleted:
      return put({most, " to delete the user"});
    case FieldKind::Text:
      return put({"up to ", width, " characters"});
    case FieldKind::LastOn:
      return put({kLastOnForm, ", a date of ", RangeText(f), ", or ", width, " blanks"});
    case FieldKind::Level:
    case FieldKind::Count:
    case FieldKind::RightMargin:
    case FieldKind::PageLength:
    case FieldKind::Graphics:
      return put({least, " to ", most});
    case FieldKind::Total:
      return put({"a whole number of up to ", std::to_string(most.size()), " digits"});
    case FieldKind::Echo:
      return EchoLettersText();
    case FieldKind::DirectoryDate:
    case FieldKind::SubscriptionDate:
      return put({kDateForm, ", a date of ", RangeText(f)});
    case FieldKind::Option:
      return "yes or no";
    case FieldKind::Protocol: {
      const char first = static_cast<char>(f.least);
      const char last = static_cast<char>(f.most);
      return put({"a letter ", std::string_view(&first, 1), "-", std::string_view(&last, 1)});
    }
  }
  return words;
}

std::string RefusalWords(const SchemaField& f) {
  std::string words;
  switch (f.kind) {
    case FieldKind::Level:
    case FieldKind::Count:
    case FieldKind::RightMargin:
    case FieldKind::PageLength:
    case FieldKind::Graphics:
      words = "a whole number, ";
      break;
    default:
      break;
  }
  words += AcceptsWords(f);
  return words;
}

// The option fields share one span, so for them the bit decides which is meant. Returns null when
// the span is no stored field's.
const SchemaField* SchemaFieldOf(FieldSpan span, int bit) {
  // The whole-record span is what DeletionChange uses, and it is answered before the search for
  // single fields.
  if (span.first == kWholeRecord.first && span.width == kWholeRecord.width) {
    return &SchemaFieldNamed("deleted");
  }
  for (const SchemaField& f : kSchema) {
    if (!IsStoredField(f) || f.bytes.first != span.first || f.bytes.width != span.width) continue;
    if (f.kind != FieldKind::Option || f.bit == bit) return &f;
  }
  return nullptr;
}

namespace export_value {

namespace {
NameTable NamesOf(std::string (*name)(unsigned char)) {
  NameTable names;
  // The counter is an int because an unsigned char would wrap at 255 and the loop would never end.
  for (int b = 0; b < 256; ++b) {
    names[static_cast<size_t>(b)] = WithoutTrailingBlanks(name(static_cast<unsigned char>(b)));
  }
  return names;
}
}  // namespace

const NameTable& EchoNames() {
  // Built on the first call and kept, so later lookups by byte cost no name formatting.
  static const NameTable names = NamesOf(EchoName);
  return names;
}

const NameTable& ProtocolNames() {
  static const NameTable names = NamesOf(ProtocolName);
  return names;
}

std::string_view OddPackedDateText(char (&room)[kExportValueRoom], const unsigned char* bytes) {
  const std::string shown = FormatPackedDate(bytes);
  shown.copy(room, shown.size());
  return {room, shown.size()};
}

}  // namespace export_value

std::string ExportTextUtf8(std::string_view cp437) {
  std::string text;
  // This is only a first guess, as a glyph outside ASCII takes more than one byte in UTF-8.
  text.reserve(cp437.size());
  for (char c : cp437) text += Cp437GlyphUtf8(static_cast<unsigned char>(c));
  return text;
}

// Text and last-on fields keep their trailing blanks here. A record number and the deleted mark
// have no text of their own and give an empty string.
std::string ShownText(const SchemaField& f, const UserRecord& record) {
  const unsigned char* bytes = BytesOf(record, f.bytes);
  switch (f.kind) {
    case FieldKind::RecordNumber:
    case FieldKind::Deleted:
      return {};
    case FieldKind::Text:
    case FieldKind::LastOn:
      return FieldText(record, f.bytes);
    case FieldKind::Level:
    case FieldKind::Count:
    case FieldKind::RightMargin:
      return NumberText(FieldInt16(record, f.bytes));
    case FieldKind::Total:
      return SingleText(FieldSingle(record, f.bytes));
    case FieldKind::Echo:
      return EchoName(bytes[0]);
    case FieldKind::DirectoryDate:
      return FormatDirDate(bytes);
    case FieldKind::SubscriptionDate:
      return FormatPackedDate(bytes);
    case FieldKind::Option:
      // The blank after "No" keeps both answers three characters wide.
      return OptionFlag(FieldInt16(record, f.bytes), f.bit) ? "Yes" : "No ";
    case FieldKind::PageLength:
      return NumberText(bytes[0]);
    case FieldKind::Graphics:
      return NumberText(bytes[0]) + " ";
    case FieldKind::Protocol:
      return ProtocolName(bytes[0]);
  }
  return {};
}

std::optional<RecordChange> LineChange(const SchemaField& f, std::string_view line) {
  switch (f.kind) {
    case FieldKind::Text:
      return BytesChange(f, EncodeText(line, f.bytes.width));
    case FieldKind::LastOn:
      if (line.size() != static_cast<size_t>(f.bytes.width)) return std::nullopt;
      if (!IsNoLastOn(line, false) && !IsLastOnDateTime(f, line)) return std::nullopt;
      return BytesChange(f, line);
    case FieldKind::DirectoryDate:
    case FieldKind::SubscriptionDate: {
      // Month from characters 1-2, day from 3-4, year from the last two;
      // the line's length is free.
      const int month = DatePiece(line.substr(0, 2));
      const int day = DatePiece(line.size() > 2 ? line.substr(2, 2) : std::string_view{});
      const int year = DatePiece(line.size() > 2 ? line.substr(line.size() - 2) : line);
      if (year < 0 || year > 99) return std::nullopt;
      return DateChange(f, {FullYear(f, year), month, day});
    }
    default:
      return std::nullopt;
  }
}

std::optional<RecordChange> NumberChange(const SchemaField& f, double n) {
  if (!InRange(f, n) || n != std::floor(n)) return std::nullopt;
  switch (f.kind) {
    case FieldKind::Level:
      // The deleted mark too: the user then counts as deleted, its data
      // kept, until another level is stored.
      return Int16Change(f, static_cast<int>(n));
    case FieldKind::Count:
      return Int16Change(f, static_cast<int>(std::fabs(n)));
    case FieldKind::RightMargin:
      return Int16Change(f, static_cast<int>(n));
    case FieldKind::Total: {
      const auto bytes = EncodeSingle(static_cast<float>(std::fabs(n)));
      return BytesChange(f, std::string_view(reinterpret_cast<const char*>(bytes.data()), 4));
    }
    case FieldKind::PageLength:
    case FieldKind::Graphics: {
      const char byte = static_cast<char>(EncodeByte(static_cast<int>(n)));
      return BytesChange(f, std::string_view(&byte, 1));
    }
    default:
      return std::nullopt;
  }
}

// The key must be in upper case already; TypedChange converts it before calling.
std::optional<RecordChange> KeyChange(const SchemaField& f, char key) {
  switch (f.kind) {
    case FieldKind::Echo:
      if (key == '\0' || kEchoLetters.find(key) == std::string_view::npos) return std::nullopt;
      return BytesChange(f, std::string_view(&key, 1));
    case FieldKind::Protocol: {
      if (key < f.least || key > f.most) return std::nullopt;
      // N stands for none, stored as a blank.
      const char code = key == 'N' ? ' ' : key;
      return BytesChange(f, std::string_view(&code, 1));
    }
    default:
      return std::nullopt;
  }
}

std::optional<RecordChange> DateChange(const SchemaField& f, CalendarDate date) {
  // The year limits and the calendar are checked before any packing, since PackDate checks nothing
  // itself.
  if (date.year < f.least || date.year > f.most ||
      !IsCalendarDate(date.year, date.month, date.day)) {
    return std::nullopt;
  }
  switch (f.kind) {
    case FieldKind::DirectoryDate: {
      // The bytes are year, month, day, with the century dropped: 2026-12-21 is stored as 26, 12,
      // 21. FullYear brings the century back.
      const char bytes[3] = {static_cast<char>(EncodeByte(date.year % 100)),
                             static_cast<char>(EncodeByte(date.month)),
                             static_cast<char>(EncodeByte(date.day))};
      return BytesChange(f, std::string_view(bytes, 3));
    }
    case FieldKind::SubscriptionDate: {
      const auto bytes = PackDate(date.year, date.month, date.day);
      return BytesChange(f, std::string_view(reinterpret_cast<const char*>(bytes.data()), 2));
    }
    default:
      return std::nullopt;
  }
}

RecordChange OptionValueChange(const SchemaField& f, bool yes) {
  return Named(OptionChange(f.bit, yes), f);
}

// Puts a two-digit year into the hundred years that begin at the field's least year. With 1980 as
// the least, 85 becomes 1985, while 26 first gives 1926 and is moved to 2026. twoDigits must be
// 0-99.
int FullYear(const SchemaField& f, int twoDigits) {
  const int first = static_cast<int>(f.least);
  const int year = first - first % 100 + twoDigits;
  return year < first ? year + 100 : year;
}

bool IsLastOnDateTime(const SchemaField& f, std::string_view text) {
  // The 14 characters with the time: ReadDate takes the day alone too.
  return text.size() == kLastOnForm.size() && ReadDate(f, text).has_value();
}

std::optional<RecordChange> TypedChange(const SchemaField& f, std::string_view typed) {
  // An empty line gives up at every input routine.
  if (typed.empty()) return std::nullopt;
  switch (f.kind) {
    case FieldKind::Text:
    case FieldKind::LastOn:
    case FieldKind::DirectoryDate:
    case FieldKind::SubscriptionDate:
      return LineChange(f, UpperCased(std::string(typed)));
    case FieldKind::Level:
    case FieldKind::Count:
    case FieldKind::RightMargin:
    case FieldKind::PageLength:
    case FieldKind::Graphics: {
      // Input that is no integer stops here; the field's own limits are left to NumberChange.
      const std::optional<int16_t> n = IntegerOfLine(typed);
      if (!n) return std::nullopt;
      return NumberChange(f, *n);
    }
    case FieldKind::Total: {
      const std::optional<double> n = WholeNumberOfLine(typed);
      if (!n) return std::nullopt;
      return NumberChange(f, *n);
    }
    case FieldKind::Echo:
    case FieldKind::Protocol:
      // A longer entry is refused instead of being judged by its first letter.
      if (typed.size() != 1) return std::nullopt;
      return KeyChange(f, UpperCased(typed[0]));
    case FieldKind::RecordNumber:
    case FieldKind::Deleted:
    // Options are set through OptionValueChange, not by typing.
    case FieldKind::Option:
      return std::nullopt;
  }
  return std::nullopt;
}

std::string StoredValueProblem(const SchemaField& f, const UserRecord& record) {
  const unsigned char* bytes = BytesOf(record, f.bytes);
  switch (f.kind) {
    case FieldKind::Text:
      return ControlByteProblem(TextOf(record, f.bytes));
    case FieldKind::LastOn: {
      const std::string_view text = TextOf(record, f.bytes);
      if (IsNoLastOn(text, true) || IsLastOnDateTime(f, text)) return {};
      const std::string control = ControlByteProblem(text);
      return control.empty() ? "is not a date and time" : control;
    }
    case FieldKind::Count:
      return FieldInt16(record, f.bytes) < 0 ? "is negative" : "";
    case FieldKind::Total:
      // A single of the host's format is never NaN nor infinite; a
      // fraction, or more than can be typed, is what the host may count.
      return FieldSingle(record, f.bytes) < 0 ? "is negative" : "";
    case FieldKind::RightMargin:
      return InRange(f, FieldInt16(record, f.bytes)) ? "" : "is outside " + RangeText(f);
    case FieldKind::PageLength:
    case FieldKind::Graphics:
      return InRange(f, bytes[0]) ? "" : "is outside " + RangeText(f);
    case FieldKind::Echo:
      return kEchoLetters.find(static_cast<char>(bytes[0])) == std::string_view::npos
                 ? "is not " + EchoLettersText()
                 : "";
    case FieldKind::Protocol: {
      // Stored by the host as none: a blank or "0" (the editor writes N as
      // a blank).
      const int code = bytes[0];
      const bool none = code == ' ' || code == '0';
      return none || (code >= f.least && code <= f.most) ? "" : "is not " + AcceptsWords(f);
    }
    case FieldKind::DirectoryDate: {
      if (IsNoDirDate(bytes)) return {};
      if (bytes[0] > 99) return "is outside " + RangeText(f);
      const int year = FullYear(f, bytes[0]);
      if (!IsCalendarDate(year, bytes[1], bytes[2])) return "is not a date";
      return year > f.most ? "is outside " + RangeText(f) : "";
    }
    case FieldKind::SubscriptionDate: {
      if (IsNoPackedDate(bytes)) return {};
      const CalendarDate date = UnpackDate(bytes[0], bytes[1]);
      if (!IsCalendarDate(date.year, date.month, date.day)) return "is not a date";
      return date.year < f.least || date.year > f.most ? "is outside " + RangeText(f) : "";
    }
    case FieldKind::Level:
    case FieldKind::RecordNumber:
    case FieldKind::Deleted:
    case FieldKind::Option:
      return {};
  }
  return {};
}

}  // namespace kalvore
