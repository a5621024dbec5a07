// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// How the tools beside the editor word what they list: a field's value as
// kalvore-export prints it, a user's name, counts, a failure's reason.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/failure.h"
#include "userfile/record.h"
#include "userfile/schema.h"

namespace kalvore::tool {

// The text in double quotes as JSON writes a string: safe for a terminal.
std::string Quoted(std::string_view text);

// A field's value in record `number` as a listing shows it: what the
// export prints, a text in quotes ("BOSTON, MA", 20, 1).
std::string ListedValue(const SchemaField& f, const UserRecord& record, int64_t number);
// The same, appended to `out`.
void AppendListedValue(std::string& out, const SchemaField& f, const UserRecord& record,
                       int64_t number);

// A user's name (its bytes) as the export prints it: trailing blanks cut,
// each byte as the UTF-8 of its glyph.
std::string ListedName(std::string_view nameBytes);
// The same, into `out` (its room kept).
void AssignListedName(std::string& out, std::string_view nameBytes);

// "1 record", "2 records"; "1 entry", "2 entries" with the plural given.
std::string Counted(int64_t count, const char* thing, const char* things = nullptr);

// Why a store failed, in words, with its code: "No space left on device
// (error 61)".
std::string FailureText(const Failure& failure);

}  // namespace kalvore::tool
