// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// The list of users on the headless console, in-process, over 32767 users
// of kalvore-mkdemo --records: the list opened on a session that never had
// it open (the file read whole, ordered, picked and painted) beside a Scan
// pass that finds nobody; one sort; one filter of three conditions; one
// Down and one PgDn, each with the list painted again as the shell does.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "browse/browse.h"
#include "browse/list.h"
#include "console/console.h"
#include "console/headless.h"
#include "console/key.h"
#include "display/session.h"
#include "userfile/usersfile.h"

namespace {

using namespace kalvore;

constexpr int kUsers = 32767;
constexpr const char* kThreeConditions = "security<10 city~TX last_on<1992-01-01";

const std::string& Users() {
  static const std::string path = [] {
    const std::string p =
        (std::filesystem::temp_directory_path() / "kalvore-bench-list-USERS").string();
    std::filesystem::remove(p);
    std::string records = std::to_string(kUsers);
    std::vector<char*> args = {const_cast<char*>(KALVORE_MKDEMO), const_cast<char*>("--records"),
                               records.data(), const_cast<char*>(p.c_str()), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) == 0) {
      int how = 0;
      waitpid(pid, &how, 0);
    }
    return p;
  }();
  return path;
}

// A session on the users' file with the record screen's console, and the
// headless device its questions read their keys from.
struct Editor {
  HeadlessDevice device;
  Console console{device};
  Session session;
  Editor() { OpenUsersFile(session.file, Users()); }
};

bool Usable(benchmark::State& state) {
  if (std::filesystem::file_size(Users()) == static_cast<uintmax_t>(kUsers) * kRecordSize) {
    return true;
  }
  state.SkipWithError("kalvore-mkdemo made no file of 32767 users");
  return false;
}

// A name search that finds nobody: every record read once, no allocation
// of the file's size. The floor the list's first opening is judged by.
void BM_ScanFindsNobody(benchmark::State& state) {
  if (!Usable(state)) return;
  Editor editor;
  for (auto _ : state) {
    editor.device.ScriptKeys("NNOBODY\r");
    ScanCommand(editor.session, editor.console);
  }
  state.SetItemsProcessed(state.iterations() * kUsers);
}
BENCHMARK(BM_ScanFindsNobody)->Unit(benchmark::kMillisecond);

// One key of the open list and the list painted again after it, as the
// shell's loop does.
void Press(Editor& editor, Key key) {
  UserListKey(editor.session, editor.console, key);
  PaintUserList(editor.console, editor.session);
}

// o and the column's letter, last_on and security in turn: each a sort of
// every user from record order.
void BM_ListSort(benchmark::State& state) {
  if (!Usable(state)) return;
  Editor editor;
  OpenUserList(editor.session, editor.console);
  bool lastOn = false;
  for (auto _ : state) {
    lastOn = !lastOn;
    editor.device.ScriptKeys(lastOn ? "l" : "s");
    Press(editor, Key::Character('o'));
  }
  state.SetItemsProcessed(state.iterations() * kUsers);
}
BENCHMARK(BM_ListSort)->Unit(benchmark::kMillisecond);

// o and n, then o and c: a sort by name and one by city in turn, the texts
// the sort tells apart by more than their first letters.
void BM_ListSortByText(benchmark::State& state) {
  if (!Usable(state)) return;
  Editor editor;
  OpenUserList(editor.session, editor.console);
  bool name = false;
  for (auto _ : state) {
    name = !name;
    editor.device.ScriptKeys(name ? "n" : "c");
    Press(editor, Key::Character('o'));
  }
  state.SetItemsProcessed(state.iterations() * kUsers);
}
BENCHMARK(BM_ListSortByText)->Unit(benchmark::kMillisecond);

// / and three conditions, and the rows picked from every user; an empty
// line between (untimed) gives every user back.
void BM_ListFilterThreeConditions(benchmark::State& state) {
  if (!Usable(state)) return;
  Editor editor;
  OpenUserList(editor.session, editor.console);
  size_t shown = 0;
  for (auto _ : state) {
    editor.device.ScriptKeys(std::string(kThreeConditions) + "\r");
    Press(editor, Key::Character('/'));
    state.PauseTiming();
    shown = editor.session.list.rows.size();
    editor.device.ScriptKeys("\r");
    Press(editor, Key::Character('/'));
    state.ResumeTiming();
  }
  state.counters["shown"] = static_cast<double>(shown);
  state.SetItemsProcessed(state.iterations() * kUsers);
}
BENCHMARK(BM_ListFilterThreeConditions)->Unit(benchmark::kMillisecond);

// Down or PgDn, from the first row to the last and Home again (untimed)
// when the last is reached.
void RunMove(benchmark::State& state, int scanCode) {
  if (!Usable(state)) return;
  Editor editor;
  OpenUserList(editor.session, editor.console);
  for (auto _ : state) {
    if (editor.session.list.at + 1 >= static_cast<int>(editor.session.list.rows.size())) {
      state.PauseTiming();
      Press(editor, Key::Extended(kScanHome));
      state.ResumeTiming();
    }
    Press(editor, Key::Extended(scanCode));
  }
}
void BM_ListDown(benchmark::State& state) { RunMove(state, kScanDown); }
BENCHMARK(BM_ListDown)->Unit(benchmark::kMicrosecond);
void BM_ListPgDn(benchmark::State& state) { RunMove(state, kScanPgDn); }
BENCHMARK(BM_ListPgDn)->Unit(benchmark::kMicrosecond);

// The record screen's Next, for scale: the floor's key in the pty bench.
void BM_RecordScreenNext(benchmark::State& state) {
  if (!Usable(state)) return;
  Editor editor;
  LoadRecord(editor.session, 1);
  for (auto _ : state) {
    if (editor.session.currentRecordNumber >= kUsers) LoadRecord(editor.session, 1);
    NextCommand(editor.session, editor.console);
  }
}
BENCHMARK(BM_RecordScreenNext)->Unit(benchmark::kMicrosecond);

// L on a session that never had the list open: the file read into memory
// new to the process, its rows picked and the first page painted. The
// C library's allocator would otherwise keep a block this large from one
// session to the next once one was given back, so that only the first
// iteration paid for its pages; fixed at its start value, each session's
// records come from memory new to the process, as in a run of the editor.
// Last of this file's, as the setting holds for the rest of the process.
void BM_ListFirstOpen(benchmark::State& state) {
  if (!Usable(state)) return;
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  for (auto _ : state) {
    state.PauseTiming();
    auto editor = std::make_unique<Editor>();
    state.ResumeTiming();
    OpenUserList(editor->session, editor->console);
    state.PauseTiming();
    editor.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kUsers);
}
BENCHMARK(BM_ListFirstOpen)->Unit(benchmark::kMillisecond);

}  // namespace
