// What the files of the terminal layer share: its whole-run state, in one
// place, and the routines one file offers the others.
//
//   terminal_screen.cpp   curses: start, present, resize, finish
//   terminal_keys.cpp     signals, the key wait and key decoding
//   terminal_output.cpp   terminfo output and the line-mode stream
//   terminal_sound.cpp    tones, the bell and tune notes
#pragma once

#include <csignal>
#include <deque>
#include <string>
#include <string_view>

namespace kalvore::terminal {

struct TerminalState {
  bool screenRequested = false;         // Start has been called: line mode is over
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
};

extern TerminalState state;

// PC colour numbers 0-7 in ANSI order: 0 black, 1 blue, 2 green, 3 cyan,
// 4 red, 5 magenta, 6 brown, 7 white.
inline constexpr int kAnsiOf[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// --- terminal_output.cpp ---
// The string capability, or null when the description lacks it.
const char* Capability(const char* name);
void AppendCapability(std::string& out, const char* value);
void AppendCapability(std::string& out, const char* name, long p1, long p2 = 0);
void WriteAll(int fd, std::string_view bytes);
void AppendUtf8(std::string& out, char32_t ch);
void UseUtf8Locale();
void SetUpStream();
void AppendColour(std::string& out, int foreground, int background);
void AppendReset(std::string& out);
void AppendBell(std::string& out);

// --- terminal_screen.cpp ---
void DrawGrid();
void HandleResize();

// --- terminal_keys.cpp ---
void InstallSignalHandlers();
bool InputPending();

// --- terminal_sound.cpp ---
void Pause(int milliseconds);

}  // namespace kalvore::terminal
