// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// Draws the record screen as an SVG picture: runs the real program on the
// headless console over a user file, then turns the 25 x 80 cells and their
// colours into the picture. The README's picture is made with it (the
// `screenshot` target of the build).
//
//   kalvore-screenshot USERS-FILE OUT.svg [KEYS]
//
// KEYS are typed before the picture is taken, one key a character.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "base/cp437.h"
#include "console/console.h"
#include "console/headless.h"
#include "shell/shell.h"

namespace {

using namespace kalvore;

constexpr int kCellWidth = 10;
constexpr int kCellHeight = 20;
constexpr int kFontSize = 16;
constexpr int kBaseline = 15;  // from the cell's top

// The PC's 16 text colours.
constexpr const char* kPalette[16] = {
    "#000000", "#0000aa", "#00aa00", "#00aaaa", "#aa0000", "#aa00aa", "#aa5500", "#aaaaaa",
    "#555555", "#5555ff", "#55ff55", "#55ffff", "#ff5555", "#ff55ff", "#ffff55", "#ffffff",
};

// The light box-drawing characters, drawn as lines from the cell's middle
// so that the frame joins up whatever font the viewer has.
struct Arms {
  bool up, down, left, right;
};

bool BoxArms(unsigned char ch, Arms& arms) {
  switch (ch) {
    case 179:
      arms = {true, true, false, false};
      return true;  // vertical
    case 180:
      arms = {true, true, true, false};
      return true;  // vertical and left
    case 191:
      arms = {false, true, true, false};
      return true;  // down and left
    case 192:
      arms = {true, false, false, true};
      return true;  // up and right
    case 193:
      arms = {true, false, true, true};
      return true;  // up and horizontal
    case 194:
      arms = {false, true, true, true};
      return true;  // down and horizontal
    case 195:
      arms = {true, true, false, true};
      return true;  // vertical and right
    case 196:
      arms = {false, false, true, true};
      return true;  // horizontal
    case 197:
      arms = {true, true, true, true};
      return true;  // vertical and horizontal
    case 217:
      arms = {true, false, true, false};
      return true;  // up and left
    case 218:
      arms = {false, true, false, true};
      return true;  // down and right
    default:
      return false;
  }
}

void AppendEscaped(std::string& out, unsigned char ch) {
  const char32_t glyph = Cp437Glyph(ch);
  switch (glyph) {
    case U'&':
      out += "&amp;";
      break;
    case U'<':
      out += "&lt;";
      break;
    case U'>':
      out += "&gt;";
      break;
    default:
      if (glyph < 0x80) {
        out += static_cast<char>(glyph);
      } else {
        char ref[16];
        std::snprintf(ref, sizeof ref, "&#x%X;", static_cast<unsigned>(glyph));
        out += ref;
      }
  }
}

std::string Svg(const Console& console) {
  std::string svg;
  const int width = kCols * kCellWidth;
  const int height = kRows * kCellHeight;
  svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) +
         "\" height=\"" + std::to_string(height) + "\" viewBox=\"0 0 " + std::to_string(width) +
         " " + std::to_string(height) + "\">\n";
  svg += "<title>kalvore: the record screen</title>\n";
  svg += "<rect width=\"100%\" height=\"100%\" fill=\"#000000\"/>\n";

  // Backgrounds other than black, a run of cells at a time.
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kCols;) {
      const int bg = console.CellAt(r, c).bg & 7;
      int end = c;
      while (end <= kCols && (console.CellAt(r, end).bg & 7) == bg) ++end;
      if (bg != 0) {
        svg += "<rect x=\"" + std::to_string((c - 1) * kCellWidth) + "\" y=\"" +
               std::to_string((r - 1) * kCellHeight) + "\" width=\"" +
               std::to_string((end - c) * kCellWidth) + "\" height=\"" +
               std::to_string(kCellHeight) + "\" fill=\"" + kPalette[bg] + "\"/>\n";
      }
      c = end;
    }
  }

  // Box characters as lines, one path a colour.
  std::string paths[16];
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kCols; ++c) {
      const Cell& cell = console.CellAt(r, c);
      Arms arms{};
      if (!BoxArms(cell.ch, arms)) continue;
      const double x = (c - 1) * kCellWidth, y = (r - 1) * kCellHeight;
      const double mx = x + kCellWidth / 2.0, my = y + kCellHeight / 2.0;
      std::string& d = paths[cell.fg & 15];
      char segment[96];
      auto line = [&](double x1, double y1, double x2, double y2) {
        std::snprintf(segment, sizeof segment, "M%g %gL%g %g", x1, y1, x2, y2);
        d += segment;
      };
      if (arms.up) line(mx, y, mx, my);
      if (arms.down) line(mx, my, mx, y + kCellHeight);
      if (arms.left) line(x, my, mx, my);
      if (arms.right) line(mx, my, x + kCellWidth, my);
    }
  }
  for (int fg = 0; fg < 16; ++fg) {
    if (paths[fg].empty()) continue;
    svg += "<path fill=\"none\" stroke=\"" + std::string(kPalette[fg]) +
           "\" stroke-width=\"1.5\" d=\"" + paths[fg] + "\"/>\n";
  }

  // Text: runs of cells of one colour, stretched to their cells.
  svg += "<g font-family=\"DejaVu Sans Mono, Menlo, Consolas, monospace\" font-size=\"" +
         std::to_string(kFontSize) + "\" xml:space=\"preserve\">\n";
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kCols;) {
      const Cell& first = console.CellAt(r, c);
      Arms arms{};
      if (first.ch == ' ' || first.ch == 0 || BoxArms(first.ch, arms)) {
        ++c;
        continue;
      }
      int end = c;
      int last = c;  // the run's last cell that is not a blank
      while (end <= kCols && console.CellAt(r, end).fg == first.fg &&
             !BoxArms(console.CellAt(r, end).ch, arms)) {
        if (console.CellAt(r, end).ch != ' ' && console.CellAt(r, end).ch != 0) last = end;
        ++end;
      }
      std::string text;
      for (int k = c; k <= last; ++k) AppendEscaped(text, console.CellAt(r, k).ch);
      svg += "<text x=\"" + std::to_string((c - 1) * kCellWidth) + "\" y=\"" +
             std::to_string((r - 1) * kCellHeight + kBaseline) + "\" textLength=\"" +
             std::to_string((last - c + 1) * kCellWidth) +
             "\" lengthAdjust=\"spacingAndGlyphs\" fill=\"" + kPalette[first.fg & 15] + "\">" +
             text;
      if (IsBlinking(first.fg)) {
        svg +=
            "<animate attributeName=\"visibility\" values=\"visible;hidden\" dur=\"1s\" "
            "calcMode=\"discrete\" repeatCount=\"indefinite\"/>";
      }
      svg += "</text>\n";
      c = last + 1;
    }
  }
  svg += "</g>\n";

  if (console.grid().cursorVisible) {
    svg += "<rect x=\"" + std::to_string((console.grid().col - 1) * kCellWidth) + "\" y=\"" +
           std::to_string(console.grid().row * kCellHeight - 3) + "\" width=\"" +
           std::to_string(kCellWidth) + "\" height=\"2\" fill=\"" + kPalette[7] + "\"/>\n";
  }
  svg += "</svg>\n";
  return svg;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::cerr << "usage: kalvore-screenshot USERS-FILE OUT.svg [KEYS]\n";
    return 2;
  }
  HeadlessDevice headless;
  Console console(headless);
  headless.today = "12-20-1993";  // a fixed date: the same file makes the same picture
  if (argc == 4) headless.ScriptKeys(argv[3]);
  RunProgram(console, {argv[1]});

  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out << Svg(console);
  out.close();
  if (!out) {
    std::cerr << "kalvore-screenshot: cannot write " << argv[2] << "\n";
    return 1;
  }
  return 0;
}
