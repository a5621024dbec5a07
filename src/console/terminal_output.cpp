// terminfo output, and the line-mode stream that writes text at the
// terminal's cursor before full-screen presentation starts.
#include <langinfo.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <string>

#include "base/cp437.h"
#include "console/terminal.h"
#include "console/terminal_internal.h"

// curses last: its headers define many short macro names.
#define NCURSES_NOMACROS
#include <curses.h>
#include <term.h>

namespace kalvore::terminal {

namespace {
// --- Output through terminfo ---

std::string* collecting = nullptr;

int CollectByte(int c) {
  if (collecting != nullptr) collecting->push_back(static_cast<char>(c));
  return c;
}

}  // namespace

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

void AppendCapability(std::string& out, const char* name, long p1, long p2) {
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
  if (state.streamSetUp) return;
  state.streamSetUp = true;
  UseUtf8Locale();
  int error = 0;
  state.streamTerminfo = isatty(STDOUT_FILENO) && setupterm(nullptr, STDOUT_FILENO, &error) == OK;
  if (state.streamTerminfo) {
    int colours = tigetnum("colors");
    state.colourCount = colours >= 16 ? 16 : colours >= 8 ? 8 : 0;
  }
}

// The escape sequences that select a PC colour pair, from the normal state.
void AppendColour(std::string& out, int foreground, int background) {
  const int base = foreground & 7;
  const bool bright = (foreground & 8) != 0;
  const bool blink = (foreground & 16) != 0;
  if (!state.streamTerminfo) {
    out += "\x1b[0";
    if (bright) out += ";1";
    if (blink) out += ";5";
    out +=
        ";3" + std::to_string(kAnsiOf[base]) + ";4" + std::to_string(kAnsiOf[background & 7]) + "m";
    return;
  }
  AppendCapability(out, Capability("sgr0"));
  if (bright && state.colourCount < 16) AppendCapability(out, Capability("bold"));
  if (blink) AppendCapability(out, Capability("blink"));
  if (state.colourCount >= 8) {
    const int ansi = kAnsiOf[base] + (bright && state.colourCount >= 16 ? 8 : 0);
    AppendCapability(out, "setaf", ansi);
    AppendCapability(out, "setab", kAnsiOf[background & 7]);
  } else if ((background & 7) != 0) {
    AppendCapability(out, Capability("rev"));
  }
}

void AppendReset(std::string& out) {
  if (state.streamTerminfo) {
    AppendCapability(out, Capability("sgr0"));
  } else {
    out += "\x1b[0m";
  }
}

void AppendBell(std::string& out) {
  const char* bellCap = state.streamTerminfo ? Capability("bel") : nullptr;
  if (bellCap != nullptr) {
    AppendCapability(out, bellCap);
  } else {
    out += '\a';
  }
}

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
  state.streamWrote = true;
  WriteAll(STDOUT_FILENO, out);
}

}  // namespace kalvore::terminal
