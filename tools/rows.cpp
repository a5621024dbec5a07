// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
#include "tools/rows.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>

#include "base/utf8.h"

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

bool IsJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

const char* SkipSpace(const char* p, const char* end) {
  while (p < end && IsJsonSpace(*p)) ++p;
  return p;
}

// The end of a string's characters from `p` (just after its opening
// quote): at its closing quote, or at the first byte the flat reader leaves
// to the full one (an escape, a control character, no UTF-8), or at the
// text's end.
// The bytes a string holds as they are: printable ASCII but a quote and a
// backslash.
constexpr std::array<bool, 256> kPlainStringBytes = [] {
  std::array<bool, 256> plain{};
  for (int b = 0x20; b < 0x7F; ++b) plain[static_cast<size_t>(b)] = b != '"' && b != '\\';
  return plain;
}();

const char* PlainStringEnd(const char* p, const char* end) {
  for (;;) {
    while (p < end && kPlainStringBytes[static_cast<unsigned char>(*p)]) ++p;
    if (p == end || static_cast<unsigned char>(*p) < 0x7F) return p;
    // DEL, or the first byte of a character beyond ASCII.
    char32_t ch = 0;
    const size_t length = Utf8Sequence({p, static_cast<size_t>(end - p)}, ch);
    if (length == 0) return p;
    p += length;
  }
}

// The most members a flat row takes; a longer one goes to the full reader,
// which holds it to the limits.
constexpr size_t kFlatRowMembers = 1000;

// A row as the export writes it, read flat: one object of numbers, strings,
// booleans and nulls, with no escape in its keys and strings (so each cell
// is a view of the text). True, with the row's cells and `end` just after
// the object; false for any other row, which the full reader then reads,
// and refuses as it does when it is no JSON.
bool ReadFlatJsonRow(const RowReader& r, size_t pos, ChangeRow& row, size_t& end) {
  const char* const first = r.text.data();
  const char* const last = first + r.text.size();
  const char* p = first + pos;
  if (p == last || *p != '{') return false;
  p = SkipSpace(p + 1, last);
  if (p == last || *p == '}') return false;
  // The keys so far by a few bits of each: a key whose bit is not set is
  // new; for the others the keys are looked through.
  std::array<uint64_t, 4> keyBits{};
  // While each key is the one the row before had in its place, none is
  // there twice.
  bool keysAsBefore = true;
  for (size_t i = 0;; ++i) {
    p = SkipSpace(p, last);
    if (p == last || *p != '"') return false;
    const char* const key = ++p;
    const bool asBefore = i < r.flatKeys.size() &&
                          static_cast<size_t>(last - p) > r.flatKeys[i].size() &&
                          std::memcmp(p, r.flatKeys[i].data(), r.flatKeys[i].size()) == 0 &&
                          p[r.flatKeys[i].size()] == '"';
    p = asBefore ? p + r.flatKeys[i].size() : PlainStringEnd(p, last);
    if (p == last || *p != '"') return false;
    const std::string_view column(key, static_cast<size_t>(p - key));
    ++p;
    keysAsBefore &= asBefore;
    const size_t bit = column.empty()
                           ? 0
                           : (column.size() * 31 + static_cast<unsigned char>(column.front()) * 7u +
                              static_cast<unsigned char>(column.back()) * 13u +
                              static_cast<unsigned char>(column[column.size() / 2])) %
                                 256;
    if (!keysAsBefore && (keyBits[bit / 64] >> (bit % 64) & 1) != 0) {
      for (const ChangeCell& cell : row.cells) {
        if (cell.column == column) return false;
      }
    }
    keyBits[bit / 64] |= uint64_t{1} << (bit % 64);
    p = SkipSpace(p, last);
    if (p == last || *p != ':') return false;
    p = SkipSpace(p + 1, last);
    if (p == last) return false;
    ChangeCell cell{column, {}, CellType::Text};
    const char* const value = p;
    switch (*p) {
      case '"':
        p = PlainStringEnd(p + 1, last);
        if (p == last || *p != '"' ||
            static_cast<size_t>(p - value - 1) > r.json.limits.maxStringBytes) {
          return false;
        }
        cell.text = {value + 1, static_cast<size_t>(p - value - 1)};
        ++p;
        break;
      case 't':
        if (last - p < 4 || std::string_view(p, 4) != "true") return false;
        cell = {column, "true", CellType::Boolean};
        p += 4;
        break;
      case 'f':
        if (last - p < 5 || std::string_view(p, 5) != "false") return false;
        cell = {column, "false", CellType::Boolean};
        p += 5;
        break;
      case 'n':
        if (last - p < 4 || std::string_view(p, 4) != "null") return false;
        cell = {column, {}, CellType::Null};
        p += 4;
        break;
      default: {
        // A whole number: -?(0|[1-9][0-9]*), not followed by a digit, a
        // fraction or an exponent (those go to the full reader).
        if (*p == '-') ++p;
        if (p == last || *p < '0' || *p > '9') return false;
        if (*p == '0') {
          ++p;
        } else {
          while (p < last && *p >= '0' && *p <= '9') ++p;
        }
        if (p < last && ((*p >= '0' && *p <= '9') || *p == '.' || *p == 'e' || *p == 'E')) {
          return false;
        }
        const auto length = static_cast<size_t>(p - value);
        if (length > r.json.limits.maxNumberLength) return false;
        cell = {column, {value, length}, CellType::Number};
        break;
      }
    }
    if (row.cells.size() == kFlatRowMembers) return false;
    row.cells.push_back(cell);
    p = SkipSpace(p, last);
    if (p == last) return false;
    if (*p == '}') break;
    if (*p != ',') return false;
    ++p;
  }
  end = static_cast<size_t>(p + 1 - first);
  return true;
}

void JsonProblem(const RowReader& r, const JsonError& error, std::string& problem) {
  const JsonTextPosition at = JsonPositionOf(r.text, error.offset);
  problem = "line " + std::to_string(at.line) + ", column " + std::to_string(at.column) + ": " +
            (error.reason != nullptr ? error.reason : "no JSON");
}

RowStep NextJsonRow(RowReader& r, ChangeRow& row, std::string& problem) {
  JsonError error;
  switch (StartJsonElement(r.json, error)) {
    case JsonArrayStep::End:
      return RowStep::End;
    case JsonArrayStep::Failed:
      JsonProblem(r, error, problem);
      return RowStep::Failed;
    case JsonArrayStep::Element:
      break;
  }
  row.line = r.json.elementLine;
  row.cells.clear();
  row.problem.clear();
  size_t end = 0;
  if (ReadFlatJsonRow(r, r.json.pos, row, end)) {
    r.flatKeys.resize(row.cells.size());
    for (size_t i = 0; i < row.cells.size(); ++i) r.flatKeys[i] = row.cells[i].column;
    FinishJsonElement(r.json, end);
    return RowStep::ChangeRow;
  }
  // Anything else: the element read whole, as a value.
  row.cells.clear();
  size_t pos = r.json.pos;
  std::optional<JsonValue> element = ParseJsonValue(r.json.text, pos, error, r.json.limits);
  if (!element) {
    r.json.failed = true;
    JsonProblem(r, error, problem);
    return RowStep::Failed;
  }
  r.element = std::move(*element);
  FinishJsonElement(r.json, pos);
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

namespace {

// Digits alone from `at`, the value of a record number (1 to 99999) up to
// `stop`: that number, or 0.
int64_t RecordDigits(std::string_view text, size_t at, char stop) {
  int64_t n = 0;
  size_t i = at;
  for (; i < text.size() && i - at < 6 && text[i] >= '0' && text[i] <= '9'; ++i) {
    n = n * 10 + (text[i] - '0');
  }
  if (i == at || i - at > 5 || i >= text.size() || text[i] != stop || text[at] == '0') return 0;
  return n;
}

}  // namespace

bool PeekExportedRow(const RowReader& reader, ExportedRowStart& start) {
  const std::string_view text = reader.text;
  if (reader.format != ChangesFormat::Json) {
    if (!reader.started) return false;
    start.at = reader.pos;
    start.line = reader.line;
    while (const size_t end = LineEndAt(text, start.at)) {
      start.at += end;
      ++start.line;
    }
    start.record = RecordDigits(text, start.at, reader.format == ChangesFormat::Tsv ? '\t' : ',');
    return start.record != 0;
  }
  const JsonArrayReader& json = reader.json;
  if (!json.started || json.finished || json.failed) return false;
  size_t at = json.pos;
  size_t line = json.line;
  const auto skipSpace = [&] {
    for (; at < text.size() && IsJsonSpace(text[at]); ++at) line += text[at] == '\n' ? 1 : 0;
  };
  skipSpace();
  if (at >= text.size() || text[at] != ',') return false;
  ++at;
  skipSpace();
  constexpr std::string_view kOpening = "{\"record\":";
  if (text.substr(at, kOpening.size()) != kOpening) return false;
  start.at = at;
  start.line = line;
  start.record = RecordDigits(text, at + kOpening.size(), ',');
  return start.record != 0;
}

bool SkipExportedRow(RowReader& reader, const ExportedRowStart& start, std::string_view exported) {
  const std::string_view text = reader.text;
  if (text.substr(start.at, exported.size()) != exported) return false;
  const size_t end = start.at + exported.size();
  if (reader.format == ChangesFormat::Json) {
    reader.json.elementOffset = start.at;
    reader.json.elementLine = start.line;
    FinishJsonElement(reader.json, end);
    return true;
  }
  const size_t lineEnd = LineEndAt(text, end);
  if (lineEnd == 0 && end != text.size()) return false;
  reader.pos = end + lineEnd;
  reader.line = start.line + (lineEnd > 0 ? 1 : 0);
  return true;
}

}  // namespace kalvore
