// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// End-to-end runs of the built editor on a pseudo-terminal. The program's
// output is decoded by libvterm into a 25 x 80 screen that the tests read
// cell by cell; keys are written to the terminal as a user would type them.
#pragma once

#include <sys/types.h>
#include <vterm.h>

#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gtest/gtest.h"

namespace kalvore::e2e {

struct LaunchOptions {
  std::string program = KALVORE_BINARY;
  std::vector<std::string> args;  // after the program's name
  std::string workDir = ".";
  std::string term = "xterm-256color";
  int rows = 25;
  int cols = 80;
  // Written to the screen before the program starts, e.g. a shell prompt.
  std::string before;
  // Extra environment entries "NAME=value" (replace the inherited ones).
  // Without KALVORE_JOURNAL among them the program keeps no journal.
  std::vector<std::string> env;
  // Signals the program starts with ignored, as under nohup.
  std::vector<int> ignoredSignals;
  // Started as a shell with job control starts it: in a process group of
  // its own, in the foreground of the terminal, under a parent in the same
  // session that waits for it through its stops (so that SIGTSTP can stop
  // it). `pid` is then that parent, which ends as the program ends.
  bool jobControl = false;
};

// One cell of the decoded screen. Colours: -1 the terminal's default,
// 0-255 an indexed colour, -2 a direct (RGB) colour.
struct ScreenCell {
  char32_t ch = 0;  // 0 for a cell never written
  int fg = -1;
  int bg = -1;
  bool bold = false;
  bool blink = false;
  bool reverse = false;
};

// How the terminal shows a PC foreground colour (0-15, 16 added for
// blinking): with 16 colours the bright ones are the indexes 8-15, with 8
// they are the base index in bold.
struct PcLook {
  int fg = -1;
  bool bold = false;
  bool blink = false;
};
PcLook LookOfPcColour(int pc, bool sixteenColours);
bool ShowsPcColour(const ScreenCell& cell, int pc, bool sixteenColours);

struct PtyRun {
  pid_t pid = -1;
  pid_t programPid = -1;  // the program itself: `pid` but under job control
  int master = -1;
  VTerm* vt = nullptr;
  VTermScreen* screen = nullptr;
  std::string output;  // every byte the program wrote
  // When each read of the output arrived: its first byte's offset in
  // `output`, and the time.
  std::vector<std::pair<size_t, std::chrono::steady_clock::time_point>> arrivals;
  int bells = 0;
  bool cursorVisible = true;
  bool alternateScreenSeen = false;
  int mouseMode = VTERM_PROP_MOUSE_NONE;  // the mouse reporting in force
  bool exited = false;
  int status = 0;  // waitpid status once exited

  PtyRun() = default;
  PtyRun(const PtyRun&) = delete;
  PtyRun& operator=(const PtyRun&) = delete;
  ~PtyRun();  // kills a program still running
};

// Starts the program on a fresh pseudo-terminal. Fails the test (and leaves
// pid -1) when the terminal cannot be made.
void Launch(PtyRun& run, const LaunchOptions& options);

// Reads what the program writes for up to `milliseconds`, feeding it to the
// screen and answering the screen's replies. False once the terminal closed.
bool Pump(PtyRun& run, int milliseconds);

// Pumps until `done()` holds or the deadline passes; returns `done()`.
template <typename Predicate>
bool WaitUntil(PtyRun& run, Predicate done, int deadlineMs = 8000);

// Waits for the process to end and reads the rest of its output.
bool WaitForExit(PtyRun& run, int deadlineMs = 8000);

// Typed input: raw bytes, or a key encoded by libvterm for the modes the
// program has set (cursor-key mode and the like).
void SendBytes(PtyRun& run, std::string_view bytes);
void SendKey(PtyRun& run, VTermKey key);
// Text pasted as the terminal pastes it: between the bracketed-paste marks
// when the program has turned them on, else as it stands.
void SendPaste(PtyRun& run, std::string_view text);
// True when a paste now would come between the bracketed-paste marks.
bool PastesBracketed(PtyRun& run);

// Writes to the decoded screen directly, as a later program would.
void FeedScreen(PtyRun& run, std::string_view bytes);

// Changes the window size (the program sees SIGWINCH).
void Resize(PtyRun& run, int rows, int cols);

// Cells and text, rows and columns counted from 1.
ScreenCell CellAt(const PtyRun& run, int row, int col);
std::u32string RowText(const PtyRun& run, int row, int firstCol = 1, int lastCol = 80);
std::string RowUtf8(const PtyRun& run, int row, int firstCol = 1, int lastCol = 80);
std::pair<int, int> CursorAt(const PtyRun& run);      // (row, col)
std::vector<ScreenCell> Snapshot(const PtyRun& run);  // every cell, unwritten ones as blanks
// A snapshot of `cols` columns as the terminal shows it once it has scrolled
// up by `rows` lines: the top rows gone, blank rows below.
std::vector<ScreenCell> ScrolledUp(const std::vector<ScreenCell>& snapshot, int rows,
                                   int cols = 80);
// Where two snapshots of `cols` columns differ, row by row with the
// differing cells marked (as SameScreen shows them); empty when alike.
std::string Differences(const std::vector<ScreenCell>& expected,
                        const std::vector<ScreenCell>& seen, int cols = 80);
// Two snapshots of the 80-column screen compared row by row; a failure
// shows each differing row as expected and as got, its cells marked:
//   EXPECT_PRED_FORMAT2(SameScreen, Snapshot(run), before);
::testing::AssertionResult SameScreen(const char* actualText, const char* expectedText,
                                      const std::vector<ScreenCell>& actual,
                                      const std::vector<ScreenCell>& expected);
// The whole screen as UTF-8 text, one numbered line per row, for messages.
std::string ScreenDump(const PtyRun& run);

// The line discipline's modes as the program left them: true for the
// ordinary cooked mode (canonical input with echo).
bool TerminalCooked(const PtyRun& run);

// When the output byte at `offset` arrived.
std::chrono::steady_clock::time_point ArrivalOf(const PtyRun& run, size_t offset);

// What the kernel counts for the running program: write() calls made so far
// (/proc/PID/io), and the system call it is blocked in (/proc/PID/syscall;
// -1 while it runs, -2 when that cannot be read).
long WriteCalls(const PtyRun& run);
long CurrentSystemCall(const PtyRun& run);

// True once the program (programPid) is stopped, within the deadline.
bool WaitUntilStopped(const PtyRun& run, int deadlineMs = 8000);

// Waits until the program has ended, without reaping it (its /proc entry
// stays readable) and without reading its output.
bool WaitForEndKeepingIt(PtyRun& run, int deadlineMs = 8000);

// The program run without a terminal: standard input from /dev/null, output
// into pipes.
struct PlainResult {
  int status = 0;
  std::string out;
  std::string err;
};
// The editor run with no terminal at all; its standard output collected, or
// sent to `stdoutPath` when one is given.
PlainResult RunWithoutTerminal(const std::vector<std::string>& args, const std::string& workDir,
                               const std::string& stdoutPath = "");

bool operator==(const ScreenCell& a, const ScreenCell& b);

template <typename Predicate>
bool WaitUntil(PtyRun& run, Predicate done, int deadlineMs) {
  for (int waited = 0; waited < deadlineMs; waited += 20) {
    if (done()) return true;
    if (!Pump(run, 20) && !done()) return done();
  }
  return done();
}

}  // namespace kalvore::e2e
