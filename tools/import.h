// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// kalvore-import's work: rows of changes in kalvore-export's formats,
// checked against the user file as it is now, cell by cell as the fields'
// editors check a typed value, and then (with --apply) stored through the
// editor's own store, one changed field at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tools/rows.h"
#include "tools/tool.h"
#include "userfile/journal.h"

namespace kalvore {

struct ImportOptions {
  bool apply = false;
  ChangesFormat format = ChangesFormat::Csv;
  std::string changesName;  // how messages name the changes ("standard input" for -)
  std::string usersPath;
  // Where the stores are journaled (ResolveJournalLocation): a store the
  // journal cannot take is not made, and ends the stores.
  JournalLocation journal;
  // Where the file calls of the stores are counted, and may be planned to
  // fail (a test's); none: made as they stand.
  FileCalls* fileCalls = nullptr;
  // Where a progress line goes when a run takes more than a second (a
  // terminal), or -1 for none.
  int progressFd = -1;
  // How much of the changes is read at a time (ImportChangesFrom).
  size_t blockBytes = kChangesBlockBytes;
};

struct ImportCounts {
  int64_t rows = 0;
  int64_t problems = 0;  // rows and cells refused
  int64_t changes = 0;   // changed fields found
  int64_t stored = 0;
  int64_t notStored = 0;  // refused or failed when stored
};

// The format a file of changes is in by its name's ending: .json, .tsv,
// anything else CSV.
ChangesFormat ChangesFormatOfName(std::string_view name);

// Reads the changes from `fd` a block at a time, holding one row at most
// (kMaxRowBytes), checks every row and cell against the user file at
// options.usersPath, and writes to `out` the changes (each as
// "record 17  JOHN SMITH  security: 10 -> 20") and a summary line, to `err`
// every problem. Only when no row has a problem is anything stored: the
// changes found are kept in compact form, a few bytes each, until all are
// checked. The file is opened for reading only to check; only with `apply`,
// and only when there is a change to store, is it opened for writing and
// each change stored through StoreRecord. An empty text, or one with a
// header alone, is no changes. The exit status: 0, 1 (a problem, or a
// change not stored), or 2 (the changes or the user file cannot be read,
// or written; or no memory was to be had).
int ImportChangesFrom(int fd, const ImportOptions& options, tool::Output& out, tool::Output& err,
                      ImportCounts& counts);

// The same of a text held whole.
int ImportChanges(std::string_view changes, const ImportOptions& options, tool::Output& out,
                  tool::Output& err, ImportCounts& counts);

}  // namespace kalvore
