// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// The time from the Enter that ends a change to the change on disk, the
// whole program on the headless console: a run of Modify commands, each
// storing a new security level, with the journal off (0) and on (1). With
// it each store also appends its entry and syncs the journal first. The
// files are in TMPDIR (a folder on a disk: in memory a sync costs nothing).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "console/console.h"
#include "console/headless.h"
#include "shell/shell.h"
#include "userfile/record.h"

namespace {

using namespace kalvore;

constexpr int kStores = 200;

// A folder of the bench's own, with a user file of 100 users.
const std::string& Folder() {
  static const std::string folder = [] {
    std::string path = (std::filesystem::temp_directory_path() / "kalvore-store-XXXXXX").string();
    if (mkdtemp(path.data()) == nullptr) std::abort();
    std::ofstream out(path + "/USERS", std::ios::binary);
    UserRecord r{};
    r.fill(' ');
    for (int i = 0; i < 100; ++i) {
      PutField(r, field::UserName, EncodeText("CALLER " + std::to_string(i), 31));
      PutField(r, field::SecurityLevel, EncodeInt16(10).data());
      out.write(reinterpret_cast<const char*>(r.data()), kRecordSize);
    }
    std::atexit([] { std::filesystem::remove_all(Folder()); });
    return path;
  }();
  return folder;
}

void BM_StoreAChange(benchmark::State& state) {
  const bool journal = state.range(0) != 0;
  std::string keys;
  for (int i = 0; i < kStores; ++i) keys += i % 2 == 0 ? "MC11\r" : "MC10\r";
  keys += "Q";
  const std::string option = journal ? "--journal=" + Folder() + "/journal" : "--no-journal";
  for (auto _ : state) {
    HeadlessDevice headless;
    Console console(headless);
    headless.ScriptKeys(keys);
    RunProgram(console, {option, Folder() + "/USERS"});
  }
  std::filesystem::remove(Folder() + "/journal");
  std::filesystem::remove(Folder() + "/journal.1");
  // The time of one store, start-up and Quit shared out.
  state.counters["per_store"] = benchmark::Counter(
      kStores, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_StoreAChange)
    ->ArgName("journal")
    ->Arg(0)
    ->Arg(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
