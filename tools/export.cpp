// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
#include "tools/export.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "base/cp437.h"
#include "userfile/export_value.h"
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
  std::array<bool, 256> needsQuotes{};  // a CSV field holding it is quoted
};

GlyphTables MakeGlyphTables() {
  GlyphTables t;
  for (int b = 0; b < 256; ++b) {
    const auto i = static_cast<size_t>(b);
    const char32_t c = Cp437Glyph(static_cast<unsigned char>(b));
    const std::string glyph = Cp437GlyphUtf8(static_cast<unsigned char>(b));
    Put(t.plain[i], glyph);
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

// Bytes of code page 437 as a text value, written as the format wants a
// text.
void AppendText(Out& out, std::string_view bytes, ExportFormat format) {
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

void AppendBoolean(Out& out, bool yes, ExportFormat format) {
  if (format == ExportFormat::Json) {
    Append(out, yes ? "true" : "false");
  } else {
    *out++ = yes ? '1' : '0';
  }
}

void AppendValue(Out& out, const SchemaField& column, const UserRecord& record, int number,
                 ExportFormat format) {
  char room[kExportValueRoom];
  const std::string_view value = ExportValueText(column, record, number, room);
  switch (ExportTypeOf(column.kind)) {
    case ExportType::Number:
      // The digits lie in `room`: copied whole, as the pieces are.
      std::memcpy(out, room, kExportValueRoom);
      out += value.size();
      break;
    case ExportType::Boolean:
      AppendBoolean(out, value == "1", format);
      break;
    case ExportType::Text:
      AppendText(out, value, format);
      break;
  }
}

// The most room a column's value can take in any format: a text of the
// longest field, each byte's glyph escaped.
size_t ValueBound(const SchemaField& column) {
  const size_t bytes = std::max<size_t>(kExportValueRoom, static_cast<size_t>(column.bytes.width));
  return bytes * kPieceSize + 2;
}

// Each column's JSON key with its colon, and what comes before it.
std::array<std::string, kSchema.size()> MakeJsonKeys() {
  std::array<std::string, kSchema.size()> keys;
  for (size_t i = 0; i < kSchema.size(); ++i) {
    keys[i] = std::string(i == 0 ? "{" : ",") + "\"" + kSchema[i].name + "\":";
  }
  return keys;
}

const std::array<std::string, kSchema.size()> kJsonKeys = MakeJsonKeys();

// The most room one record takes, the separators between records included.
const size_t kRecordBound = [] {
  size_t bound = 8;
  for (size_t i = 0; i < kSchema.size(); ++i) {
    bound += kJsonKeys[i].size() + ValueBound(kSchema[i]);
  }
  return bound;
}();

void AppendRecord(Out& out, const UserRecord& record, int number, ExportFormat format) {
  const char separator = format == ExportFormat::Tsv ? '\t' : ',';
  for (size_t i = 0; i < kSchema.size(); ++i) {
    if (format == ExportFormat::Json) {
      Append(out, kJsonKeys[i]);
    } else if (i > 0) {
      *out++ = separator;
    }
    AppendValue(out, kSchema[i], record, number, format);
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

  if (!job.started) {
    job.started = true;
    if (job.format == ExportFormat::Json) {
      *out++ = '[';
    } else {
      for (size_t i = 0; i < kSchema.size(); ++i) {
        if (i > 0) *out++ = job.format == ExportFormat::Tsv ? '\t' : ',';
        Append(out, kSchema[i].name);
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
    AppendRecord(out, record, static_cast<int>(job.nextRecord) + 1, job.format);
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
