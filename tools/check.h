// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// kalvore-check's work: every problem of a user file, one line each, and
// its totals. The file is read as the editor reads it, without a lock.
#pragma once

#include <cstdint>
#include <string>

#include "tools/reader.h"
#include "tools/tool.h"

namespace kalvore {

enum class CheckFormat { Text, Json };

struct CheckTotals {
  int64_t records = 0;  // the file's: the whole ones, and a last one the editor shows
  // Of the records the editor reaches, which are checked:
  int64_t live = 0;
  int64_t deleted = 0;
  int64_t problems = 0;
};

// Checks the file `reader` has open, called `name` in the report, and
// writes the report to `out`: in text, one line a problem, e.g.
//   record 17 (JOHN SMITH): right_margin 90 is outside 8-72
// then a line of totals; in JSON, one object with the problems (an array
// under "problems", one a line) and the totals (under "records", "live",
// "deleted" and "problem_count"). The problems: a length that is not a
// whole number of records (with what the editor makes of the rest), the
// records past those the editor reaches (one line for all of them, which
// are not checked), and for each live user every field that holds a value
// its editor could not have stored (control bytes in a text among them), a
// record of zero bytes, and a name (in capitals) that another live user has
// too. Empty, or why a read of the file failed.
std::string CheckUserFile(UserFileReader& reader, const std::string& name, CheckFormat format,
                          tool::Output& out, CheckTotals& totals);

}  // namespace kalvore
