// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// kalvore-import run in-process: what it printed, its status and its counts.
#pragma once

#include <string>
#include <string_view>

#include "tools/import.h"
#include "tools/tool.h"

namespace kalvore::testing {

struct ImportRun {
  int status = -1;
  std::string out;
  std::string err;
  ImportCounts counts;
};

inline ImportRun RunImport(std::string_view changes, const ImportOptions& options) {
  tool::Output out;
  tool::Output err;
  ImportRun run;
  run.status = ImportChanges(changes, options, out, err, run.counts);
  run.out = out.text;
  run.err = err.text;
  return run;
}

}  // namespace kalvore::testing
