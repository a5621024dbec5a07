// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// The help page that F1 shows at the command bar, in place of the record:
// the commands, and what the editor of each field letter accepts. Any key
// gives the record screen back as it was.
#include <array>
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
  std::vector<std::string> accepts;  // each entry's, to find its group
  for (const ScreenField& f : kFields) {
    const std::string label(LabelWords(f));
    const std::string words = AcceptsWords(f.field);
    size_t k = 0;
    while (k < accepts.size() && accepts[k] != words) ++k;
    if (k == accepts.size()) {
      accepts.push_back(words);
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

void WriteEntry(const Session& session, const HelpEntry& entry, int row, int col) {
  MoveCursor(row, col);
  SetColor(TitleColor(session));
  WriteText(entry.keys + "  ");
  if (!entry.label.empty()) {
    SetColor(LabelColor(session));
    WriteText(entry.label);
    SetColor(ValueColor(session));
    WriteText(": ");
  }
  SetColor(ValueColor(session));
  WriteText(entry.words);
}

// Writes the entries from `row` on, two to a row where both fit in half of
// it, in their order, never below the page's last row; returns the row
// after the last one written.
int WriteEntries(const Session& session, const std::vector<HelpEntry>& entries, int row) {
  bool rightHalfFree = false;
  for (const HelpEntry& entry : entries) {
    const bool half = entry.Width() <= kHalfWidth;
    if (half && rightHalfFree) {
      WriteEntry(session, entry, row - 1, kSecondCol);
      rightHalfFree = false;
      continue;
    }
    if (row > kLastLabelRow) break;
    WriteEntry(session, entry, row++, kFirstCol);
    rightHalfFree = half;
  }
  return row;
}

}  // namespace

void ShowHelpPage(const Session& session) {
  using Rows = std::array<std::array<Cell, kCols>, kLastLabelRow - kFirstLabelRow + 1>;
  Rows saved;
  for (size_t i = 0; i < saved.size(); ++i) saved[i] = console.cells[kFirstLabelRow - 1 + i];

  SetColor(ValueColor(session));
  for (int row = kFirstLabelRow; row <= kLastLabelRow; ++row) {
    MoveCursor(row, kPromptCol, 0);
    WriteBlanks(kLastInnerCol - kPromptCol + 1);
  }
  WriteEntries(session, FieldEntries(), WriteEntries(session, CommandEntries(), kFirstLabelRow));

  ClearPromptLine();
  MoveCursor(kPromptRow, kPromptCol, 0);
  SetColor(ValueColor(session));
  WriteText(HintsOn()
                ? "A refusal says why on this line (--no-hints: the tone alone). Any key: back"
                : "A refusal sounds the low tone alone (--no-hints). Any key: back to the user");
  ReadKey();

  SetColor(LabelColor(session));
  for (size_t i = 0; i < saved.size(); ++i) console.cells[kFirstLabelRow - 1 + i] = saved[i];
}

}  // namespace kalvore
