// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// kalvore-export's work: the records of a user file as CSV, TSV or JSON,
// each value decoded as the record screen decodes it. No terminal, no
// curses: it reads the record layout and the value texts of `userfile`.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "userfile/record.h"

namespace kalvore {

enum class ExportFormat { Csv, Tsv, Json };

// How a column's value is taken from the record and written.
enum class ColumnKind {
  RecordNumber,  // the record's number in the file, from 1
  Deleted,       // 1/0 (true/false): the deleted mark in the security level
  Text,          // code page 437 as UTF-8, trailing blanks removed
  Int16,         // signed decimal
  Byte,          // 0-255
  Single,        // cut to a whole number as the screen does, every digit, no exponent
  Echo,          // the echo name the screen shows
  DirDate,       // MM/DD/YY as the screen shows it
  PackedDate,    // YYYY-MM-DD, empty for no date, MM/DD/YY for one that cannot exist
  Option,        // 1/0 (true/false): one bit of the option word
  Protocol,      // the protocol name the screen shows
};

struct ExportColumn {
  const char* name;
  ColumnKind kind;
  FieldSpan bytes{0, 0};
  int bit = 0;  // an option's bit in the option word
};

// The columns in the order they are written: the header of CSV and TSV, the
// keys of each JSON object.
inline constexpr std::array<ExportColumn, 35> kExportColumns{{
    {"record", ColumnKind::RecordNumber},
    {"deleted", ColumnKind::Deleted},
    {"name", ColumnKind::Text, field::UserName},
    {"city", ColumnKind::Text, field::CityState},
    {"security", ColumnKind::Int16, field::SecurityLevel},
    {"password", ColumnKind::Text, field::Password},
    {"read_msg", ColumnKind::Int16, field::HighestMessageRead},
    {"times_on", ColumnKind::Int16, field::TimesOn},
    {"last_on", ColumnKind::Text, field::LastOn},
    {"files_dl_last_day", ColumnKind::Single, field::FilesDownloadedLastDay},
    {"bytes_dl_last_day", ColumnKind::Single, field::BytesDownloadedLastDay},
    {"time_used", ColumnKind::Int16, field::TimeUsed},
    {"echo", ColumnKind::Echo, field::EchoMode},
    {"last_dir_date", ColumnKind::DirDate, field::LastDirDate},
    {"files_dl", ColumnKind::Int16, field::FilesDownloadedEver},
    {"files_ul", ColumnKind::Int16, field::FilesUploadedEver},
    {"bytes_dl", ColumnKind::Single, field::BytesDownloadedEver},
    {"bytes_ul", ColumnKind::Single, field::BytesUploadedEver},
    {"prompt_bell", ColumnKind::Option, field::OptionFlags, 0},
    {"expert_user", ColumnKind::Option, field::OptionFlags, 1},
    {"nulls_on", ColumnKind::Option, field::OptionFlags, 2},
    {"upper_case_only", ColumnKind::Option, field::OptionFlags, 3},
    {"line_feeds", ColumnKind::Option, field::OptionFlags, 4},
    {"check_bulletins", ColumnKind::Option, field::OptionFlags, 5},
    {"skip_files", ColumnKind::Option, field::OptionFlags, 6},
    {"auto_download", ColumnKind::Option, field::OptionFlags, 7},
    {"answered_questionnaire", ColumnKind::Option, field::OptionFlags, 8},
    {"mail_waiting", ColumnKind::Option, field::OptionFlags, 9},
    {"highlighting", ColumnKind::Option, field::OptionFlags, 10},
    {"turbo_key", ColumnKind::Option, field::OptionFlags, 11},
    {"right_margin", ColumnKind::Int16, field::RightMargin},
    {"page_length", ColumnKind::Byte, field::PageLength},
    {"subscription_date", ColumnKind::PackedDate, field::SubscriptionDate},
    {"graphics", ColumnKind::Byte, field::GraphicsCode},
    {"protocol", ColumnKind::Protocol, field::ProtocolCode},
}};

// An export of `fileBytes` (the user file as read): CSV and TSV a header
// line and one line per record, JSON an array of one object per record, one
// object a line. Deleted records are left out unless `includeDeleted`. The
// records are those the editor counts (RecordCountOf): a last record cut
// short is taken, completed with zero bytes as the editor reads it, only
// when the editor counts it.
struct ExportJob {
  std::string_view fileBytes;
  ExportFormat format;
  bool includeDeleted;
  // How far it has come.
  size_t nextRecord = 0;
  bool started = false;
  bool wroteRecord = false;
  bool finished = false;
};

// About this many bytes of text at a time: the memory of a whole JSON
// export of a large file costs more to touch than to write out in parts.
inline constexpr size_t kExportChunk = size_t{1} << 20;

// Appends the next part of the text to `text`, whole records, about
// kExportChunk bytes; false, with nothing appended, once all is done.
bool ExportSome(ExportJob& job, std::string& text);

// The whole text at once.
std::string ExportRecords(std::string_view fileBytes, ExportFormat format, bool includeDeleted);

}  // namespace kalvore
