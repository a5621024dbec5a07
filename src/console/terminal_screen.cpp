// curses: starting it, presenting the grid, following the window's size,
// and restoring the terminal at the end.
//
// Until the first ClearScreen, text goes straight to the terminal at its
// cursor (Stream). From then on the 25 x 80 grid of the console model is
// copied into curses' screen and refreshed; curses sends only the cells that
// changed. The alternate screen is never used, so the last screen stays when
// the program ends: where the terminal's description has one (smcup/rmcup),
// a private copy of the description without those two capabilities is
// compiled with tic into a private folder and curses is started on that.
// Should that fail, curses runs on the terminal as it is, and the last grid
// is painted again on the normal screen after endwin.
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
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>

#include "base/cp437.h"
#include "console/console.h"
#include "console/terminal.h"
#include "console/terminal_internal.h"

// curses last: its headers define many short macro names.
#define NCURSES_NOMACROS
#include <curses.h>
#include <term.h>

extern char** environ;

namespace kalvore::terminal {

TerminalState state;

namespace {

// Colour pairs are numbered by background in this order, so that the two
// backgrounds the screen uses (0 and 7) come first and fit even where the
// terminal has one pair fewer than the combinations.
constexpr int kBackgroundRank[8] = {0, 2, 3, 4, 5, 6, 7, 1};
constexpr int kBackgroundOfRank[8] = {0, 7, 1, 2, 3, 4, 5, 6};

// --- Colours and cells for curses ---

int PairOf(int foreground, int background) {
  const int rank = kBackgroundRank[background & 7];
  const int pair =
      state.colourCount >= 16 ? 1 + rank * 16 + (foreground & 15) : 1 + rank * 8 + (foreground & 7);
  if (pair < state.pairLimit) return pair;
  return state.colourCount >= 16 ? 1 + (foreground & 15) : 1 + (foreground & 7);
}

void SetUpColourPairs() {
  state.colourCount = 0;
  state.pairLimit = 0;
  if (!has_colors() || start_color() == ERR) return;
  // Pair 0 stays the terminal's own colours. Besides, curses then leaves the
  // last line alone at endwin instead of erasing it to reset the background.
  use_default_colors();
  state.colourCount = COLORS >= 16 ? 16 : COLORS >= 8 ? 8 : 0;
  if (state.colourCount == 0) return;
  state.pairLimit = COLOR_PAIRS;
  const int foregrounds = state.colourCount;
  for (int rank = 0; rank < 8; ++rank) {
    for (int fg = 0; fg < foregrounds; ++fg) {
      const int pair = 1 + rank * foregrounds + fg;
      if (pair >= state.pairLimit) return;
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
  if (state.colourCount > 0) {
    pair = static_cast<short>(PairOf(fg, bg));
    if ((fg & 8) != 0 && state.colourCount < 16) attributes |= A_BOLD;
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

void Fail(const char* message) {
  std::string line = std::string("kalvore: ") + message + "\n";
  WriteAll(STDERR_FILENO, line);
  throw ConsoleClosed{.cannotStart = true};
}

}  // namespace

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
  if (show != state.cursorShown) {
    curs_set(show ? 1 : 0);
    state.cursorShown = show;
  }
}

void HandleResize() {
  state.resizeRequested = 0;
  struct winsize size {};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    resize_term(size.ws_row, size.ws_col);
  }
  werase(stdscr);
  clearok(curscr, TRUE);
  DrawGrid();
  wrefresh(stdscr);
}

void Start() {
  state.screenRequested = true;
  if (state.started || state.finished) return;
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
  state.streamSetUp = true;
  state.streamTerminfo = true;
  const bool hasAlternateScreen = Capability("smcup") != nullptr;
  state.linuxConsole = name.rfind("linux", 0) == 0;

  fflush(stdout);
  InstallSignalHandlers();
  SCREEN* screen = hasAlternateScreen ? StartWithoutAlternateScreen(name) : nullptr;
  state.keptScreenByRedraw = false;
  if (screen == nullptr) {
    screen = newterm(name.c_str(), stdout, stdin);
    state.keptScreenByRedraw = hasAlternateScreen;
  }
  if (screen == nullptr) Fail("the terminal could not be state.started (TERM)");
  set_term(screen);
  if (checkedDescription != cur_term) del_curterm(checkedDescription);
  state.started = true;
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
  state.cursorShown = true;
  curs_set(1);
  werase(stdscr);
  clearok(curscr, TRUE);
}

void Present() {
  if (!state.started) return;
  if (state.resizeRequested) HandleResize();
  DrawGrid();
  wrefresh(stdscr);
}

bool LineMode() { return !state.screenRequested; }

void Finish() {
  if (state.finished) return;
  state.finished = true;
  if (!state.started) {
    if (state.streamWrote && isatty(STDOUT_FILENO)) {
      std::string out;
      AppendReset(out);
      WriteAll(STDOUT_FILENO, out);
    }
    return;
  }
  DrawGrid();
  wrefresh(stdscr);
  endwin();
  state.started = false;

  int termRows = 0, termCols = 0;
  getmaxyx(stdscr, termRows, termCols);
  std::string out;
  if (state.keptScreenByRedraw) {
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
