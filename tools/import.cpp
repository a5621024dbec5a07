// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
#include "tools/import.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <span>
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
#include "userfile/filter.h"
#include "userfile/schema.h"
#include "userfile/texts.h"
#include "userfile/usersfile.h"

namespace kalvore {

namespace {

constexpr const char* kProgram = "kalvore-import";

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
// 14 characters of its date and time). Nothing when refused, with the
// reason in `why`, which is left empty where the reason is what the field
// takes.
std::optional<RecordChange> ReadCellChange(const SchemaField& f, const ChangeCell& cell,
                                           std::string& why) {
  const ExportType type = ExportTypeOf(f.kind);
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

// The same, with what the field takes as the reason where the cell gives
// none of its own: the words are made only for a cell refused.
std::optional<RecordChange> CellChange(const SchemaField& f, const ChangeCell& cell,
                                       std::string& why) {
  why.clear();
  std::optional<RecordChange> change = ReadCellChange(f, cell, why);
  if (!change && why.empty()) {
    why = "takes " + (ExportTypeOf(f.kind) == ExportType::Boolean ? std::string(kYesNoWords)
                                                                  : AcceptsWords(f));
  }
  return change;
}

using tool::Counted;
using tool::FailureText;
using tool::Quoted;

// --- Messages ---

// The most characters of a cell that a message shows.
constexpr size_t kShownCharacters = 60;

// A cell's text as a message shows it: a longer one is cut to its first
// kShownCharacters - 1 characters and "…" (a byte that is no UTF-8 counts
// as a character).
std::string ShortText(std::string_view text) {
  size_t at = 0;
  size_t cut = 0;
  for (size_t characters = 0; at < text.size(); ++characters) {
    if (characters == kShownCharacters) return std::string(text.substr(0, cut)) + "\u2026";
    if (characters == kShownCharacters - 1) cut = at;
    char32_t ch = 0;
    const size_t length = Utf8Sequence(text.substr(at), ch);
    at += length == 0 ? 1 : length;
  }
  return std::string(text);
}

std::string ShortQuoted(std::string_view text) { return Quoted(ShortText(text)); }

// A cell's value as messages show it.
std::string Shown(const ChangeCell& cell) {
  switch (cell.type) {
    case CellType::Text:
      return ShortQuoted(cell.text);
    case CellType::Number:
    case CellType::Boolean:
      return ShortText(cell.text);
    case CellType::Null:
      return "null";
    case CellType::Other:
      break;
  }
  return "(an array or an object)";
}

// Where a user's name is changed instead: the editor's Modify and the name
// field's letter.
constexpr const char* kRenameHint = "renames are made in the editor (M, then A)";

// "record 17  JOHN SMITH  security: 10 -> 20" and its line's end, appended
// to `line`, with the user's name as listed. A number or a yes/no, most
// changes, is written where it goes.
void AppendChangeLine(std::string& line, int64_t number, std::string_view listedName,
                      const UserRecord& before, const UserRecord& after, const SchemaField& f) {
  const std::string_view name(f.name);
  char text[512];
  static_assert(sizeof text >= 32 + 3 * 31 + 32 + 2 * kExportValueRoom,
                "the words, a name of 31 glyphs, a field's name and two values");
  char* p = text;
  const auto put = [&p](std::string_view words) {
    std::memcpy(p, words.data(), words.size());
    p += words.size();
  };
  put("record ");
  p = export_value::PutWhole(p, static_cast<long long>(number));
  put("  ");
  put(listedName.substr(0, 3 * 31));
  put("  ");
  put(name.substr(0, 32));
  put(": ");
  const ExportType type = ExportTypeOf(f.kind);
  if (type == ExportType::Number) {
    p = export_value::PutPlainValue(p, f, before, static_cast<int>(number));
    put(" -> ");
    p = export_value::PutPlainValue(p, f, after, static_cast<int>(number));
  } else if (type == ExportType::Boolean) {
    put(export_value::YesNo(ExportYes(f, before)));
    put(" -> ");
    put(export_value::YesNo(ExportYes(f, after)));
  } else {
    line.append(text, static_cast<size_t>(p - text));
    tool::AppendListedValue(line, f, before, number);
    line += " -> ";
    tool::AppendListedValue(line, f, after, number);
    line += '\n';
    return;
  }
  *p++ = '\n';
  line.append(text, static_cast<size_t>(p - text));
}

// --- The changes found, in compact form ---

// Each changed record once, in the order of the rows: its number, how much
// of it the file held when it was checked, its user's name as it was
// checked (trailing blanks cut), and its changes, each the field it changes
// and the bytes (and, for an option, the mask) it writes. Kept in blocks that are never copied: the
// plan takes a few bytes a change, whatever the rows' text, and at most what every field of every
// record the editor reaches would.
struct Plan {
  static constexpr size_t kBlockBytes = size_t{64} << 10;
  // The names are kept for the stores alone: a dry run lists each user by
  // the name the record holds when it is listed.
  bool keepNames = true;
  std::vector<std::unique_ptr<unsigned char[]>> blocks;
  std::vector<size_t> used;
  int64_t changes = 0;
  int64_t users = 0;
};

// One change of the plan, read back where it lies.
struct PlannedChange {
  const SchemaField* field = nullptr;  // null for bytes that are no field's
  FieldSpan span{0, 0};
  const unsigned char* bytes = nullptr;  // span.width of them; null for the deletion
  const unsigned char* mask = nullptr;   // null: every bit of them
};

// What one record of the plan holds.
struct PlannedRecord {
  int64_t record = 0;
  int lengthSeen = 0;  // how many of the record's bytes the file held when it was checked
  std::string name;    // its bytes, the field's whole width (blanks where no name was kept)
  std::vector<PlannedChange> changes;
};

// How a change is kept: the field's place in kSchema, and then, for the
// change every change of the field is (the field's bytes; an option's, of
// its bit alone; the deletion: no bytes), the bytes it writes; for any
// other, kOtherShape added to the place, its first byte, its width, its
// bytes and its mask.
constexpr unsigned char kOtherShape = 0x80;
constexpr unsigned char kNoField = 0x7F;  // as a place: bytes that are no field's

// The mask of an option's bit in the option word's bytes, of each bit.
const std::array<std::array<unsigned char, 2>, 16>& OptionMasks() {
  static const auto masks = [] {
    std::array<std::array<unsigned char, 2>, 16> all{};
    for (int bit = 0; bit < 16; ++bit)
      all[static_cast<size_t>(bit)] = EncodeInt16(static_cast<int16_t>(1 << bit));
    return all;
  }();
  return masks;
}

// The mask the field's own changes have: null for every bit of its bytes.
const unsigned char* ShapeMask(const SchemaField& f) {
  return f.kind == FieldKind::Option ? OptionMasks()[static_cast<size_t>(f.bit)].data() : nullptr;
}

// Whether the change is the one every change of its field is.
bool HasFieldShape(const RecordChange& c) {
  if (c.field == nullptr) return false;
  const SchemaField& f = *c.field;
  if (f.kind == FieldKind::Deleted) {
    static const RecordChange deletion = DeletionChange();
    return c.span.first == deletion.span.first && c.span.width == deletion.span.width &&
           c.bytes == deletion.bytes && c.mask == deletion.mask;
  }
  if (c.span.first != f.bytes.first || c.span.width != f.bytes.width) return false;
  const unsigned char* mask = ShapeMask(f);
  for (size_t i = 0; i < c.mask.size(); ++i) {
    if (static_cast<unsigned char>(c.mask[i]) != (mask == nullptr ? 0xFF : mask[i])) return false;
  }
  return true;
}

void AddToPlan(Plan& plan, int64_t record, int lengthSeen, std::string_view name,
               std::span<const RecordChange> changes) {
  std::string_view kept = plan.keepNames ? name : std::string_view();
  while (!kept.empty() && kept.back() == ' ') kept.remove_suffix(1);
  size_t size = 5 + kept.size();
  for (const RecordChange& c : changes) size += 3 + 2 * c.bytes.size();
  if (plan.blocks.empty() || Plan::kBlockBytes - plan.used.back() < size) {
    plan.blocks.push_back(std::make_unique_for_overwrite<unsigned char[]>(Plan::kBlockBytes));
    plan.used.push_back(0);
  }
  unsigned char* const start = plan.blocks.back().get() + plan.used.back();
  unsigned char* p = start;
  *p++ = static_cast<unsigned char>(record & 0xFF);
  *p++ = static_cast<unsigned char>(record >> 8);
  *p++ = static_cast<unsigned char>(lengthSeen);
  *p++ = static_cast<unsigned char>(kept.size());
  p = std::copy(kept.begin(), kept.end(), p);
  *p++ = static_cast<unsigned char>(changes.size());
  for (const RecordChange& c : changes) {
    const auto place =
        c.field == nullptr ? kNoField : static_cast<unsigned char>(c.field - kSchema.data());
    if (HasFieldShape(c)) {
      *p++ = place;
      if (c.field->kind != FieldKind::Deleted) p = std::copy(c.bytes.begin(), c.bytes.end(), p);
      continue;
    }
    *p++ = static_cast<unsigned char>(place | kOtherShape);
    *p++ = static_cast<unsigned char>(c.span.first);
    *p++ = static_cast<unsigned char>(c.span.width);
    p = std::copy(c.bytes.begin(), c.bytes.end(), p);
    p = std::copy(c.mask.begin(), c.mask.end(), p);
  }
  plan.used.back() += static_cast<size_t>(p - start);
  plan.changes += static_cast<int64_t>(changes.size());
  ++plan.users;
}

// Where a reading of the plan has come.
struct PlanCursor {
  size_t block = 0;
  size_t at = 0;
};

// The next record of the plan into `out`; false after the last.
bool NextPlanned(const Plan& plan, PlanCursor& cursor, PlannedRecord& out) {
  if (cursor.block < plan.blocks.size() && cursor.at == plan.used[cursor.block]) {
    ++cursor.block;
    cursor.at = 0;
  }
  if (cursor.block >= plan.blocks.size()) return false;
  const unsigned char* p = plan.blocks[cursor.block].get() + cursor.at;
  const unsigned char* const start = p;
  out.record = p[0] | p[1] << 8;
  out.lengthSeen = p[2];
  p += 3;
  const size_t nameSize = *p++;
  out.name.assign(reinterpret_cast<const char*>(p), nameSize);
  out.name.resize(static_cast<size_t>(field::UserName.width), ' ');
  p += nameSize;
  out.changes.resize(*p++);
  for (PlannedChange& c : out.changes) {
    const unsigned char kept = *p++;
    const unsigned char place = kept & ~kOtherShape;
    c.field = place == kNoField ? nullptr : &kSchema[place];
    if ((kept & kOtherShape) != 0) {
      c.span = FieldSpan{p[0], p[1]};
      p += 2;
      c.bytes = p;
      c.mask = p + c.span.width;
      p += 2 * c.span.width;
    } else if (c.field->kind == FieldKind::Deleted) {
      c.span = FieldSpan{1, kRecordSize};
      c.bytes = nullptr;
      c.mask = nullptr;
    } else {
      c.span = c.field->bytes;
      c.bytes = p;
      c.mask = ShapeMask(*c.field);
      p += c.span.width;
    }
  }
  cursor.at += static_cast<size_t>(p - start);
  return true;
}

// The change as the store takes it.
RecordChange ChangeOf(const PlannedChange& c) {
  if (c.bytes == nullptr) return DeletionChange();
  const auto width = static_cast<size_t>(c.span.width);
  return RecordChange{c.span, std::string(reinterpret_cast<const char*>(c.bytes), width),
                      c.mask == nullptr ? std::string(width, '\xFF')
                                        : std::string(reinterpret_cast<const char*>(c.mask), width),
                      c.field};
}

// The record with the change made, as ApplyChange makes it.
void ApplyPlanned(UserRecord& record, const PlannedChange& c) {
  if (c.bytes == nullptr) {
    static const RecordChange deletion = DeletionChange();
    ApplyChange(record, deletion);
    return;
  }
  for (int i = 0; i < c.span.width; ++i) {
    unsigned char& byte = record[static_cast<size_t>(c.span.first - 1 + i)];
    const unsigned char mask = c.mask == nullptr ? 0xFF : c.mask[i];
    byte = static_cast<unsigned char>((byte & ~mask) | (c.bytes[i] & mask));
  }
}

// --- Checking the rows ---

// The changes of number cells already read, by field and text: the same
// value in many rows (a level, a count) is read by its editor's rules once.
// A slot keeps the bytes the change writes over its field; a cell of more
// than a slot's text, a change of another shape, and a refused cell (for
// its reason) are read each time. Four slots a set, the oldest replaced.
class NumberMemo {
 public:
  // The cell's change into `out`; false for a refused cell, with the
  // reason in `why`.
  bool ChangeOf(const SchemaField& f, const ChangeCell& cell, std::string& why, RecordChange& out) {
    if (ExportTypeOf(f.kind) != ExportType::Number || cell.text.size() > kText ||
        f.bytes.width > kBytes) {
      return Read(f, cell, why, out);
    }
    if (slots_.empty()) slots_.resize(kSets * kWays);
    const auto place = static_cast<unsigned char>(&f - kSchema.data());
    uint64_t hash = 0xCBF29CE484222325 ^ place ^ static_cast<uint64_t>(cell.type) << 8;
    for (const char c : cell.text) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001B3;
    Slot* const set = &slots_[(hash ^ hash >> 32) % kSets * kWays];
    for (size_t way = 0; way < kWays; ++way) {
      const Slot& slot = set[way];
      if (slot.taken && slot.place == place && slot.type == cell.type &&
          slot.size == cell.text.size() &&
          std::memcmp(slot.text, cell.text.data(), cell.text.size()) == 0) {
        const auto width = static_cast<size_t>(f.bytes.width);
        // Into the room the row's change had: most often the same field's.
        out.span = f.bytes;
        out.bytes.resize(width);
        std::memcpy(out.bytes.data(), slot.bytes, width);
        if (out.mask.size() != width || out.mask.find_first_not_of('\xFF') != std::string::npos) {
          out.mask.assign(width, '\xFF');
        }
        out.field = &f;
        return true;
      }
    }
    if (!Read(f, cell, why, out)) return false;
    // Kept only when the field's bytes alone say it all.
    if (out.field == &f && out.span.first == f.bytes.first && out.span.width == f.bytes.width &&
        out.mask.find_first_not_of('\xFF') == std::string::npos) {
      std::move_backward(set, set + kWays - 1, set + kWays);
      Slot& slot = set[0];
      slot.taken = true;
      slot.place = place;
      slot.type = cell.type;
      slot.size = static_cast<unsigned char>(cell.text.size());
      std::memcpy(slot.text, cell.text.data(), cell.text.size());
      std::memcpy(slot.bytes, out.bytes.data(), out.bytes.size());
    }
    return true;
  }

 private:
  static bool Read(const SchemaField& f, const ChangeCell& cell, std::string& why,
                   RecordChange& out) {
    std::optional<RecordChange> change = CellChange(f, cell, why);
    if (!change) return false;
    out = std::move(*change);
    return true;
  }

  static constexpr size_t kSets = 4096;
  static constexpr size_t kWays = 4;
  static constexpr size_t kText = 14;
  static constexpr int kBytes = 4;
  struct Slot {
    bool taken = false;
    unsigned char place = 0;  // the field's, in kSchema
    CellType type = CellType::Text;
    unsigned char size = 0;
    char text[kText];
    char bytes[kBytes];
  };
  std::vector<Slot> slots_;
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
  Plan plan;
  // The line each record was on, 0 for none yet (a line past 2^32 - 1 is
  // kept as that).
  std::vector<uint32_t> lineOf;
  // CSV and TSV: the field of each column of the header (null for none).
  std::vector<const SchemaField*> headerFields;
  bool headerChecked = false;
  // JSON: the fields of the last row's columns, by their place in it.
  std::vector<const SchemaField*> rowFields;
  std::vector<std::string> unknownColumns;  // reported already
  bool changesUnreadable = false;           // a read of the changes failed
  Progress progress;
  // The row being checked: its cells by field, and its changes.
  std::vector<RowCell> cells;
  std::array<bool, kSchema.size()> given{};
  std::vector<RecordChange> changes;
  NumberMemo memo;
};

void Problem(Import& im, size_t line, const std::string& words) {
  im.err.Put(std::string(kProgram) + ": " + im.options.changesName + " line " +
             std::to_string(line) + ": " + words + "\n");
  ++im.counts.problems;
}

// A column that is no field's, said once.
void UnknownColumn(Import& im, size_t line, std::string_view column) {
  if (std::find(im.unknownColumns.begin(), im.unknownColumns.end(), column) !=
      im.unknownColumns.end()) {
    return;
  }
  im.unknownColumns.emplace_back(column);
  Problem(im, line, "no field is called " + ShortQuoted(column));
}

// The header of CSV and TSV, checked before any row and even when none
// follows: each column a field's, none twice, the record and the name
// there. False when the rows cannot be checked by it.
bool CheckHeader(Import& im, const RowReader& rows) {
  std::array<bool, kSchema.size()> given{};
  bool usable = true;
  for (const std::string& column : rows.header) {
    const SchemaField* f = FindSchemaField(column);
    im.headerFields.push_back(f);
    if (f == nullptr) {
      UnknownColumn(im, rows.headerLine, column);
      continue;
    }
    bool& seen = given[static_cast<size_t>(f - kSchema.data())];
    if (seen) {
      Problem(im, rows.headerLine, std::string("the column ") + f->name + " is there twice");
      usable = false;
    }
    seen = true;
  }
  for (const char* key : {"record", "name"}) {
    if (!given[static_cast<size_t>(FindSchemaField(key) - kSchema.data())]) {
      Problem(im, rows.headerLine, std::string("no ") + key + " column");
      usable = false;
    }
  }
  return usable;
}

// The field of a row's cell at place `i`: the header's in CSV and TSV (a
// column that is none was said there); in JSON looked up once for a run of
// rows with the same keys, and a key that is none said once.
const SchemaField* FieldOfColumn(Import& im, const ChangeRow& row, size_t i) {
  if (im.options.format != ChangesFormat::Json) return im.headerFields[i];
  if (i >= im.rowFields.size()) {
    im.rowFields.resize(i + 1);
  } else if (row.columnsAsBefore) {
    return im.rowFields[i];
  }
  const SchemaField* f = FindSchemaField(row.cells[i].column);
  im.rowFields[i] = f;
  if (f == nullptr) UnknownColumn(im, row.line, row.cells[i].column);
  return f;
}

uint32_t LineKept(size_t line) {
  return static_cast<uint32_t>(std::min<size_t>(line, std::numeric_limits<uint32_t>::max()));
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

// Whether the change makes the record hold anything else.
bool Changes(const UserRecord& record, const RecordChange& change) {
  for (int i = 0; i < change.span.width; ++i) {
    const unsigned char byte = record[static_cast<size_t>(change.span.first - 1 + i)];
    const auto mask = static_cast<unsigned char>(change.mask[static_cast<size_t>(i)]);
    if (((byte ^ static_cast<unsigned char>(change.bytes[static_cast<size_t>(i)])) & mask) != 0) {
      return true;
    }
  }
  return false;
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
    const SchemaField* f = FieldOfColumn(im, row, i);
    if (f == nullptr) continue;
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
  uint32_t& firstLine = im.lineOf[static_cast<size_t>(n)];
  if (firstLine != 0) {
    Problem(im, row.line,
            "record " + std::to_string(n) + " is on line " + std::to_string(firstLine) + " too");
    return true;
  }
  firstLine = LineKept(row.line);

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
                (deleted ? "a deleted user, the row says " + Shown(*nameCell)
                         : ExportTextUtf8(name) + ", the row says " + Shown(*nameCell) + "; " +
                               kRenameHint));
    return true;
  }

  // The changed cells, each read and checked as its field's editor would.
  std::vector<RecordChange>& changes = im.changes;
  size_t count = 0;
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
    // Into the next of the row's changes, whose room is kept from row to
    // row.
    if (count == changes.size()) changes.emplace_back();
    RecordChange& change = changes[count];
    std::string why;
    if (!im.memo.ChangeOf(f, *c.cell, why, change)) {
      Problem(im, row.line, std::string(f.name) + " " + Shown(*c.cell) + ": " + why);
      continue;
    }
    if (!Changes(record, change)) continue;
    deletes |= f.kind == FieldKind::Deleted;
    ++count;
  }
  if (count == 0) return true;
  im.counts.changes += static_cast<int64_t>(count);
  if (deletes && count > 1) {
    Problem(im, row.line,
            "the row deletes record " + std::to_string(n) +
                " and changes other fields too: a deletion comes alone");
    return true;
  }
  // Once a problem is found nothing will be stored: the rest is checked,
  // and not kept. A record the file holds in part is completed, as shown,
  // by its store, unless the host has cut it further since.
  if (im.counts.problems == 0) {
    const auto seen = static_cast<int>(
        std::clamp<int64_t>(im.reader.length - (n - 1) * kRecordSize, 0, kRecordSize));
    AddToPlan(
        im.plan, n, seen,
        {reinterpret_cast<const char*>(record.data()), static_cast<size_t>(field::UserName.width)},
        {changes.data(), count});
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

// What a failed step of the reading says.
void RowsFailed(Import& im, const RowReader& rows, const std::string& problem) {
  if (rows.readError != 0) {
    // The changes cannot be read (or no memory was to be had for a row).
    im.err.Put(std::string(kProgram) + ": " + im.options.changesName + ": " + problem + "\n");
    im.changesUnreadable = true;
    return;
  }
  im.err.Put(std::string(kProgram) + ": " + im.options.changesName + " " + problem + "\n");
  ++im.counts.problems;
}

// Reads and checks every row, a block of the changes at a time; false when
// the user file cannot be read.
bool CheckRows(Import& im, RowReader& rows, uint64_t changesSize) {
  ChangeRow row;
  std::string problem;
  const ExportFormat format = ExportFormatOf(im.options.format);
  // Whether the rows' columns may be the export's: in CSV and TSV, once the
  // header has been read, when it is the export's own.
  bool exportColumns = im.options.format == ChangesFormat::Json;
  const auto room = std::make_unique_for_overwrite<char[]>(kExportRowRoom);
  int64_t wholeHits = 0;
  int64_t wholeMisses = 0;
  for (;;) {
    const RowStep step = StartRow(rows, problem);
    if (!im.headerChecked && rows.started && im.options.format != ChangesFormat::Json) {
      im.headerChecked = true;
      // A header the rows cannot be checked by: said, and the rows are not.
      if (!CheckHeader(im, rows)) return true;
      exportColumns = IsExportHeader(rows.header);
    }
    if (step == RowStep::End) return true;
    if (step == RowStep::Failed) {
      RowsFailed(im, rows, problem);
      return true;
    }
    // A row that is the export's own text of its record, byte for byte,
    // changes nothing and has no problem: it is passed over whole.
    // Where most rows so far differed, the rest are not tried whole.
    ExportedRowStart start;
    if (exportColumns && wholeMisses <= 4 * wholeHits + 64 && PeekExportedRow(rows, start) &&
        start.record <= kMaxRecords && start.record <= im.wholeRecords + (im.lastShown ? 1 : 0) &&
        im.lineOf[static_cast<size_t>(start.record)] == 0) {
      UserRecord record{};
      const size_t line = rows.line;
      if (ReadUserRecord(im.reader, start.record, record).empty() &&
          SkipExportedRow(
              rows, start,
              ExportRowText(format, record, static_cast<int>(start.record), room.get()))) {
        ++im.counts.rows;
        im.lineOf[static_cast<size_t>(start.record)] = LineKept(line);
        ++wholeHits;
        continue;
      }
      ++wholeMisses;
    }
    if (ReadRow(rows, row, problem) == RowStep::Failed) {
      RowsFailed(im, rows, problem);
      return true;
    }
    if (!CheckRow(im, row)) return false;
    if (im.progress.Due()) {
      im.progress.Show(changesSize > 0
                           ? "checked " + std::to_string(rows.Done() * 100 / changesSize) +
                                 "% of " + im.options.changesName
                           : "checked " + Counted(im.counts.rows, "row") + " of " +
                                 im.options.changesName);
    }
  }
}

void ListDryRun(Import& im) {
  PlanCursor cursor;
  PlannedRecord planned;
  UserRecord record{};
  UserRecord after{};
  std::string name;
  while (NextPlanned(im.plan, cursor, planned)) {
    if (!ReadUserRecord(im.reader, planned.record, record).empty()) continue;  // read just before
    tool::AssignListedName(name, {reinterpret_cast<const char*>(record.data()),
                                  static_cast<size_t>(field::UserName.width)});
    after = record;
    for (const PlannedChange& change : planned.changes) {
      // Each change alone: its bytes made, listed, and taken out again.
      ApplyPlanned(after, change);
      AppendChangeLine(im.out.text, planned.record, name, record, after, *change.field);
      std::copy_n(record.begin() + (change.span.first - 1), change.span.width,
                  after.begin() + (change.span.first - 1));
      im.out.Put({});  // written out once a block is full
    }
  }
}

int Apply(Import& im) {
  const std::string& path = im.options.usersPath;
  UsersFile file(im.options.fileCalls);
  try {
    OpenUsersFile(file, path);
  } catch (const Failure& failure) {
    im.err.Put(std::string(kProgram) + ": " + path + ": " + FailureText(failure) + "\n");
    return tool::kFailed;
  }
  struct stat now {};
  const bool same = stat(path.c_str(), &now) == 0 &&
                    static_cast<uint64_t>(now.st_dev) == im.reader.device &&
                    static_cast<uint64_t>(now.st_ino) == im.reader.inode;
  if (UsersFileIsReadOnly(file) || !same) {
    im.err.Put(std::string(kProgram) + ": " + path + ": " +
               (same ? "cannot be written: nothing stored"
                     : "was replaced since it was read: nothing stored") +
               "\n");
    return same ? tool::kFailed : 1;
  }
  Journal journal(im.options.journal, kProgram);
  journal.calls = im.options.fileCalls;
  const auto fail = [&](int record, const RecordChange& change, const std::string& words) {
    im.err.Put(std::string(kProgram) + ": record " + std::to_string(record) + " " +
               change.field->name + ": " + words + ": not stored\n");
    ++im.counts.notStored;
  };
  std::string line;
  PlanCursor cursor;
  PlannedRecord planned;
  int64_t done = 0;
  bool stopped = false;
  bool morePlanned = true;
  // The changes in the order of the rows, a record's changes together,
  // stored a group at a time from the front of those waiting.
  std::vector<StoreRequest> waiting;
  for (;;) {
    while (morePlanned && waiting.size() < kStoreGroupChanges) {
      morePlanned = NextPlanned(im.plan, cursor, planned);
      if (!morePlanned) break;
      for (const PlannedChange& plannedChange : planned.changes) {
        waiting.push_back(StoreRequest{static_cast<int>(planned.record), planned.name,
                                       planned.lengthSeen, ChangeOf(plannedChange), std::nullopt});
      }
    }
    if (waiting.empty()) break;
    const std::span<const StoreRequest> group(waiting);
    if (stopped) {
      for (const StoreRequest& q : group) fail(q.record, q.change, "the stores stopped");
      waiting.clear();
      continue;
    }
    std::vector<StoreOutcome> outcomes;
    try {
      outcomes = StoreRecords(file, journal, group);
    } catch (const Failure& failure) {
      // Nothing of the group is stored: the failure is said of its first
      // change, and the stores stop.
      fail(group.front().record, group.front().change, FailureText(failure));
      for (const StoreRequest& q : group.subspan(1)) fail(q.record, q.change, "the stores stopped");
      stopped = true;
      waiting.clear();
      continue;
    }
    for (size_t i = 0; i < outcomes.size(); ++i) {
      const StoreRequest& q = group[i];
      const StoreOutcome& outcome = outcomes[i];
      const StoreResult result = outcome.result;
      const StoredBytes& stored = outcome.stored;
      const auto why = [&] {
        return StoreRefusalText(result, stored.journalProblem, StoreWording::Message,
                                tool::ListedName(q.expectedName));
      };
      switch (result) {
        case StoreResult::Stored: {
          UserRecord before = stored.record;
          std::copy(stored.oldBytes.begin(), stored.oldBytes.end(),
                    before.begin() + (stored.span.first - 1));
          line.clear();
          AppendChangeLine(line, q.record, tool::ListedName(FieldText(before, field::UserName)),
                           before, stored.record, *q.change.field);
          im.out.Put(line);
          ++im.counts.stored;
          break;
        }
        case StoreResult::JournalNotWritten:
          // No store is made without its entry, and the next one would
          // meet the same journal.
          fail(q.record, q.change, stopped ? std::string("the stores stopped") : why());
          stopped = true;
          break;
        case StoreResult::RecordLocked:
        case StoreResult::UserChanged:
        case StoreResult::RecordCut:
        case StoreResult::PastTheEnd:
          fail(q.record, q.change, why());
          break;
        case StoreResult::SpanChanged:  // asked of reverts alone
          break;
      }
    }
    done += static_cast<int64_t>(outcomes.size());
    waiting.erase(waiting.begin(), waiting.begin() + static_cast<ptrdiff_t>(outcomes.size()));
    if (im.progress.Due()) {
      im.progress.Show("stored " + std::to_string(done) + " of " + std::to_string(im.plan.changes) +
                       " changes");
    }
  }
  return 0;
}

// The whole run over the rows `rows` reads.
int ImportRows(RowReader& rows, uint64_t changesSize, const ImportOptions& options,
               tool::Output& out, tool::Output& err, ImportCounts& counts) {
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
  im.plan.keepNames = options.apply;

  const bool userFileRead = CheckRows(im, rows, changesSize);
  im.progress.Clear();
  if (!userFileRead || im.changesUnreadable) return tool::kFailed;
  if (counts.problems > 0) {
    err.Put(std::string(kProgram) + ": " + Counted(counts.problems, "problem") + " in " +
            options.changesName + ": nothing written\n");
    return 1;
  }
  if (im.plan.changes == 0) {
    out.Put(std::string(kProgram) + ": no changes: nothing to write\n");
    return 0;
  }
  const std::string users = Counted(im.plan.users, "user");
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

// The run, and a run that could not get memory: status 2 with its reason,
// the memory it held given back first.
int ImportRowsWithin(RowReader& rows, uint64_t changesSize, const ImportOptions& options,
                     tool::Output& out, tool::Output& err, ImportCounts& counts) {
  try {
    return ImportRows(rows, changesSize, options, out, err, counts);
  } catch (const std::bad_alloc&) {
  }
  rows = RowReader{};
  err.Put(std::string(kProgram) + ": " + options.changesName + ": " + std::strerror(ENOMEM) + "\n");
  return tool::kFailed;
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
  RowReader rows;
  StartRows(rows, changes, options.format);
  return ImportRowsWithin(rows, changes.size(), options, out, err, counts);
}

int ImportChangesFrom(int fd, const ImportOptions& options, tool::Output& out, tool::Output& err,
                      ImportCounts& counts) {
  uint64_t size = 0;
  struct stat info {};
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) size = static_cast<uint64_t>(info.st_size);
  RowReader rows;
  StartRows(rows, fd, options.format, options.blockBytes);
  return ImportRowsWithin(rows, size, options, out, err, counts);
}

}  // namespace kalvore
