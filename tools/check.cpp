// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
#include "tools/check.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.h"
#include "base/text.h"
#include "tools/listing.h"
#include "userfile/export_value.h"
#include "userfile/schema.h"
#include "userfile/usersfile.h"

namespace kalvore {

namespace {

// One problem: of the file (record 0) or of a record's user or field.
struct Problem {
  int64_t record = 0;
  std::string name;   // the user's, as the export prints it
  std::string field;  // the schema's name, or empty
  std::string value;  // the field's value as shown in the report
  std::string words;  // what is wrong
};

struct Report {
  const std::string& file;
  CheckFormat format;
  tool::Output& out;
  CheckTotals& totals;
};

// The line the text report gives a problem.
std::string ProblemText(const Report& report, const Problem& p) {
  if (p.record == 0) return report.file + ": " + p.words;
  std::string text = "record " + std::to_string(p.record);
  if (!p.name.empty()) text += " (" + p.name + ")";
  text += ": ";
  if (!p.field.empty()) text += p.field + " " + p.value + " ";
  return text + p.words;
}

void Put(Report& report, const Problem& p) {
  const std::string text = ProblemText(report, p);
  if (report.format == CheckFormat::Text) {
    report.out.Put(text + "\n");
  } else {
    std::string line = report.totals.problems == 0 ? "\n" : ",\n";
    line += "{";
    if (p.record != 0) {
      line += "\"record\":" + std::to_string(p.record) + ",\"name\":";
      AppendJsonString(line, p.name);
      line += ",";
    }
    if (!p.field.empty()) {
      line += "\"field\":";
      AppendJsonString(line, p.field);
      line += ",\"value\":";
      AppendJsonString(line, p.value);
      line += ",";
    }
    line += "\"problem\":";
    AppendJsonString(line, p.words);
    line += ",\"message\":";
    AppendJsonString(line, text);
    line += "}";
    report.out.Put(line);
  }
  ++report.totals.problems;
}

std::string NameOf(const UserRecord& record) {
  char room[kExportValueRoom];
  return ExportTextUtf8(ExportValueText(SchemaFieldNamed("name"), record, 0, room));
}

// A field's value as the report quotes it: texts in quotes as the export
// prints them; the echo and protocol bytes as themselves, with their code;
// a total as the number it holds, fraction and all; anything else as the
// export prints it.
std::string InQuotes(std::string_view cp437) {
  std::string text = "\"";
  text += ExportTextUtf8(cp437);
  text += '"';
  return text;
}

std::string ValueOf(const SchemaField& f, const UserRecord& record) {
  const unsigned char* bytes = record.data() + (f.bytes.first - 1);
  switch (f.kind) {
    case FieldKind::Text:
    case FieldKind::LastOn: {
      const std::string_view text(reinterpret_cast<const char*>(bytes),
                                  static_cast<size_t>(f.bytes.width));
      return InQuotes(export_value::WithoutTrailingBlanks(text));
    }
    case FieldKind::Echo:
    case FieldKind::Protocol: {
      char code[16];
      std::snprintf(code, sizeof code, " (0x%02X)", bytes[0]);
      return InQuotes(std::string_view(reinterpret_cast<const char*>(bytes), 1)) + code;
    }
    case FieldKind::Total: {
      char room[32];
      const auto end = std::to_chars(room, room + sizeof room, FieldSingle(record, f.bytes)).ptr;
      return std::string(room, end);
    }
    default: {
      char room[kExportValueRoom];
      return ExportTextUtf8(ExportValueText(f, record, 0, room));
    }
  }
}

using tool::Counted;

bool AllZero(const UserRecord& record) {
  for (unsigned char b : record) {
    if (b != 0) return false;
  }
  return true;
}

// A user's name as names are compared: in capitals, a zero byte as a
// blank; a ninth word of zero bytes past its 31 (the table reads words).
constexpr auto kNameWidth = static_cast<size_t>(field::UserName.width);
using ComparedName = std::array<char, 32>;

ComparedName ComparedNameOf(const UserRecord& record) {
  ComparedName name{};
  const unsigned char* bytes = record.data() + (field::UserName.first - 1);
  for (size_t i = 0; i < kNameWidth; ++i) {
    const char c = static_cast<char>(bytes[i]);
    name[i] = c == '\0' ? ' ' : UpperCased(c);
  }
  return name;
}

bool AllBlanks(const ComparedName& name) {
  for (size_t i = 0; i < kNameWidth; ++i) {
    if (name[i] != ' ') return false;
  }
  return true;
}

// The names of the live users so far, each with the first record that has
// it: a table open at every place (a power of two, at least twice the
// names), names compared where they lie.
struct NameTable {
  std::vector<ComparedName> names;
  std::vector<int64_t> records;
  std::vector<uint32_t> places;  // an entry + 1; 0 for none

  explicit NameTable(size_t most) {
    size_t size = 64;
    while (size < 2 * most) size *= 2;
    places.assign(size, 0);
    names.reserve(most);
    records.reserve(most);
  }

  // The first record of the name; `record` itself when it is the first.
  int64_t FirstOf(const ComparedName& name, int64_t record) {
    uint64_t words[4];
    std::memcpy(words, name.data(), sizeof words);
    uint64_t h = (words[0] * 0x9E3779B97F4A7C15) ^ (words[1] * 0xC2B2AE3D27D4EB4F) ^
                 (words[2] * 0x165667B19E3779F9) ^ (words[3] * 0x27D4EB2F165667C5);
    h ^= h >> 29;
    const size_t mask = places.size() - 1;
    for (size_t at = static_cast<size_t>(h) & mask;; at = (at + 1) & mask) {
      const uint32_t entry = places[at];
      if (entry == 0) {
        names.push_back(name);
        records.push_back(record);
        places[at] = static_cast<uint32_t>(names.size());
        return record;
      }
      if (names[entry - 1] == name) return records[entry - 1];
    }
  }
};

void CheckLength(Report& report, int64_t length) {
  const int64_t whole = length / kRecordSize;
  const int64_t tail = length % kRecordSize;
  if (tail != 0) {
    const bool shown = RecordCountOf(length) > whole;
    Problem p;
    p.words = std::to_string(length) + " bytes is not a whole number of records: the last " +
              std::to_string(tail) + " bytes " +
              (shown ? "are record " + std::to_string(whole + 1) +
                           " to the editor, completed with zero bytes"
                     : "are not shown by the editor");
    Put(report, p);
  }
  // The records past those the editor reaches, whatever they hold, are
  // one line: a sparse file of gigabytes would be millions of them.
  if (whole > kMaxRecords) {
    const int64_t past = whole - kMaxRecords;
    Put(report, Problem{0,
                        {},
                        {},
                        {},
                        Counted(whole, "record") + ": the editor reaches only the first " +
                            std::to_string(kMaxRecords) + "; " +
                            (past == 1 ? std::string("the one after them is")
                                       : "the " + std::to_string(past) + " after them are") +
                            " not checked"});
  }
}

void CheckUser(Report& report, int64_t n, const UserRecord& record) {
  if (AllZero(record)) {
    Put(report, Problem{n, {}, {}, {}, "every byte is zero: no user"});
    return;
  }
  std::string name;
  for (const SchemaField& f : kSchema) {
    if (!IsStoredField(f)) continue;
    const std::string words = StoredValueProblem(f, record);
    if (words.empty()) continue;
    if (name.empty()) name = NameOf(record);
    Put(report, Problem{n, name, f.name, ValueOf(f, record), words});
  }
}

}  // namespace

std::string CheckUserFile(UserFileReader& reader, const std::string& name, CheckFormat format,
                          tool::Output& out, CheckTotals& totals) {
  totals = CheckTotals{};
  Report report{name, format, out, totals};
  if (format == CheckFormat::Json) {
    std::string head = "{\"file\":";
    AppendJsonString(head, name);
    out.Put(head + ",\"problems\":[");
  }
  CheckLength(report, reader.length);

  const int64_t whole = reader.length / kRecordSize;
  const bool partialShown = RecordCountOf(reader.length) > whole;
  totals.records = whole + (partialShown ? 1 : 0);

  NameTable firstOfName(static_cast<size_t>(std::min<int64_t>(totals.records, kMaxRecords)));

  UserRecord record{};
  const int64_t checked = std::min<int64_t>(totals.records, kMaxRecords);
  for (int64_t n = 1; n <= checked; ++n) {
    if (std::string why = ReadUserRecord(reader, n, record); !why.empty()) return why;
    if (IsDeleted(record)) {
      ++totals.deleted;
      continue;
    }
    ++totals.live;
    CheckUser(report, n, record);
    if (AllZero(record)) continue;
    const ComparedName compared = ComparedNameOf(record);
    if (AllBlanks(compared)) continue;
    if (const int64_t first = firstOfName.FirstOf(compared, n); first != n) {
      Put(report,
          Problem{n, NameOf(record), {}, {}, "has the name of record " + std::to_string(first)});
    }
  }

  if (format == CheckFormat::Text) {
    out.Put(name + ": " + Counted(totals.records, "record") + ", " + std::to_string(totals.live) +
            " live, " + std::to_string(totals.deleted) + " deleted; " +
            Counted(totals.problems, "problem") + "\n");
  } else {
    out.Put((totals.problems == 0 ? "]" : "\n]") +
            (",\"records\":" + std::to_string(totals.records)) + ",\"live\":" +
            std::to_string(totals.live) + ",\"deleted\":" + std::to_string(totals.deleted) +
            ",\"problem_count\":" + std::to_string(totals.problems) + "}\n");
  }
  return {};
}

}  // namespace kalvore
