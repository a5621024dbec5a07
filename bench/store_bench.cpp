// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// The time from the Enter that ends a change to the change on disk, the
// whole program on the headless console: a run of Modify commands, each
// storing a new security level, with the journal off (0) and on (1). With
// it each store also appends its entry and syncs the journal first. The
// files are in TMPDIR (a folder on a disk: in memory a sync costs nothing).
//
// And the journal's sync alone, for one entry and for a group of 256: a
// journal that grows with each append (its length, metadata, synced too),
// against one written in place over room made beforehand, of zero bytes
// written out (only the data synced) or of room fallocate() gave (its
// blocks marked written at the first write, metadata again).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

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

// An entry's line as long as a journal's are, about 420 bytes.
const std::string& EntryLine() {
  static const std::string line = std::string(419, 'j') + "\n";
  return line;
}

enum class JournalRoom { Grows, WrittenZeros, Fallocated };

void BM_JournalSync(benchmark::State& state) {
  const auto lines = static_cast<size_t>(state.range(0));
  const auto room = static_cast<JournalRoom>(state.range(1));
  constexpr off_t kRoom = off_t{8} << 20;  // the journal's size at rotation
  const std::string path = Folder() + "/sync-journal";
  std::remove(path.c_str());
  const int flags = room == JournalRoom::Grows ? O_RDWR | O_CREAT | O_APPEND : O_RDWR | O_CREAT;
  const int fd = open(path.c_str(), flags | O_CLOEXEC, 0600);
  if (fd < 0) std::abort();
  const auto makeRoom = [&] {
    if (ftruncate(fd, 0) != 0) std::abort();
    if (room == JournalRoom::WrittenZeros) {
      const std::vector<char> zeros(1 << 20, '\0');
      for (off_t at = 0; at < kRoom; at += static_cast<off_t>(zeros.size())) {
        if (pwrite(fd, zeros.data(), zeros.size(), at) != static_cast<ssize_t>(zeros.size()))
          std::abort();
      }
    } else if (room == JournalRoom::Fallocated && fallocate(fd, 0, 0, kRoom) != 0) {
      std::abort();
    }
    if (fsync(fd) != 0) std::abort();
  };
  makeRoom();
  std::string group;
  for (size_t i = 0; i < lines; ++i) group += EntryLine();
  off_t at = 0;
  for (auto _ : state) {
    if (at + static_cast<off_t>(group.size()) > kRoom) {
      state.PauseTiming();
      makeRoom();
      at = 0;
      state.ResumeTiming();
    }
    const ssize_t done = room == JournalRoom::Grows ? write(fd, group.data(), group.size())
                                                    : pwrite(fd, group.data(), group.size(), at);
    if (done != static_cast<ssize_t>(group.size()) || fdatasync(fd) != 0) std::abort();
    at += static_cast<off_t>(group.size());
  }
  close(fd);
  std::remove(path.c_str());
  state.counters["per_entry"] =
      benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}
BENCHMARK(BM_JournalSync)
    ->ArgNames({"entries", "room(grows,zeros,fallocated)"})
    ->ArgsProduct({{1, 256}, {0, 1, 2}})
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
