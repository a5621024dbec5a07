// Keys and signals.
//
// The key wait blocks in poll() on standard input and on a self-pipe that
// the signal handlers write to; curses decodes what arrives (function keys
// through keypad mode, characters as wide characters) and the result is
// turned into the console's key texts: a code-page-437 byte, or a zero byte
// and a PC scan code.
//
// SIGTERM, SIGHUP and SIGINT only set a flag and wake the key wait, which
// then throws ConsoleClosed; the run unwinds and ends through Finish. A
// hang-up of standard input ends the run the same way. SIGWINCH wakes the
// wait too, which resizes curses' screen and repaints.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

#include "base/cp437.h"
#include "console/console.h"
#include "console/terminal.h"
#include "console/terminal_internal.h"

// curses last: its headers define many short macro names.
#define NCURSES_NOMACROS
#include <curses.h>
#include <term.h>

namespace kalvore::terminal {

namespace {

// --- Signals ---

void OnCloseSignal(int) {
  state.closeRequested = 1;
  if (state.wakePipe[1] >= 0) {
    const int saved = errno;
    [[maybe_unused]] ssize_t n = write(state.wakePipe[1], "x", 1);
    errno = saved;
  }
}

void OnResizeSignal(int) {
  state.resizeRequested = 1;
  if (state.wakePipe[1] >= 0) {
    const int saved = errno;
    [[maybe_unused]] ssize_t n = write(state.wakePipe[1], "r", 1);
    errno = saved;
  }
}

void DrainWakePipe() {
  char buffer[64];
  while (state.wakePipe[0] >= 0 && read(state.wakePipe[0], buffer, sizeof buffer) > 0) {
  }
}

// --- Keys ---

std::optional<std::string> KeyTextOfCode(int code) {
  auto scan = [](int s) { return std::optional<std::string>(ExtendedKey(s)); };
  switch (code) {
    case KEY_ENTER:
      return kEnterKey;
    case KEY_BACKSPACE:
      return kBackspaceKey;
    case KEY_UP:
      return scan(kScanUp);
    case KEY_DOWN:
      return scan(kScanDown);
    case KEY_LEFT:
      return scan(kScanLeft);
    case KEY_RIGHT:
      return scan(kScanRight);
    case KEY_HOME:
    case KEY_A1:
    case KEY_FIND:
      return scan(kScanHome);
    case KEY_END:
    case KEY_C1:
    case KEY_SELECT:
      return scan(kScanEnd);
    case KEY_PPAGE:
    case KEY_A3:
      return scan(kScanPgUp);
    case KEY_NPAGE:
    case KEY_C3:
      return scan(kScanPgDn);
    case KEY_IC:
      return scan(kScanIns);
    case KEY_DC:
      return scan(kScanDel);
    default:
      break;
  }
  if (code >= KEY_F(1) && code <= KEY_F(10)) return scan(kScanF1 + (code - KEY_F(1)));
  return std::nullopt;
}

std::optional<std::string> KeyTextOfCharacter(wint_t ch) {
  switch (ch) {
    case L'\r':
    case L'\n':
      return kEnterKey;
    case 8:
    case 127:
      return kBackspaceKey;
    case 27:
      return kEscapeKey;
    case L'\t':
      return std::string("\t");
    case 0:
      return std::nullopt;
    default:
      break;
  }
  if (ch < 32) return std::string(1, static_cast<char>(ch));  // other control keys
  std::optional<unsigned char> byte = Cp437Byte(static_cast<char32_t>(ch));
  if (!byte) return std::nullopt;
  return std::string(1, static_cast<char>(*byte));
}

// Takes what curses has without waiting. False when nothing was there.
bool FetchWithoutWaiting() {
  if (state.resizeRequested) HandleResize();
  wtimeout(stdscr, 0);
  wint_t ch = 0;
  const int kind = wget_wch(stdscr, &ch);
  if (kind == ERR) return false;
  std::optional<std::string> key;
  if (kind == KEY_CODE_YES) {
    if (ch == KEY_RESIZE) {
      HandleResize();
      return true;
    }
    key = KeyTextOfCode(static_cast<int>(ch));
  } else {
    key = KeyTextOfCharacter(ch);
  }
  if (key) state.pendingKeys.push_back(*key);
  return true;
}

// Sleeps until input, a signal or a hang-up. A hang-up sets state.closeRequested.
void WaitForInput() {
  pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {state.wakePipe[0], POLLIN, 0}};
  const int count = state.wakePipe[0] >= 0 ? 2 : 1;
  const int rc = poll(fds, static_cast<nfds_t>(count), -1);
  if (rc < 0) {
    if (errno != EINTR) state.closeRequested = 1;
    return;
  }
  if (count == 2 && (fds[1].revents & POLLIN) != 0) DrainWakePipe();
  const short in = fds[0].revents;
  if ((in & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
    state.closeRequested = 1;
  } else if ((in & POLLIN) != 0) {
    // Readable with nothing to read is the end of the input.
    int waiting = 0;
    if (ioctl(STDIN_FILENO, FIONREAD, &waiting) != 0 || waiting <= 0) state.closeRequested = 1;
  }
}

}  // namespace

void InstallSignalHandlers() {
  if (state.wakePipe[0] < 0 && pipe(state.wakePipe) == 0) {
    for (int fd : state.wakePipe) {
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
      fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
  }
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: the key wait must wake
  action.sa_handler = OnCloseSignal;
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) sigaction(sig, &action, nullptr);
  action.sa_handler = OnResizeSignal;
  sigaction(SIGWINCH, &action, nullptr);
}

bool InputPending() {
  while (state.pendingKeys.empty() && !state.closeRequested) {
    if (!FetchWithoutWaiting()) break;
  }
  return !state.pendingKeys.empty() || state.closeRequested;
}

bool KeyWaiting() {
  if (!state.started) return false;
  return InputPending();
}

std::string ReadKey() {
  if (!state.started) throw ConsoleClosed{};
  for (;;) {
    if (state.closeRequested) throw ConsoleClosed{};
    if (!state.pendingKeys.empty()) {
      std::string key = state.pendingKeys.front();
      state.pendingKeys.pop_front();
      return key;
    }
    if (FetchWithoutWaiting()) continue;
    WaitForInput();
  }
}

}  // namespace kalvore::terminal
