// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// The tools of bulk changes beside kalvore-export, each the whole program
// from exec to exit on 32767 users (kalvore-mkdemo --records): the export
// in each format, a dry run of kalvore-import on that export unedited, with
// every user's level changed, and of 100,000 changes, kalvore-import
// --apply of 10,000 and of 32,767 changes with the journal, and
// kalvore-check.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int kUsers = 32767;
const char* const kFormats[] = {"csv", "tsv", "json"};

std::string Scratch(const std::string& name) {
  return (std::filesystem::temp_directory_path() / ("kalvore-bench-bulk-" + name)).string();
}

// Runs the program to its end, standard output to `out`; true when it
// exited with `status`.
bool Run(std::vector<std::string> argv, const std::string& out, int status = 0) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char*> args;
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = 0;
  const bool started = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  if (!started) return false;
  int how = 0;
  waitpid(pid, &how, 0);
  return WIFEXITED(how) && WEXITSTATUS(how) == status;
}

// The users, and their export in each format (the import's changes, as
// exported and with every level raised by one), made once.
const std::string& Users() {
  static const std::string users = [] {
    const std::string path = Scratch("USERS");
    std::filesystem::remove(path);
    Run({KALVORE_MKDEMO, "--records", std::to_string(kUsers), path}, "/dev/null");
    for (const char* format : kFormats) {
      const std::string exported = Scratch(std::string("export.") + format);
      Run({KALVORE_EXPORT, "--format", format, path}, exported);
    }
    // Every user's security raised by one: the fifth column.
    Run({"/bin/sh", "-c",
         "awk -F '\t' -v OFS='\t' 'NR > 1 { $5 = $5 + 1 } { print }' " + Scratch("export.tsv")},
        Scratch("raised.tsv"));
    // 100,000 changes, as a script picks them: the record, the name and the
    // columns it changes (security, read_msg and times_on of every user,
    // time_used of the first 1699).
    Run({"/bin/sh", "-c",
         "awk -F '\t' -v OFS='\t' 'NR == 1 { print $1, $3, $5, $7, $8, $12; next } "
         "{ print $1, $3, $5 + 1, $7 + 1, $8 + 1, NR - 1 <= 1699 ? $12 + 1 : $12 }' " +
             Scratch("export.tsv")},
        Scratch("100k-changes.tsv"));
    // The first 10,000 users as exported and raised, for the smaller apply.
    for (const char* name : {"export", "raised"}) {
      Run({"/bin/sh", "-c", "head -n 10001 " + Scratch(std::string(name) + ".tsv")},
          Scratch(std::string(name) + "-10k.tsv"));
    }
    return path;
  }();
  return users;
}

void BM_ExportEachFormat(benchmark::State& state) {
  const char* format = kFormats[state.range(0)];
  for (auto _ : state) {
    if (!Run({KALVORE_EXPORT, "--format", format, Users()}, "/dev/null")) {
      state.SkipWithError("kalvore-export failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kUsers);
}
BENCHMARK(BM_ExportEachFormat)
    ->DenseRange(0, 2)
    ->ArgName("format(csv,tsv,json)")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// A dry run: every cell of every row compared with the file as it is.
void BM_ImportDryRun(benchmark::State& state) {
  const std::string changes = Scratch(std::string("export.") + kFormats[state.range(0)]);
  for (auto _ : state) {
    if (!Run({KALVORE_IMPORT, changes, Users()}, "/dev/null")) {
      state.SkipWithError("kalvore-import failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kUsers);
}
BENCHMARK(BM_ImportDryRun)
    ->DenseRange(0, 2)
    ->ArgName("format(csv,tsv,json)")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// A dry run that finds a change in every row and lists it.
void BM_ImportDryRunEveryLevelChanged(benchmark::State& state) {
  for (auto _ : state) {
    if (!Run({KALVORE_IMPORT, Scratch("raised.tsv"), Users()}, "/dev/null")) {
      state.SkipWithError("kalvore-import failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kUsers);
}
BENCHMARK(BM_ImportDryRunEveryLevelChanged)->UseRealTime()->Unit(benchmark::kMillisecond);

// A dry run of 100,000 changes, each checked and listed: the changes are
// read a block at a time and kept in compact form until all are checked.
void BM_ImportDryRun100000Changes(benchmark::State& state) {
  for (auto _ : state) {
    if (!Run({KALVORE_IMPORT, Scratch("100k-changes.tsv"), Users()}, "/dev/null")) {
      state.SkipWithError("kalvore-import failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_ImportDryRun100000Changes)->UseRealTime()->Unit(benchmark::kMillisecond);

// kalvore-import --apply with the journal (on the disk of TMPDIR, beside
// the users): every user's level raised by one, then put back by the
// export as it was, so that each run stores the same number of changes.
void BM_ImportApply(benchmark::State& state) {
  const bool all = state.range(0) == kUsers;
  const std::string raised = Scratch(all ? "raised.tsv" : "raised-10k.tsv");
  const std::string back = Scratch(all ? "export.tsv" : "export-10k.tsv");
  const std::string journal = "--journal=" + Scratch("journal");
  bool up = true;
  for (auto _ : state) {
    if (!Run({KALVORE_IMPORT, "--apply", journal, up ? raised : back, Users()}, "/dev/null")) {
      state.SkipWithError("kalvore-import --apply failed");
      break;
    }
    up = !up;
  }
  // The users as made, for the benchmarks after.
  if (!up) Run({KALVORE_IMPORT, "--apply", "--no-journal", back, Users()}, "/dev/null");
  std::filesystem::remove(Scratch("journal"));
  std::filesystem::remove(Scratch("journal.1"));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ImportApply)
    ->ArgName("changes")
    ->Arg(10000)
    ->Arg(kUsers)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_CheckProgram(benchmark::State& state) {
  for (auto _ : state) {
    if (!Run({KALVORE_CHECK, Users()}, "/dev/null")) {
      state.SkipWithError("kalvore-check failed or found problems");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kUsers);
}
BENCHMARK(BM_CheckProgram)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
