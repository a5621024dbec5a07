// Sounds: the Linux console sounds its bell at a set pitch and length;
// other terminals ring their bell for the low tone and the bell only.
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string>

#include "console/terminal.h"
#include "console/terminal_internal.h"

// curses last: its headers define many short macro names.
#define NCURSES_NOMACROS
#include <curses.h>
#include <term.h>

namespace kalvore::terminal {

void Pause(int milliseconds) {
  if (milliseconds <= 0) return;
  timespec left{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR && !state.closeRequested) {
  }
}

namespace {

// The Linux console sounds its bell at a set pitch and length.
void ConsoleBeep(int frequency, int milliseconds) {
  std::string out = "\x1b[10;" + std::to_string(frequency) + "]\x1b[11;" +
                    std::to_string(milliseconds) + "]\a\x1b[10]\x1b[11]";
  WriteAll(STDOUT_FILENO, out);
}

void RingBell() {
  if (state.started) {
    beep();
  } else {
    std::string out;
    SetUpStream();
    AppendBell(out);
    WriteAll(STDOUT_FILENO, out);
  }
}

}  // namespace

void Tone(int frequency, int milliseconds) {
  if (state.linuxConsole && state.started) {
    ConsoleBeep(frequency, milliseconds);
  } else if (frequency < 1000) {
    RingBell();  // one bell cannot tell high from low: only the low tone rings
  }
}

void Bell() { RingBell(); }

void Note(int frequency, int soundMilliseconds, int silentMilliseconds) {
  if (state.started) {
    Present();
    if (state.linuxConsole) ConsoleBeep(frequency, soundMilliseconds);
  }
  Pause(soundMilliseconds + silentMilliseconds);
}

}  // namespace kalvore::terminal
