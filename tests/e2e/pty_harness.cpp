// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
#include "pty_harness.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/compare.h"
#include "support/harness.h"

// Runs a program on a pseudo-terminal and decodes what it writes into a libvterm screen that tests
// can inspect. Launch sets up the screen and the child and fills a PtyRun, the state the other
// terminal functions share. Output moves only while Pump runs: it reads the master and hands each
// chunk to Feed, which logs it, updates the screen and sends the screen's answers back.
// WaitForExit is built on Pump, while the /proc and waitid helpers read no output. Input goes the
// other way, straight to the master or encoded by libvterm first. RunWithoutTerminal stands apart
// and uses plain pipes.
extern char** environ;

namespace kalvore::e2e {

namespace {

// libvterm calls this from inside vterm_input_write. The cursor and mouse fields follow the latest
// value, but alternateScreenSeen is only ever set, so it still tells of the alternate screen after
// the program has left it.
int OnSetTermProp(VTermProp prop, VTermValue* value, void* user) {
  auto* run = static_cast<PtyRun*>(user);
  if (prop == VTERM_PROP_CURSORVISIBLE) run->cursorVisible = value->boolean != 0;
  if (prop == VTERM_PROP_ALTSCREEN && value->boolean != 0) run->alternateScreenSeen = true;
  if (prop == VTERM_PROP_MOUSE) run->mouseMode = value->number;
  return 1;
}

int OnBell(void* user) {
  ++static_cast<PtyRun*>(user)->bells;
  return 1;
}

const VTermScreenCallbacks kCallbacks = {
    nullptr, nullptr, nullptr, OnSetTermProp, OnBell, nullptr, nullptr, nullptr,
};

// Repeats after a short write until all bytes are gone. Any error but EINTR drops the rest without
// a report, and a run with no master drops everything.
void WriteToMaster(PtyRun& run, std::string_view bytes) {
  while (!bytes.empty() && run.master >= 0) {
    ssize_t n = write(run.master, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

// Sends whatever the screen wants to answer (cursor position reports, the
// encoded keys) back to the program.
void FlushReplies(PtyRun& run) {
  char buffer[256];
  size_t n;
  while ((n = vterm_output_read(run.vt, buffer, sizeof buffer)) > 0) {
    WriteToMaster(run, std::string_view(buffer, n));
  }
}

void Feed(PtyRun& run, const char* bytes, size_t n) {
  // Recorded before the append, so that output.size() is still the offset of this chunk's first
  // byte: reads of 100 and 50 bytes give the offsets 0 and 100.
  run.arrivals.emplace_back(run.output.size(), std::chrono::steady_clock::now());
  run.output.append(bytes, n);
  vterm_input_write(run.vt, bytes, n);
  FlushReplies(run);
}

bool Reap(PtyRun& run, int flags) {
  // A process is reaped once only; after that its pid may belong to another. A pid of -1 must not
  // reach waitpid, which would take it to mean any child of the test.
  if (run.exited || run.pid < 0) return run.exited;
  int status = 0;
  pid_t r = waitpid(run.pid, &status, flags);
  if (r == run.pid) {
    run.exited = true;
    run.status = status;
  }
  return run.exited;
}

std::vector<std::string> ChildEnvironment(const LaunchOptions& options) {
  std::vector<std::string> env;
  auto replaced = [&](const std::string& entry) {
    // The name keeps its "=", so "TERM=" cannot match a longer name such as "TERMINFO=".
    const std::string name = entry.substr(0, entry.find('=') + 1);
    for (const char* keep :
         {"TERM=", "LINES=", "COLUMNS=", "LC_ALL=", "LANG=", "ESCDELAY=", "KALVORE_JOURNAL="}) {
      if (name == keep) return true;
    }
    for (const auto& extra : options.env) {
      if (extra.substr(0, extra.find('=') + 1) == name) return true;
    }
    return false;
  };
  for (char** e = environ; *e != nullptr; ++e) {
    if (!replaced(*e)) env.emplace_back(*e);
  }
  // True when the test itself sets the name, in which case the defaults below stay out of its way.
  auto given = [&](const std::string& name) {
    for (const auto& extra : options.env) {
      if (extra.rfind(name + "=", 0) == 0) return true;
    }
    return false;
  };
  env.push_back("TERM=" + options.term);
  if (!given("LC_ALL")) env.push_back("LC_ALL=C.UTF-8");
  // No journal under the real home folder: a test that wants one names it.
  if (!given("KALVORE_JOURNAL")) env.push_back("KALVORE_JOURNAL=off");
  for (const auto& extra : options.env) env.push_back(extra);
  return env;
}

}  // namespace

bool operator==(const ScreenCell& a, const ScreenCell& b) {
  return a.ch == b.ch && a.fg == b.fg && a.bg == b.bg && a.bold == b.bold && a.blink == b.blink &&
         a.reverse == b.reverse;
}

PcLook LookOfPcColour(int pc, bool sixteenColours) {
  // PC colours hold blue in bit 0 and red in bit 2, ANSI colours the reverse, so 1 becomes 4 and 6
  // becomes 3. Colour 9 (bright, base 1) gives index 12 with sixteen colours, else index 4 in
  // bold; 25 is the same, blinking.
  constexpr int kAnsiOf[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  const bool bright = (pc & 8) != 0;
  PcLook look;
  look.fg = kAnsiOf[pc & 7] + (bright && sixteenColours ? 8 : 0);
  look.bold = bright && !sixteenColours;
  look.blink = (pc & 16) != 0;
  return look;
}

// Compares the foreground, bold and blink only; the cell's character, background and reverse flag
// play no part.
bool ShowsPcColour(const ScreenCell& cell, int pc, bool sixteenColours) {
  const PcLook look = LookOfPcColour(pc, sixteenColours);
  return cell.fg == look.fg && cell.bold == look.bold && cell.blink == look.blink;
}

PtyRun::~PtyRun() {
  if (pid > 0 && !exited) {
    // Under job control the program has a process group of its own and would outlive its waiting
    // parent, so it is killed by its own pid first.
    if (programPid != pid && programPid > 0) kill(programPid, SIGKILL);
    kill(pid, SIGKILL);
    // Blocks until the killed child is collected, so no zombie stays behind in the test process.
    Reap(*this, 0);
  }
  if (master >= 0) close(master);
  if (vt != nullptr) vterm_free(vt);
}

// Expects a fresh PtyRun, as the handles are set without releasing earlier ones. The screen is
// ready before the fork, so the first output already finds it in place.
void Launch(PtyRun& run, const LaunchOptions& options) {
  run.vt = vterm_new(options.rows, options.cols);
  vterm_set_utf8(run.vt, 1);
  run.screen = vterm_obtain_screen(run.vt);
  // Without this libvterm keeps a single buffer and a switch to the alternate screen has no
  // effect.
  vterm_screen_enable_altscreen(run.screen, 1);
  // libvterm keeps this pointer to run for its callbacks, so run must stay at the same address as
  // long as the screen lives.
  vterm_screen_set_callbacks(run.screen, &kCallbacks, &run);
  vterm_screen_reset(run.screen, 1);
  // Goes to the screen alone, so these bytes appear neither in output nor in arrivals.
  if (!options.before.empty())
    vterm_input_write(run.vt, options.before.data(), options.before.size());

  // Everything the child needs is made before fork.
  std::vector<std::string> env = ChildEnvironment(options);
  // Points into the strings of env, which must not change from here to execve. The same holds for
  // argv and args below.
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args{options.program};
  args.insert(args.end(), options.args.begin(), options.args.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  winsize size{};
  size.ws_row = static_cast<unsigned short>(options.rows);
  size.ws_col = static_cast<unsigned short>(options.cols);
  // Under job control the program is forked by the child, so its pid is unknown here and comes
  // back through this pipe.
  int programPipe[2] = {-1, -1};
  if (options.jobControl) {
    ASSERT_EQ(pipe(programPipe), 0);
  }
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid == 0) {
    const rlimit noCore{0, 0};  // a signal that dumps core leaves no file behind
    setrlimit(RLIMIT_CORE, &noCore);
    if (options.jobControl) {
      // As a shell does: the program in a group of its own, in the
      // foreground; this process waits for it through its stops.
      const pid_t program = fork();
      if (program == 0) {
        // After setpgid this process is in a background group, and tcsetpgrp from there raises
        // SIGTTOU, which would stop it. The default returns afterwards, since an ignored signal
        // stays ignored across execve.
        signal(SIGTTOU, SIG_IGN);
        setpgid(0, 0);
        tcsetpgrp(STDIN_FILENO, getpid());
        signal(SIGTTOU, SIG_DFL);
      } else {
        // Both sides make this call, so the group exists whichever of them runs first.
        setpgid(program, program);
        [[maybe_unused]] ssize_t n = write(programPipe[1], &program, sizeof program);
        int status = 0;
        // WUNTRACED makes waitpid return for stops too; the loop passes over those and ends when
        // the program exits or is killed.
        while (waitpid(program, &status, WUNTRACED) == program && WIFSTOPPED(status)) {
        }
        // Ends the way the program ended, so the status collected for pid is the program's: the
        // same signal, or the same exit code.
        if (WIFSIGNALED(status)) {
          signal(WTERMSIG(status), SIG_DFL);
          raise(WTERMSIG(status));
        }
        _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 125);
      }
    }
    // Only the process that becomes the program gets here, as the job control parent has left
    // through _exit. Ignored signals survive execve.
    for (int sig : options.ignoredSignals) signal(sig, SIG_IGN);
    if (chdir(options.workDir.c_str()) != 0) _exit(126);
    // Comes after chdir, so a relative program path is taken from workDir. PATH is not searched.
    execve(argv[0], argv.data(), envp.data());
    // _exit skips the exit handlers and buffered output copied from the test process.
    _exit(127);
  }
  ASSERT_GT(pid, 0) << "forkpty: " << std::strerror(errno);
  run.pid = pid;
  run.programPid = pid;
  run.master = master;
  // Keeps programs started later from inheriting this master, which would hold the terminal open
  // after the test closes it.
  fcntl(master, F_SETFD, FD_CLOEXEC);
  if (options.jobControl) {
    // With this copy open, the read below could never see end of file if the child ended before
    // sending the pid.
    close(programPipe[1]);
    ASSERT_EQ(read(programPipe[0], &run.programPid, sizeof run.programPid),
              static_cast<ssize_t>(sizeof run.programPid));
    close(programPipe[0]);
  }
}

// Uses up the whole time unless the terminal closes, however early output comes. It leaves only
// when poll finds nothing, so waiting data is read even past the deadline, and 0 milliseconds
// drains what is there.
bool Pump(PtyRun& run, int milliseconds) {
  if (run.master < 0) return false;
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd fd{run.master, POLLIN, 0};
    const int rc = poll(&fd, 1, static_cast<int>(std::max<long long>(left, 0)));
    if (rc < 0 && errno == EINTR) continue;
    if (rc <= 0) return true;
    char buffer[4096];
    const ssize_t n = read(run.master, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // Linux reports the closed side as an EIO error rather than end of file, so both count as
    // closed.
    if (n <= 0) return false;  // the program's side is closed
    Feed(run, buffer, static_cast<size_t>(n));
  }
}

bool WaitForExit(PtyRun& run, int deadlineMs) {
  for (int waited = 0; waited <= deadlineMs; waited += 20) {
    const bool open = Pump(run, 20);
    if (Reap(run, WNOHANG)) {
      // The process is gone, but its last output may still sit in the terminal; this pumps until a
      // poll finds nothing more.
      while (open && Pump(run, 50)) {
        // the rest of the output
        pollfd fd{run.master, POLLIN, 0};
        if (poll(&fd, 1, 0) <= 0) break;
      }
      return true;
    }
    if (!open) {
      // Output closed: the process is ending.
      for (int i = 0; i < deadlineMs / 10 && !Reap(run, WNOHANG); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      return run.exited;
    }
  }
  return false;
}

void SendBytes(PtyRun& run, std::string_view bytes) { WriteToMaster(run, bytes); }

void SendKey(PtyRun& run, VTermKey key) {
  vterm_keyboard_key(run.vt, key, VTERM_MOD_NONE);
  FlushReplies(run);
}

// The marks pass through libvterm's buffer while the text goes straight to the master, so each
// mark is flushed at its place to keep the order.
void SendPaste(PtyRun& run, std::string_view text) {
  vterm_keyboard_start_paste(run.vt);
  FlushReplies(run);
  WriteToMaster(run, text);
  vterm_keyboard_end_paste(run.vt);
  FlushReplies(run);
}

bool PastesBracketed(PtyRun& run) {
  char mark[16];
  vterm_keyboard_start_paste(run.vt);
  // Reads the mark instead of flushing it, so the program sees nothing. No bytes means bracketed
  // paste is off.
  const size_t n = vterm_output_read(run.vt, mark, sizeof mark);
  vterm_keyboard_end_paste(run.vt);
  // Discards the end mark, which the next FlushReplies would otherwise send to the program.
  vterm_output_read(run.vt, mark, sizeof mark);
  return n > 0;
}

void FeedScreen(PtyRun& run, std::string_view bytes) {
  vterm_input_write(run.vt, bytes.data(), bytes.size());
}

void Resize(PtyRun& run, int rows, int cols) {
  // The decoded screen and the kernel's window size change together, or the program's repaint
  // would be decoded at the wrong width.
  vterm_set_size(run.vt, rows, cols);
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(cols);
  ioctl(run.master, TIOCSWINSZ, &size);
}

ScreenCell CellAt(const PtyRun& run, int row, int col) {
  VTermScreenCell cell{};
  VTermPos pos{row - 1, col - 1};
  ScreenCell out;
  // A position outside the screen yields a default cell, the same as one never written.
  if (vterm_screen_get_cell(run.screen, pos, &cell) == 0) return out;
  out.ch = cell.chars[0];
  auto colour = [](const VTermColor& c, bool isDefault) {
    // Tested first because a default colour also carries an ordinary colour value.
    if (isDefault) return -1;
    if (VTERM_COLOR_IS_INDEXED(&c)) return static_cast<int>(c.indexed.idx);
    return -2;
  };
  out.fg = colour(cell.fg, VTERM_COLOR_IS_DEFAULT_FG(&cell.fg));
  out.bg = colour(cell.bg, VTERM_COLOR_IS_DEFAULT_BG(&cell.bg));
  out.bold = cell.attrs.bold != 0;
  out.blink = cell.attrs.blink != 0;
  out.reverse = cell.attrs.reverse != 0;
  return out;
}

std::u32string RowText(const PtyRun& run, int row, int firstCol, int lastCol) {
  std::u32string text;
  for (int c = firstCol; c <= lastCol; ++c) {
    char32_t ch = CellAt(run, row, c).ch;
    text += ch == 0 ? U' ' : ch;
  }
  return text;
}

std::string RowUtf8(const PtyRun& run, int row, int firstCol, int lastCol) {
  std::string out;
  for (char32_t ch : RowText(run, row, firstCol, lastCol)) kalvore::testing::AppendUtf8(out, ch);
  return out;
}

std::pair<int, int> CursorAt(const PtyRun& run) {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(run.vt), &pos);
  return {pos.row + 1, pos.col + 1};
}

std::vector<ScreenCell> Snapshot(const PtyRun& run) {
  int rows = 0, cols = 0;
  vterm_get_size(run.vt, &rows, &cols);
  std::vector<ScreenCell> cells;
  for (int r = 1; r <= rows; ++r) {
    for (int c = 1; c <= cols; ++c) {
      ScreenCell cell = CellAt(run, r, c);
      // Makes an unwritten cell equal to a space written in the default look. Cells are stored row
      // by row, so (r, c) is at (r - 1) * cols + c - 1.
      if (cell.ch == 0) cell.ch = U' ';
      cells.push_back(cell);
    }
  }
  return cells;
}

std::vector<ScreenCell> ScrolledUp(const std::vector<ScreenCell>& snapshot, int rows, int cols) {
  ScreenCell blank;
  blank.ch = U' ';
  // Two rows of 80 columns shift by 160: cell 160 moves to 0 and the last 160 cells stay blank. A
  // shift beyond the snapshot leaves it all blank.
  const size_t shift = static_cast<size_t>(rows) * static_cast<size_t>(cols);
  std::vector<ScreenCell> scrolled(snapshot.size(), blank);
  for (size_t i = shift; i < snapshot.size(); ++i) scrolled[i - shift] = snapshot[i];
  return scrolled;
}

namespace {

kalvore::testing::ScreenText TextOfSnapshot(const std::vector<ScreenCell>& cells, int cols = 80) {
  const auto width = static_cast<size_t>(cols);
  kalvore::testing::ScreenText text;
  for (size_t i = 0; i < cells.size(); ++i) {
    if (i % width == 0) text.emplace_back();
    const ScreenCell& c = cells[i];
    std::string glyph;
    kalvore::testing::AppendUtf8(glyph, c.ch == 0 ? U' ' : c.ch);
    std::string look = "fg " + std::to_string(c.fg) + " bg " + std::to_string(c.bg);
    if (c.bold) look += ", bold";
    if (c.blink) look += ", blinking";
    if (c.reverse) look += ", reverse";
    text.back().push_back({glyph, look});
  }
  return text;
}

}  // namespace

::testing::AssertionResult SameScreen(const char* actualText, const char* expectedText,
                                      const std::vector<ScreenCell>& actual,
                                      const std::vector<ScreenCell>& expected) {
  // Both snapshots are cut into rows of the default 80 columns; Differences takes another width.
  const std::string differences =
      kalvore::testing::ScreenDifferences(TextOfSnapshot(actual), TextOfSnapshot(expected));
  if (differences.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << actualText << " is not the screen " << expectedText << ":\n"
         << differences;
}

std::string Differences(const std::vector<ScreenCell>& expected,
                        const std::vector<ScreenCell>& seen, int cols) {
  return kalvore::testing::ScreenDifferences(TextOfSnapshot(seen, cols),
                                             TextOfSnapshot(expected, cols));
}

std::string ScreenDump(const PtyRun& run) {
  int rows = 0, cols = 0;
  vterm_get_size(run.vt, &rows, &cols);
  std::string dump;
  for (int r = 1; r <= rows; ++r) {
    const std::string number = std::to_string(r);
    // Right-aligns the number in three places. The min keeps the unsigned subtraction from
    // wrapping for longer numbers.
    dump += std::string(3 - std::min<size_t>(3, number.size()), ' ') + number + "|" +
            RowUtf8(run, r, 1, cols) + "|\n";
  }
  return dump;
}

bool TerminalCooked(const PtyRun& run) {
  termios modes{};
  // On Linux the master gives access to the same settings the program changes on its side. A
  // failed call counts as not cooked.
  if (tcgetattr(run.master, &modes) != 0) return false;
  return (modes.c_lflag & ICANON) != 0 && (modes.c_lflag & ECHO) != 0;
}

// Takes the last read that starts at or before the offset: with reads at 0, 100 and 250, byte 120
// arrived with the one at 100. Without arrivals the result is the clock's epoch.
std::chrono::steady_clock::time_point ArrivalOf(const PtyRun& run, size_t offset) {
  std::chrono::steady_clock::time_point at{};
  for (const auto& [first, when] : run.arrivals) {
    if (first > offset) break;
    at = when;
  }
  return at;
}

// Walks the "name: value" pairs up to the syscw entry; -1 means it could not be read.
long WriteCalls(const PtyRun& run) {
  std::ifstream io("/proc/" + std::to_string(run.pid) + "/io");
  std::string name;
  long value = 0;
  while (io >> name >> value) {
    if (name == "syscw:") return value;
  }
  return -1;
}

long CurrentSystemCall(const PtyRun& run) {
  std::ifstream file("/proc/" + std::to_string(run.pid) + "/syscall");
  std::string first;
  if (!(file >> first)) return -2;
  if (first == "running") return -1;
  try {
    // The first field is the call's number; the kernel itself writes -1 for a process blocked
    // outside a system call.
    return std::stol(first);
  } catch (...) {
    return -2;
  }
}

bool WaitUntilStopped(const PtyRun& run, int deadlineMs) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(deadlineMs);
  while (Clock::now() < deadline) {
    // The state is the first letter after the name's closing parenthesis.
    std::ifstream file("/proc/" + std::to_string(run.programPid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // Searches from the end because the name may itself hold parentheses. In "12 (a) b) T" the
    // last one is followed by a space, then the state.
    const size_t close = stat.rfind(')');
    if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'T') {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// WNOWAIT leaves the ended child waitable, so Reap can still collect its status later. As nothing
// is pumped, a program blocked on a full terminal does not end here.
bool WaitForEndKeepingIt(PtyRun& run, int deadlineMs) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(deadlineMs);
  while (Clock::now() < deadline) {
    // Zeroed because waitid with WNOHANG also returns 0 when nothing has ended; only si_pid tells
    // the two apart.
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(run.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == run.pid) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return false;
}

// Blocks without a deadline until both pipes reach end of file and the process ends. The status is
// the raw waitpid value.
PlainResult RunWithoutTerminal(const std::vector<std::string>& args, const std::string& workDir,
                               const std::string& stdoutPath) {
  PlainResult result;
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) {
    ADD_FAILURE() << "pipe";
    return result;
  }
  std::vector<std::string> all{KALVORE_BINARY};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDONLY);
    dup2(null, STDIN_FILENO);
    // The file is opened without O_CREAT, so it must exist, and before chdir, so a relative path
    // starts from the test's folder. result.out then stays empty.
    dup2(stdoutPath.empty() ? out[1] : open(stdoutPath.c_str(), O_WRONLY), STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    close(out[0]);
    close(err[0]);
    if (chdir(workDir.c_str()) != 0) _exit(126);
    setsid();  // no controlling terminal either
    setenv("KALVORE_JOURNAL", "off", 1);
    execv(argv[0], argv.data());
    _exit(127);
  }
  // The reads below reach end of file only when every write end is closed, this process's copies
  // included.
  close(out[1]);
  close(err[1]);
  for (int* p : {out, err}) {
    std::string& into = p == out ? result.out : result.err;
    char buffer[4096];
    ssize_t n;
    while ((n = read(p[0], buffer, sizeof buffer)) > 0) into.append(buffer, static_cast<size_t>(n));
    close(p[0]);
  }
  waitpid(pid, &result.status, 0);
  return result;
}

}  // namespace kalvore::e2e
