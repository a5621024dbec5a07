// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// The line editor. It works in the space from the cursor's column to column
// 78 of the cursor's row, never beyond, and the line holds what that space
// shows: its text up to column 77, the caret after it on 78 at the most.
// A caller's limit (a field's own width) may make it shorter.
// Keys: printable characters insert at the caret; Backspace and Delete
// remove; Left, Right, Home and End move; Escape empties the line; Enter
// ends it. Any other key cannot be typed: it is refused with the low tone
// and changes nothing, and so is each character once the line is full. A
// paste is typed as its characters would be, one by one; its control bytes
// are dropped, and what cannot go in is refused once for the whole paste.
// The caret is left just after the end of the text.
// What stood in the space beforehand (a hint such as MM-DD-YY) stays until
// typing reaches it: it is overwritten, not cleared in advance.
#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"

namespace kalvore {

namespace {

constexpr int kLastLineCol = 78;  // column 79 is the frame

// The line typed so far, the caret's place in it, and how long it may grow.
struct LineEdit {
  std::string text;
  size_t caret = 0;
  size_t longest = 0;
  bool pasteRefused = false;  // the paste coming in has had its low tone
};

// Where the line is shown: the space on the row, in the colours selected
// when the editor began, and how much of it the text has used.
struct LineSpace {
  int row;
  int firstCol;
  size_t width;
  unsigned char fg;
  unsigned char bg;
  std::vector<Cell> before;  // what the space showed before the editor began
  size_t reached = 0;        // columns of the space the text has ever covered
};

LineSpace SpaceAtCursor(const Grid& grid) {
  const int firstCol = grid.col;
  const size_t width =
      firstCol <= kLastLineCol ? static_cast<size_t>(kLastLineCol - firstCol + 1) : 0;
  const Cell* first = grid.Row(grid.row) + (firstCol - 1);
  return LineSpace{grid.row,
                   firstCol,
                   width,
                   static_cast<unsigned char>(grid.fg),
                   static_cast<unsigned char>(grid.bg),
                   std::vector<Cell>(first, first + width)};
}

// --- Keys ---

constexpr std::string_view kNotTyped = "Cannot be typed here";
constexpr std::string_view kFull = "The line is full";

bool Full(const LineEdit& edit) { return edit.text.size() >= edit.longest; }

void InsertCharacter(Console& console, LineEdit& edit, unsigned char byte) {
  if (Full(edit)) {
    console.Refuse(kFull);
    return;
  }
  edit.text.insert(edit.caret++, 1, static_cast<char>(byte));
}

// A key of a paste: a printable character is inserted as if typed, a
// control byte dropped; a character the code page lacks, or any once the
// line is full, is refused, with one low tone for the whole paste.
void TakePasted(Console& console, LineEdit& edit, Key key) {
  if (key.IsPasteEnd()) {
    edit.pasteRefused = false;
    return;
  }
  const unsigned char byte = key.PastedByte();
  std::string_view refusal = kNotTyped;
  if (key.kind() == Key::Kind::Pasted) {
    if (byte < ' ' || byte == 0x7f) return;
    if (!Full(edit)) {
      edit.text.insert(edit.caret++, 1, static_cast<char>(byte));
      return;
    }
    refusal = kFull;
  }
  if (!edit.pasteRefused) console.Refuse(refusal);
  edit.pasteRefused = true;
}

// Enter ends the line (true). Backspace removes the character before the
// caret, Escape empties the line, a printable character is inserted; other
// control characters are refused.
bool TakeCharacter(Console& console, LineEdit& edit, unsigned char byte) {
  switch (byte) {
    case '\r':
      edit.caret = edit.text.size();
      return true;
    case '\b':
    case 0x7f:
      if (edit.caret > 0) edit.text.erase(--edit.caret, 1);
      return false;
    case 0x1b:
      edit.text.clear();
      edit.caret = 0;
      return false;
    default:
      if (byte >= ' ') {
        InsertCharacter(console, edit, byte);
      } else {
        console.Refuse(kNotTyped);
      }
      return false;
  }
}

// Left, Right, Home and End move the caret and Delete removes the character
// under it. Every other extended key is refused.
void TakeExtendedKey(Console& console, LineEdit& edit, int scanCode) {
  switch (scanCode) {
    case kScanLeft:
      if (edit.caret > 0) --edit.caret;
      break;
    case kScanRight:
      if (edit.caret < edit.text.size()) ++edit.caret;
      break;
    case kScanHome:
      edit.caret = 0;
      break;
    case kScanEnd:
      edit.caret = edit.text.size();
      break;
    case kScanDel:
      if (edit.caret < edit.text.size()) edit.text.erase(edit.caret, 1);
      break;
    default:
      console.Refuse(kNotTyped);
      break;
  }
}

// True when the key ends the line.
bool TakeLineKey(Console& console, LineEdit& edit, Key key) {
  if (key.IsPasted()) {
    TakePasted(console, edit, key);
    return false;
  }
  if (key.IsCharacter()) return TakeCharacter(console, edit, key.Byte());
  if (key.IsExtended()) TakeExtendedKey(console, edit, key.ScanCode());
  return false;
}

// --- Drawing ---

// What one column of the space shows: the text where it reaches; a blank
// where it has been and is no more; else what stood there before.
Cell CellOfColumn(const LineSpace& space, const std::string& text, size_t column) {
  if (column < text.size()) {
    return Cell{static_cast<unsigned char>(text[column]), space.fg, space.bg};
  }
  if (column < space.reached) return Cell{' ', space.fg, space.bg};
  return space.before[column];
}

void Draw(Grid& grid, LineSpace& space, const LineEdit& edit) {
  space.reached = std::max(space.reached, edit.text.size());
  Cell* cells = grid.Row(space.row);
  for (size_t column = 0; column < space.width; ++column) {
    cells[static_cast<size_t>(space.firstCol - 1) + column] =
        CellOfColumn(space, edit.text, column);
  }
  grid.fg = space.fg;
  grid.bg = space.bg;
  grid.row = space.row;
  grid.col = space.firstCol + static_cast<int>(edit.caret);
  grid.cursorVisible = true;
}

}  // namespace

std::string Console::ReadLine(size_t longest) {
  LineSpace space = SpaceAtCursor(grid_);
  LineEdit edit;
  // The caret's last place is the space's last column.
  edit.longest = std::min(longest, space.width > 0 ? space.width - 1 : 0);
  Draw(grid_, space, edit);
  for (;;) {
    const bool ended = TakeLineKey(*this, edit, ReadKeyOrPaste());
    Draw(grid_, space, edit);
    if (ended) return edit.text;
  }
}

}  // namespace kalvore
