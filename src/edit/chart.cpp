// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// The graphics field's editor: a framed chart of the 42 graphics numbers,
// each in the colour it stands for, painted over the middle of the record
// screen, and one number read for it.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "base/failure.h"
#include "console/console.h"
#include "display/display.h"
#include "edit/edit.h"
#include "prompt/prompt.h"
#include "userfile/schema.h"

namespace kalvore {

namespace {

constexpr int kFrameColor = 15;
constexpr int kFirstChartRow = 9;
constexpr int kLastChartRow = 15;

constexpr unsigned char kTopLeft = 0xDA, kHorizontal = 0xC4, kTopJunction = 0xC2, kTopRight = 0xBF,
                        kVertical = 0xB3, kBottomLeft = 0xC0, kBottomJunction = 0xC1,
                        kBottomRight = 0xD9;

// The chart colours of the columns R G Y B P C W, Normal then Bold.
constexpr std::array<int, 7> kNormalColors{4, 2, 6, 1, 5, 3, 7};
constexpr std::array<int, 7> kBoldColors{12, 10, 14, 9, 13, 11, 15};

std::string Run(unsigned char c, int count) {
  return std::string(static_cast<size_t>(count), static_cast<char>(c));
}
std::string Blanks(int count) { return Run(' ', count); }
std::string Ch(unsigned char c) { return std::string(1, static_cast<char>(c)); }

// The seven frame rows, 67 characters each, written from column 7.
std::array<std::string, 7> FrameRows() {
  const std::string edge = Ch(kVertical);
  const std::string letters = "R   G   Y   B   P   C   W ";
  return {
      Blanks(1) + Ch(kTopLeft) + Run(kHorizontal, 34) + Ch(kTopJunction) + Run(kHorizontal, 28) +
          Ch(kTopRight) + " ",
      " " + edge + Blanks(18) + "Normal" + Blanks(10) + edge + Blanks(13) + "Bold" + Blanks(11) +
          edge + " ",
      " " + edge + Blanks(8) + letters + edge + Blanks(2) + letters + edge + " ",
      " " + edge + Blanks(2) + "None" + Blanks(28) + edge + Blanks(28) + edge + " ",
      " " + edge + Blanks(1) + "Ascii" + Blanks(28) + edge + Blanks(28) + edge + " ",
      " " + edge + Blanks(1) + "Color" + Blanks(28) + edge + Blanks(28) + edge + " ",
      Blanks(1) + Ch(kBottomLeft) + Run(kHorizontal, 34) + Ch(kBottomJunction) +
          Run(kHorizontal, 28) + Ch(kBottomRight) + " ",
  };
}

}  // namespace

void PaintColorChart(Console& console) {
  Region region(region::Modify);
  console.SetColor(kFrameColor);
  const auto rows = FrameRows();
  for (int i = 0; i < 7; ++i) {
    console.MoveCursor(kFirstChartRow + i, 7);
    console.WriteText(rows[static_cast<size_t>(i)]);
  }

  struct CellRun {
    int row;
    int col;
    int start;
    const std::array<int, 7>& colors;
  };
  const CellRun runs[] = {
      {12, 15, 30, kNormalColors}, {13, 15, 31, kNormalColors}, {14, 15, 32, kNormalColors},
      {12, 44, 51, kBoldColors},   {13, 44, 52, kBoldColors},   {14, 44, 53, kBoldColors},
  };
  for (const CellRun& run : runs) {
    console.MoveCursor(run.row, run.col);
    for (int k = 0; k < 7; ++k) {
      console.SetColor(run.colors[static_cast<size_t>(k)]);
      console.WriteInteger(run.start + 3 * k);
    }
  }
}

void EraseColorChart(Console& console) {
  Region region(region::Shared);
  for (int row = kFirstChartRow; row <= kLastChartRow; ++row) {
    console.MoveCursor(row, 8);
    console.WriteBlanks(65);
  }
}

std::optional<int16_t> ReadChartNumber(Console& console, const Session& session,
                                       std::string_view refusal) {
  const std::optional<int16_t> value = ReadInteger(console, session, refusal);
  EraseColorChart(console);
  return value;
}

Outcome ColorChartEditor(Session& session, Console& console, std::string_view refusal) {
  PaintColorChart(console);
  console.MoveCursor(kPromptRow, 28);
  console.SetColor(ValueColor(session));
  const SchemaField& graphics = SchemaFieldNamed("graphics");
  console.WriteText("Enter number from color chart (" + std::to_string(graphics.least) + "-" +
                    std::to_string(graphics.most) + ") ");
  const std::optional<int16_t> n = ReadChartNumber(console, session, refusal);
  if (!n) {
    // Given up with the chart gone and the values painted again; the
    // record screen then brings back the labels.
    ShowRecord(console, session);
    return Outcome::Abandoned;
  }
  const std::optional<RecordChange> change = NumberChange(graphics, *n);
  if (!change) {
    LowTone(console, refusal);
    return Outcome::Done;
  }
  HighTone(console);
  const Outcome outcome = StoreChange(session, console, *change);
  if (outcome == Outcome::Done) ClearPromptLine(console);
  return outcome;
}

}  // namespace kalvore
