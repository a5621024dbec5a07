// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// The rows of a text of changes in kalvore-export's formats: CSV (RFC 4180:
// quoted values with their quotes doubled, lines ending in CRLF or LF),
// TSV (a header line and one line a row, values between tabs, as the export
// writes it) and JSON (an array of objects, as the export writes it). Each
// row comes as its line and its values by column.
//
// The text is read a block at a time from a descriptor (or taken whole from
// memory), and only the row being read is held: a row is at most
// kMaxRowBytes long, and a longer one is refused with its line. So a text
// of any length is read in the same memory, and nothing that comes in,
// /dev/zero or a line that never ends, can make the reader hold more.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace kalvore {

enum class ChangesFormat { Csv, Tsv, Json };

// What a value was written as: every CSV and TSV value is a text; a JSON
// value is a string, a number, a boolean or null.
enum class CellType { Text, Number, Boolean, Null, Other };

// A cell's column and text lie in the reader (its window, its header, the
// row's own values) until the next row is started.
struct ChangeCell {
  std::string_view column;
  std::string_view text;  // a boolean as "true" or "false"; empty for null
  CellType type = CellType::Text;
};

struct ChangeRow {
  size_t line = 0;  // where the row starts, from 1
  std::vector<ChangeCell> cells;
  // The columns are those of the row before, in the same places: always in
  // CSV and TSV (the header's), in JSON when the keys are.
  bool columnsAsBefore = false;
  // What is wrong with the row as a whole (its values cannot be told
  // apart), or empty.
  std::string problem;
};

// The longest row taken, from its first byte to its line's end (in JSON,
// the object).
inline constexpr size_t kMaxRowBytes = size_t{1} << 20;

// How much is read at a time by default.
inline constexpr size_t kChangesBlockBytes = size_t{64} << 10;

// A value of a CSV or TSV line as it is read: where it lies in the window,
// or (quoted) in RowReader::unquoted.
struct RowPiece {
  bool inUnquoted;
  size_t at;
  size_t size;
};

struct RowReader {
  // --- Where the text comes from ---
  int fd = -1;  // read a block at a time; -1: the text was given whole
  size_t blockBytes = kChangesBlockBytes;
  std::unique_ptr<char[]> buffer;  // the window's room, when read from fd
  size_t room = 0;
  // The window: what is held of the text, from the start of the row being
  // read (or of the white space before it) to what was read last.
  std::string_view text;
  bool atEnd = false;       // the window holds the text's last byte
  uint64_t dropped = 0;     // bytes of the text before the window
  size_t windowColumn = 0;  // characters of the window's first line before it
  // The errno of a read of the text that failed (ENOMEM when no memory was
  // to be had for a row): the rest cannot be read.
  int readError = 0;

  ChangesFormat format = ChangesFormat::Csv;
  // How far it has come: a place in the window, and its line.
  size_t pos = 0;
  size_t line = 1;
  bool started = false;  // the header (CSV, TSV) or the array's opening (JSON) is read
  bool bomChecked = false;
  bool failed = false;  // the rest cannot be read

  // CSV and TSV.
  std::vector<std::string> header;
  size_t headerLine = 0;
  std::vector<RowPiece> pieces;
  std::string unquoted;  // the row's quoted values, their quotes undone

  // JSON.
  enum class JsonPlace { BeforeArray, AtElement, AfterElement, Finished };
  JsonPlace json = JsonPlace::BeforeArray;
  JsonLimits limits{};
  JsonValue element;  // the row read last by the strict reader, which its cells point into
  // The keys of the last row read flat, in their order.
  std::vector<std::string> flatKeys;

  // Bytes of the text read so far, for a progress line.
  uint64_t Done() const { return dropped + pos; }
};

enum class RowStep { ChangeRow, End, Failed };

// Starts reading the text from `fd`, a block at a time.
void StartRows(RowReader& reader, int fd, ChangesFormat format,
               size_t blockBytes = kChangesBlockBytes);
// Starts reading a text held whole.
void StartRows(RowReader& reader, std::string_view text, ChangesFormat format);

// Up to the start of the next row (a UTF-8 byte order mark at the text's
// start is passed over): in CSV and TSV, before the first row, the header
// line; then any empty lines; in JSON, the array's brackets and commas.
// ChangeRow when a row starts at reader.pos, on reader.line; End after the
// last (and for a text that is empty, or in CSV and TSV holds no more than
// the header); Failed, with `problem` ("line 4: a quote is never closed"),
// when the rest cannot be read, reader.readError set when a read failed.
RowStep StartRow(RowReader& reader, std::string& problem);

// After StartRow, the row into `row`: ChangeRow, or Failed as StartRow.
RowStep ReadRow(RowReader& reader, ChangeRow& row, std::string& problem);

// StartRow, then ReadRow.
RowStep NextRow(RowReader& reader, ChangeRow& row, std::string& problem);

// A row that may be the export's own text of a record, checked whole
// rather than cell by cell: where it starts and the record number it
// starts with.
struct ExportedRowStart {
  int64_t record = 0;
};

// After StartRow: true, with `start`, when the row starts with a record
// number as the export writes it: in CSV and TSV a first value of digits
// alone, in JSON an object whose first member is "record" with a whole
// number. Nothing is read.
bool PeekExportedRow(RowReader& reader, ExportedRowStart& start);

// When the row is `exported` byte for byte (CSV and TSV: its whole line, up
// to its end; JSON: the object), passes over it just as ReadRow reads it,
// and true; else false, with nothing read.
bool SkipExportedRow(RowReader& reader, const ExportedRowStart& start, std::string_view exported);

}  // namespace kalvore
