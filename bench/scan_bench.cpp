// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// Whole-program timings on the headless console: a Scan pass over the
// largest file the editor handles, and record stepping; and what the check
// that the file is still at its name adds to each command.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "console/console.h"
#include "console/headless.h"
#include "shell/shell.h"
#include "userfile/record.h"
#include "userfile/usersfile.h"

namespace {

using namespace kalvore;

std::string BigFile() {
  static const std::string path = [] {
    std::string p = (std::filesystem::temp_directory_path() / "kalvore-bench-USERS").string();
    UserRecord r{};
    r.fill(' ');
    PutField(r, field::SecurityLevel, EncodeInt16(5).data());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    for (int i = 0; i < 32767; ++i) {
      std::string name = "CALLER " + std::to_string(i);
      PutField(r, field::UserName, EncodeText(name, 31));
      out.write(reinterpret_cast<const char*>(r.data()), kRecordSize);
    }
    return p;
  }();
  return path;
}

void Run(const std::string& keys) {
  HeadlessDevice headless;
  Console console(headless);
  headless.ScriptKeys(keys);
  RunProgram(console, {BigFile()});
}

// A name search that finds nothing reads every one of the 32767 records.
void BM_ScanWholeFile(benchmark::State& state) {
  for (auto _ : state) Run("SNNOBODY\r");
  state.SetItemsProcessed(state.iterations() * 32767);
}
BENCHMARK(BM_ScanWholeFile)->Unit(benchmark::kMillisecond);

// Start-up and a hundred Next commands.
void BM_StepThroughRecords(benchmark::State& state) {
  const std::string keys(100, 'N');
  for (auto _ : state) Run(keys);
  state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_StepThroughRecords)->Unit(benchmark::kMillisecond);

// Start-up and 5000 Next commands: the time per key, start-up shared out.
void BM_NextKey(benchmark::State& state) {
  const std::string keys(5000, 'N');
  for (auto _ : state) Run(keys);
  state.SetItemsProcessed(state.iterations() * 5000);
}
BENCHMARK(BM_NextKey)->Unit(benchmark::kMillisecond);

// The length read every browsing command starts with, without (0) and with
// (1) the check that the file at the name is still the open one, which the
// command loop makes due before each command: the difference is the
// check's cost per key.
void BM_LengthWithNameCheck(benchmark::State& state) {
  UsersFile file;
  OpenUsersFile(file, BigFile());
  for (auto _ : state) {
    if (state.range(0) != 0) CheckNameBeforeNextRead(file);
    benchmark::DoNotOptimize(FileLength(file));
  }
}
BENCHMARK(BM_LengthWithNameCheck)->Arg(0)->Arg(1);

}  // namespace
