// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
#include "tools/export.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "base/cp437.h"
#include "userfile/texts.h"
#include "userfile/usersfile.h"

// The text is written through a pointer into a buffer that has room for the
// longest record (kRecordBound) before each record starts: appending each
// piece to a std::string costs several times more.

namespace kalvore {

namespace {

// What one byte of a text field becomes in the output: its glyph as UTF-8,
// in the form each format wants. Always copied whole (8 bytes), `length`
// of them kept.
constexpr size_t kPieceSize = 8;
struct Piece {
  char bytes[kPieceSize];
  unsigned char length;
};

void Put(Piece& piece, std::string_view text) {
  piece.length = static_cast<unsigned char>(text.size());
  std::copy(text.begin(), text.end(), piece.bytes);
}

struct GlyphTables {
  std::array<Piece, 256> plain{};       // the glyph
  std::array<Piece, 256> csvQuoted{};   // inside CSV quotes: a quote doubled
  std::array<Piece, 256> json{};        // inside a JSON string: escaped
  std::array<bool, 256> blank{};        // shown as a blank (32, and 0)
  std::array<bool, 256> needsQuotes{};  // a CSV field holding it is quoted
};

GlyphTables MakeGlyphTables() {
  GlyphTables t;
  for (int b = 0; b < 256; ++b) {
    const auto i = static_cast<size_t>(b);
    const char32_t c = Cp437Glyph(static_cast<unsigned char>(b));
    const std::string glyph = Cp437GlyphUtf8(static_cast<unsigned char>(b));
    Put(t.plain[i], glyph);
    t.blank[i] = c == U' ';
    t.needsQuotes[i] = c == U',' || c == U'"' || c == U'\r' || c == U'\n';
    Put(t.csvQuoted[i], c == U'"' ? "\"\"" : glyph);
    if (c == U'"' || c == U'\\') {
      Put(t.json[i], "\\" + glyph);
    } else if (c < 0x20 || c == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
      Put(t.json[i], escaped);
    } else {
      Put(t.json[i], glyph);
    }
  }
  return t;
}

const GlyphTables kGlyphs = MakeGlyphTables();

// A cursor into the output buffer.
using Out = char*;

void Append(Out& out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  out += text.size();
}

// True when a byte was one that makes a CSV field quoted.
bool AppendPieces(Out& out, std::string_view bytes, const std::array<Piece, 256>& table) {
  bool quote = false;
  for (char b : bytes) {
    const auto u = static_cast<unsigned char>(b);
    std::memcpy(out, table[u].bytes, kPieceSize);
    out += table[u].length;
    quote |= kGlyphs.needsQuotes[u];
  }
  return quote;
}

// Bytes of code page 437 as a text value: trailing blanks removed, then
// written as the format wants a text.
void AppendText(Out& out, std::string_view bytes, ExportFormat format) {
  size_t end = bytes.size();
  constexpr uint64_t kEightBlanks = 0x2020202020202020;  // most of a text field, most often
  for (uint64_t word = 0; end >= 8; end -= 8) {
    std::memcpy(&word, bytes.data() + end - 8, 8);
    if (word != kEightBlanks) break;
  }
  while (end > 0 && kGlyphs.blank[static_cast<unsigned char>(bytes[end - 1])]) --end;
  bytes = bytes.substr(0, end);
  switch (format) {
    case ExportFormat::Json:
      *out++ = '"';
      AppendPieces(out, bytes, kGlyphs.json);
      *out++ = '"';
      break;
    case ExportFormat::Csv: {
      // RFC 4180: a field holding a comma, a quote or a line break is
      // quoted, its quotes doubled.
      const Out start = out;
      if (AppendPieces(out, bytes, kGlyphs.plain)) {
        out = start;
        *out++ = '"';
        AppendPieces(out, bytes, kGlyphs.csvQuoted);
        *out++ = '"';
      }
      break;
    }
    case ExportFormat::Tsv:
      // No tab or line break: the glyphs of bytes 9, 10 and 13 are printable.
      AppendPieces(out, bytes, kGlyphs.plain);
      break;
  }
}

constexpr size_t kNumberRoom = 48;  // the largest single has 39 digits

void AppendInteger(Out& out, long value) { out = std::to_chars(out, out + kNumberRoom, value).ptr; }

// A single-precision count cut toward zero to a whole number, as the screen
// cuts it, then written with every digit: no rounding, no exponent.
void AppendWholeNumber(Out& out, float value) {
  const double whole = std::trunc(static_cast<double>(value));
  if (whole == 0) {
    *out++ = '0';  // -0 too
    return;
  }
  if (std::fabs(whole) < 0x1p62) {
    out = std::to_chars(out, out + kNumberRoom, static_cast<long long>(whole)).ptr;
  } else {
    out = std::to_chars(out, out + kNumberRoom, whole, std::chars_format::fixed, 0).ptr;
  }
}

void AppendDigits(Out& out, int value, int width) {
  for (int i = width - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  out += width;
}

// YYYY-MM-DD; nothing for no date (two zero bytes or two blanks); a date
// that cannot exist as the screen shows it, MM/DD/YY, which no reader can
// take for a real one.
void AppendPackedDate(Out& out, const unsigned char* bytes, ExportFormat format) {
  if (format == ExportFormat::Json) *out++ = '"';
  const CalendarDate date = UnpackDate(bytes[0], bytes[1]);
  if ((bytes[0] == 0 && bytes[1] == 0) || (bytes[0] == ' ' && bytes[1] == ' ')) {
    // no date
  } else if (!IsCalendarDate(date.year, date.month, date.day)) {
    Append(out, FormatPackedDate(bytes));
  } else {
    AppendDigits(out, date.year, 4);
    *out++ = '-';
    AppendDigits(out, date.month, 2);
    *out++ = '-';
    AppendDigits(out, date.day, 2);
  }
  if (format == ExportFormat::Json) *out++ = '"';
}

void AppendBoolean(Out& out, bool yes, ExportFormat format) {
  if (format == ExportFormat::Json) {
    Append(out, yes ? "true" : "false");
  } else {
    *out++ = yes ? '1' : '0';
  }
}

// The names the screen shows for every stored echo and protocol byte, made
// on first use (they are other files' constants).
std::array<std::string, 256> NamesOf(std::string (*name)(unsigned char)) {
  std::array<std::string, 256> names;
  for (int b = 0; b < 256; ++b) names[static_cast<size_t>(b)] = name(static_cast<unsigned char>(b));
  return names;
}

const std::array<std::string, 256>& EchoNames() {
  static const std::array<std::string, 256> names = NamesOf(EchoName);
  return names;
}

const std::array<std::string, 256>& ProtocolNames() {
  static const std::array<std::string, 256> names = NamesOf(ProtocolName);
  return names;
}

constexpr size_t kNameWidth = 12;  // echo and protocol names
constexpr size_t kDateWidth = 10;  // YYYY-MM-DD; MM/DD/YY is shorter

// The last-DIR date's text of the record before: neighbours often share
// the date, and the screen's formatting is the dearest step of a record.
struct DirDateCache {
  long key = -1;
  std::string text;
};

void AppendValue(Out& out, const ExportColumn& column, const UserRecord& record, int number,
                 ExportFormat format, DirDateCache& dirDate) {
  const unsigned char* bytes = record.data() + column.bytes.first - 1;
  switch (column.kind) {
    case ColumnKind::RecordNumber:
      AppendInteger(out, number);
      break;
    case ColumnKind::Deleted:
      AppendBoolean(out, IsDeleted(record), format);
      break;
    case ColumnKind::Text:
      AppendText(out,
                 std::string_view(reinterpret_cast<const char*>(bytes),
                                  static_cast<size_t>(column.bytes.width)),
                 format);
      break;
    case ColumnKind::Int16:
      AppendInteger(out, FieldInt16(record, column.bytes));
      break;
    case ColumnKind::Byte:
      AppendInteger(out, FieldByte(record, column.bytes));
      break;
    case ColumnKind::Single:
      AppendWholeNumber(out, FieldSingle(record, column.bytes));
      break;
    case ColumnKind::Echo:
      AppendText(out, std::string_view(EchoNames()[bytes[0]]).substr(0, kNameWidth), format);
      break;
    case ColumnKind::DirDate: {
      const long key = bytes[0] << 16 | bytes[1] << 8 | bytes[2];
      if (key != dirDate.key) {
        dirDate.key = key;
        dirDate.text = FormatDirDate(bytes).substr(0, kDateWidth);
      }
      AppendText(out, dirDate.text, format);
      break;
    }
    case ColumnKind::PackedDate:
      AppendPackedDate(out, bytes, format);
      break;
    case ColumnKind::Option:
      AppendBoolean(out, OptionFlag(FieldInt16(record, column.bytes), column.bit), format);
      break;
    case ColumnKind::Protocol:
      AppendText(out, std::string_view(ProtocolNames()[bytes[0]]).substr(0, kNameWidth), format);
      break;
  }
}

// The most room a column's value can take in any format.
size_t ValueBound(const ExportColumn& column) {
  switch (column.kind) {
    case ColumnKind::Text:
      return static_cast<size_t>(column.bytes.width) * kPieceSize + 2;
    case ColumnKind::Echo:
    case ColumnKind::Protocol:
      return kNameWidth * kPieceSize + 2;
    case ColumnKind::DirDate:
    case ColumnKind::PackedDate:
      return kDateWidth * kPieceSize + 2;
    default:
      return kNumberRoom;
  }
}

// Each column's JSON key with its colon, and what comes before it.
std::array<std::string, kExportColumns.size()> MakeJsonKeys() {
  std::array<std::string, kExportColumns.size()> keys;
  for (size_t i = 0; i < kExportColumns.size(); ++i) {
    keys[i] = std::string(i == 0 ? "{" : ",") + "\"" + kExportColumns[i].name + "\":";
  }
  return keys;
}

const std::array<std::string, kExportColumns.size()> kJsonKeys = MakeJsonKeys();

// The most room one record takes, the separators between records included.
const size_t kRecordBound = [] {
  size_t bound = 8;
  for (size_t i = 0; i < kExportColumns.size(); ++i) {
    bound += kJsonKeys[i].size() + ValueBound(kExportColumns[i]);
  }
  return bound;
}();

void AppendRecord(Out& out, const UserRecord& record, int number, ExportFormat format,
                  DirDateCache& dirDate) {
  const char separator = format == ExportFormat::Tsv ? '\t' : ',';
  for (size_t i = 0; i < kExportColumns.size(); ++i) {
    if (format == ExportFormat::Json) {
      Append(out, kJsonKeys[i]);
    } else if (i > 0) {
      *out++ = separator;
    }
    AppendValue(out, kExportColumns[i], record, number, format, dirDate);
  }
  *out++ = format == ExportFormat::Json ? '}' : '\n';
}

}  // namespace

bool ExportSome(ExportJob& job, std::string& text) {
  if (job.finished) return false;
  // The records the editor counts: a partial last record only when it
  // reaches past the middle of a record (at the middle, when that makes the
  // count even).
  const auto count = static_cast<size_t>(RecordCountOf(static_cast<int64_t>(job.fileBytes.size())));
  const size_t start = text.size();
  // Room for the header and for the record that starts just short of full.
  text.resize(start + kExportChunk + 2 * kRecordBound);
  Out out = text.data() + start;
  const Out full = out + kExportChunk;
  DirDateCache dirDate;

  if (!job.started) {
    job.started = true;
    if (job.format == ExportFormat::Json) {
      *out++ = '[';
    } else {
      for (size_t i = 0; i < kExportColumns.size(); ++i) {
        if (i > 0) *out++ = job.format == ExportFormat::Tsv ? '\t' : ',';
        Append(out, kExportColumns[i].name);
      }
      *out++ = '\n';
    }
  }
  for (; job.nextRecord < count && out < full; ++job.nextRecord) {
    UserRecord record{};
    const std::string_view bytes = job.fileBytes.substr(job.nextRecord * kRecordSize, kRecordSize);
    std::memcpy(record.data(), bytes.data(), bytes.size());
    if (!job.includeDeleted && IsDeleted(record)) continue;
    if (job.format == ExportFormat::Json) Append(out, job.wroteRecord ? ",\n" : "\n");
    AppendRecord(out, record, static_cast<int>(job.nextRecord) + 1, job.format, dirDate);
    job.wroteRecord = true;
  }
  if (job.nextRecord == count) {
    if (job.format == ExportFormat::Json) Append(out, "\n]\n");
    job.finished = true;
  }
  text.resize(static_cast<size_t>(out - text.data()));
  return true;
}

std::string ExportRecords(std::string_view fileBytes, ExportFormat format, bool includeDeleted) {
  ExportJob job{fileBytes, format, includeDeleted};
  std::string text;
  while (ExportSome(job, text)) {
  }
  return text;
}

}  // namespace kalvore
