// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
#include "tools/rows.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <utility>

#include "base/utf8.h"

namespace kalvore {

namespace {

using Piece = RowPiece;

std::string LinePrefix(size_t line) { return "line " + std::to_string(line) + ": "; }

constexpr const char* kTooLong = "the row is longer than 1 MiB";
constexpr const char* kCarriageReturns =
    "the lines end in a carriage return alone (CR): they must end in LF or CRLF";

// --- The window ---

// Bytes past a row that are held with it: what its reader may look at
// after it.
constexpr size_t kPastRow = 8;

// The characters among bytes: those that are not a UTF-8 sequence's
// continuation.
size_t Characters(const char* p, const char* end) {
  size_t count = 0;
  for (; p < end; ++p) count += (static_cast<unsigned char>(*p) & 0xC0) != 0x80 ? 1 : 0;
  return count;
}

// Drops the window's bytes before `pos`: they are read.
void DropRead(RowReader& r) {
  if (r.pos == 0) return;
  const char* const base = r.text.data();
  const void* const lastLine = memrchr(base, '\n', r.pos);
  r.windowColumn = lastLine != nullptr
                       ? Characters(static_cast<const char*>(lastLine) + 1, base + r.pos)
                       : r.windowColumn + Characters(base, base + r.pos);
  r.dropped += r.pos;
  if (r.fd < 0) {
    r.text.remove_prefix(r.pos);
  } else {
    const size_t kept = r.text.size() - r.pos;
    std::memmove(r.buffer.get(), base + r.pos, kept);
    r.text = {r.buffer.get(), kept};
  }
  r.pos = 0;
}

// One more block of the text into the window, what is read dropped first:
// true, and `atEnd` set when the text has ended; false when the read failed
// (readError set).
bool ReadMore(RowReader& r) {
  if (r.readError != 0) return false;
  if (r.atEnd) return true;
  DropRead(r);
  const size_t held = r.text.size();
  if (r.room - held < r.blockBytes) {
    // A row longer than the room: more room, up to the longest row, a
    // little past it and a block (what is held is never more than that).
    const size_t room = std::min(std::max(2 * r.room, held + r.blockBytes),
                                 std::max(kMaxRowBytes + kPastRow, held) + r.blockBytes);
    std::unique_ptr<char[]> more(new (std::nothrow) char[room]);
    if (!more) {
      r.readError = ENOMEM;
      return false;
    }
    std::memcpy(more.get(), r.text.data(), held);
    r.buffer = std::move(more);
    r.room = room;
    r.text = {r.buffer.get(), held};
  }
  for (;;) {
    const ssize_t n = read(r.fd, r.buffer.get() + held, std::min(r.blockBytes, r.room - held));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      r.readError = errno;
      return false;
    }
    if (n == 0) r.atEnd = true;
    r.text = {r.buffer.get(), held + static_cast<size_t>(n)};
    return true;
  }
}

// At least `count` bytes from `pos` in the window, or all there are: false
// when a read failed.
bool HoldBytes(RowReader& r, size_t count) {
  while (r.text.size() - r.pos < count && !r.atEnd) {
    if (!ReadMore(r)) return false;
  }
  return true;
}

// The problem of a read that failed.
RowStep ReadFailed(const RowReader& r, std::string& problem) {
  problem = std::strerror(r.readError);
  return RowStep::Failed;
}

// A UTF-8 byte order mark at the text's start is passed over, as no
// character of it.
bool PassByteOrderMark(RowReader& r) {
  if (r.bomChecked) return true;
  if (!HoldBytes(r, 3)) return false;
  r.bomChecked = true;
  if (r.text.substr(r.pos).starts_with("\xEF\xBB\xBF")) {
    r.pos += 3;
    DropRead(r);
    r.windowColumn = 0;
  }
  return true;
}

// Whether the bytes hold a carriage return that is not a CRLF's (at their
// very end, only when `endsThere`: the bytes are a value, not a window that
// more may follow).
bool HasCarriageReturnAlone(std::string_view bytes, bool endsThere) {
  for (size_t at = bytes.find('\r'); at != std::string_view::npos; at = bytes.find('\r', at + 1)) {
    if (at + 1 == bytes.size() ? endsThere : bytes[at + 1] != '\n') return true;
  }
  return false;
}

// A row too long to take, said with its line (and, where its line holds
// carriage returns alone, with what is wrong with its lines).
RowStep TooLong(const RowReader& r, size_t rowStart, size_t line, std::string& problem) {
  const std::string_view row = r.text.substr(rowStart, kMaxRowBytes);
  problem = LinePrefix(line) + (HasCarriageReturnAlone(row, false) ? kCarriageReturns : kTooLong);
  return RowStep::Failed;
}

// --- CSV and TSV ---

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

// One line (a CSV line may hold line breaks in quotes) of the window into
// the first `count` of `pieces`. False when a quote is never closed in the
// window (`fatal` said); a problem of this line alone goes to
// `lineProblem`. `ended` tells whether a line end ended it, rather than
// the window's end.
bool ReadLine(RowReader& r, size_t& count, std::string& lineProblem, std::string& fatal,
              bool& ended) {
  const std::string_view text = r.text;
  const char separator = r.format == ChangesFormat::Tsv ? '\t' : ',';
  std::vector<Piece>& pieces = r.pieces;
  count = 0;
  ended = false;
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
    if (end > 0) {
      ++r.line;
      ended = true;
    }
    return true;
  }
}

// A whole line at `pos` into the pieces: read as far as the window holds
// it, and again from its start with more of the text for as long as the
// window ends inside it. Failed for a line longer than a row may be, or
// one whose quote is never closed, or a read that failed.
RowStep ReadWholeLine(RowReader& r, size_t& count, std::string& lineProblem, std::string& problem) {
  for (;;) {
    const size_t start = r.pos;
    const size_t line = r.line;
    lineProblem.clear();
    std::string fatal;
    bool ended = false;
    const bool read = ReadLine(r, count, lineProblem, fatal, ended);
    if (ended || r.atEnd) {
      if (r.pos - start > kMaxRowBytes) return TooLong(r, start, line, problem);
      if (!read) {
        problem = fatal;
        return RowStep::Failed;
      }
      return RowStep::ChangeRow;
    }
    // The window ended inside the line: again, with more of it.
    r.pos = start;
    r.line = line;
    if (r.text.size() - start > kMaxRowBytes) return TooLong(r, start, line, problem);
    if (!ReadMore(r)) return ReadFailed(r, problem);
  }
}

std::string_view PieceText(const RowReader& r, const Piece& p) {
  return p.inUnquoted ? std::string_view(r.unquoted).substr(p.at, p.size)
                      : r.text.substr(p.at, p.size);
}

// Passes over lines with nothing on them, reading on while the window ends
// in them: false when a read failed.
bool SkipEmptyLines(RowReader& r) {
  for (;;) {
    while (const size_t end = LineEndAt(r.text, r.pos)) {
      r.pos += end;
      ++r.line;
    }
    if (r.atEnd) return true;
    // Where the window ends, or in a carriage return that may be a CRLF's,
    // more may follow.
    const size_t left = r.text.size() - r.pos;
    if (left > 1 || (left == 1 && r.text[r.pos] != '\r')) return true;
    if (!ReadMore(r)) return false;
  }
}

RowStep StartDelimitedRow(RowReader& r, std::string& problem) {
  if (!PassByteOrderMark(r) || !SkipEmptyLines(r)) return ReadFailed(r, problem);
  if (!r.started) {
    // A text with nothing but empty lines has no header, and no rows.
    if (r.pos >= r.text.size()) return RowStep::End;
    r.headerLine = r.line;
    size_t count = 0;
    std::string lineProblem;
    if (ReadWholeLine(r, count, lineProblem, problem) != RowStep::ChangeRow) {
      return RowStep::Failed;
    }
    if (!lineProblem.empty()) {
      problem = LinePrefix(r.headerLine) + lineProblem;
      return RowStep::Failed;
    }
    for (size_t i = 0; i < count; ++i) {
      if (!r.pieces[i].inUnquoted && HasCarriageReturnAlone(PieceText(r, r.pieces[i]), true)) {
        problem = LinePrefix(r.headerLine) + kCarriageReturns;
        return RowStep::Failed;
      }
    }
    for (size_t i = 0; i < count; ++i) r.header.emplace_back(PieceText(r, r.pieces[i]));
    r.started = true;
    if (!SkipEmptyLines(r)) return ReadFailed(r, problem);
  }
  if (r.pos >= r.text.size()) return RowStep::End;
  return RowStep::ChangeRow;
}

RowStep ReadDelimitedRow(RowReader& r, ChangeRow& row, std::string& problem) {
  row.line = r.line;
  row.cells.clear();
  row.problem.clear();
  row.columnsAsBefore = true;
  size_t count = 0;
  std::string lineProblem;
  if (ReadWholeLine(r, count, lineProblem, problem) != RowStep::ChangeRow) {
    return RowStep::Failed;
  }
  if (!lineProblem.empty()) {
    row.problem = lineProblem;
  } else if (count != r.header.size()) {
    row.problem = "the row has " + std::to_string(count) + " values, the header " +
                  std::to_string(r.header.size());
  } else {
    for (size_t i = 0; i < count; ++i) {
      row.cells.push_back({r.header[i], PieceText(r, r.pieces[i]), CellType::Text});
    }
  }
  return RowStep::ChangeRow;
}

// --- JSON ---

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
bool ReadFlatJsonRow(const RowReader& r, size_t pos, ChangeRow& row, size_t& end,
                     bool& keysAsBefore) {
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
  keysAsBefore = true;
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
            static_cast<size_t>(p - value - 1) > r.limits.maxStringBytes) {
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
        if (length > r.limits.maxNumberLength) return false;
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
  keysAsBefore &= row.cells.size() == r.flatKeys.size();
  return true;
}

// Where an offset of the window lies in the text: "line 2, column 7: ".
std::string PlaceOf(const RowReader& r, size_t offset) {
  const char* const base = r.text.data();
  size_t line = r.line;
  for (const char* p = base + r.pos;
       (p = static_cast<const char*>(
            std::memchr(p, '\n', offset - static_cast<size_t>(p - base)))) != nullptr;
       ++p) {
    ++line;
  }
  const void* const lastLine = memrchr(base, '\n', offset);
  const size_t column = lastLine != nullptr
                            ? Characters(static_cast<const char*>(lastLine) + 1, base + offset)
                            : r.windowColumn + Characters(base, base + offset);
  return "line " + std::to_string(line) + ", column " + std::to_string(column + 1) + ": ";
}

// The rest of the text cannot be read past the place where it is no JSON.
RowStep JsonFailed(RowReader& r, size_t offset, const char* reason, std::string& problem) {
  problem = PlaceOf(r, offset) + (reason != nullptr ? reason : "no JSON");
  r.failed = true;
  return RowStep::Failed;
}

// To `to` in the window, its line feeds counted.
void Advance(RowReader& r, size_t to) {
  const char* p = r.text.data() + r.pos;
  const char* const end = r.text.data() + to;
  while ((p = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)))) !=
         nullptr) {
    ++r.line;
    ++p;
  }
  r.pos = to;
}

// Passes over white space, reading on while the window ends in it: false
// when a read failed.
bool SkipWhiteSpace(RowReader& r) {
  for (;;) {
    size_t at = r.pos;
    while (at < r.text.size() && IsJsonSpace(r.text[at])) ++at;
    Advance(r, at);
    if (at < r.text.size() || r.atEnd) return true;
    if (!ReadMore(r)) return false;
  }
}

// The end of the value that starts at `pos`, or npos when the window ends
// first: a string to its closing quote; an array or object to its closing
// bracket, or to the first bracket that closes none or another kind (the
// reader refuses it there); anything else to the first byte that no number
// or word of JSON holds. The value's text is whole once it is held, so the
// reader never meets the window's end inside it.
size_t ValueEnd(std::string_view text, size_t pos) {
  if (pos >= text.size()) return std::string_view::npos;
  const char first = text[pos];
  if (first != '{' && first != '[' && first != '"') {
    for (size_t i = pos; i < text.size(); ++i) {
      const char c = text[i];
      const bool part = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
                        (c >= 'A' && c <= 'Z') || c == '+' || c == '-' || c == '.';
      if (!part) return i;
    }
    return std::string_view::npos;
  }
  char open[64];
  size_t depth = 0;
  bool inString = false;
  for (size_t i = pos; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
        if (depth == 0) return i + 1;
      }
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '{' || c == '[') {
      if (depth == sizeof open) return i;  // deeper than the reader takes
      open[depth++] = c;
    } else if (c == '}' || c == ']') {
      if (depth == 0 || open[depth - 1] != (c == '}' ? '{' : '[')) return i;
      if (--depth == 0) return i + 1;
    }
  }
  return std::string_view::npos;
}

RowStep FinishArray(RowReader& r, std::string& problem) {
  r.json = RowReader::JsonPlace::Finished;
  if (!SkipWhiteSpace(r)) return ReadFailed(r, problem);
  if (r.pos != r.text.size()) return JsonFailed(r, r.pos, "text after the array", problem);
  return RowStep::End;
}

RowStep StartJsonRow(RowReader& r, std::string& problem) {
  using Place = RowReader::JsonPlace;
  if (!PassByteOrderMark(r)) return ReadFailed(r, problem);
  switch (r.json) {
    case Place::Finished:
      return RowStep::End;
    case Place::AtElement:
      return RowStep::ChangeRow;
    case Place::BeforeArray:
      if (!SkipWhiteSpace(r)) return ReadFailed(r, problem);
      // A text of white space alone is no changes.
      if (r.pos == r.text.size()) return RowStep::End;
      if (r.text[r.pos] != '[') return JsonFailed(r, r.pos, "expected '['", problem);
      r.started = true;
      Advance(r, r.pos + 1);
      if (!SkipWhiteSpace(r)) return ReadFailed(r, problem);
      if (r.pos < r.text.size() && r.text[r.pos] == ']') {
        Advance(r, r.pos + 1);
        return FinishArray(r, problem);
      }
      break;
    case Place::AfterElement:
      if (!SkipWhiteSpace(r)) return ReadFailed(r, problem);
      if (r.pos == r.text.size()) {
        return JsonFailed(r, r.pos, "unexpected end of text, expected ',' or ']'", problem);
      }
      if (r.text[r.pos] == ']') {
        Advance(r, r.pos + 1);
        return FinishArray(r, problem);
      }
      if (r.text[r.pos] != ',') return JsonFailed(r, r.pos, "expected ',' or ']'", problem);
      Advance(r, r.pos + 1);
      if (!SkipWhiteSpace(r)) return ReadFailed(r, problem);
      break;
  }
  r.json = Place::AtElement;
  return RowStep::ChangeRow;
}

RowStep ReadJsonRow(RowReader& r, ChangeRow& row, std::string& problem) {
  row.line = r.line;
  row.cells.clear();
  row.problem.clear();
  row.columnsAsBefore = false;
  // The whole value, and a little past it, in the window.
  size_t valueEnd = 0;
  for (;;) {
    valueEnd = ValueEnd(r.text, r.pos);
    if (valueEnd != std::string_view::npos && (r.text.size() - valueEnd >= kPastRow || r.atEnd)) {
      break;
    }
    if (valueEnd == std::string_view::npos && r.atEnd) {
      valueEnd = r.text.size();
      break;
    }
    if (r.text.size() - r.pos > kMaxRowBytes + kPastRow) break;
    if (!ReadMore(r)) return ReadFailed(r, problem);
  }
  if (valueEnd == std::string_view::npos || valueEnd - r.pos > kMaxRowBytes) {
    problem = LinePrefix(r.line) + kTooLong;
    return RowStep::Failed;
  }
  r.json = RowReader::JsonPlace::AfterElement;
  size_t end = 0;
  bool keysAsBefore = false;
  if (ReadFlatJsonRow(r, r.pos, row, end, keysAsBefore)) {
    row.columnsAsBefore = keysAsBefore;
    if (!keysAsBefore) {
      r.flatKeys.resize(row.cells.size());
      for (size_t i = 0; i < row.cells.size(); ++i) r.flatKeys[i] = row.cells[i].column;
    }
    Advance(r, end);
    return RowStep::ChangeRow;
  }
  // Anything else: the element read whole, as a value.
  row.cells.clear();
  r.flatKeys.clear();
  size_t pos = r.pos;
  JsonError error;
  std::optional<JsonValue> element = ParseJsonValue(r.text, pos, error, r.limits);
  if (!element) return JsonFailed(r, error.offset, error.reason, problem);
  r.element = std::move(*element);
  Advance(r, pos);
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

constexpr std::string_view kJsonOpening = "{\"record\":";

}  // namespace

void StartRows(RowReader& reader, int fd, ChangesFormat format, size_t blockBytes) {
  reader = RowReader{};
  reader.fd = fd;
  reader.format = format;
  reader.blockBytes = std::max<size_t>(blockBytes, 1);
  reader.room = reader.blockBytes;
  reader.buffer.reset(new (std::nothrow) char[reader.room]);
  if (!reader.buffer) {
    reader.room = 0;
    reader.readError = ENOMEM;
  }
  reader.text = {reader.buffer.get(), 0};
}

void StartRows(RowReader& reader, std::string_view text, ChangesFormat format) {
  reader = RowReader{};
  reader.format = format;
  reader.text = text;
  reader.atEnd = true;
}

RowStep StartRow(RowReader& reader, std::string& problem) {
  if (reader.readError != 0) return ReadFailed(reader, problem);
  if (reader.failed) {
    problem = "the rest cannot be read";
    return RowStep::Failed;
  }
  const RowStep step = reader.format == ChangesFormat::Json ? StartJsonRow(reader, problem)
                                                            : StartDelimitedRow(reader, problem);
  reader.failed = step == RowStep::Failed;
  return step;
}

RowStep ReadRow(RowReader& reader, ChangeRow& row, std::string& problem) {
  if (reader.readError != 0) return ReadFailed(reader, problem);
  if (reader.failed) {
    problem = "the rest cannot be read";
    return RowStep::Failed;
  }
  const RowStep step = reader.format == ChangesFormat::Json
                           ? ReadJsonRow(reader, row, problem)
                           : ReadDelimitedRow(reader, row, problem);
  reader.failed = step == RowStep::Failed;
  return step;
}

RowStep NextRow(RowReader& reader, ChangeRow& row, std::string& problem) {
  const RowStep step = StartRow(reader, problem);
  if (step != RowStep::ChangeRow) return step;
  return ReadRow(reader, row, problem);
}

bool PeekExportedRow(RowReader& reader, ExportedRowStart& start) {
  if (!reader.started) return false;
  if (reader.format == ChangesFormat::Json && reader.json != RowReader::JsonPlace::AtElement) {
    return false;
  }
  if (!HoldBytes(reader, kJsonOpening.size() + 6)) return false;
  const std::string_view text = reader.text;
  if (reader.format != ChangesFormat::Json) {
    start.record = RecordDigits(text, reader.pos, reader.format == ChangesFormat::Tsv ? '\t' : ',');
    return start.record != 0;
  }
  if (text.substr(reader.pos, kJsonOpening.size()) != kJsonOpening) return false;
  start.record = RecordDigits(text, reader.pos + kJsonOpening.size(), ',');
  return start.record != 0;
}

bool SkipExportedRow(RowReader& reader, const ExportedRowStart& /*start*/,
                     std::string_view exported) {
  // The row, and its line's end.
  if (!HoldBytes(reader, exported.size() + 2)) return false;
  const std::string_view text = reader.text;
  if (text.substr(reader.pos, exported.size()) != exported) return false;
  const size_t end = reader.pos + exported.size();
  if (reader.format == ChangesFormat::Json) {
    Advance(reader, end);
    reader.json = RowReader::JsonPlace::AfterElement;
    return true;
  }
  const size_t lineEnd = LineEndAt(text, end);
  if (lineEnd == 0 && end != text.size()) return false;
  reader.pos = end + lineEnd;
  reader.line += lineEnd > 0 ? 1 : 0;
  return true;
}

}  // namespace kalvore
