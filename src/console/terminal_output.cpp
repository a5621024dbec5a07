// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// terminfo, the glyphs and colours sent for the cells, and the line-mode
// stream that writes text at the terminal's cursor before full-screen
// presentation starts.
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <optional>
#include <string>
#include <vector>

#include "base/cp437.h"
#include "console/terminal.h"
#include "console/terminal_internal.h"

// curses last: its headers define many short macro names.
#define NCURSES_NOMACROS
#include <curses.h>
#include <term.h>

namespace kalvore::terminal {

namespace {

// --- Capabilities ---

std::string* collecting = nullptr;

int CollectByte(int c) {
  if (collecting != nullptr) collecting->push_back(static_cast<char>(c));
  return c;
}

// The capability as it is sent: padding applied.
std::string Padded(const char* value) {
  std::string out;
  if (value == nullptr) return out;
  collecting = &out;
  tputs(value, 1, CollectByte);
  collecting = nullptr;
  return out;
}

// --- Glyphs where the locale is not UTF-8 ---

// The letter of the VT100 line-drawing set for a code-page-437 byte, 0 for none.
char LineDrawingLetter(unsigned char byte) {
  switch (byte) {
    case 179:
    case 186:
      return 'x';  // vertical
    case 196:
    case 205:
      return 'q';  // horizontal
    case 218:
    case 201:
    case 213:
    case 214:
      return 'l';  // upper left
    case 191:
    case 187:
    case 183:
    case 184:
      return 'k';  // upper right
    case 192:
    case 200:
    case 211:
    case 212:
      return 'm';  // lower left
    case 217:
    case 188:
    case 189:
    case 190:
      return 'j';  // lower right
    case 193:
    case 202:
    case 207:
    case 208:
      return 'v';  // up junction
    case 194:
    case 203:
    case 209:
    case 210:
      return 'w';  // down junction
    case 195:
    case 198:
    case 199:
    case 204:
      return 't';  // left junction
    case 180:
    case 181:
    case 182:
    case 185:
      return 'u';  // right junction
    case 197:
    case 206:
    case 215:
    case 216:
      return 'n';  // cross
    case 176:
    case 177:
    case 178:
      return 'a';  // shade
    case 219:
      return '0';  // block
    case 248:
      return 'f';  // degree
    case 241:
      return 'g';  // plus or minus
    case 249:
    case 250:
      return '~';  // bullet
    case 242:
      return 'z';  // greater or equal
    case 243:
      return 'y';  // less or equal
    case 227:
      return '{';  // pi
    case 156:
      return '}';  // pound
    default:
      return 0;
  }
}

// The closest ASCII character to each glyph of bytes 128-255, then of the
// pictures 1-31 and 127.
constexpr char kAsciiHigh[] =
    "CueaaaaceeeiiiAAEaAooouuyOUcLYPf"                                     // 128-159
    "aiounNao?--?\?!<>###|++++++|+++++"                                    // 160-191
    "++++-++++++++=+++++++++++++#####"                                     // 192-223
    "asGpSsutFOOd?fen=+><?\?/~o..vn2# ";                                   // 224-255
constexpr char kAsciiLow[] = " ?\?\?\?\?\?*?o?\?\?\?\?*><|!PS_|^v><L-^v";  // 0-31
static_assert(sizeof kAsciiHigh == 129 && sizeof kAsciiLow == 33);

char AsciiOf(unsigned char byte) {
  if (byte >= 32 && byte < 127) return static_cast<char>(byte);
  if (byte == 0) return ' ';
  if (byte == 127) return '^';
  return byte < 32 ? kAsciiLow[byte] : kAsciiHigh[byte - 128];
}

Glyph GlyphOf(const std::string& bytes, bool lineDrawing) {
  Glyph g;
  g.length = static_cast<unsigned char>(bytes.size() < 4 ? bytes.size() : 4);
  for (size_t i = 0; i < g.length; ++i) g.bytes[i] = bytes[i];
  g.lineDrawing = lineDrawing;
  return g;
}

// The glyph's form in the locale's character set, when it has one that is
// safe to send: no byte is a control, C1 controls (128-159) included, which
// a terminal that does not decode the set would obey.
std::optional<std::string> LocaleForm(char32_t ch) {
  char local[MB_LEN_MAX];
  std::mbstate_t shift{};
  const size_t n = std::wcrtomb(local, static_cast<wchar_t>(ch), &shift);
  if (n == static_cast<size_t>(-1) || n == 0 || n > 4) return std::nullopt;
  for (size_t i = 0; i < n; ++i) {
    const auto byte = static_cast<unsigned char>(local[i]);
    if (byte < 0x20 || (byte >= 0x7f && byte < 0xa0)) return std::nullopt;
  }
  return std::string(local, n);
}

// How each code-page-437 byte is sent: UTF-8 in a UTF-8 locale; otherwise
// in the locale's own character set where it has the glyph (and its form
// holds no control byte), else through the terminal's line-drawing set, else
// as the closest ASCII character.
void MakeGlyphs(TerminalState& state) {
  char acs[128] = {};
  if (state.terminfo && !state.utf8 && !state.strings.smacs.empty()) {
    if (const char* pairs = UsableString(acs_chars)) {
      for (size_t i = 0; pairs[i] != '\0' && pairs[i + 1] != '\0'; i += 2) {
        const auto from = static_cast<unsigned char>(pairs[i]);
        if (from < 128) acs[from] = pairs[i + 1];
      }
    }
  }
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<unsigned char>(b);
    const char32_t ch = Cp437Glyph(byte);
    if (ch < 0x80) {
      state.glyphs[byte] = GlyphOf(std::string(1, static_cast<char>(ch)), false);
    } else if (state.utf8) {
      state.glyphs[byte] = GlyphOf(Cp437GlyphUtf8(byte), false);
    } else if (const std::optional<std::string> local = LocaleForm(ch)) {
      state.glyphs[byte] = GlyphOf(*local, false);
    } else if (const auto letter = static_cast<unsigned char>(LineDrawingLetter(byte));
               letter != 0 && acs[letter] != 0) {
      state.glyphs[byte] = GlyphOf(std::string(1, acs[letter]), true);
    } else {
      state.glyphs[byte] = GlyphOf(std::string(1, AsciiOf(byte)), false);
    }
  }
}

// What a single-byte locale's bytes 128-255 are, for the keys.
void MakeCharacterTable(TerminalState& state) {
  state.encoding.utf8 = state.utf8;
  if (state.utf8 || MB_CUR_MAX != 1) return;
  for (int b = 128; b < 256; ++b) {
    const char c = static_cast<char>(b);
    wchar_t wc = 0;
    std::mbstate_t shift{};
    const size_t n = std::mbrtowc(&wc, &c, 1, &shift);
    state.encoding.high[static_cast<size_t>(b - 128)] = n == 1 ? static_cast<char32_t>(wc) : 0;
  }
}

// setaf or setab (or a form of neither) for a colour: worked out here for
// the standard forms, by tparm for any other.
std::string ColourString(const char* capability, int colour) {
  if (std::optional<std::string> standard = StandardColour(capability, colour)) return *standard;
  return Padded(tparm(capability, colour, 0, 0, 0, 0, 0, 0, 0, 0));
}

void LoadStrings(TerminalState& state) {
  Strings& s = state.strings;
  if (!state.terminfo) {
    // No description: the ANSI forms, for the stream's colours only.
    s.sgr0 = "\x1b[0m";
    s.bold = "\x1b[1m";
    s.blink = "\x1b[5m";
    s.bel.assign(1, '\a');
    for (int i = 0; i < 8; ++i) {
      s.setaf[static_cast<size_t>(i)] = "\x1b[3" + std::to_string(i) + "m";
      s.setab[static_cast<size_t>(i)] = "\x1b[4" + std::to_string(i) + "m";
    }
    state.colourCount = 8;
    return;
  }
  // The standard capabilities through terminfo's own arrays (term.h's
  // names for them), not looked up by name.
  auto plain = [](const char* value) { return Padded(UsableString(value)); };
  s.clear = plain(clear_screen);
  s.sgr0 = plain(exit_attribute_mode);
  s.bold = plain(enter_bold_mode);
  s.blink = plain(enter_blink_mode);
  s.reverse = plain(enter_reverse_mode);
  s.smacs = plain(enter_alt_charset_mode);
  s.rmacs = plain(exit_alt_charset_mode);
  s.enacs = plain(ena_acs);
  s.civis = plain(cursor_invisible);
  s.cnorm = plain(cursor_normal);
  s.smkx = plain(keypad_xmit);
  s.rmkx = plain(keypad_local);
  s.bel = plain(bell);
  if (s.bel.empty()) s.bel = "\a";
  s.cup = UsableString(cursor_address);
  s.ansiCup = s.cup != nullptr && std::strcmp(s.cup, "\x1b[%i%p1%d;%p2%dH") == 0;
  s.ecma48 = s.cup != nullptr && std::strncmp(s.cup, "\x1b[", 2) == 0;
  s.csr = UsableString(change_scroll_region);
  if (s.ecma48) {
    // xterm's modes, which every terminal of this kind takes or ignores:
    // origin mode; mouse reports of a click (9), of press and release
    // (1000), highlight tracking (1001), drags (1002), every motion (1003),
    // and the encodings UTF-8 (1005), SGR (1006) and urxvt (1015); and
    // bracketed paste (2004) where the description does not name it.
    s.originOff = "\x1b[?6l";
    s.mouseOff =
        "\x1b[?9l\x1b[?1000l\x1b[?1001l\x1b[?1002l\x1b[?1003l\x1b[?1005l\x1b[?1006l\x1b[?1015l";
    s.pasteOn = "\x1b[?2004h";
    s.pasteOff = "\x1b[?2004l";
  }
  // Bracketed paste where the description names it: extended capabilities,
  // found by their names in one pass.
  const ExtendedStrings extended = DescriptionExtendedStrings();
  for (unsigned i = 0; i < extended.count; ++i) {
    const char* value = UsableString(extended.values[i]);
    if (value == nullptr) continue;
    if (std::strcmp(extended.names[i], "BE") == 0) s.pasteOn = Padded(value);
    if (std::strcmp(extended.names[i], "BD") == 0) s.pasteOff = Padded(value);
  }
  const int colours = max_colors;
  state.colourCount = colours >= 16 ? 16 : colours >= 8 ? 8 : 0;
  const char* setaf = UsableString(set_a_foreground);
  const char* setab = UsableString(set_a_background);
  // setf and setb number the colours as the PC does.
  const char* setf = UsableString(set_foreground);
  const char* setb = UsableString(set_background);
  if ((setaf == nullptr || setab == nullptr) && (setf == nullptr || setb == nullptr)) {
    state.colourCount = 0;
  }
  if (state.colourCount == 0) return;
  for (int ansi = 0; ansi < state.colourCount; ++ansi) {
    int pc = 0;
    while (kAnsiOf[pc] != (ansi & 7)) ++pc;
    pc += ansi & 8;
    s.setaf[static_cast<size_t>(ansi)] =
        setaf != nullptr ? ColourString(setaf, ansi) : ColourString(setf, pc);
    if (ansi < 8) {
      s.setab[static_cast<size_t>(ansi)] =
          setab != nullptr ? ColourString(setab, ansi) : ColourString(setb, pc);
    }
  }
}

// Loads the first description of those tried for TERM that is there.
bool LoadDescription(TerminalState& state) {
  if (!isatty(STDOUT_FILENO)) return false;
  const char* term = std::getenv("TERM");
  const std::vector<std::string> types = TerminalTypesToTry(term != nullptr ? term : "");
  for (size_t i = 0; i < types.size(); ++i) {
    int error = 0;
    if (setupterm(types[i].c_str(), STDOUT_FILENO, &error) != OK) continue;
    if (i > 0) state.termUsed = types[i];
    return true;
  }
  return false;
}

// Waits until the terminal can take bytes, for at most `milliseconds`.
bool Writable(int fd, int milliseconds) {
  pollfd out{fd, POLLOUT, 0};
  return poll(&out, 1, milliseconds) > 0 && (out.revents & POLLOUT) != 0;
}

// The end of the run is asked for: writes what the terminal takes without
// blocking, waiting for it a short while at most. 0, or why not all.
int WriteWithoutBlocking(int fd, std::string_view bytes) {
  constexpr int kPatienceMs = 100;
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0) return errno;
  int error = 0;
  if ((flags & O_NONBLOCK) == 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN && Writable(fd, kPatienceMs)) {
      continue;
    } else {
      error = n < 0 ? errno : EIO;  // not reading, or gone
      break;
    }
  }
  if ((flags & O_NONBLOCK) == 0) fcntl(fd, F_SETFL, flags);
  return error;
}

}  // namespace

ExtendedStrings DescriptionExtendedStrings() {
  const auto* type = reinterpret_cast<const TERMTYPE*>(cur_term);
  if (type == nullptr) return {};
  // After the booleans' and numbers' names come the strings'; their values
  // are the last ones of the strings.
  return {type->ext_Names + type->ext_Booleans + type->ext_Numbers,
          type->Strings + (type->num_Strings - type->ext_Strings), type->ext_Strings};
}

std::vector<std::string> TerminalTypesToTry(std::string_view term) {
  std::vector<std::string> types;
  if (term.empty()) return types;
  types.emplace_back(term);
  const bool plain = std::all_of(term.begin(), term.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '+' || c == '_';
  });
  if (!plain) return types;
  for (size_t cut = term.find_last_of("-."); cut != std::string_view::npos && cut > 0;
       cut = term.find_last_of("-.", cut - 1)) {
    types.emplace_back(term.substr(0, cut));
  }
  if (std::find(types.begin(), types.end(), "xterm") == types.end()) types.emplace_back("xterm");
  return types;
}

std::optional<std::string> StandardColour(std::string_view capability, int colour) {
  if (colour < 0 || colour > 15) return std::nullopt;
  const std::string number = std::to_string(colour);
  const std::string low = std::to_string(colour & 7);
  // xterm-256color's: 0-7 as ESC [ 3n m, 8-15 as the bright ESC [ 9n m.
  if (capability == "\x1b[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m") {
    return "\x1b[" + std::string(colour < 8 ? "3" : "9") + low + "m";
  }
  if (capability == "\x1b[%?%p1%{8}%<%t4%p1%d%e%p1%{16}%<%t10%p1%{8}%-%d%e48;5;%p1%d%;m") {
    return "\x1b[" + std::string(colour < 8 ? "4" : "10") + low + "m";
  }
  // xterm's and the Linux console's: the number after 3 or 4 as it stands.
  if (capability == "\x1b[3%p1%dm") return "\x1b[3" + number + "m";
  if (capability == "\x1b[4%p1%dm") return "\x1b[4" + number + "m";
  return std::nullopt;
}

void SetUp(TerminalState& state) {
  if (state.setUp) return;
  state.setUp = true;
  state.utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  state.terminfo = LoadDescription(state);
  if (state.terminfo) {
    state.lastCellSafe = auto_right_margin <= 0 || eat_newline_glitch > 0;
  }
  LoadStrings(state);
  MakeGlyphs(state);
  MakeCharacterTable(state);
}

int WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    if (signals.closeSignal != 0) return WriteWithoutBlocking(fd, bytes);
    // A signal interrupts a write the terminal holds up: the loop then
    // looks again whether the run is to end.
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : EIO;  // a hung-up terminal: nothing more can be shown
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

int Print(int fd, std::string_view text) { return WriteAll(fd, text); }

std::string Filled(const char* capability, long p1, long p2) {
  if (capability == nullptr) return {};
  return Padded(tparm(capability, p1, p2, 0L, 0L, 0L, 0L, 0L, 0L, 0L));
}

void AppendNormal(TerminalState& state, std::string& out) {
  if (state.inLineDrawing) out += state.strings.rmacs;
  state.inLineDrawing = false;
  out += state.strings.sgr0;
  state.penFg = -1;
  state.penBg = -1;
}

void AppendPen(TerminalState& state, std::string& out, int foreground, int background,
               bool fullScreen) {
  const int fg = foreground & 31;
  const int bg = background & 7;
  if (fg == state.penFg && bg == state.penBg) return;
  const int colours = state.colourCount;
  auto bold = [&](int f) { return (f & 8) != 0 && colours < 16; };
  auto reverse = [&](int b) { return colours == 0 && b != 0; };
  const int oldFg = state.penFg, oldBg = state.penBg;
  const bool reset = oldFg < 0 || (bold(oldFg) && !bold(fg)) ||
                     (IsBlinking(oldFg) && !IsBlinking(fg)) || (reverse(oldBg) && !reverse(bg)) ||
                     (!fullScreen && bg == 0 && oldBg != 0);  // back to the terminal's own
  if (reset) AppendNormal(state, out);
  const bool fresh = state.penFg < 0;
  if (bold(fg) && (fresh || !bold(oldFg))) out += state.strings.bold;
  if (IsBlinking(fg) && (fresh || !IsBlinking(oldFg))) out += state.strings.blink;
  if (reverse(bg) && (fresh || !reverse(oldBg))) out += state.strings.reverse;
  if (colours >= 8) {
    auto ansiFg = [&](int f) { return kAnsiOf[f & 7] + ((f & 8) != 0 && colours >= 16 ? 8 : 0); };
    if (fresh || ansiFg(oldFg) != ansiFg(fg))
      out += state.strings.setaf[static_cast<size_t>(ansiFg(fg))];
    if ((fullScreen || bg != 0) && (fresh || oldBg != bg)) {
      out += state.strings.setab[static_cast<size_t>(kAnsiOf[bg])];
    }
  }
  state.penFg = fg;
  state.penBg = bg;
}

void AppendGlyph(TerminalState& state, std::string& out, unsigned char byte) {
  const Glyph& g = state.glyphs[byte];
  if (g.lineDrawing != state.inLineDrawing) {
    out += g.lineDrawing ? state.strings.smacs : state.strings.rmacs;
    state.inLineDrawing = g.lineDrawing;
  }
  out.append(g.bytes, g.length);
}

void Stream(TerminalState& state, std::string_view bytes, int foreground, int background) {
  if (bytes.empty()) return;
  SetUp(state);
  const bool tty = isatty(STDOUT_FILENO) != 0;
  std::string out;
  bool coloured = false;
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == 13) {
      if (coloured) AppendNormal(state, out);
      coloured = false;
      out += tty ? "\r\n" : "\n";
    } else if (byte == 7) {
      if (tty) out += state.strings.bel;
    } else if (tty) {
      if (!coloured) {
        state.penFg = -1;
        AppendPen(state, out, foreground, background, false);
        coloured = true;
      }
      AppendGlyph(state, out, byte);
    } else {
      const Glyph& g = state.glyphs[byte];
      if (g.lineDrawing) {
        out += AsciiOf(byte);
      } else {
        out.append(g.bytes, g.length);
      }
    }
  }
  if (coloured) AppendNormal(state, out);
  state.streamWrote = true;
  WriteAll(STDOUT_FILENO, out);
}

}  // namespace kalvore::terminal
