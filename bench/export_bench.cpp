// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// kalvore-export over the largest file the editor handles: the text alone,
// in-process, beside the floor of reading the file and writing as many
// bytes, and the whole program from start to exit.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tools/export.h"
#include "userfile/record.h"

namespace {

using namespace kalvore;

constexpr int kUsers = 32767;

// 32767 users with every field filled, one in ten deleted.
const std::string& BigFile() {
  static const std::string bytes = [] {
    std::string all;
    for (int i = 0; i < kUsers; ++i) {
      UserRecord r{};
      r.fill(' ');
      PutField(r, field::UserName, EncodeText("CALLER NUMBER " + std::to_string(i), 31));
      PutField(r, field::CityState, EncodeText("SPRINGFIELD, IL", 24));
      PutField(r, field::Password, EncodeText("SECRET", 15));
      PutField(r, field::SecurityLevel,
               EncodeInt16(i % 10 == 9 ? DeletedLevel : static_cast<int16_t>(i % 12)).data());
      PutField(r, field::TimesOn, EncodeInt16(static_cast<int16_t>(i % 3000)).data());
      PutField(r, field::OptionFlags, EncodeInt16(static_cast<int16_t>(i & 0x0FFF)).data());
      PutField(r, field::SubscriptionDate, PackDate(1994, 1 + i % 12, 1 + i % 28).data());
      PutField(r, field::LastOn, EncodeText("12-19-93 23:40", 14));
      PutField(r, field::BytesDownloadedEver, EncodeSingle(static_cast<float>(i) * 4096.0f).data());
      PutField(r, field::BytesUploadedEver, EncodeSingle(static_cast<float>(i) * 1234.5f).data());
      all.append(reinterpret_cast<const char*>(r.data()), kRecordSize);
    }
    return all;
  }();
  return bytes;
}

// The text alone, made as the program makes it: the file read a block at a
// time (from memory the kernel holds) and the text written to /dev/null.
void BM_ExportText(benchmark::State& state) {
  const auto format = static_cast<ExportFormat>(state.range(0));
  const int in = memfd_create("kalvore-bench-users", MFD_CLOEXEC);
  const int out = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (in < 0 || out < 0 ||
      write(in, BigFile().data(), BigFile().size()) != static_cast<ssize_t>(BigFile().size())) {
    state.SkipWithError("cannot make the file in memory");
    return;
  }
  for (auto _ : state) {
    lseek(in, 0, SEEK_SET);
    const ExportFileResult result = ExportFile(in, out, format, true);
    if (result.readError != 0 || result.writeError != 0) {
      state.SkipWithError("the export failed");
      break;
    }
  }
  close(in);
  close(out);
  state.SetItemsProcessed(state.iterations() * kUsers);
  state.counters["output_bytes"] =
      static_cast<double>(ExportRecords(BigFile(), format, true).size());
}
BENCHMARK(BM_ExportText)
    ->Arg(static_cast<int>(ExportFormat::Csv))
    ->Arg(static_cast<int>(ExportFormat::Tsv))
    ->Arg(static_cast<int>(ExportFormat::Json))
    ->ArgName("format(csv,tsv,json)")
    ->Unit(benchmark::kMillisecond);

// The floor of the text alone: the same file read a block at a time and its
// bytes written to /dev/null in 64 KiB blocks, nothing made of them.
void BM_ExportFloor(benchmark::State& state) {
  const int in = memfd_create("kalvore-bench-users", MFD_CLOEXEC);
  const int out = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (in < 0 || out < 0 ||
      write(in, BigFile().data(), BigFile().size()) != static_cast<ssize_t>(BigFile().size())) {
    state.SkipWithError("cannot make the file in memory");
    return;
  }
  static char block[65536];
  for (auto _ : state) {
    lseek(in, 0, SEEK_SET);
    for (ssize_t got; (got = read(in, block, sizeof block)) > 0;) {
      if (write(out, block, static_cast<size_t>(got)) != got) {
        state.SkipWithError("the write failed");
        break;
      }
    }
  }
  close(in);
  close(out);
  state.SetItemsProcessed(state.iterations() * kUsers);
}
BENCHMARK(BM_ExportFloor)->Unit(benchmark::kMillisecond);

// The program from exec to exit, its output to /dev/null.
void BM_ExportProgram(benchmark::State& state) {
  static const std::string path = [] {
    std::string p =
        (std::filesystem::temp_directory_path() / "kalvore-bench-export-USERS").string();
    std::ofstream(p, std::ios::binary | std::ios::trunc) << BigFile();
    return p;
  }();
  const char* format = state.range(0) == 0 ? "csv" : "json";
  for (auto _ : state) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    char* argv[] = {const_cast<char*>(KALVORE_EXPORT), const_cast<char*>("--format"),
                    const_cast<char*>(format),         const_cast<char*>("--include-deleted"),
                    const_cast<char*>(path.c_str()),   nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, KALVORE_EXPORT, &actions, nullptr, argv, environ) != 0) {
      state.SkipWithError("cannot start kalvore-export");
      break;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("kalvore-export failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kUsers);
}
BENCHMARK(BM_ExportProgram)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("json")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
