// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// The fields of a user record as everything else knows them: one table of
// the 33 fields, with the record's number and its deleted mark, each with
// its name (the export's column), where its bytes lie, the kind of value it
// holds and what its editor accepts; and the routines that go with the
// kinds: the text the record screen shows, the change an editor makes of a
// new value, and the check of a stored value (the text the export prints
// is in export_value.h).
// The record screen, the editors, kalvore-export, kalvore-import and
// kalvore-check all take their fields from here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "userfile/record.h"

namespace kalvore {

enum class FieldKind : unsigned char {
  RecordNumber,      // the record's place in the file, from 1; not stored
  Deleted,           // the deleted mark in the security level; set by deleting
  Text,              // blank-filled text; a typed line, upper-cased, cut to the width
  LastOn,            // text; exactly its width of typed characters
  Level,             // int16; any typed int16 but the deleted mark
  Count,             // int16; the magnitude of a typed int16
  Total,             // single; the magnitude of a typed whole number
  Echo,              // one byte; one of the echo letters
  DirectoryDate,     // bytes year in the century, month, day; a typed date
  SubscriptionDate,  // a packed date; a typed date
  Option,            // one bit of the option word; flipped
  RightMargin,       // int16 in a range
  PageLength,        // byte in a range
  Graphics,          // byte: a colour-chart number in a range
  Protocol,          // one byte: a letter, N (none) stored as a blank
};

struct SchemaField {
  // The export's column and JSON key, and the field's name in messages.
  const char* name;
  FieldKind kind;
  // Where it lies; {0, 0} for the record number. The deleted mark is read
  // in the security level's bytes; deleting writes the whole record.
  FieldSpan bytes;
  int bit;  // an option's bit in the option word
  // What its editor takes: the numbers (the letters, for the protocol; the
  // years, for the dates, whose two typed digits mean the year of
  // least..least + 99 that ends in them).
  int64_t least;
  int64_t most;
  // What its editor accepts, in a few words ("8 to 72"): for a hint after
  // the field's label ("Right Margin takes 8 to 72") and for messages.
  const char* accepts;
};

// Bytes 87-89: the host's, read and written by nothing here.
inline constexpr FieldSpan kReservedBytes = field::Reserved;

// In the order of the export's columns.
inline constexpr std::array<SchemaField, 35> kSchema{{
    {"record", FieldKind::RecordNumber, {0, 0}, 0, 1, 32767, "a record number"},
    {"deleted", FieldKind::Deleted, field::SecurityLevel, 0, 0, 1, "1 to delete the user"},
    {"name", FieldKind::Text, field::UserName, 0, 0, 0, "up to 31 characters"},
    {"city", FieldKind::Text, field::CityState, 0, 0, 0, "up to 24 characters"},
    {"security", FieldKind::Level, field::SecurityLevel, 0, -32768, 32767,
     "-32768 to 32767 but -32000, the deleted mark"},
    {"password", FieldKind::Text, field::Password, 0, 0, 0, "up to 15 characters"},
    {"read_msg", FieldKind::Count, field::HighestMessageRead, 0, -32767, 32767, "-32767 to 32767"},
    {"times_on", FieldKind::Count, field::TimesOn, 0, -32767, 32767, "-32767 to 32767"},
    {"last_on", FieldKind::LastOn, field::LastOn, 0, 1976, 2075, "exactly 14 characters"},
    {"files_dl_last_day", FieldKind::Total, field::FilesDownloadedLastDay, 0, -99999999999,
     999999999999, "a whole number of up to 12 digits"},
    {"bytes_dl_last_day", FieldKind::Total, field::BytesDownloadedLastDay, 0, -99999999999,
     999999999999, "a whole number of up to 12 digits"},
    {"time_used", FieldKind::Count, field::TimeUsed, 0, -32767, 32767, "-32767 to 32767"},
    {"echo", FieldKind::Echo, field::EchoMode, 0, 0, 0, "C, I or R"},
    {"last_dir_date", FieldKind::DirectoryDate, field::LastDirDate, 0, 1976, 1999,
     "MMDDYY, a date of 1976-1999"},
    {"files_dl", FieldKind::Count, field::FilesDownloadedEver, 0, -32767, 32767, "-32767 to 32767"},
    {"files_ul", FieldKind::Count, field::FilesUploadedEver, 0, -32767, 32767, "-32767 to 32767"},
    {"bytes_dl", FieldKind::Total, field::BytesDownloadedEver, 0, -99999999999, 999999999999,
     "a whole number of up to 12 digits"},
    {"bytes_ul", FieldKind::Total, field::BytesUploadedEver, 0, -99999999999, 999999999999,
     "a whole number of up to 12 digits"},
    {"prompt_bell", FieldKind::Option, field::OptionFlags, 0, 0, 1, "yes or no"},
    {"expert_user", FieldKind::Option, field::OptionFlags, 1, 0, 1, "yes or no"},
    {"nulls_on", FieldKind::Option, field::OptionFlags, 2, 0, 1, "yes or no"},
    {"upper_case_only", FieldKind::Option, field::OptionFlags, 3, 0, 1, "yes or no"},
    {"line_feeds", FieldKind::Option, field::OptionFlags, 4, 0, 1, "yes or no"},
    {"check_bulletins", FieldKind::Option, field::OptionFlags, 5, 0, 1, "yes or no"},
    {"skip_files", FieldKind::Option, field::OptionFlags, 6, 0, 1, "yes or no"},
    {"auto_download", FieldKind::Option, field::OptionFlags, 7, 0, 1, "yes or no"},
    {"answered_questionnaire", FieldKind::Option, field::OptionFlags, 8, 0, 1, "yes or no"},
    {"mail_waiting", FieldKind::Option, field::OptionFlags, 9, 0, 1, "yes or no"},
    {"highlighting", FieldKind::Option, field::OptionFlags, 10, 0, 1, "yes or no"},
    {"turbo_key", FieldKind::Option, field::OptionFlags, 11, 0, 1, "yes or no"},
    {"right_margin", FieldKind::RightMargin, field::RightMargin, 0, 8, 72, "8 to 72"},
    {"page_length", FieldKind::PageLength, field::PageLength, 0, 0, 255, "0 to 255"},
    {"subscription_date", FieldKind::SubscriptionDate, field::SubscriptionDate, 0, 1980, 2079,
     "MMDDYY, a date of 1980-2079"},
    {"graphics", FieldKind::Graphics, field::GraphicsCode, 0, 30, 71, "30 to 71"},
    {"protocol", FieldKind::Protocol, field::ProtocolCode, 0, 'A', 'Z', "a letter A-Z"},
}};

// The entry of a name, for the tables that refer to the schema: a name
// that is none does not compile.
consteval const SchemaField& SchemaFieldNamed(std::string_view name) {
  for (const SchemaField& f : kSchema) {
    if (f.name == name) return f;
  }
  throw "no field of that name";
}

// The entry of a name, or null.
const SchemaField* FindSchemaField(std::string_view name);

// The field a store of those bytes (and, for the option word, that bit)
// writes, or null: the whole record is the deleted mark's.
const SchemaField* SchemaFieldOf(FieldSpan span, int bit = -1);

// Whether a field's value is held in the record's bytes (not the record
// number, nor the deleted mark, which is the security level's).
constexpr bool IsStoredField(const SchemaField& f) {
  return f.kind != FieldKind::RecordNumber && f.kind != FieldKind::Deleted;
}

// The text the export prints of each field: userfile/export_value.h.

// --- The text the record screen shows ---

// The value as the record screen writes it, before it is filled out to its
// columns: the raw text of a text field, a number's NumberText (and a blank
// after the graphics number), the echo and protocol names, MM/DD/YY, "Yes"
// or "No ". Empty for the record number and the deleted mark.
std::string ShownText(const SchemaField& f, const UserRecord& record);

// --- The change an editor makes of a new value ---

// Each gives the change the field's editor makes of what its input routine
// read, or nothing when the editor refuses it; the reason is the field's
// `accepts`.
//   a typed line (already upper-cased): text, last on, the two dates;
std::optional<RecordChange> LineChange(const SchemaField& f, std::string_view line);
//   a number as ReadInteger or ReadWholeNumber gives it;
std::optional<RecordChange> NumberChange(const SchemaField& f, double n);
//   a key (already upper-cased): echo and protocol;
std::optional<RecordChange> KeyChange(const SchemaField& f, char key);
//   a date with its full year: the two dates;
std::optional<RecordChange> DateChange(const SchemaField& f, CalendarDate date);
//   the new value of an option.
RecordChange OptionValueChange(const SchemaField& f, bool yes);

// The full year that two typed digits (0-99) stand for in a date field:
// the year of least..least + 99 that ends in them.
int FullYear(const SchemaField& f, int twoDigits);

// The change the field's editor makes of `typed`, a line typed at its
// prompt (for the echo and the protocol, the one key pressed), read by its
// input routine's rules (ReadText's upper-casing, IntegerOfLine,
// WholeNumberOfLine; an empty line gives up) and then checked as the
// editor checks it. Nothing for a refused value, and for the fields that
// take no typed value (the options, the record number, the deleted mark).
std::optional<RecordChange> TypedChange(const SchemaField& f, std::string_view typed);

// --- The check of a stored value ---

// Why the field's value in the record is none that its editor could have
// stored, in words that follow the field's name and value ("is outside
// 8-72", "is not a date", "holds the control byte 0x07"); empty when it
// could. The host's own values pass: no date in the two dates, none ("0")
// as the protocol, a total with a fraction or of more digits than can be
// typed; and every value of the fields whose every value an editor may
// store.
std::string StoredValueProblem(const SchemaField& f, const UserRecord& record);

}  // namespace kalvore
