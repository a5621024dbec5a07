// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// Keys and signals.
//
// The key wait blocks in poll() on standard input and on a self-pipe that
// the signal handlers write to. The bytes read are decoded into keys by
// DecodeKey; the beginning of a longer key waits for the rest for the
// escape delay (100 ms, or ESCDELAY), counted from when it came, then
// counts as it stands. What the decoder passes over (a reply of the
// terminal, the rest of a sequence given up) is no key.
//
// Signals that end the run (SIGTERM, SIGHUP, SIGINT and SIGQUIT) only set
// a flag and wake the key wait, which throws ConsoleClosed; the run unwinds
// and the terminal is restored before the process ends. A hang-up of
// standard input ends the run the same way. SIGWINCH and SIGCONT wake the
// wait, which then follows the new size or repaints. SIGTSTP wakes it to
// put the terminal back and stop (Suspend). A crash restores the terminal
// in the handler itself and then dies of its signal. No other signal is
// caught: each handler is a system call at start-up.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

#include "console/console.h"
#include "console/terminal.h"
#include "console/terminal_decode.h"
#include "console/terminal_internal.h"

// curses last: its headers define many short macro names.
#define NCURSES_NOMACROS
#include <curses.h>
#include <term.h>

namespace kalvore::terminal {

SignalFlags signals;

namespace {

constexpr Key kRepaintKey = Key::Character('\x0c');  // Ctrl-L
constexpr int kLongestEscapeDelay = 10000;

// --- Signals ---

void Wake(char why) {
  if (signals.wakePipe[1] >= 0) {
    const int saved = errno;
    [[maybe_unused]] ssize_t n = write(signals.wakePipe[1], &why, 1);
    errno = saved;
  }
}

void OnEndingSignal(int sig) {
  if (signals.closeSignal == 0) signals.closeSignal = sig;
  Wake('x');
}

void OnResizeSignal(int) {
  signals.resizeRequested = 1;
  Wake('r');
}

void OnContinueSignal(int) {
  signals.continued = 1;
  Wake('c');
}

void OnStopSignal(int) {
  signals.stopRequested = 1;
  Wake('s');
}

// A crash: the terminal is put right here, as nothing else will run.
void OnCrashSignal(int sig) {
  if (signals.restoreLength > 0) {
    [[maybe_unused]] ssize_t n =
        write(STDOUT_FILENO, signals.restoreBytes.data(), signals.restoreLength);
  }
  if (signals.modesSaved) tcsetattr(STDIN_FILENO, TCSANOW, &signals.savedModes);
  signal(sig, SIG_DFL);
  raise(sig);
}

// The signals sent to end a program: by a closed terminal (SIGHUP), by
// kill, timeout and a system going down (SIGTERM), and the keyboard's two
// (SIGINT, SIGQUIT), which here come only from kill, as the terminal sends
// none in raw mode. SIGTERM, SIGHUP and SIGINT end the run with status 128
// + the signal; SIGQUIT ends it the same way and is then raised again.
// The others whose default ends the process come from nowhere in this
// program's run: it sets no timer (SIGALRM, SIGVTALRM, SIGPROF), asks for
// no signal on input (SIGPOLL), writes to no pipe once the screen is up
// (SIGPIPE), has the file layer ignore SIGXFSZ, and SIGUSR1, SIGUSR2, the
// real-time signals, SIGPWR, SIGSTKFLT and SIGXCPU mean nothing to it.
constexpr int kEndingSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};

#if defined(__SANITIZE_ADDRESS__)
// The sanitizers report crashes themselves.
constexpr bool kCatchCrashes = false;
#else
constexpr bool kCatchCrashes = true;
#endif
// A fault of the program's own (SIGSEGV, SIGBUS, SIGFPE, SIGILL), an abort
// (SIGABRT: a failed check, std::terminate) and a system call a filter
// forbids (SIGSYS). SIGTRAP is a debugger's.
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS};

void DrainWakePipe() {
  char buffer[64];
  while (signals.wakePipe[0] >= 0 && read(signals.wakePipe[0], buffer, sizeof buffer) > 0) {
  }
}

// --- Reading ---

enum class Waited { Input, TimedOut, Woken };

// Waits up to `timeoutMs` (-1: for ever) for input or a signal, and takes
// what has arrived. A hang-up counts as SIGHUP.
Waited WaitForInput(TerminalState& state, int timeoutMs) {
  pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {signals.wakePipe[0], POLLIN, 0}};
  const nfds_t count = signals.wakePipe[0] >= 0 ? 2 : 1;
  const int rc = poll(fds, count, timeoutMs);
  if (rc == 0) return Waited::TimedOut;
  if (rc < 0) {
    if (errno != EINTR && errno != EAGAIN && signals.closeSignal == 0) signals.closeSignal = SIGHUP;
    return Waited::Woken;
  }
  if (count == 2 && (fds[1].revents & POLLIN) != 0) DrainWakePipe();
  const short in = fds[0].revents;
  if ((in & POLLIN) != 0) {
    char buffer[4096];
    const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
    if (n > 0) {
      state.input.append(buffer, static_cast<size_t>(n));
      return Waited::Input;
    }
    if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
      if (signals.closeSignal == 0) signals.closeSignal = SIGHUP;  // end of input: hung up
    }
    return Waited::Woken;
  }
  if ((in & (POLLHUP | POLLERR | POLLNVAL)) != 0 && signals.closeSignal == 0) {
    signals.closeSignal = SIGHUP;
  }
  return Waited::Woken;
}

// Takes what is waiting in the terminal's input without waiting for more.
// A plain count (FIONREAD) is asked first: cheaper than a poll, and nothing
// at all is waiting most of the time.
bool TakeWaitingInput(TerminalState& state) {
  int waiting = 0;
  if (ioctl(STDIN_FILENO, FIONREAD, &waiting) != 0 || waiting <= 0) return false;
  char buffer[4096];
  const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
  if (n <= 0) return false;
  state.input.append(buffer, static_cast<size_t>(n));
  return true;
}

using Clock = std::chrono::steady_clock;

// Decodes the next whole key from what has been read. Ctrl-L asks for a
// repaint and is no key.
std::optional<Key> TakeKey(TerminalState& state, bool final) {
  // The key strings of the description are looked up when the first input
  // comes, not before the first frame.
  if (state.started && !state.keyTableRead && !state.input.empty()) ReadKeyTable(state);
  while (!state.input.empty()) {
    const DecodedKey decoded = DecodeKey(state.input, final, state.encoding, state.passing);
    if (decoded.length == 0) {
      if (!state.pendingSince) state.pendingSince = Clock::now();
      return std::nullopt;
    }
    state.input.erase(0, decoded.length);
    state.passing = decoded.passing;
    state.pendingSince.reset();
    if (!decoded.key) continue;  // passed over
    if (*decoded.key == kRepaintKey) {
      Repaint(state);
      continue;
    }
    return decoded.key;
  }
  return std::nullopt;
}

// The beginning of a longer key has been read: the rest must follow within
// the escape delay from its arrival, however often a signal wakes the wait,
// or what has come is taken as it stands.
std::optional<Key> AwaitRestOfKey(TerminalState& state) {
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
      Clock::now() - state.pendingSince.value_or(Clock::now()));
  const long left = state.escapeDelayMs - static_cast<long>(waited.count());
  if (left > 0 && WaitForInput(state, static_cast<int>(left)) != Waited::TimedOut)
    return std::nullopt;
  return TakeKey(state, true);
}

int EscapeDelay() {
  const char* text = std::getenv("ESCDELAY");
  if (text == nullptr || *text == '\0') return 100;
  long value = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return 100;
    value = value * 10 + (*p - '0');
    if (value > kLongestEscapeDelay) return kLongestEscapeDelay;
  }
  return static_cast<int>(value);
}

// A key's string of the description, where it has one that is an escape
// sequence (single bytes decode as characters).
void AddSequence(TerminalState& state, const char* value, Key key) {
  value = UsableString(value);
  if (value == nullptr || value[0] != '\x1b' || value[1] == '\0') return;
  state.encoding.sequences.emplace_back(value, key);
}

// The modifier of an extended key's name (kUP, kDC5, kLFT3 ...) made of
// `stem` and a digit 2-8, or 2 (Shift) for the stem alone; 0 when `name`
// is not one.
int ModifierOfName(const char* name, const char* stem) {
  size_t length = 0;
  for (; stem[length] != '\0'; ++length) {
    if (name[length] != stem[length]) return 0;
  }
  const char* rest = name + length;
  if (rest[0] == '\0') return 2;
  if (rest[0] >= '2' && rest[0] <= '8' && rest[1] == '\0') return rest[0] - '0';
  return 0;
}

}  // namespace

void ReadKeyTable(TerminalState& state) {
  state.keyTableRead = true;
  state.escapeDelayMs = EscapeDelay();
  state.encoding.sequences.clear();
  state.encoding.sequences.reserve(160);  // xterm's have 137
  // The standard key strings through terminfo's own arrays (term.h's names
  // for them), not looked up by name: cursor and editing keys, with Shift
  // where terminfo has a name for that, the keypad's corners and centre.
  const struct {
    const char* value;
    int scan;
    bool shift;
  } standard[] = {
      {key_up, kScanUp, false},       {key_down, kScanDown, false},
      {key_left, kScanLeft, false},   {key_right, kScanRight, false},
      {key_home, kScanHome, false},   {key_end, kScanEnd, false},
      {key_ppage, kScanPgUp, false},  {key_npage, kScanPgDn, false},
      {key_ic, kScanIns, false},      {key_dc, kScanDel, false},
      {key_b2, kScanCenter, false},   {key_a1, kScanHome, false},
      {key_a3, kScanPgUp, false},     {key_c1, kScanEnd, false},
      {key_c3, kScanPgDn, false},     {key_sleft, kScanLeft, true},
      {key_sright, kScanRight, true}, {key_shome, kScanHome, true},
      {key_send, kScanEnd, true},     {key_sprevious, kScanPgUp, true},
      {key_snext, kScanPgDn, true},   {key_sic, kScanIns, true},
      {key_sdc, kScanDel, true},
  };
  for (const auto& k : standard) {
    const Key key = Key::Extended(k.scan);
    AddSequence(state, k.value, k.shift ? WithModifier(key, 2) : key);
  }
  AddSequence(state, key_btab, Key::Extended(kScanShiftTab));
  AddSequence(state, key_enter, kEnterKey);
  // F1-F60: kf1-kf10 stand apart in terminfo's order, kf11-kf63 together.
  const char* const firstTen[] = {key_f1, key_f2, key_f3, key_f4, key_f5,
                                  key_f6, key_f7, key_f8, key_f9, key_f10};
  for (int n = 1; n <= 10; ++n) AddSequence(state, firstTen[n - 1], FunctionKey(n));
  for (int n = 11; n <= 60; ++n) AddSequence(state, (&key_f11)[n - 11], FunctionKey(n));
  // The modified forms are extended capabilities (kUP, kUP2 ... kDC8): the
  // description's own names, read in one pass.
  struct Stem {
    const char* name;
    int scan;
  };
  static constexpr Stem kStems[] = {
      {"kUP", kScanUp},    {"kDN", kScanDown}, {"kLFT", kScanLeft}, {"kRIT", kScanRight},
      {"kHOM", kScanHome}, {"kEND", kScanEnd}, {"kPRV", kScanPgUp}, {"kNXT", kScanPgDn},
      {"kIC", kScanIns},   {"kDC", kScanDel},
  };
  const ExtendedStrings extended = DescriptionExtendedStrings();
  for (unsigned i = 0; i < extended.count; ++i) {
    const char* name = extended.names[i];
    if (name[0] != 'k') continue;
    for (const Stem& stem : kStems) {
      if (const int modifier = ModifierOfName(name, stem.name); modifier != 0) {
        AddSequence(state, extended.values[i], WithModifier(Key::Extended(stem.scan), modifier));
        break;
      }
    }
  }
}

void InstallSignalHandlers() {
  if (signals.wakePipe[0] < 0 && pipe(signals.wakePipe) == 0) {
    for (int fd : signals.wakePipe) {
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
      fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
  }
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: the key wait must wake
  // A signal that is ignored stays ignored: under nohup SIGHUP is. One call a signal sets the
  // handler and tells what was there; one that was ignored is ignored again at once. The signals
  // are blocked meanwhile, so that none is caught in between: one that comes then waits, and is
  // dropped when it is found ignored.
  sigset_t blocked;
  sigset_t before;
  sigfillset(&blocked);
  sigprocmask(SIG_BLOCK, &blocked, &before);
  auto catchUnlessIgnored = [&](int sig) {
    struct sigaction previous {};
    if (sigaction(sig, &action, &previous) == 0 && previous.sa_handler == SIG_IGN) {
      sigaction(sig, &previous, nullptr);
    }
  };
  action.sa_handler = OnEndingSignal;
  for (int sig : kEndingSignals) catchUnlessIgnored(sig);
  action.sa_handler = OnResizeSignal;
  sigaction(SIGWINCH, &action, nullptr);
  action.sa_handler = OnContinueSignal;
  sigaction(SIGCONT, &action, nullptr);
  action.sa_handler = OnStopSignal;
  catchUnlessIgnored(SIGTSTP);
  sigprocmask(SIG_SETMASK, &before, nullptr);
  if (kCatchCrashes) {
    action.sa_handler = OnCrashSignal;
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    for (int sig : kCrashSignals) sigaction(sig, &action, nullptr);
  }
}

void ThrowIfClosing(TerminalState& state) {
  if (signals.stopRequested != 0 && signals.closeSignal == 0) Suspend(state);
  if (signals.closeSignal != 0) {
    signals.endingSignal = signals.closeSignal;
    throw ConsoleClosed{signals.closeSignal};
  }
}

void CheckClosing(TerminalState& state) { ThrowIfClosing(state); }

bool KeyBuffered(TerminalState& state) {
  if (!state.started) return false;
  if (!state.pendingKeys.empty() || signals.closeSignal != 0) return true;
  const std::optional<Key> key = TakeKey(state, false);
  if (!key) return false;
  state.pendingKeys.push_back(*key);
  return true;
}

bool KeyWaiting(TerminalState& state) {
  if (!state.started) return false;
  for (;;) {
    if (KeyBuffered(state)) return true;
    if (!TakeWaitingInput(state)) return signals.closeSignal != 0;
  }
}

Key ReadKey(TerminalState& state) {
  if (!state.started) throw ConsoleClosed{};
  for (;;) {
    ThrowIfClosing(state);
    if (!state.pendingKeys.empty()) {
      const Key key = state.pendingKeys.front();
      state.pendingKeys.pop_front();
      return key;
    }
    if (std::optional<Key> key = TakeKey(state, false)) return *key;
    if (state.repaintRequested || signals.resizeRequested || signals.continued) {
      Present(state);
      continue;
    }
    if (!state.input.empty()) {
      if (std::optional<Key> key = AwaitRestOfKey(state)) return *key;
      continue;
    }
    WaitForInput(state, -1);
  }
}

void RaiseEndingSignal() {
  const int sig = signals.endingSignal;
  if (sig == 0 || sig == SIGTERM || sig == SIGHUP || sig == SIGINT) return;
  signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
}

}  // namespace kalvore::terminal
