// The terminal layer: presents the console grid on a real terminal through
// ncursesw and supplies its keys and sounds. It owns nothing of the model;
// every console operation has already changed the grid when it is called.
#pragma once

#include <string>
#include <string_view>

namespace kalvore::terminal {

// Before full-screen presentation starts (the usage screen and an early
// error report), written text goes straight to the terminal at its cursor:
// code-page-437 bytes as their glyphs, 13 as a line end, 7 as the bell, in
// the given PC colours.
void Stream(std::string_view bytes, int foreground, int background);

// Begins full-screen presentation (first ClearScreen).
void Start();

// True until Start has been called: written text is streamed.
bool LineMode();

// Shows the grid, cursor position and visibility as the model holds them.
void Present();

// True when a key is waiting (typed ahead).
bool KeyWaiting();

// Waits for one key, blocking; returns its key text (see console.h).
// Throws ConsoleClosed on hang-up or termination.
std::string ReadKey();

// Sounds: Tone and Bell return at once; Note waits for its full length.
void Tone(int frequency, int milliseconds);
void Bell();
void Note(int frequency, int soundMilliseconds, int silentMilliseconds);

// Presents the last grid, restores the terminal's modes, shows the cursor,
// resets attributes and leaves the cursor where the model has it.
void Finish();

}  // namespace kalvore::terminal
