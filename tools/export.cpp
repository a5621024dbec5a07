#include "tools/export.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "base/cp437.h"
#include "userfile/texts.h"

namespace kalvore {

namespace {

// How a value is written in JSON.
enum class ValueType { String, Number, Boolean };

// The UTF-8 bytes of every code-page-437 byte's glyph.
struct Utf8Glyph {
  char bytes[4];
  unsigned char length;
};

std::array<Utf8Glyph, 256> MakeUtf8Glyphs() {
  std::array<Utf8Glyph, 256> table{};
  for (int b = 0; b < 256; ++b) {
    const char32_t c = Cp437Glyph(static_cast<unsigned char>(b));
    Utf8Glyph& g = table[static_cast<size_t>(b)];
    if (c < 0x80) {
      g = {{static_cast<char>(c)}, 1};
    } else if (c < 0x800) {
      g = {{static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))}, 2};
    } else {
      g = {{static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
            static_cast<char>(0x80 | (c & 0x3F))},
           3};
    }
  }
  return table;
}

const std::array<Utf8Glyph, 256> kUtf8Glyphs = MakeUtf8Glyphs();

// The glyphs of the bytes as UTF-8, trailing blanks (a zero byte shows as
// one too) removed.
void AppendGlyphs(std::string& out, std::string_view bytes) {
  size_t end = bytes.size();
  while (end > 0 && Cp437Glyph(static_cast<unsigned char>(bytes[end - 1])) == U' ') --end;
  for (size_t i = 0; i < end; ++i) {
    const Utf8Glyph& g = kUtf8Glyphs[static_cast<unsigned char>(bytes[i])];
    out.append(g.bytes, g.length);
  }
}

void AppendNumber(std::string& out, long value) {
  const std::string text = NumberText(value);
  out.append(text, text[0] == ' ' ? 1 : 0);  // the screen's leading blank is not wanted here
}

// A single-precision count cut toward zero to a whole number, as the screen
// cuts it, then written with every digit: no rounding, no exponent.
void AppendWholeNumber(std::string& out, float value) {
  const double whole = std::trunc(static_cast<double>(value));
  if (whole == 0) {
    out += '0';  // -0 too
    return;
  }
  char buffer[64];  // the largest single has 39 digits
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, whole, std::chars_format::fixed, 0);
  out.append(buffer, result.ptr);
}

void AppendPackedDate(std::string& out, const unsigned char* bytes) {
  if ((bytes[0] == 0 && bytes[1] == 0) || (bytes[0] == ' ' && bytes[1] == ' ')) return;
  const CalendarDate date = UnpackDate(bytes[0], bytes[1]);
  char buffer[16];
  const int n =
      std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", date.year, date.month, date.day);
  out.append(buffer, static_cast<size_t>(n));
}

// Writes the column's value of the record into `value` (emptied first);
// booleans as "1" or "0".
ValueType ColumnValue(const ExportColumn& column, const UserRecord& record, int number,
                      std::string& value) {
  value.clear();
  const unsigned char* bytes = record.data() + column.bytes.first - 1;
  switch (column.kind) {
    case ColumnKind::RecordNumber:
      AppendNumber(value, number);
      return ValueType::Number;
    case ColumnKind::Deleted:
      value += IsDeleted(record) ? '1' : '0';
      return ValueType::Boolean;
    case ColumnKind::Text:
      AppendGlyphs(value, FieldText(record, column.bytes));
      return ValueType::String;
    case ColumnKind::Int16:
      AppendNumber(value, FieldInt16(record, column.bytes));
      return ValueType::Number;
    case ColumnKind::Byte:
      AppendNumber(value, FieldByte(record, column.bytes));
      return ValueType::Number;
    case ColumnKind::Single:
      AppendWholeNumber(value, FieldSingle(record, column.bytes));
      return ValueType::Number;
    case ColumnKind::Echo:
      AppendGlyphs(value, EchoName(bytes[0]));
      return ValueType::String;
    case ColumnKind::DirDate:
      value += FormatDirDate(bytes);
      return ValueType::String;
    case ColumnKind::PackedDate:
      AppendPackedDate(value, bytes);
      return ValueType::String;
    case ColumnKind::Option:
      value += OptionFlag(FieldInt16(record, column.bytes), column.bit) ? '1' : '0';
      return ValueType::Boolean;
    case ColumnKind::Protocol:
      AppendGlyphs(value, ProtocolName(bytes[0]));
      return ValueType::String;
  }
  return ValueType::String;
}

// RFC 4180: a field holding a comma, a quote or a line break is quoted, its
// quotes doubled.
void AppendCsvField(std::string& out, const std::string& value) {
  if (value.find_first_of(",\"\r\n") == std::string::npos) {
    out += value;
    return;
  }
  out += '"';
  for (char c : value) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

void AppendJsonString(std::string& out, std::string_view text) {
  out += '"';
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20 || u == 0x7F) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\u%04x", u);
      out += buffer;
    } else {
      out += c;
    }
  }
  out += '"';
}

void AppendHeader(std::string& out, char separator) {
  for (size_t i = 0; i < kExportColumns.size(); ++i) {
    if (i > 0) out += separator;
    out += kExportColumns[i].name;
  }
  out += '\n';
}

void AppendLine(std::string& out, const UserRecord& record, int number, ExportFormat format,
                std::string& value) {
  const char separator = format == ExportFormat::Tsv ? '\t' : ',';
  for (size_t i = 0; i < kExportColumns.size(); ++i) {
    if (i > 0) out += separator;
    const ValueType type = ColumnValue(kExportColumns[i], record, number, value);
    if (format == ExportFormat::Csv && type == ValueType::String) {
      AppendCsvField(out, value);
    } else {
      out += value;  // no tab or line break: the glyphs of bytes 9, 10 and 13 are printable
    }
  }
  out += '\n';
}

void AppendObject(std::string& out, const UserRecord& record, int number, std::string& value) {
  out += '{';
  for (size_t i = 0; i < kExportColumns.size(); ++i) {
    if (i > 0) out += ',';
    AppendJsonString(out, kExportColumns[i].name);
    out += ':';
    switch (ColumnValue(kExportColumns[i], record, number, value)) {
      case ValueType::String:
        AppendJsonString(out, value);
        break;
      case ValueType::Number:
        out += value;
        break;
      case ValueType::Boolean:
        out += value == "1" ? "true" : "false";
        break;
    }
  }
  out += '}';
}

}  // namespace

std::string ExportRecords(std::string_view fileBytes, ExportFormat format, bool includeDeleted) {
  const size_t count = (fileBytes.size() + kRecordSize - 1) / kRecordSize;
  std::string out;
  out.reserve(count * (format == ExportFormat::Json ? 900 : 300) + 512);
  if (format == ExportFormat::Json) {
    out += '[';
  } else {
    AppendHeader(out, format == ExportFormat::Tsv ? '\t' : ',');
  }

  std::string value;
  bool first = true;
  for (size_t i = 0; i < count; ++i) {
    UserRecord record{};
    const std::string_view bytes = fileBytes.substr(i * kRecordSize, kRecordSize);
    std::copy(bytes.begin(), bytes.end(), record.begin());
    if (!includeDeleted && IsDeleted(record)) continue;
    const int number = static_cast<int>(i) + 1;
    if (format == ExportFormat::Json) {
      out += first ? "\n" : ",\n";
      AppendObject(out, record, number, value);
    } else {
      AppendLine(out, record, number, format, value);
    }
    first = false;
  }
  if (format == ExportFormat::Json) out += "\n]\n";
  return out;
}

}  // namespace kalvore
