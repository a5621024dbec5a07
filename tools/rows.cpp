// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
#include "tools/rows.h"

#include <algorithm>
#include <array>
#include <utility>

namespace kalvore {

namespace {

using Piece = RowPiece;

std::string LinePrefix(size_t line) { return "line " + std::to_string(line) + ": "; }

// The end of a line at `pos`: its length (1 for LF, 2 for CRLF), or 0.
size_t LineEndAt(std::string_view text, size_t pos) {
  if (pos < text.size() && text[pos] == '\n') return 1;
  if (pos + 1 < text.size() && text[pos] == '\r' && text[pos + 1] == '\n') return 2;
  return 0;
}

// The bytes that may end a value that is not quoted, or make it a
// problem: the separator, the line's end and (in CSV) a double quote.
using StopTable = std::array<bool, 256>;
constexpr StopTable MakeStops(char separator, bool quote) {
  StopTable stops{};
  stops[static_cast<unsigned char>(separator)] = true;
  stops['\n'] = true;
  stops['\r'] = true;
  stops['"'] = quote;
  return stops;
}
constexpr StopTable kCsvStops = MakeStops(',', true);
constexpr StopTable kTsvStops = MakeStops('\t', false);

// Where a value that is not quoted ends: at the separator or the line's
// end (a carriage return counts only before a line feed). `quote` tells
// whether it holds a double quote.
size_t UnquotedEnd(std::string_view text, size_t pos, char separator, bool& quote) {
  const StopTable& stops = separator == '\t' ? kTsvStops : kCsvStops;
  const char* p = text.data() + pos;
  const char* const end = text.data() + text.size();
  for (;; ++p) {
    while (p < end && !stops[static_cast<unsigned char>(*p)]) ++p;
    if (p == end || *p == separator || *p == '\n') break;
    if (*p == '\r' && p + 1 < end && p[1] == '\n') break;
    if (*p == '"') quote = true;
  }
  return static_cast<size_t>(p - text.data());
}

[[gnu::noinline]] void Grow(std::vector<Piece>& pieces) { pieces.resize(2 * pieces.size() + 16); }

// The next piece of the line: the vector only grows, so a run of lines
// reuses its room.
inline void Add(std::vector<Piece>& pieces, size_t& count, const Piece& piece) {
  if (count == pieces.size()) [[unlikely]] {
    Grow(pieces);
  }
  pieces[count++] = piece;
}

// One line (a CSV line may hold line breaks in quotes) into the first
// `count` of `pieces`. False
// when the rest of the text cannot be read; a problem of this line alone
// goes to `lineProblem`.
bool ReadLine(RowReader& r, std::vector<Piece>& pieces, size_t& count, std::string& lineProblem,
              std::string& fatal) {
  const std::string_view text = r.text;
  const char separator = r.format == ChangesFormat::Tsv ? '\t' : ',';
  count = 0;
  r.unquoted.clear();
  for (;;) {
    // One value.
    if (r.format == ChangesFormat::Csv && r.pos < text.size() && text[r.pos] == '"') {
      const size_t startLine = r.line;
      const size_t at = r.unquoted.size();
      ++r.pos;
      for (;;) {
        // Up to the next quote at once, its line feeds counted.
        const size_t quote = text.find('"', r.pos);
        if (quote == std::string_view::npos) {
          fatal = LinePrefix(startLine) + "a quote is never closed";
          return false;
        }
        const std::string_view run = text.substr(r.pos, quote - r.pos);
        r.line += static_cast<size_t>(std::count(run.begin(), run.end(), '\n'));
        r.unquoted += run;
        r.pos = quote + 1;
        if (r.pos < text.size() && text[r.pos] == '"') {
          r.unquoted += '"';
          ++r.pos;
          continue;
        }
        break;
      }
      Add(pieces, count, {true, at, r.unquoted.size() - at});
      if (r.pos < text.size() && text[r.pos] != separator && LineEndAt(text, r.pos) == 0) {
        if (lineProblem.empty()) lineProblem = "a closing quote is followed by more than a comma";
        while (r.pos < text.size() && text[r.pos] != separator && LineEndAt(text, r.pos) == 0) {
          ++r.pos;
        }
      }
    } else {
      const size_t start = r.pos;
      bool quote = false;
      r.pos = UnquotedEnd(text, r.pos, separator, quote);
      if (quote && r.format == ChangesFormat::Csv && lineProblem.empty()) {
        lineProblem = "a quote inside a value that does not start with one";
      }
      Add(pieces, count, {false, start, r.pos - start});
    }
    // What follows it.
    if (r.pos < text.size() && text[r.pos] == separator) {
      ++r.pos;
      continue;
    }
    const size_t end = LineEndAt(text, r.pos);
    r.pos += end;
    if (end > 0) ++r.line;
    return true;
  }
}

std::string_view PieceText(const RowReader& r, const Piece& p) {
  return p.inUnquoted ? std::string_view(r.unquoted).substr(p.at, p.size)
                      : r.text.substr(p.at, p.size);
}

// Passes over lines with nothing on them.
void SkipEmptyLines(RowReader& r) {
  while (const size_t end = LineEndAt(r.text, r.pos)) {
    r.pos += end;
    ++r.line;
  }
}

RowStep NextDelimitedRow(RowReader& r, ChangeRow& row, std::string& problem) {
  std::vector<Piece>& pieces = r.pieces;
  size_t count = 0;
  std::string lineProblem;
  if (!r.started) {
    r.started = true;
    SkipEmptyLines(r);
    if (r.pos >= r.text.size()) {
      problem = LinePrefix(r.line) + "no header line naming the columns";
      return RowStep::Failed;
    }
    const size_t line = r.line;
    if (!ReadLine(r, pieces, count, lineProblem, problem)) return RowStep::Failed;
    if (!lineProblem.empty()) {
      problem = LinePrefix(line) + lineProblem;
      return RowStep::Failed;
    }
    for (size_t i = 0; i < count; ++i) r.header.emplace_back(PieceText(r, pieces[i]));
  }
  SkipEmptyLines(r);
  if (r.pos >= r.text.size()) return RowStep::End;
  row.line = r.line;
  row.cells.clear();
  row.problem.clear();
  if (!ReadLine(r, pieces, count, lineProblem, problem)) return RowStep::Failed;
  if (!lineProblem.empty()) {
    row.problem = lineProblem;
  } else if (count != r.header.size()) {
    row.problem = "the row has " + std::to_string(count) + " values, the header " +
                  std::to_string(r.header.size());
  } else {
    for (size_t i = 0; i < count; ++i) {
      row.cells.push_back({r.header[i], PieceText(r, pieces[i]), CellType::Text});
    }
  }
  return RowStep::ChangeRow;
}

RowStep NextJsonRow(RowReader& r, ChangeRow& row, std::string& problem) {
  JsonError error;
  switch (NextJsonElement(r.json, r.element, error)) {
    case JsonArrayStep::End:
      return RowStep::End;
    case JsonArrayStep::Failed: {
      const JsonTextPosition at = JsonPositionOf(r.text, error.offset);
      problem = "line " + std::to_string(at.line) + ", column " + std::to_string(at.column) + ": " +
                (error.reason != nullptr ? error.reason : "no JSON");
      return RowStep::Failed;
    }
    case JsonArrayStep::Element:
      break;
  }
  row.line = r.json.elementLine;
  row.cells.clear();
  row.problem.clear();
  if (r.element.kind != JsonValue::Kind::Object) {
    row.problem = "the row is not an object of columns and values";
    return RowStep::ChangeRow;
  }
  for (const auto& [key, value] : r.element.members) {
    ChangeCell cell{key, {}, CellType::Other};
    switch (value.kind) {
      case JsonValue::Kind::String:
        cell = {key, value.text, CellType::Text};
        break;
      case JsonValue::Kind::Number:
        cell = {key, value.text, CellType::Number};
        break;
      case JsonValue::Kind::Boolean:
        cell = {key, value.boolean ? "true" : "false", CellType::Boolean};
        break;
      case JsonValue::Kind::Null:
        cell = {key, {}, CellType::Null};
        break;
      default:
        break;
    }
    row.cells.push_back(cell);
  }
  return RowStep::ChangeRow;
}

}  // namespace

void StartRows(RowReader& reader, std::string_view text, ChangesFormat format) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  reader = RowReader{};
  reader.text = text;
  reader.format = format;
  reader.json.text = text;
}

RowStep NextRow(RowReader& reader, ChangeRow& row, std::string& problem) {
  return reader.format == ChangesFormat::Json ? NextJsonRow(reader, row, problem)
                                              : NextDelimitedRow(reader, row, problem);
}

}  // namespace kalvore
