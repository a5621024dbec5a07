// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// The help page that F1 shows at the command bar, in place of the record:
// the commands, and what the editor of each field letter accepts. Any key
// gives the record screen back as it was.
#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "console/console.h"
#include "display/display.h"
#include "prompt/prompt.h"
#include "shell/shell.h"

namespace kalvore {

namespace {

// One entry: its keys in the title colour, then (for a field) its label in
// the label colour, then its words in the value colour.
struct HelpEntry {
  std::string keys;
  std::string label;
  std::string words;

  size_t Width() const {
    return keys.size() + 2 + (label.empty() ? 0 : label.size() + 2) + words.size();
  }
};

// The page's space: the rows of the labels, from the labels' column to the
// last column inside the frame, in two halves.
constexpr int kFirstCol = kLeftLabelCol;
constexpr int kSecondCol = kFirstCol + (kLastInnerCol - kFirstCol + 2) / 2;
constexpr auto kHalfWidth = static_cast<size_t>(kSecondCol - kFirstCol - 1);
constexpr auto kFullWidth = static_cast<size_t>(kLastInnerCol - kFirstCol + 1);

// The fields in letter order, those whose editors accept the same taking
// one entry (the counts, the totals, the options); a group's labels are
// named only where they fit.
std::vector<HelpEntry> FieldEntries() {
  std::vector<HelpEntry> entries;
  for (const ScreenField& f : kFields) {
    const std::string label(LabelWords(f));
    const std::string words = AcceptsWords(f.field);
    size_t k = 0;
    while (k < entries.size() && entries[k].words != words) ++k;
    if (k == entries.size()) {
      entries.push_back({std::string(1, f.letter), label, words});
    } else {
      entries[k].keys += std::string(" ") + f.letter;
      entries[k].label += ", " + label;
    }
  }
  for (HelpEntry& entry : entries) {
    if (entry.Width() > kFullWidth) entry.label.clear();
  }
  return entries;
}

std::vector<HelpEntry> CommandEntries() {
  std::vector<HelpEntry> entries;
  for (const CommandHelp& command : CommandsHelp()) {
    entries.push_back({std::string(1, command.key), "", command.what});
  }
  return entries;
}

void WriteEntry(Console& console, const Session& session, const HelpEntry& entry, int row,
                int col) {
  console.MoveCursor(row, col);
  console.SetColor(TitleColor(session));
  console.WriteText(entry.keys + "  ");
  if (!entry.label.empty()) {
    console.SetColor(LabelColor(session));
    console.WriteText(entry.label);
    console.SetColor(ValueColor(session));
    console.WriteText(": ");
  }
  console.SetColor(ValueColor(session));
  console.WriteText(entry.words);
}

// Writes the entries from `row` on, two to a row where both fit in half of
// it, in their order, never below the page's last row; returns the row
// after the last one written.
int WriteEntries(Console& console, const Session& session, const std::vector<HelpEntry>& entries,
                 int row) {
  bool rightHalfFree = false;
  for (const HelpEntry& entry : entries) {
    const bool half = entry.Width() <= kHalfWidth;
    if (half && rightHalfFree) {
      WriteEntry(console, session, entry, row - 1, kSecondCol);
      rightHalfFree = false;
      continue;
    }
    if (row > kLastLabelRow) break;
    WriteEntry(console, session, entry, row++, kFirstCol);
    rightHalfFree = half;
  }
  return row;
}

}  // namespace

void ShowHelpPage(Console& console, const Session& session) {
  // The rows of the labels, the whole width of the grid, put back after.
  Grid& grid = console.grid();
  const int savedCols = grid.size.cols;
  const std::vector<Cell> saved(grid.Row(kFirstLabelRow), grid.Row(kLastLabelRow + 1));

  console.SetColor(ValueColor(session));
  for (int row = kFirstLabelRow; row <= kLastLabelRow; ++row) {
    console.MoveCursor(row, kPromptCol, 0);
    console.WriteBlanks(kLastInnerCol - kPromptCol + 1);
  }
  WriteEntries(console, session, FieldEntries(),
               WriteEntries(console, session, CommandEntries(), kFirstLabelRow));

  ClearPromptLine(console);
  console.MoveCursor(kPromptRow, kPromptCol, 0);
  console.SetColor(ValueColor(session));
  console.WriteText(
      console.HintsOn()
          ? "A refusal says why on this line (--no-hints: the tone alone). Any key: back"
          : "A refusal sounds the low tone alone (--no-hints). Any key: back to the user");
  console.ReadKey();

  console.SetColor(LabelColor(session));
  // Row by row: the window may have changed the grid's width meanwhile.
  const int cols = std::min(savedCols, grid.size.cols);
  for (int row = kFirstLabelRow; row <= kLastLabelRow; ++row) {
    std::copy_n(saved.begin() + static_cast<std::ptrdiff_t>(row - kFirstLabelRow) * savedCols, cols,
                grid.Row(row));
  }
}

}  // namespace kalvore
