// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// kalvore-import run in-process: what it printed, its status, its counts and
// its file calls.
#pragma once

#include <string>
#include <string_view>

#include "tools/import.h"
#include "tools/tool.h"
#include "userfile/filecalls.h"

namespace kalvore::testing {

struct ImportRun {
  int status = -1;
  std::string out;
  std::string err;
  ImportCounts counts;
  FileCalls calls;  // the run's calls on the user file and the journal
};

inline ImportRun RunImport(std::string_view changes, const ImportOptions& options) {
  tool::Output out;
  tool::Output err;
  ImportRun run;
  ImportOptions counted = options;
  counted.fileCalls = &run.calls;
  run.status = ImportChanges(changes, counted, out, err, run.counts);
  run.out = out.text;
  run.err = err.text;
  return run;
}

}  // namespace kalvore::testing
