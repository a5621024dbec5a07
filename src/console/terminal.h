// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// The terminal layer: presents the console grid on a real terminal and
// supplies its keys and sounds. It owns nothing of the model; every console
// operation has already changed the grid when it is called. Of ncurses it
// uses only terminfo: what it sends is worked out here, one write a frame.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"

namespace kalvore::terminal {

// Before full-screen presentation starts (the usage screen and an early
// error report), written text goes straight to the terminal at its cursor:
// code-page-437 bytes as their glyphs, 13 as a line end, 7 as the bell, in
// the given PC foreground; a background of 0 is the terminal's own.
void Stream(std::string_view bytes, int foreground, int background);
// Writes text as it stands to standard output (1) or error (2): 0 once all
// of it is written, else the system's errno.
int Print(int fd, std::string_view text);

// Begins full-screen presentation (first ClearScreen). Where TERM has no
// description here but a shorter name has, says on standard error which
// description is used.
void Start();

// The descriptions tried for a terminal type, in order: the type itself,
// then each shorter name made by cutting a "-" or "." part off its end,
// then xterm. xterm-16color: xterm-16color, xterm; putty-256color:
// putty-256color, putty, xterm. Nothing for an empty type; only the type
// itself for one that is not a plain name.
std::vector<std::string> TerminalTypesToTry(std::string_view term);

// What tparm gives for the colour string `capability` (setaf or setab) and
// a colour of 0-15, for the forms the common descriptions use (the ANSI
// ones of xterm and of xterm-256color); nothing for any other form.
std::optional<std::string> StandardColour(std::string_view capability, int colour);

// True until Start has been called: written text is streamed.
bool LineMode();

// Shows the grid, cursor position and visibility as the model holds them:
// what changed since the last presentation, in one write. True when cells
// changed on the terminal.
bool Present();

// True when a key is waiting (typed ahead).
bool KeyWaiting();

// True when a key typed ahead has already been read: what KeyWaiting tells
// without asking the terminal. Keys typed together arrive together, so this
// is enough to skip showing screens that the next key replaces at once.
bool KeyBuffered();

// Waits for one key, blocking, and returns it. Ctrl-L repaints the screen
// and is no key. Throws ConsoleClosed on hang-up or on a signal that ends
// the run.
Key ReadKey();

// During long work: throws ConsoleClosed when a signal asks the run to end.
void CheckClosing();

// Sounds. A tone that sounds first presents the screen (unless keys are
// typed ahead), so that it goes with what it is about. On the Linux console
// each tone sounds at its pitch (PitchOf) and returns after its length.
// Elsewhere the low tone rings the bell, holding a screen that has just
// changed for its length, and the high tone is silent and takes no time.
// Note sounds only where pitch exists (the Linux console) and then takes
// its length.
void PlayTone(Tone tone);
void Bell();
void Note(int frequency, int soundMilliseconds, int silentMilliseconds);

// Presents the last grid, restores the terminal's modes, shows the cursor,
// resets attributes and leaves the cursor where the model has it.
void Finish();

// After the run ended by a signal other than SIGTERM, SIGHUP or SIGINT (the
// terminal restored), raises that signal again with its default action, so
// that the parent sees the process end by it. Returns when there is none.
void RaiseEndingSignal();

}  // namespace kalvore::terminal
