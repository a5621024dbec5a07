// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// kalvore-export's work: the records of a user file as CSV, TSV or JSON,
// each value decoded as the record screen decodes it. No terminal, no
// curses: it reads the field schema of `userfile`.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "userfile/filter.h"
#include "userfile/record.h"
#include "userfile/schema.h"

namespace kalvore {

enum class ExportFormat { Csv, Tsv, Json };

// The columns, in the order they are written (the header of CSV and TSV,
// the keys of each JSON object), are the fields of kSchema; each value is
// its ExportValueText.

// What an export picks and how it writes the dates, beside its format.
struct ExportChoices {
  // last_on as YYYY-MM-DD HH:MM and last_dir_date as YYYY-MM-DD (DateOf);
  // a value that is no date as ever. subscription_date is ISO always.
  bool isoDates = false;
  // Only the users the filter matches (of those included); null for all.
  const Filter* where = nullptr;
};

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
  ExportChoices choices = {};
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
std::string ExportRecords(std::string_view fileBytes, ExportFormat format, bool includeDeleted,
                          const ExportChoices& choices = {});

// The room one record's text takes at most, in any format.
inline constexpr size_t kExportRowRoom = size_t{16} << 10;

// The text the export writes of record `number` (without ExportChoices):
// in CSV and TSV its line without the line's end, in JSON its object. It lies in `room`, which
// holds kExportRowRoom bytes.
std::string_view ExportRowText(ExportFormat format, const UserRecord& record, int number,
                               char* room);

// How much of the file and of the text the program holds at a time: a
// block of records read at once, and the text written out at once.
inline constexpr size_t kExportReadRecords = 256;
inline constexpr size_t kExportWriteBytes = size_t{64} << 10;

// What ended an ExportFile that did not finish: the errno of the read of
// the user file or of the write of the text that failed (0 for none).
struct ExportFileResult {
  int readError = 0;
  int writeError = 0;
};

// The export of the user file open for reading on `in`, from its start to
// its end as it is read (the first kMaxRecords records at most, a last one
// cut short as ExportRecords takes it), written to `out`: the same text as
// ExportRecords of the bytes read, made a block of kExportReadRecords
// records at a time and written about kExportWriteBytes at a time. Neither
// the file nor the text is ever held whole; nothing is locked.
ExportFileResult ExportFile(int in, int out, ExportFormat format, bool includeDeleted,
                            const ExportChoices& choices = {});

}  // namespace kalvore
