// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// The rows of a text of changes in kalvore-export's formats: CSV (RFC 4180:
// quoted values with their quotes doubled, lines ending in CRLF or LF),
// TSV (a header line and one line a row, values between tabs, as the export
// writes it) and JSON (an array of objects, as the export writes it). Each
// row comes as its line and its values by column; the reader holds one row
// at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace kalvore {

enum class ChangesFormat { Csv, Tsv, Json };

// What a value was written as: every CSV and TSV value is a text; a JSON
// value is a string, a number, a boolean or null.
enum class CellType { Text, Number, Boolean, Null, Other };

struct ChangeCell {
  std::string_view column;
  std::string_view text;  // a boolean as "true" or "false"; empty for null
  CellType type = CellType::Text;
};

struct ChangeRow {
  size_t line = 0;  // where the row starts, from 1
  std::vector<ChangeCell> cells;
  // What is wrong with the row as a whole (its values cannot be told
  // apart), or empty.
  std::string problem;
};

// A value of a CSV or TSV line as it is read: where it lies in the text,
// or (unquoted) in RowReader::unquoted.
struct RowPiece {
  bool inUnquoted;
  size_t at;
  size_t size;
};

struct RowReader {
  std::string_view text;
  ChangesFormat format = ChangesFormat::Csv;
  // How far it has come.
  size_t pos = 0;
  size_t line = 1;
  bool started = false;
  std::vector<std::string> header;  // CSV and TSV
  JsonArrayReader json;
  JsonValue element;  // the JSON row read last, which its cells point into
  // The keys of the last JSON row read flat, in their order.
  std::vector<std::string_view> flatKeys;
  std::vector<RowPiece> pieces;
  std::string unquoted;  // the CSV row's quoted values, their quotes undone
};

enum class RowStep { ChangeRow, End, Failed };

// Starts reading `text` (a UTF-8 byte order mark at its start is passed
// over).
void StartRows(RowReader& reader, std::string_view text, ChangesFormat format);

// The next row into `row`; End after the last; Failed, with `problem`
// ("line 4: a quote is never closed"), when the rest cannot be read.
// Before the first row of CSV and TSV the header line is read: an empty
// text, or one without a header, fails.
RowStep NextRow(RowReader& reader, ChangeRow& row, std::string& problem);

// A row that may be the export's own text of a record, checked whole
// rather than cell by cell: where it starts, its line, and the record
// number it starts with.
struct ExportedRowStart {
  size_t at = 0;
  size_t line = 0;
  int64_t record = 0;
};

// True, with `start`, when the next row starts with a record number as
// the export writes it: in CSV and TSV a first value of digits alone after
// the header, in JSON an element after the first that is an object whose
// first member is "record" with a whole number. Nothing is read.
bool PeekExportedRow(const RowReader& reader, ExportedRowStart& start);

// When the row at `start` is `exported` byte for byte (CSV and TSV: its
// whole line, up to its end; JSON: the object), passes over it just as
// NextRow reads it, and true; else false, with nothing read.
bool SkipExportedRow(RowReader& reader, const ExportedRowStart& start, std::string_view exported);

}  // namespace kalvore
