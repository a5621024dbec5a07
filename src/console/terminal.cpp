// Placeholder until the ncurses presentation lands.
#include "console/terminal.h"

#include "console/console.h"

namespace kalvore::terminal {
void Stream(std::string_view, int, int) {}
void Start() {}
void Present() {}
bool KeyWaiting() { return false; }
std::string ReadKey() { throw ConsoleClosed{}; }
void Tone(int, int) {}
void Bell() {}
void Note(int, int, int) {}
void Finish() {}
}  // namespace kalvore::terminal
