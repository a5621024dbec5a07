// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
#include "tools/listing.h"

#include <cstring>

#include "base/json.h"
#include "userfile/export_value.h"

namespace kalvore::tool {

namespace {

// Printable ASCII is its own glyph in code page 437.
bool IsPrintableAscii(std::string_view bytes) {
  for (const char c : bytes) {
    // Bytes from 0x80 up fail whether char is signed or not: as signed they are negative and below
    // 0x20, as unsigned they are above 0x7E. Empty text passes.
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

}  // namespace

std::string Quoted(std::string_view text) {
  std::string quoted;
  AppendJsonString(quoted, text);
  return quoted;
}

std::string ListedValue(const SchemaField& f, const UserRecord& record, int64_t number) {
  std::string text;
  AppendListedValue(text, f, record, number);
  return text;
}

void AppendListedValue(std::string& out, const SchemaField& f, const UserRecord& record,
                       int64_t number) {
  char room[kExportValueRoom];
  const std::string_view value = ExportValueText(f, record, static_cast<int>(number), room);
  // Only text fields are quoted and escaped as JSON strings; values of other types go in bare, as
  // in 10 against "10".
  if (ExportTypeOf(f.kind) != ExportType::Text) {
    out += value;
  } else if (IsPrintableAscii(value)) {
    // Plain ASCII is the same in UTF-8, so it skips the conversion and its temporary string.
    AppendJsonString(out, value);
  } else {
    AppendJsonString(out, ExportTextUtf8(value));
  }
}

std::string ListedName(std::string_view nameBytes) {
  std::string name;
  AssignListedName(name, nameBytes);
  return name;
}

// Replaces what out held, where AppendListedValue adds to it, so one string can serve many names
// in turn.
void AssignListedName(std::string& out, std::string_view nameBytes) {
  const std::string_view name = export_value::WithoutTrailingBlanks(nameBytes);
  if (IsPrintableAscii(name)) {
    out.assign(name);
  } else {
    out = ExportTextUtf8(name);
  }
}

std::string Counted(int64_t count, const char* thing, const char* things) {
  // Only exactly 1 takes the singular; with "row" and a null things, 0 gives "0 rows" and 2 gives
  // "2 rows".
  if (count == 1) return "1 " + std::string(thing);
  return std::to_string(count) + " " + (things != nullptr ? things : std::string(thing) + "s");
}

std::string FailureText(const Failure& failure) {
  // A given reason wins over the errno text, and the code is added in every case.
  std::string text = failure.reason != nullptr ? failure.reason
                     : failure.error != 0      ? std::strerror(failure.error)
                                               : "a failure";
  return text + " (error " + std::to_string(failure.code) + ")";
}

}  // namespace kalvore::tool
