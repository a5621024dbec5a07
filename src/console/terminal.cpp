// The terminal layer on ncursesw.
//
// Presentation. Until the first ClearScreen, text goes straight to the
// terminal at its cursor (Stream). From then on the 25 x 80 grid of the
// console model is copied into curses' screen and refreshed; curses sends
// only the cells that changed. The alternate screen is never used, so the
// last screen stays when the program ends: where the terminal's description
// has one (smcup/rmcup), a private copy of the description without those two
// capabilities is compiled with tic into a private folder and curses is
// started on that. Should that fail, curses runs on the terminal as it is,
// and the last grid is painted again on the normal screen after endwin.
//
// Keys. The key wait blocks in poll() on standard input and on a self-pipe
// that the signal handlers write to; curses decodes what arrives (function
// keys through keypad mode, characters as wide characters) and the result is
// turned into the console's key texts: a code-page-437 byte, or a zero byte
// and a PC scan code.
//
// Signals. SIGTERM, SIGHUP and SIGINT only set a flag and wake the key wait,
// which then throws ConsoleClosed; the run unwinds and ends through Finish.
// A hang-up of standard input ends the run the same way. SIGWINCH wakes the
// wait too, which resizes curses' screen and repaints.
#include "console/terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>

#include "console/console.h"
#include "console/cp437.h"

// curses last: its headers define many short macro names.
#define NCURSES_NOMACROS
#include <curses.h>
#include <term.h>

extern char** environ;

namespace kalvore::terminal {

namespace {

// --- Whole-run state of the terminal ---

bool started = false;                 // curses is running
bool finished = false;                // Finish has run
bool streamWrote = false;             // Stream has written to the terminal
bool streamSetUp = false;             // the terminfo description for Stream is loaded
bool streamTerminfo = false;          // ... and it was found
bool keptScreenByRedraw = false;      // curses uses the alternate screen; repaint after endwin
bool linuxConsole = false;            // TERM names the Linux console: pitch through its bell
int colourCount = 0;                  // 0 (none), 8 or 16 colours in use
int pairLimit = 0;                    // colour pairs available
bool cursorShown = true;              // what curs_set was last told
std::deque<std::string> pendingKeys;  // decoded, not yet delivered

// Set by the signal handlers; the key wait acts on them.
volatile sig_atomic_t closeRequested = 0;
volatile sig_atomic_t resizeRequested = 0;
int wakePipe[2] = {-1, -1};

// PC colour numbers 0-7 in ANSI order: 0 black, 1 blue, 2 green, 3 cyan,
// 4 red, 5 magenta, 6 brown, 7 white.
constexpr int kAnsiOf[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Colour pairs are numbered by background in this order, so that the two
// backgrounds the screen uses (0 and 7) come first and fit even where the
// terminal has one pair fewer than the combinations.
constexpr int kBackgroundRank[8] = {0, 2, 3, 4, 5, 6, 7, 1};
constexpr int kBackgroundOfRank[8] = {0, 7, 1, 2, 3, 4, 5, 6};

// --- Output through terminfo ---

std::string* collecting = nullptr;

int CollectByte(int c) {
  if (collecting != nullptr) collecting->push_back(static_cast<char>(c));
  return c;
}

// The string capability, or null when the description lacks it.
const char* Capability(const char* name) {
  char* value = tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<char*>(-1)) return nullptr;
  return value;
}

void AppendCapability(std::string& out, const char* value) {
  if (value == nullptr) return;
  collecting = &out;
  tputs(value, 1, CollectByte);
  collecting = nullptr;
}

void AppendCapability(std::string& out, const char* name, long p1, long p2 = 0) {
  const char* value = Capability(name);
  if (value == nullptr) return;
  AppendCapability(out, tparm(value, p1, p2, 0L, 0L, 0L, 0L, 0L, 0L, 0L));
}

void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a hung-up terminal: nothing more can be shown
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

void AppendUtf8(std::string& out, char32_t ch) {
  if (ch < 0x80) {
    out += static_cast<char>(ch);
  } else if (ch < 0x800) {
    out += static_cast<char>(0xC0 | (ch >> 6));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  } else if (ch < 0x10000) {
    out += static_cast<char>(0xE0 | (ch >> 12));
    out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (ch >> 18));
    out += static_cast<char>(0x80 | ((ch >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  }
}

// Wide characters are needed for the code-page-437 glyphs; the terminal is
// taken to speak UTF-8 (the glyphs written before curses starts are UTF-8).
void UseUtf8Locale() {
  static bool done = false;
  if (done) return;
  done = true;
  std::setlocale(LC_CTYPE, "");
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
}

// Loads the description of TERM for the line-mode output, once.
void SetUpStream() {
  if (streamSetUp) return;
  streamSetUp = true;
  UseUtf8Locale();
  int error = 0;
  streamTerminfo = isatty(STDOUT_FILENO) && setupterm(nullptr, STDOUT_FILENO, &error) == OK;
  if (streamTerminfo) {
    int colours = tigetnum("colors");
    colourCount = colours >= 16 ? 16 : colours >= 8 ? 8 : 0;
  }
}

// The escape sequences that select a PC colour pair, from the normal state.
void AppendColour(std::string& out, int foreground, int background) {
  const int base = foreground & 7;
  const bool bright = (foreground & 8) != 0;
  const bool blink = (foreground & 16) != 0;
  if (!streamTerminfo) {
    out += "\x1b[0";
    if (bright) out += ";1";
    if (blink) out += ";5";
    out +=
        ";3" + std::to_string(kAnsiOf[base]) + ";4" + std::to_string(kAnsiOf[background & 7]) + "m";
    return;
  }
  AppendCapability(out, Capability("sgr0"));
  if (bright && colourCount < 16) AppendCapability(out, Capability("bold"));
  if (blink) AppendCapability(out, Capability("blink"));
  if (colourCount >= 8) {
    const int ansi = kAnsiOf[base] + (bright && colourCount >= 16 ? 8 : 0);
    AppendCapability(out, "setaf", ansi);
    AppendCapability(out, "setab", kAnsiOf[background & 7]);
  } else if ((background & 7) != 0) {
    AppendCapability(out, Capability("rev"));
  }
}

void AppendReset(std::string& out) {
  if (streamTerminfo) {
    AppendCapability(out, Capability("sgr0"));
  } else {
    out += "\x1b[0m";
  }
}

void AppendBell(std::string& out) {
  const char* bellCap = streamTerminfo ? Capability("bel") : nullptr;
  if (bellCap != nullptr) {
    AppendCapability(out, bellCap);
  } else {
    out += '\a';
  }
}

// --- Colours and cells for curses ---

int PairOf(int foreground, int background) {
  const int rank = kBackgroundRank[background & 7];
  const int pair =
      colourCount >= 16 ? 1 + rank * 16 + (foreground & 15) : 1 + rank * 8 + (foreground & 7);
  if (pair < pairLimit) return pair;
  return colourCount >= 16 ? 1 + (foreground & 15) : 1 + (foreground & 7);
}

void SetUpColourPairs() {
  colourCount = 0;
  pairLimit = 0;
  if (!has_colors() || start_color() == ERR) return;
  // Pair 0 stays the terminal's own colours. Besides, curses then leaves the
  // last line alone at endwin instead of erasing it to reset the background.
  use_default_colors();
  colourCount = COLORS >= 16 ? 16 : COLORS >= 8 ? 8 : 0;
  if (colourCount == 0) return;
  pairLimit = COLOR_PAIRS;
  const int foregrounds = colourCount;
  for (int rank = 0; rank < 8; ++rank) {
    for (int fg = 0; fg < foregrounds; ++fg) {
      const int pair = 1 + rank * foregrounds + fg;
      if (pair >= pairLimit) return;
      const int ansiFg = kAnsiOf[fg & 7] + (fg >= 8 ? 8 : 0);
      init_pair(static_cast<short>(pair), static_cast<short>(ansiFg),
                static_cast<short>(kAnsiOf[kBackgroundOfRank[rank]]));
    }
  }
}

cchar_t CellGlyph(const Cell& cell) {
  attr_t attributes = A_NORMAL;
  const int fg = cell.fg & 31;
  const int bg = cell.bg & 7;
  short pair = 0;
  if (colourCount > 0) {
    pair = static_cast<short>(PairOf(fg, bg));
    if ((fg & 8) != 0 && colourCount < 16) attributes |= A_BOLD;
  } else {
    if ((fg & 8) != 0) attributes |= A_BOLD;
    if (bg != 0) attributes |= A_REVERSE;
  }
  if ((fg & 16) != 0) attributes |= A_BLINK;
  wchar_t text[2] = {static_cast<wchar_t>(Cp437Glyph(cell.ch)), L'\0'};
  cchar_t glyph{};
  setcchar(&glyph, text, attributes, pair, nullptr);
  return glyph;
}

// --- Starting curses without the alternate screen ---

bool UsableTerminalName(const std::string& name) {
  if (name.empty() || name.size() > 200) return false;
  for (char c : name) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '_' || c == '+' || c == '-';
    if (!ok) return false;
  }
  return true;
}

// Runs tic on `source` into `folder`, without a shell; true on success.
bool CompileDescription(const std::string& folder, const std::string& source) {
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return false;
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::string arg0 = "tic", arg1 = "-x", arg2 = "-o", arg3 = folder, arg4 = source;
  char* argv[] = {arg0.data(), arg1.data(), arg2.data(), arg3.data(), arg4.data(), nullptr};
  pid_t child = -1;
  const int rc = posix_spawnp(&child, "tic", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// curses on a private description of `name` without smcup/rmcup, or null.
SCREEN* StartWithoutAlternateScreen(const std::string& name) {
  if (!UsableTerminalName(name)) return nullptr;
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/kalvore-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return nullptr;
  const std::string folder = pattern;
  const std::string keepName = name + "-keep";
  const std::string source = folder + "/entry.src";
  SCREEN* screen = nullptr;
  {
    std::ofstream entry(source);
    entry << keepName << "|" << name
          << " without the alternate screen,\n\tsmcup@, rmcup@, use=" << name << ",\n";
  }
  if (CompileDescription(folder, source)) {
    const char* previous = std::getenv("TERMINFO");
    const std::optional<std::string> saved =
        previous != nullptr ? std::optional<std::string>(previous) : std::nullopt;
    setenv("TERMINFO", folder.c_str(), 1);
    screen = newterm(keepName.c_str(), stdout, stdin);
    if (saved) {
      setenv("TERMINFO", saved->c_str(), 1);
    } else {
      unsetenv("TERMINFO");
    }
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return screen;
}

// --- Signals ---

void OnCloseSignal(int) {
  closeRequested = 1;
  if (wakePipe[1] >= 0) {
    const int saved = errno;
    [[maybe_unused]] ssize_t n = write(wakePipe[1], "x", 1);
    errno = saved;
  }
}

void OnResizeSignal(int) {
  resizeRequested = 1;
  if (wakePipe[1] >= 0) {
    const int saved = errno;
    [[maybe_unused]] ssize_t n = write(wakePipe[1], "r", 1);
    errno = saved;
  }
}

void InstallSignalHandlers() {
  if (wakePipe[0] < 0 && pipe(wakePipe) == 0) {
    for (int fd : wakePipe) {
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

void DrainWakePipe() {
  char buffer[64];
  while (wakePipe[0] >= 0 && read(wakePipe[0], buffer, sizeof buffer) > 0) {
  }
}

// --- Drawing ---

void DrawGrid() {
  int screenRows = 0, screenCols = 0;
  getmaxyx(stdscr, screenRows, screenCols);
  const int rows = std::min(kRows, screenRows);
  const int cols = std::min(kCols, screenCols);
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      cchar_t glyph = CellGlyph(console.cells[r][c]);
      if (r == screenRows - 1 && c == screenCols - 1) {
        // The last cell of the terminal: writing it must not scroll.
        mvwins_wch(stdscr, r, c, &glyph);
      } else {
        mvwadd_wch(stdscr, r, c, &glyph);
      }
    }
  }
  const bool small = screenRows < kRows || screenCols < kCols;
  if (small && screenRows > 0 && screenCols > 0) {
    std::string notice = " Window " + std::to_string(screenCols) + "x" +
                         std::to_string(screenRows) + ": the editor needs 80x25 ";
    if (static_cast<int>(notice.size()) > screenCols)
      notice.resize(static_cast<size_t>(screenCols));
    wattr_set(stdscr, A_REVERSE, 0, nullptr);
    mvwaddnstr(stdscr, screenRows - 1, 0, notice.c_str(),
               std::min(static_cast<int>(notice.size()), screenCols - 1));
    wattr_set(stdscr, A_NORMAL, 0, nullptr);
  }
  const int row = console.row - 1;
  const int col = console.col - 1;
  const bool inside = row < screenRows && col < screenCols && !(small && row == screenRows - 1);
  wmove(stdscr, inside ? row : 0, inside ? col : 0);
  const bool show = console.cursorVisible && inside;
  if (show != cursorShown) {
    curs_set(show ? 1 : 0);
    cursorShown = show;
  }
}

void HandleResize() {
  resizeRequested = 0;
  struct winsize size {};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    resize_term(size.ws_row, size.ws_col);
  }
  werase(stdscr);
  clearok(curscr, TRUE);
  DrawGrid();
  wrefresh(stdscr);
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
  if (resizeRequested) HandleResize();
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
  if (key) pendingKeys.push_back(*key);
  return true;
}

// Sleeps until input, a signal or a hang-up. A hang-up sets closeRequested.
void WaitForInput() {
  pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {wakePipe[0], POLLIN, 0}};
  const int count = wakePipe[0] >= 0 ? 2 : 1;
  const int rc = poll(fds, static_cast<nfds_t>(count), -1);
  if (rc < 0) {
    if (errno != EINTR) closeRequested = 1;
    return;
  }
  if (count == 2 && (fds[1].revents & POLLIN) != 0) DrainWakePipe();
  const short in = fds[0].revents;
  if ((in & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
    closeRequested = 1;
  } else if ((in & POLLIN) != 0) {
    // Readable with nothing to read is the end of the input.
    int waiting = 0;
    if (ioctl(STDIN_FILENO, FIONREAD, &waiting) != 0 || waiting <= 0) closeRequested = 1;
  }
}

bool InputPending() {
  while (pendingKeys.empty() && !closeRequested) {
    if (!FetchWithoutWaiting()) break;
  }
  return !pendingKeys.empty() || closeRequested;
}

// --- Sounds ---

void Pause(int milliseconds) {
  if (milliseconds <= 0) return;
  timespec left{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR && !closeRequested) {
  }
}

// The Linux console sounds its bell at a set pitch and length.
void ConsoleBeep(int frequency, int milliseconds) {
  std::string out = "\x1b[10;" + std::to_string(frequency) + "]\x1b[11;" +
                    std::to_string(milliseconds) + "]\a\x1b[10]\x1b[11]";
  WriteAll(STDOUT_FILENO, out);
}

void RingBell() {
  if (started) {
    beep();
  } else {
    std::string out;
    SetUpStream();
    AppendBell(out);
    WriteAll(STDOUT_FILENO, out);
  }
}

void Fail(const char* message) {
  std::string line = std::string("kalvore: ") + message + "\n";
  WriteAll(STDERR_FILENO, line);
  throw ConsoleClosed{};
}

}  // namespace

void Stream(std::string_view bytes, int foreground, int background) {
  if (bytes.empty()) return;
  SetUpStream();
  const bool tty = isatty(STDOUT_FILENO) != 0;
  std::string out;
  bool coloured = false;
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == 13) {
      if (coloured) AppendReset(out);
      coloured = false;
      out += tty ? "\r\n" : "\n";
    } else if (byte == 7) {
      if (tty) AppendBell(out);
    } else {
      if (!coloured && tty) {
        AppendColour(out, foreground, background);
        coloured = true;
      }
      AppendUtf8(out, Cp437Glyph(byte));
    }
  }
  if (coloured) AppendReset(out);
  streamWrote = true;
  WriteAll(STDOUT_FILENO, out);
}

void Start() {
  if (started || finished) return;
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    Fail("standard input and output must be a terminal");
  }
  UseUtf8Locale();
  const char* termEnv = std::getenv("TERM");
  const std::string name = termEnv != nullptr ? termEnv : "";
  int error = 0;
  TERMINAL* streamDescription = cur_term;
  if (name.empty() || setupterm(name.c_str(), STDOUT_FILENO, &error) != OK) {
    Fail("the terminal type (TERM) is unknown");
  }
  if (streamDescription != nullptr && streamDescription != cur_term) del_curterm(streamDescription);
  TERMINAL* checkedDescription = cur_term;  // curses loads its own below
  if (Capability("cup") == nullptr) Fail("the terminal cannot place the cursor (TERM)");
  streamSetUp = true;
  streamTerminfo = true;
  const bool hasAlternateScreen = Capability("smcup") != nullptr;
  linuxConsole = name.rfind("linux", 0) == 0;

  fflush(stdout);
  InstallSignalHandlers();
  SCREEN* screen = hasAlternateScreen ? StartWithoutAlternateScreen(name) : nullptr;
  keptScreenByRedraw = false;
  if (screen == nullptr) {
    screen = newterm(name.c_str(), stdout, stdin);
    keptScreenByRedraw = hasAlternateScreen;
  }
  if (screen == nullptr) Fail("the terminal could not be started (TERM)");
  set_term(screen);
  if (checkedDescription != cur_term) del_curterm(checkedDescription);
  started = true;
  if (std::getenv("ESCDELAY") == nullptr) set_escdelay(25);
  raw();
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  meta(stdscr, TRUE);
  intrflush(stdscr, FALSE);
  scrollok(stdscr, FALSE);
  idlok(stdscr, FALSE);
  SetUpColourPairs();
  cursorShown = true;
  curs_set(1);
  werase(stdscr);
  clearok(curscr, TRUE);
}

void Present() {
  if (!started) return;
  if (resizeRequested) HandleResize();
  DrawGrid();
  wrefresh(stdscr);
}

bool KeyWaiting() {
  if (!started) return false;
  return InputPending();
}

std::string ReadKey() {
  if (!started) throw ConsoleClosed{};
  for (;;) {
    if (closeRequested) throw ConsoleClosed{};
    if (!pendingKeys.empty()) {
      std::string key = pendingKeys.front();
      pendingKeys.pop_front();
      return key;
    }
    if (FetchWithoutWaiting()) continue;
    WaitForInput();
  }
}

void Tone(int frequency, int milliseconds) {
  if (linuxConsole && started) {
    ConsoleBeep(frequency, milliseconds);
  } else if (frequency < 1000) {
    RingBell();  // one bell cannot tell high from low: only the low tone rings
  }
}

void Bell() { RingBell(); }

void Note(int frequency, int soundMilliseconds, int silentMilliseconds) {
  if (started) {
    Present();
    if (linuxConsole) ConsoleBeep(frequency, soundMilliseconds);
  }
  Pause(soundMilliseconds + silentMilliseconds);
}

void Finish() {
  if (finished) return;
  finished = true;
  if (!started) {
    if (streamWrote && isatty(STDOUT_FILENO)) {
      std::string out;
      AppendReset(out);
      WriteAll(STDOUT_FILENO, out);
    }
    return;
  }
  DrawGrid();
  wrefresh(stdscr);
  endwin();
  started = false;

  int termRows = 0, termCols = 0;
  getmaxyx(stdscr, termRows, termCols);
  std::string out;
  if (keptScreenByRedraw) {
    // Back on the normal screen: paint the last grid there.
    AppendCapability(out, Capability("clear"));
    // The terminal's last cell can be written without scrolling where the
    // terminal has no automatic margins or delays the wrap (xenl).
    const bool lastCellSafe = tigetflag("am") <= 0 || tigetflag("xenl") > 0;
    const int rows = std::min(kRows, termRows);
    const int cols = std::min(kCols, termCols);
    for (int r = 0; r < rows; ++r) {
      AppendCapability(out, "cup", r, 0);
      int fg = -1, bg = -1;
      for (int c = 0; c < cols && (r < termRows - 1 || c < termCols - 1 || lastCellSafe); ++c) {
        const Cell& cell = console.cells[r][c];
        if (cell.fg != fg || cell.bg != bg) {
          fg = cell.fg;
          bg = cell.bg;
          AppendColour(out, fg, bg);
        }
        AppendUtf8(out, Cp437Glyph(cell.ch));
      }
      AppendReset(out);
    }
  }
  AppendCapability(out, Capability("sgr0"));
  AppendCapability(out, Capability("rmkx"));
  AppendCapability(out, Capability("cnorm"));
  const int row = std::min(console.row, std::max(termRows, 1)) - 1;
  const int col = std::min(console.col, std::max(termCols, 1)) - 1;
  AppendCapability(out, "cup", row, col);
  fflush(stdout);
  WriteAll(STDOUT_FILENO, out);
}

}  // namespace kalvore::terminal
