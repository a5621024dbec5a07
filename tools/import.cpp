// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
#include "tools/import.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/cp437.h"
#include "base/failure.h"
#include "base/json.h"
#include "base/text.h"
#include "base/utf8.h"
#include "tools/export.h"
#include "tools/listing.h"
#include "tools/reader.h"
#include "userfile/dates.h"
#include "userfile/export_value.h"
#include "userfile/schema.h"
#include "userfile/texts.h"
#include "userfile/usersfile.h"

namespace kalvore {

namespace {

constexpr const char* kProgram = "kalvore-import";
constexpr const char* kYesNo = "1 or 0, true or false, yes or no";

// --- The progress line ---

// On a terminal, once a run has taken more than a second: what it is doing,
// rewritten in place a few times a second and cleared at the end.
struct Progress {
  using Clock = std::chrono::steady_clock;
  int fd = -1;
  Clock::time_point start = Clock::now();
  Clock::time_point last{};
  size_t shown = 0;  // characters on the line now

  // Whether the line is to be shown now: its text is made only then.
  bool Due() {
    if (fd < 0) return false;
    const auto now = Clock::now();
    if (now - start < std::chrono::seconds(1) || now - last < std::chrono::milliseconds(200)) {
      return false;
    }
    last = now;
    return true;
  }
  // After Due.
  void Show(const std::string& text) {
    std::string line = "\r" + std::string(kProgram) + ": " + text;
    const size_t length = line.size() - 1;
    if (length < shown) line += std::string(shown - length, ' ');
    shown = length;
    tool::WriteAll(fd, line);
  }
  void Clear() {
    if (fd < 0 || shown == 0) return;
    tool::WriteAll(fd, "\r" + std::string(shown, ' ') + "\r");
    shown = 0;
  }
};

// --- Cells and what the export prints ---

const std::array<std::string, 256>& GlyphsUtf8() {
  static const std::array<std::string, 256> glyphs = [] {
    std::array<std::string, 256> all;
    for (int b = 0; b < 256; ++b)
      all[static_cast<size_t>(b)] = Cp437GlyphUtf8(static_cast<unsigned char>(b));
    return all;
  }();
  return glyphs;
}

// Whether a cell's text is what the export prints: a text's bytes as their
// glyphs in UTF-8, anything else as it stands.
bool SameAsExported(std::string_view cell, std::string_view exported, ExportType type) {
  if (type != ExportType::Text || cell == exported) return cell == exported;
  size_t at = 0;
  for (char c : exported) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7F) {
      if (at >= cell.size() || cell[at] != c) return false;
      ++at;
      continue;
    }
    const std::string& glyph = GlyphsUtf8()[b];
    if (cell.substr(at, glyph.size()) != glyph) return false;
    at += glyph.size();
  }
  return at == cell.size();
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (UpperCased(a[i]) != UpperCased(b[i])) return false;
  }
  return true;
}

std::optional<bool> YesNoOf(std::string_view cell) {
  // As the export prints them, most often.
  if (cell == "1" || cell == "true") return true;
  if (cell == "0" || cell == "false") return false;
  for (const char* yes : {"true", "yes"}) {
    if (EqualsIgnoringCase(cell, yes)) return true;
  }
  for (const char* no : {"false", "no"}) {
    if (EqualsIgnoringCase(cell, no)) return false;
  }
  return std::nullopt;
}

// A cell's UTF-8 as code-page-437 bytes: nothing, with the reason, for a
// character the code page lacks or a control character (which no line
// typed in the editor holds).
std::optional<std::string> Cp437OfCell(std::string_view cell, std::string& why) {
  std::string bytes;
  for (size_t i = 0; i < cell.size();) {
    char32_t ch = 0;
    const size_t length = Utf8Sequence(cell.substr(i), ch);
    if (length == 0) {
      why = "is no UTF-8";
      return std::nullopt;
    }
    if (ch < 0x20 || ch == 0x7F || (ch >= 0x80 && ch < 0xA0)) {
      why = "holds a control character";
      return std::nullopt;
    }
    const std::optional<unsigned char> byte = Cp437Byte(ch);
    if (!byte) {
      why = "holds \"" + std::string(cell.substr(i, length)) + "\", which code page 437 lacks";
      return std::nullopt;
    }
    bytes += static_cast<char>(*byte);
    i += length;
  }
  return bytes;
}

// Whether a cell is what kalvore-export --iso-dates prints of the date
// that last on or the directory date holds.
bool SameAsIsoExport(const SchemaField& f, const UserRecord& record, const ChangeCell& cell) {
  if (cell.type != CellType::Text ||
      (f.kind != FieldKind::LastOn && f.kind != FieldKind::DirectoryDate)) {
    return false;
  }
  const std::optional<FieldDate> date = DateOf(f, record);
  char iso[kIsoDateRoom];
  return date && cell.text == std::string_view(iso, WriteIsoDate(*date, iso));
}

// The change a cell asks of a field, read as the field's editor reads a
// typed value, in the further forms the import takes: options as 1/0,
// true/false, yes/no; the echo and protocol by the name the screen shows;
// dates as the export prints them, also with --iso-dates (a last on as the
// 14 characters of its date and time). Nothing, with the reason, when
// refused.
std::optional<RecordChange> CellChange(const SchemaField& f, const ChangeCell& cell,
                                       std::string& why) {
  const ExportType type = ExportTypeOf(f.kind);
  why = "takes " + (type == ExportType::Boolean ? std::string(kYesNo) : AcceptsWords(f));
  const bool typeFits = cell.type == CellType::Text ||
                        (cell.type == CellType::Number && type != ExportType::Text) ||
                        (cell.type == CellType::Boolean && type == ExportType::Boolean);
  if (!typeFits) return std::nullopt;
  switch (f.kind) {
    case FieldKind::Text:
    case FieldKind::LastOn: {
      if (f.kind == FieldKind::LastOn && cell.text.size() == kIsoDateRoom) {
        if (const std::optional<FieldDate> date = ReadDate(f, cell.text)) {
          const std::optional<std::string> typed = LastOnText(f, *date);
          if (!typed) {
            why = "takes a date of " + std::to_string(f.least) + "-" + std::to_string(f.most);
            return std::nullopt;
          }
          return TypedChange(f, *typed);
        }
      }
      const std::optional<std::string> bytes = Cp437OfCell(cell.text, why);
      if (!bytes) return std::nullopt;
      // Cut to the width by the editor, refused here: a row's text is
      // never shortened without a word.
      if (bytes->size() > static_cast<size_t>(f.bytes.width)) return std::nullopt;
      // An empty cell blanks the field, as a blank typed does.
      return TypedChange(f, bytes->empty() && f.kind == FieldKind::Text ? " " : *bytes);
    }
    case FieldKind::Echo:
      for (char letter : kEchoLetters) {
        if (EqualsIgnoringCase(cell.text,
                               export_value::EchoNames()[static_cast<unsigned char>(letter)])) {
          return KeyChange(f, letter);
        }
      }
      return TypedChange(f, cell.text);
    case FieldKind::Protocol:
      for (char letter = static_cast<char>(f.least); letter <= static_cast<char>(f.most);
           ++letter) {
        if (EqualsIgnoringCase(cell.text,
                               export_value::ProtocolNames()[static_cast<unsigned char>(letter)])) {
          return KeyChange(f, letter);
        }
      }
      return TypedChange(f, cell.text);
    case FieldKind::DirectoryDate:
    case FieldKind::SubscriptionDate:
      if (const std::optional<FieldDate> date = ReadDate(f, cell.text)) {
        return DateChange(f, {date->year, date->month, date->day});
      }
      return TypedChange(f, cell.text);
    case FieldKind::Option: {
      const std::optional<bool> yes = YesNoOf(cell.text);
      if (!yes) return std::nullopt;
      return OptionValueChange(f, *yes);
    }
    case FieldKind::Deleted: {
      const std::optional<bool> yes = YesNoOf(cell.text);
      if (!yes) return std::nullopt;
      if (!*yes) {
        why = "clearing deleted is refused: a deleted user cannot be brought back";
        return std::nullopt;
      }
      return DeletionChange();
    }
    case FieldKind::RecordNumber:
      return std::nullopt;
    default:
      return TypedChange(f, cell.text);
  }
}

using tool::Counted;
using tool::FailureText;
using tool::ListedValue;
using tool::Quoted;

// A cell's value as messages show it.
std::string Shown(const ChangeCell& cell) {
  switch (cell.type) {
    case CellType::Text:
      return Quoted(cell.text);
    case CellType::Number:
    case CellType::Boolean:
      return std::string(cell.text);
    case CellType::Null:
      return "null";
    case CellType::Other:
      break;
  }
  return "(an array or an object)";
}

std::string NameOf(const UserRecord& record) {
  return tool::ListedName(FieldText(record, field::UserName));
}

// "record 17  JOHN SMITH  security: 10 -> 20"
std::string ChangeLine(int64_t number, const UserRecord& before, const UserRecord& after,
                       const SchemaField& f) {
  return "record " + std::to_string(number) + "  " + NameOf(before) + "  " + f.name + ": " +
         ListedValue(f, before, number) + " -> " + ListedValue(f, after, number);
}

// --- Checking the rows ---

struct Pending {
  int64_t record;
  std::string name;  // the user's name bytes, as checked
  int lengthSeen;    // and how many of the record's bytes the file held then
  RecordChange change;
};

// A row's cell with its field.
struct RowCell {
  const SchemaField* field;
  const ChangeCell* cell;
};

struct Import {
  Import(const ImportOptions& o, tool::Output& listing, tool::Output& problems, ImportCounts& c)
      : options(o), out(listing), err(problems), counts(c) {}

  const ImportOptions& options;
  tool::Output& out;
  tool::Output& err;
  ImportCounts& counts;
  UserFileReader reader;
  int64_t wholeRecords = 0;
  bool lastShown = false;  // a last record cut short that the editor shows
  std::vector<Pending> pending;
  std::vector<size_t> lineOf;  // the line each record was on, 0 for none yet
  // The fields of the columns of the last row, by their place in it.
  struct Column {
    std::optional<std::string> name;
    const SchemaField* field = nullptr;
    std::string_view seen;  // the cell's column text it was last found for
  };
  std::vector<Column> columns;
  std::vector<std::string> unknownColumns;  // reported already
  Progress progress;
  // The row being checked: its cells by field, and its changes.
  std::vector<RowCell> cells;
  std::array<bool, kSchema.size()> given{};
  std::vector<RecordChange> changes;
};

void Problem(Import& im, size_t line, const std::string& words) {
  im.err.Put(std::string(kProgram) + ": " + im.options.changesName + " line " +
             std::to_string(line) + ": " + words + "\n");
  ++im.counts.problems;
}

// The field of a row's cell at place `i`, looked up once for a run of
// rows with the same columns.
const SchemaField* FieldOfColumn(Import& im, size_t i, std::string_view column) {
  if (i >= im.columns.size()) im.columns.resize(i + 1);
  Import::Column& known = im.columns[i];
  // The same text as before: in CSV and TSV the header's own, in JSON most
  // often the same key.
  if (known.seen.data() == column.data() && known.seen.size() == column.size()) return known.field;
  if (!known.name || *known.name != column) {
    known.name = column;
    known.field = FindSchemaField(column);
  }
  known.seen = column;
  return known.field;
}

// "1" to "32767", digits only.
std::optional<int64_t> RecordNumberOf(const ChangeCell& cell) {
  if (cell.type != CellType::Text && cell.type != CellType::Number) return std::nullopt;
  if (cell.text.empty() || cell.text.size() > 5) return std::nullopt;
  int64_t n = 0;
  for (char c : cell.text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  if (n < 1 || n > kMaxRecords) return std::nullopt;
  return n;
}

// Checks one row; false when the user file cannot be read.
bool CheckRow(Import& im, const ChangeRow& row) {
  ++im.counts.rows;
  if (!row.problem.empty()) {
    Problem(im, row.line, row.problem);
    return true;
  }
  std::vector<RowCell>& cells = im.cells;
  cells.clear();
  im.given.fill(false);
  const ChangeCell* recordCell = nullptr;
  const ChangeCell* nameCell = nullptr;
  for (size_t i = 0; i < row.cells.size(); ++i) {
    const ChangeCell& cell = row.cells[i];
    const SchemaField* f = FieldOfColumn(im, i, cell.column);
    if (f == nullptr) {
      const std::string column(cell.column);
      if (std::find(im.unknownColumns.begin(), im.unknownColumns.end(), column) ==
          im.unknownColumns.end()) {
        im.unknownColumns.push_back(column);
        Problem(im, row.line, "no field is called " + Quoted(column));
      }
      continue;
    }
    bool& given = im.given[static_cast<size_t>(f - kSchema.data())];
    if (given) {
      Problem(im, row.line, std::string("the column ") + f->name + " is there twice");
      return true;
    }
    given = true;
    if (f->kind == FieldKind::RecordNumber) {
      recordCell = &cell;
    } else if (f == &SchemaFieldNamed("name")) {
      nameCell = &cell;
    } else {
      cells.push_back({f, &cell});
    }
  }
  if (recordCell == nullptr || nameCell == nullptr) {
    Problem(im, row.line, recordCell == nullptr ? "no record column" : "no name column");
    return true;
  }
  const std::optional<int64_t> number = RecordNumberOf(*recordCell);
  if (!number) {
    Problem(im, row.line,
            "record " + Shown(*recordCell) + " is no record number (1 to " +
                std::to_string(kMaxRecords) + ")");
    return true;
  }
  const int64_t n = *number;
  if (n > im.wholeRecords + (im.lastShown ? 1 : 0)) {
    Problem(im, row.line,
            "record " + std::to_string(n) + " is past the end of " + im.options.usersPath +
                ", which holds " + Counted(im.wholeRecords, "record"));
    return true;
  }
  size_t& firstLine = im.lineOf[static_cast<size_t>(n)];
  if (firstLine != 0) {
    Problem(im, row.line,
            "record " + std::to_string(n) + " is on line " + std::to_string(firstLine) + " too");
    return true;
  }
  firstLine = row.line;

  UserRecord record{};
  if (const std::string why = ReadUserRecord(im.reader, n, record); !why.empty()) {
    im.err.Put(std::string(kProgram) + ": " + im.options.usersPath + ": " + why + "\n");
    return false;
  }
  char room[kExportValueRoom];
  const bool deleted = IsDeleted(record);
  const std::string_view name = ExportValueText(SchemaFieldNamed("name"), record, 0, room);
  if (nameCell->type != CellType::Text || !SameAsExported(nameCell->text, name, ExportType::Text)) {
    Problem(im, row.line,
            "record " + std::to_string(n) + " holds " +
                (deleted ? std::string("a deleted user") : ExportTextUtf8(name)) +
                ", the row says " + Shown(*nameCell));
    return true;
  }

  // The changed cells, each read and checked as its field's editor would.
  std::vector<RecordChange>& changes = im.changes;
  changes.clear();
  bool deletes = false;
  for (const RowCell& c : cells) {
    const SchemaField& f = *c.field;
    const ExportType type = ExportTypeOf(f.kind);
    const std::string_view exported = ExportValueText(f, record, static_cast<int>(n), room);
    if (type == ExportType::Boolean) {
      const std::optional<bool> yes = YesNoOf(c.cell->text);
      if (yes && *yes == (exported == "1") && c.cell->type != CellType::Null) continue;
    } else if (c.cell->type != CellType::Null && c.cell->type != CellType::Other &&
               SameAsExported(c.cell->text, exported, type)) {
      continue;
    } else if (SameAsIsoExport(f, record, *c.cell)) {
      continue;
    }
    if (deleted) {
      Problem(im, row.line,
              "record " + std::to_string(n) + " holds a deleted user" +
                  (f.kind == FieldKind::Deleted
                       ? ": clearing deleted is refused"
                       : ", whose " + std::string(f.name) + " cannot be changed"));
      return true;
    }
    std::string why;
    const std::optional<RecordChange> change = CellChange(f, *c.cell, why);
    if (!change) {
      Problem(im, row.line, std::string(f.name) + " " + Shown(*c.cell) + ": " + why);
      continue;
    }
    UserRecord after = record;
    ApplyChange(after, *change);
    if (after == record) continue;
    deletes |= f.kind == FieldKind::Deleted;
    changes.push_back(*change);
  }
  if (changes.empty()) return true;
  if (!im.lastShown || n <= im.wholeRecords) {
    if (deletes && changes.size() > 1) {
      Problem(im, row.line,
              "the row deletes record " + std::to_string(n) +
                  " and changes other fields too: a deletion comes alone");
      return true;
    }
  } else {
    Problem(im, row.line,
            "record " + std::to_string(n) + " is cut short in " + im.options.usersPath +
                ": nothing can be stored in it");
    return true;
  }
  const auto seen = static_cast<int>(
      std::clamp<int64_t>(im.reader.length - (n - 1) * kRecordSize, 0, kRecordSize));
  for (RecordChange& change : changes) {
    im.pending.push_back({n, FieldText(record, field::UserName), seen, std::move(change)});
  }
  return true;
}

ExportFormat ExportFormatOf(ChangesFormat format) {
  switch (format) {
    case ChangesFormat::Csv:
      return ExportFormat::Csv;
    case ChangesFormat::Tsv:
      return ExportFormat::Tsv;
    case ChangesFormat::Json:
      break;
  }
  return ExportFormat::Json;
}

// Whether a header names the export's columns, in its order.
bool IsExportHeader(const std::vector<std::string>& header) {
  if (header.size() != kSchema.size()) return false;
  for (size_t i = 0; i < kSchema.size(); ++i) {
    if (header[i] != kSchema[i].name) return false;
  }
  return true;
}

// Reads and checks every row; false when the rest cannot be read (the
// problem reported) or the user file cannot be (then `unreadable`).
bool CheckRows(Import& im, std::string_view changes, bool& unreadable) {
  RowReader rows;
  StartRows(rows, changes, im.options.format);
  ChangeRow row;
  std::string problem;
  const ExportFormat format = ExportFormatOf(im.options.format);
  // Whether the rows' columns may be the export's: in CSV and TSV, once the
  // header has been read, when it is the export's own.
  std::optional<bool> exportColumns;
  if (im.options.format == ChangesFormat::Json) exportColumns = true;
  const auto room = std::make_unique_for_overwrite<char[]>(kExportRowRoom);
  int64_t wholeHits = 0;
  int64_t wholeMisses = 0;
  for (;;) {
    if (!exportColumns && rows.started) exportColumns = IsExportHeader(rows.header);
    // A row that is the export's own text of its record, byte for byte,
    // changes nothing and has no problem: it is passed over whole.
    // Where most rows so far differed, the rest are not tried whole.
    ExportedRowStart start;
    if (exportColumns == true && wholeMisses <= 4 * wholeHits + 64 &&
        PeekExportedRow(rows, start) && start.record <= kMaxRecords &&
        start.record <= im.wholeRecords + (im.lastShown ? 1 : 0) &&
        im.lineOf[static_cast<size_t>(start.record)] == 0) {
      UserRecord record{};
      if (ReadUserRecord(im.reader, start.record, record).empty() &&
          SkipExportedRow(
              rows, start,
              ExportRowText(format, record, static_cast<int>(start.record), room.get()))) {
        ++im.counts.rows;
        im.lineOf[static_cast<size_t>(start.record)] = start.line;
        ++wholeHits;
        continue;
      }
      ++wholeMisses;
    }
    switch (NextRow(rows, row, problem)) {
      case RowStep::End:
        return true;
      case RowStep::Failed:
        im.err.Put(std::string(kProgram) + ": " + im.options.changesName + " " + problem + "\n");
        ++im.counts.problems;
        return false;
      case RowStep::ChangeRow:
        if (!CheckRow(im, row)) {
          unreadable = true;
          return false;
        }
        if (im.progress.Due()) {
          im.progress.Show("checked " +
                           std::to_string(rows.pos * 100 / std::max<size_t>(1, changes.size())) +
                           "% of " + im.options.changesName);
        }
        break;
    }
  }
}

int64_t UsersChanged(const std::vector<Pending>& pending) {
  int64_t users = 0;
  int64_t last = 0;
  for (const Pending& p : pending) {
    if (p.record != last) ++users;
    last = p.record;
  }
  return users;
}

void ListDryRun(Import& im) {
  UserRecord record{};
  for (const Pending& p : im.pending) {
    if (!ReadUserRecord(im.reader, p.record, record).empty()) continue;  // read just before
    UserRecord after = record;
    ApplyChange(after, p.change);
    im.out.Put(ChangeLine(p.record, record, after, *p.change.field) + "\n");
  }
}

int Apply(Import& im) {
  const std::string& path = im.options.usersPath;
  try {
    OpenUsersFile(path);
  } catch (const Failure& failure) {
    im.err.Put(std::string(kProgram) + ": " + path + ": " + FailureText(failure) + "\n");
    return tool::kFailed;
  }
  struct stat now {};
  const bool same = stat(path.c_str(), &now) == 0 &&
                    static_cast<uint64_t>(now.st_dev) == im.reader.device &&
                    static_cast<uint64_t>(now.st_ino) == im.reader.inode;
  if (UsersFileIsReadOnly() || !same) {
    im.err.Put(std::string(kProgram) + ": " + path + ": " +
               (same ? "cannot be written: nothing stored"
                     : "was replaced since it was read: nothing stored") +
               "\n");
    CloseUsersFile();
    return same ? tool::kFailed : 1;
  }
  SetStoreJournal(im.options.journal, kProgram);
  const auto fail = [&](const Pending& p, const std::string& words) {
    im.err.Put(std::string(kProgram) + ": record " + std::to_string(p.record) + " " +
               p.change.field->name + ": " + words + ": not stored\n");
    ++im.counts.notStored;
  };
  size_t done = 0;
  for (; done < im.pending.size(); ++done) {
    const Pending& p = im.pending[done];
    StoredBytes stored;
    StoreResult result{};
    try {
      result = StoreRecord(static_cast<int>(p.record), p.name, p.lengthSeen, p.change, &stored);
    } catch (const Failure& failure) {
      fail(p, FailureText(failure));
      break;
    }
    if (result == StoreResult::JournalNotWritten) {
      // No store is made without its entry, and the next one would meet
      // the same journal.
      fail(p, "the journal cannot be written (" + stored.journalProblem + ")");
      break;
    }
    switch (result) {
      case StoreResult::Stored: {
        UserRecord before = stored.record;
        std::copy(stored.oldBytes.begin(), stored.oldBytes.end(),
                  before.begin() + (stored.span.first - 1));
        im.out.Put(ChangeLine(p.record, before, stored.record, *p.change.field) + "\n");
        ++im.counts.stored;
        break;
      }
      case StoreResult::RecordLocked:
        fail(p, "another program held the record past " +
                    std::to_string(kLockWaitMilliseconds / 1000) + " seconds");
        break;
      case StoreResult::UserChanged:
        fail(p, "the record no longer holds " + tool::ListedName(p.name));
        break;
      case StoreResult::RecordCut:
      case StoreResult::PastTheEnd:
        fail(p, "the file no longer holds the record whole");
        break;
      case StoreResult::JournalNotWritten:  // ends the stores, above
      case StoreResult::SpanChanged:        // asked of reverts alone
        break;
    }
    if (im.progress.Due()) {
      im.progress.Show("stored " + std::to_string(done + 1) + " of " +
                       std::to_string(im.pending.size()) + " changes");
    }
  }
  // After a failure that ends the stores, what is left is not stored.
  for (size_t i = done + 1; i < im.pending.size(); ++i) fail(im.pending[i], "the stores stopped");
  CloseUsersFile();
  CloseJournal(StoreJournal());
  return 0;
}

}  // namespace

ChangesFormat ChangesFormatOfName(std::string_view name) {
  const auto endsWith = [&](std::string_view ending) {
    return name.size() >= ending.size() &&
           EqualsIgnoringCase(name.substr(name.size() - ending.size()), ending);
  };
  if (endsWith(".json")) return ChangesFormat::Json;
  if (endsWith(".tsv")) return ChangesFormat::Tsv;
  return ChangesFormat::Csv;
}

int ImportChanges(std::string_view changes, const ImportOptions& options, tool::Output& out,
                  tool::Output& err, ImportCounts& counts) {
  counts = ImportCounts{};
  Import im{options, out, err, counts};
  im.progress.fd = options.progressFd;
  if (const std::string why = OpenUserFileReader(im.reader, options.usersPath); !why.empty()) {
    err.Put(std::string(kProgram) + ": " + options.usersPath + ": " + why + "\n");
    return tool::kFailed;
  }
  im.wholeRecords = std::min<int64_t>(im.reader.length / kRecordSize, kMaxRecords);
  im.lastShown = RecordCountOf(im.reader.length) > im.wholeRecords;
  im.lineOf.assign(static_cast<size_t>(kMaxRecords) + 1, 0);

  bool unreadable = false;
  CheckRows(im, changes, unreadable);
  im.progress.Clear();
  if (unreadable) return tool::kFailed;
  counts.changes = static_cast<int64_t>(im.pending.size());
  const std::string users = Counted(UsersChanged(im.pending), "user");
  if (counts.problems > 0) {
    err.Put(std::string(kProgram) + ": " + Counted(counts.problems, "problem") + " in " +
            options.changesName + ": nothing written\n");
    return 1;
  }
  if (im.pending.empty()) {
    out.Put(std::string(kProgram) + ": no changes: nothing to write\n");
    return 0;
  }
  if (!options.apply) {
    ListDryRun(im);
    out.Put(std::string(kProgram) + ": " + Counted(counts.changes, "change") + " to " + users +
            "; a dry run: nothing written (--apply stores them)\n");
    return 0;
  }
  if (const int status = Apply(im); status != 0) return status;
  im.progress.Clear();
  if (counts.notStored == 0) {
    out.Put(std::string(kProgram) + ": " + Counted(counts.stored, "change") + " stored in " +
            users + ", one field at a time\n");
    return 0;
  }
  out.Put(std::string(kProgram) + ": " + std::to_string(counts.stored) + " of " +
          Counted(counts.changes, "change") + " stored; " + std::to_string(counts.notStored) +
          " not stored\n");
  return 1;
}

}  // namespace kalvore
