// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
#include "tools/export.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <utility>

#include "base/cp437.h"
#include "tools/tool.h"
#include "userfile/dates.h"
#include "userfile/export_value.h"
#include "userfile/filecalls.h"
#include "userfile/usersfile.h"

// The text is written through a pointer into a buffer that has room for the
// longest record (kRecordBound) past the point where it is written out:
// appending each piece to a std::string costs several times more. Each
// format has a record writer of its own, made at compile time from kSchema:
// every column's kind, place and key are constants in it, so a value costs
// no look-up of what its column is.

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

// Eight bytes of a text at once: printable ASCII is its own glyph in every
// format, but for the bytes a format writes otherwise (a CSV field holding
// a comma or a quote is quoted; JSON escapes a quote and a backslash).
constexpr uint64_t kOnes = 0x0101010101010101;
constexpr uint64_t kHighs = 0x8080808080808080;

[[gnu::always_inline]] constexpr bool HasByte(uint64_t word, unsigned char byte) {
  const uint64_t x = word ^ (kOnes * byte);
  return ((x - kOnes) & ~x & kHighs) != 0;
}

// No byte below 0x20, none of 0x7F and above.
[[gnu::always_inline]] constexpr bool AllPrintableAscii(uint64_t word) {
  return ((((word - kOnes * 0x20) & ~word) | ((word + kOnes) | word)) & kHighs) == 0;
}

// How a text is written: as it is (TSV), in CSV without quotes or inside
// them, or inside a JSON string.
enum class TextForm { Bare, CsvBare, CsvQuoted, Json };

template <TextForm T>
[[gnu::always_inline]] constexpr bool AllOwnGlyphs(uint64_t word) {
  if (!AllPrintableAscii(word)) return false;
  if constexpr (T == TextForm::CsvBare) return !HasByte(word, ',') && !HasByte(word, '"');
  if constexpr (T == TextForm::CsvQuoted) return !HasByte(word, '"');
  if constexpr (T == TextForm::Json) return !HasByte(word, '"') && !HasByte(word, '\\');
  return true;
}

// A cursor into the output buffer.
using Out = char*;

[[gnu::always_inline]] inline void Append(Out& out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  out += text.size();
}

// The glyphs of `bytes` from `table`, with the runs of eight that are
// their own glyphs copied as they are (CSV: runs with no byte that makes a
// field quoted). True when a byte was one that makes a CSV field quoted.
template <TextForm T>
[[gnu::always_inline]] inline bool AppendPieces(Out& out, std::string_view bytes,
                                                const std::array<Piece, 256>& table) {
  const char* p = bytes.data();
  const char* const end = p + bytes.size();
  for (uint64_t word = 0; end - p >= 8; p += 8, out += 8) {
    std::memcpy(&word, p, 8);
    if (!AllOwnGlyphs<T>(word)) break;
    std::memcpy(out, &word, 8);
  }
  bool quote = false;
  for (; p < end; ++p) {
    const auto u = static_cast<unsigned char>(*p);
    std::memcpy(out, table[u].bytes, kPieceSize);
    out += table[u].length;
    if constexpr (T == TextForm::CsvBare) quote |= kGlyphs.needsQuotes[u];
  }
  return quote;
}

// Column I's bytes as they lie in the record, `size` of them (its
// trailing blanks cut), when all are their own glyphs (in CSV, inside
// quotes when one is a comma): the field's words are read and written
// whole, the bytes past the text counted as a letter. False, with nothing
// written, otherwise.
template <TextForm T, size_t I>
[[gnu::always_inline]] inline bool AppendFieldWords(Out& out, const UserRecord& record,
                                                    size_t size) {
  constexpr const SchemaField& column = kSchema[I];
  constexpr auto kFirst = static_cast<size_t>(column.bytes.first - 1);
  constexpr size_t kWords = (static_cast<size_t>(column.bytes.width) + 7) / 8;
  static_assert(kFirst + kWords * 8 <= kRecordSize, "the field's words lie in the record");
  constexpr TextForm kForm = T == TextForm::CsvBare ? TextForm::CsvQuoted : T;
  uint64_t words[kWords];
  std::memcpy(words, record.data() + kFirst, sizeof words);
  bool own = true;
  bool comma = false;
  for (size_t i = 0; i < kWords; ++i) {
    const size_t valid = size > 8 * i ? std::min<size_t>(size - 8 * i, 8) : 0;
    const uint64_t keep = valid == 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * valid)) - 1;
    const uint64_t word = (words[i] & keep) | (kOnes * 'A' & ~keep);
    own &= AllOwnGlyphs<kForm>(word);
    if constexpr (T == TextForm::CsvBare) comma |= HasByte(word, ',');
  }
  if (!own) return false;
  if (comma) *out++ = '"';
  std::memcpy(out, words, sizeof words);
  out += size;
  if (comma) *out++ = '"';
  return true;
}

// A text that lies in the record as the bytes of its column I (a text
// field) is first tried a word at a time.
constexpr size_t kNotInRecord = kSchema.size();

template <ExportFormat F, size_t I = kNotInRecord>
[[gnu::always_inline]] inline void AppendText(Out& out, std::string_view bytes,
                                              const UserRecord& record) {
  constexpr bool kInRecord = I != kNotInRecord;
  if constexpr (F == ExportFormat::Json) {
    *out++ = '"';
    if constexpr (kInRecord) {
      if (!AppendFieldWords<TextForm::Json, I>(out, record, bytes.size())) {
        AppendPieces<TextForm::Json>(out, bytes, kGlyphs.json);
      }
    } else {
      AppendPieces<TextForm::Json>(out, bytes, kGlyphs.json);
    }
    *out++ = '"';
  } else if constexpr (F == ExportFormat::Csv) {
    if constexpr (kInRecord) {
      if (AppendFieldWords<TextForm::CsvBare, I>(out, record, bytes.size())) return;
    }
    // RFC 4180: a field holding a comma, a quote or a line break is
    // quoted, its quotes doubled.
    const Out start = out;
    if (AppendPieces<TextForm::CsvBare>(out, bytes, kGlyphs.plain)) {
      out = start;
      *out++ = '"';
      AppendPieces<TextForm::CsvQuoted>(out, bytes, kGlyphs.csvQuoted);
      *out++ = '"';
    }
  } else {
    // No tab or line break: the glyphs of bytes 9, 10 and 13 are printable.
    if constexpr (kInRecord) {
      if (AppendFieldWords<TextForm::Bare, I>(out, record, bytes.size())) return;
    }
    AppendPieces<TextForm::Bare>(out, bytes, kGlyphs.plain);
  }
}

// A column's JSON key with its colon, and what comes before it.
template <size_t I>
constexpr auto MakeJsonKey() {
  constexpr std::string_view name = kSchema[I].name;
  std::array<char, name.size() + 4> key{};
  key[0] = I == 0 ? '{' : ',';
  key[1] = '"';
  std::copy(name.begin(), name.end(), key.begin() + 2);
  key[name.size() + 2] = '"';
  key[name.size() + 3] = ':';
  return key;
}
template <size_t I>
inline constexpr auto kJsonKey = MakeJsonKey<I>();

// JSON's true and false as words of eight bytes.
constexpr uint64_t kTrueWord = std::bit_cast<uint64_t>(std::array<char, 8>{'t', 'r', 'u', 'e'});
constexpr uint64_t kFalseWord =
    std::bit_cast<uint64_t>(std::array<char, 8>{'f', 'a', 'l', 's', 'e'});

// The echo's and the protocol's name of every stored byte as a format
// writes it, quoted and escaped as its text: each copied whole (16 bytes),
// `length` of them kept.
constexpr size_t kNamePieceSize = 16;
struct NamePiece {
  char bytes[kNamePieceSize];
  unsigned char length;
};

// A run of four option columns side by side, of four bits of the option
// word from a multiple of four: the text of the four (each with what goes
// before it) for each of the 16 values of their bits, copied whole.
constexpr int kRunOptions = 4;
constexpr size_t kRunPieceSize = 128;
struct RunPiece {
  char bytes[kRunPieceSize];
  unsigned char length;
};

// Whether column I starts such a run, and whether it is one of a run.
template <size_t I>
constexpr bool StartsOptionRun() {
  const SchemaField& first = kSchema[I];
  if (first.kind != FieldKind::Option || first.bit % kRunOptions != 0) return false;
  for (size_t k = 1; k < kRunOptions; ++k) {
    if (I + k >= kSchema.size()) return false;
    const SchemaField& next = kSchema[I + k];
    if (next.kind != FieldKind::Option || next.bit != first.bit + static_cast<int>(k) ||
        next.bytes.first != first.bytes.first) {
      return false;
    }
  }
  return true;
}
template <size_t I>
constexpr bool InOptionRun() {
  if constexpr (I >= kRunOptions - 1) {
    return []<size_t... K>(std::index_sequence<K...>) { return (StartsOptionRun<I - K>() || ...); }
    (std::make_index_sequence<kRunOptions>{});
  } else {
    return []<size_t... K>(std::index_sequence<K...>) { return (StartsOptionRun<K>() || ...); }
    (std::make_index_sequence<I + 1>{});
  }
}

// The texts of the columns that a format writes from tables, made the first
// time the format is written: the names from the screen's, the runs of
// options by the columns' own writer.
constexpr size_t kOptionRuns = 16 / kRunOptions;
struct ColumnPieces {
  std::array<NamePiece, 256> echo{};
  std::array<NamePiece, 256> protocol{};
  std::array<std::array<RunPiece, 1 << kRunOptions>, kOptionRuns> optionRuns{};
};

// Column I of a record: what goes before it, then its value; with
// `isoDates`, last on and the directory date as ISO when they hold a date.
// A run of options is written whole at its first column, from its table;
// column by column only while the table is made (kWholeRuns false).
template <ExportFormat F, size_t I, bool kWholeRuns = true>
[[gnu::always_inline]] inline void AppendColumn(Out& out, const UserRecord& record, int number,
                                                const ColumnPieces& pieces, bool isoDates) {
  constexpr const SchemaField& column = kSchema[I];
  constexpr ExportType type = ExportTypeOf(column.kind);
  if constexpr (kWholeRuns && InOptionRun<I>()) {
    if constexpr (StartsOptionRun<I>()) {
      const auto word = static_cast<uint16_t>(FieldInt16(record, column.bytes));
      const RunPiece& piece = pieces.optionRuns[static_cast<size_t>(column.bit / kRunOptions)]
                                               [(word >> column.bit) & ((1 << kRunOptions) - 1)];
      // In CSV and TSV four separators and four digits; in JSON the keys too.
      std::memcpy(out, piece.bytes, F == ExportFormat::Json ? kRunPieceSize : 2 * kRunOptions);
      out += piece.length;
    }
    return;
  }
  if constexpr (F == ExportFormat::Json) {
    Append(out, {kJsonKey<I>.data(), kJsonKey<I>.size()});
  } else if constexpr (I > 0) {
    *out++ = F == ExportFormat::Tsv ? '\t' : ',';
  }
  if constexpr (column.kind == FieldKind::LastOn || column.kind == FieldKind::DirectoryDate) {
    if (isoDates) {
      if (const std::optional<FieldDate> date = DateOf(column, record)) {
        // Digits, '-', ' ' and ':', which no format quotes or escapes.
        if constexpr (F == ExportFormat::Json) *out++ = '"';
        out += WriteIsoDate(*date, out);
        if constexpr (F == ExportFormat::Json) *out++ = '"';
        return;
      }
    }
  }
  if constexpr (type == ExportType::Boolean) {
    // Without a branch: the options of the users of a file vary, and a
    // branch on each would be mistaken half the time.
    const auto yes = static_cast<uint64_t>(ExportYes(column, record));
    if constexpr (F == ExportFormat::Json) {
      const uint64_t word = kFalseWord ^ ((kTrueWord ^ kFalseWord) & (0 - yes));
      std::memcpy(out, &word, 8);
      out += 5 - yes;
    } else {
      *out++ = static_cast<char>('0' + yes);
    }
    return;
  } else if constexpr (column.kind == FieldKind::Echo || column.kind == FieldKind::Protocol) {
    const unsigned char code = record[static_cast<size_t>(column.bytes.first - 1)];
    const NamePiece& piece = (column.kind == FieldKind::Echo ? pieces.echo : pieces.protocol)[code];
    std::memcpy(out, piece.bytes, kNamePieceSize);
    out += piece.length;
    return;
  }
  if constexpr (export_value::IsPlainExportValue(column.kind)) {
    // Written where it goes.
    constexpr bool kQuoted = F == ExportFormat::Json && type == ExportType::Text;
    if constexpr (kQuoted) *out++ = '"';
    out = export_value::PutPlainValue(out, column, record, number);
    if constexpr (kQuoted) *out++ = '"';
  } else {
    char room[kExportValueRoom];
    const std::string_view value = ExportValueText(column, record, number, room);
    if constexpr (column.kind == FieldKind::Text || column.kind == FieldKind::LastOn) {
      // The field's bytes, less its trailing blanks.
      AppendText<F, I>(out, value, record);
    } else {
      AppendText<F>(out, value, record);
    }
  }
}

template <ExportFormat F, size_t I>
void PutRunPieces(ColumnPieces& pieces) {
  if constexpr (StartsOptionRun<I>()) {
    constexpr const SchemaField& kColumn = kSchema[I];
    for (int value = 0; value < 1 << kRunOptions; ++value) {
      UserRecord record{};
      PutField(record, kColumn.bytes,
               EncodeInt16(static_cast<int16_t>(value << kColumn.bit)).data());
      char text[kExportRowRoom];
      Out out = text;
      [&]<size_t... K>(std::index_sequence<K...>) {
        (AppendColumn<F, I + K, false>(out, record, 0, pieces, false), ...);
      }
      (std::make_index_sequence<kRunOptions>{});
      const auto length = static_cast<size_t>(out - text);
      if (length > kRunPieceSize) std::abort();  // no key is that long
      RunPiece& piece = pieces.optionRuns[static_cast<size_t>(kColumn.bit / kRunOptions)]
                                         [static_cast<size_t>(value)];
      std::memcpy(piece.bytes, text, length);
      piece.length = static_cast<unsigned char>(length);
    }
  }
}

template <ExportFormat F>
ColumnPieces MakeColumnPieces() {
  ColumnPieces pieces;
  const auto put = [](NamePiece& piece, std::string_view name) {
    char text[kExportRowRoom];
    Out out = text;
    AppendText<F>(out, name, UserRecord{});
    const auto length = static_cast<size_t>(out - text);
    if (length > kNamePieceSize) std::abort();  // no name is that long
    std::memcpy(piece.bytes, text, length);
    piece.length = static_cast<unsigned char>(length);
  };
  for (size_t b = 0; b < 256; ++b) {
    put(pieces.echo[b], export_value::EchoNames()[b]);
    put(pieces.protocol[b], export_value::ProtocolNames()[b]);
  }
  [&]<size_t... I>(std::index_sequence<I...>) { (PutRunPieces<F, I>(pieces), ...); }
  (std::make_index_sequence<kSchema.size()>{});
  return pieces;
}

template <ExportFormat F>
const ColumnPieces& ColumnPiecesOf() {
  static const ColumnPieces pieces = MakeColumnPieces<F>();
  return pieces;
}

template <ExportFormat F, size_t... I>
[[gnu::always_inline]] inline void AppendRecord(Out& out, const UserRecord& record, int number,
                                                const ColumnPieces& pieces, bool isoDates,
                                                std::index_sequence<I...>) {
  (AppendColumn<F, I>(out, record, number, pieces, isoDates), ...);
  *out++ = F == ExportFormat::Json ? '}' : '\n';
}

// The most room a column's value can take in any format: a text of the
// longest field, each byte's glyph escaped.
constexpr size_t ValueBound(const SchemaField& column) {
  const size_t bytes = std::max<size_t>(kExportValueRoom, static_cast<size_t>(column.bytes.width));
  return bytes * kPieceSize + 2;
}

// The most room one record takes, the separators between records included.
constexpr size_t kRecordBound = [] {
  size_t bound = 8;
  for (const SchemaField& column : kSchema) {
    bound += std::string_view(column.name).size() + 4 + ValueBound(column);
  }
  return bound;
}();

static_assert(kRecordBound <= kExportRowRoom);

// Records `first`.. (numbered from `number`) of `count` whole ones at
// `bytes`, while `out` is short of `full`: how many were taken.
// The cursor is a local of its own while the records are written: the
// text's bytes are chars, which may alias anything, and a cursor that lay
// behind a reference would be stored and read again around each of them.
template <ExportFormat F>
size_t AppendRecords(ExportJob& job, const unsigned char* bytes, size_t count, size_t number,
                     Out& cursor, const char* full) {
  Out out = cursor;
  bool wrote = job.wroteRecord;
  const ColumnPieces& pieces = ColumnPiecesOf<F>();
  size_t i = 0;
  for (; i < count && out < full; ++i) {
    // Read where it lies, not from a copy: a text field's words that lie
    // across the copy's wide stores would each wait for them.
    const UserRecord& record =
        *std::launder(reinterpret_cast<const UserRecord*>(bytes + i * kRecordSize));
    if (!job.includeDeleted && IsDeleted(record)) continue;
    const Filter* where = job.choices.where;
    if (where != nullptr && !FilterMatches(*where, record, static_cast<int>(number + i))) continue;
    if constexpr (F == ExportFormat::Json) Append(out, wrote ? ",\n" : "\n");
    AppendRecord<F>(out, record, static_cast<int>(number + i), pieces, job.choices.isoDates,
                    std::make_index_sequence<kSchema.size()>{});
    wrote = true;
  }
  job.wroteRecord = wrote;
  cursor = out;
  return i;
}

// One record, each format's writer a function of its own.
template <ExportFormat F>
[[gnu::noinline]] Out AppendOneRecord(Out out, const UserRecord& record, int number) {
  AppendRecord<F>(out, record, number, ColumnPiecesOf<F>(), false,
                  std::make_index_sequence<kSchema.size()>{});
  return out;
}

size_t AppendRecordsAs(ExportJob& job, const unsigned char* bytes, size_t count, size_t number,
                       Out& out, const char* full) {
  switch (job.format) {
    case ExportFormat::Csv:
      return AppendRecords<ExportFormat::Csv>(job, bytes, count, number, out, full);
    case ExportFormat::Tsv:
      return AppendRecords<ExportFormat::Tsv>(job, bytes, count, number, out, full);
    case ExportFormat::Json:
      return AppendRecords<ExportFormat::Json>(job, bytes, count, number, out, full);
  }
  return 0;
}

// The header of CSV and TSV, the array's opening of JSON.
void AppendHead(Out& out, ExportFormat format) {
  if (format == ExportFormat::Json) {
    *out++ = '[';
    return;
  }
  for (size_t i = 0; i < kSchema.size(); ++i) {
    if (i > 0) *out++ = format == ExportFormat::Tsv ? '\t' : ',';
    Append(out, kSchema[i].name);
  }
  *out++ = '\n';
}

void AppendTail(Out& out, ExportFormat format) {
  if (format == ExportFormat::Json) Append(out, "\n]\n");
}

// A record cut short, completed with zero bytes as the editor reads it.
UserRecord Completed(const unsigned char* bytes, size_t size) {
  UserRecord record{};
  std::memcpy(record.data(), bytes, size);
  return record;
}

}  // namespace

std::string_view ExportRowText(ExportFormat format, const UserRecord& record, int number,
                               char* room) {
  switch (format) {
    case ExportFormat::Csv:
      return {room, static_cast<size_t>(AppendOneRecord<ExportFormat::Csv>(room, record, number) -
                                        room - 1)};  // less the line feed
    case ExportFormat::Tsv:
      return {room, static_cast<size_t>(AppendOneRecord<ExportFormat::Tsv>(room, record, number) -
                                        room - 1)};
    case ExportFormat::Json:
      break;
  }
  return {room,
          static_cast<size_t>(AppendOneRecord<ExportFormat::Json>(room, record, number) - room)};
}

bool ExportSome(ExportJob& job, std::string& text) {
  if (job.finished) return false;
  // The records the editor counts: a partial last record only when it
  // reaches past the middle of a record (at the middle, when that makes the
  // count even).
  const auto count = static_cast<size_t>(RecordCountOf(static_cast<int64_t>(job.fileBytes.size())));
  const size_t whole = std::min(count, job.fileBytes.size() / kRecordSize);
  const size_t start = text.size();
  // Room for the header and for the record that starts just short of full.
  text.resize(start + kExportChunk + 2 * kRecordBound);
  Out out = text.data() + start;
  const Out full = out + kExportChunk;

  if (!job.started) {
    job.started = true;
    AppendHead(out, job.format);
  }
  const auto* bytes = reinterpret_cast<const unsigned char*>(job.fileBytes.data());
  if (job.nextRecord < whole) {
    job.nextRecord += AppendRecordsAs(job, bytes + job.nextRecord * kRecordSize,
                                      whole - job.nextRecord, job.nextRecord + 1, out, full);
  }
  if (job.nextRecord == whole && whole < count) {
    const UserRecord last =
        Completed(bytes + whole * kRecordSize, job.fileBytes.size() % kRecordSize);
    job.nextRecord += AppendRecordsAs(job, last.data(), 1, whole + 1, out, full);
  }
  if (job.nextRecord == count) {
    AppendTail(out, job.format);
    job.finished = true;
  }
  text.resize(static_cast<size_t>(out - text.data()));
  return true;
}

std::string ExportRecords(std::string_view fileBytes, ExportFormat format, bool includeDeleted,
                          const ExportChoices& choices) {
  ExportJob job{fileBytes, format, includeDeleted, choices};
  std::string text;
  while (ExportSome(job, text)) {
  }
  return text;
}

namespace {

// The text written so far out to its descriptor; false once a write failed.
bool WriteOut(int fd, Out text, Out& out, int& error) {
  if (error == 0) error = tool::WriteAll(fd, {text, static_cast<size_t>(out - text)});
  out = text;
  return error == 0;
}

}  // namespace

ExportFileResult ExportFile(int in, int outFd, ExportFormat format, bool includeDeleted,
                            const ExportChoices& choices) {
  constexpr size_t kBlockBytes = kExportReadRecords * kRecordSize;
  const size_t limit = static_cast<size_t>(kMaxRecords) * kRecordSize;
  // Neither buffer is cleared first: only the memory the file and the text
  // fill is touched.
  const auto block = std::make_unique_for_overwrite<unsigned char[]>(kBlockBytes);
  const auto buffer = std::make_unique_for_overwrite<char[]>(kExportWriteBytes + 2 * kRecordBound);
  const Out text = buffer.get();
  const char* const full = text + kExportWriteBytes;
  Out out = text;
  ExportFileResult result;
  ExportJob job{{}, format, includeDeleted, choices};

  AppendHead(out, format);
  size_t done = 0;  // the bytes read before the block
  for (;;) {
    const size_t want = std::min(kBlockBytes, limit - done);
    const ssize_t got = FileReadWhole(nullptr, in, block.get(), want, static_cast<off_t>(done));
    if (got < 0) {
      result.readError = errno;
      return result;
    }
    const auto have = static_cast<size_t>(got);
    const size_t whole = have / kRecordSize;
    const size_t number = done / kRecordSize + 1;
    for (size_t taken = 0; taken < whole;) {
      taken += AppendRecordsAs(job, block.get() + taken * kRecordSize, whole - taken,
                               number + taken, out, full);
      if (out >= full && !WriteOut(outFd, text, out, result.writeError)) return result;
    }
    done += have;
    if (have == want && done < limit) continue;
    // The end: a last record cut short, when the editor counts it.
    if (static_cast<size_t>(RecordCountOf(static_cast<int64_t>(done))) > done / kRecordSize) {
      const UserRecord last = Completed(block.get() + whole * kRecordSize, have % kRecordSize);
      AppendRecordsAs(job, last.data(), 1, number + whole, out, full);
    }
    AppendTail(out, format);
    WriteOut(outFd, text, out, result.writeError);
    return result;
  }
}

}  // namespace kalvore
