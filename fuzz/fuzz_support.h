// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// Shared by the fuzz targets: a scratch folder for the files they make.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "console/console.h"
#include "display/fields.h"
#include "userfile/filecalls.h"

namespace kalvore::fuzz {

// Writes the bytes to NAME in this process's scratch folder (made once,
// under TMPDIR) and returns its path.
std::string ScratchFile(const std::string& name, const uint8_t* data, size_t size);

// A set of screen cells, [row-1][col-1].
using CellMask = std::array<std::array<bool, kCols>, kRows>;

// True when every cell in `mask` has the colours of `inside` (any
// character) and every other cell equals `outside`. Built without coverage,
// so the check does not slow the fuzzer down.
bool CellsAre(const Console& console, const CellMask& mask, const Cell& inside,
              const Cell& outside);

// Replays the writes a session made on a file that held `before`: true
// when every one was a store that keeps the file's rules (into a record the
// file holds whole, exactly one field's bytes, an option's word changed in
// one bit at most, or the deleted pattern over the whole record; or the
// record just past the end of a file of whole records, appended whole as
// zero bytes with one field changed or as the deleted pattern; never a
// truncation) and the file at `path` now holds exactly what they wrote.
bool StoresKeepTheFileRules(const std::string& before, const std::vector<FileWrite>& writes,
                            const std::string& path);

// True when the journal at `journal` holds exactly one whole entry for each
// of the writes, in their order: the same place in the file and the same
// bytes written.
bool WritesAreJournaled(const std::vector<FileWrite>& writes, const std::string& journal);

// True when the file at `path`, which held `before` (one record), differs
// from it at most inside the bytes of field `f`, and what they hold now is a
// value the field's editor may store.
bool StoredValueIsInItsDomain(const ScreenField& f, const std::string& before,
                              const std::string& path);

// All the bytes of the file at `path` (none when it cannot be read).
std::string FileBytes(const std::string& path);

// True when the file at `path`, which held `before` (whole records), still
// has as many bytes and each record is as it was, or is the deleted
// pattern where it held a live user, or differs only inside fields whose
// values now are ones their editors may store (the option word in bits
// 0-11 alone).
bool ChangesAreInTheirDomains(const std::string& before, const std::string& path);

}  // namespace kalvore::fuzz
