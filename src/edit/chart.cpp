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

constexpr int kFirstChartRow = 9;
constexpr int kLastChartRow = 15;

constexpr unsigned char kTopLeft = 0xDA, kHorizontal = 0xC4, kTopJunction = 0xC2, kTopRight = 0xBF,
                        kVertical = 0xB3, kBottomLeft = 0xC0, kBottomJunction = 0xC1,
                        kBottomRight = 0xD9;

// The chart colours of the columns R G Y B P C W, Normal then Bold.
constexpr std::array<int, 7> kNormalColors{4, 2, 6, 1, 5, 3, 7};
constexpr std::array<int, 7> kBoldColors{12, 10, 14, 9, 13, 11, 15};

// The chart's numbers are the graphics field's, from its least on: the
// rows None, Ascii and Color of each colour column, the Normal half first,
// one number a row down and three a column across.
constexpr const SchemaField& kGraphics = SchemaFieldNamed("graphics");
constexpr int kChartLines = 3;  // None, Ascii, Color
constexpr int kFirstNumberRow = 12;
constexpr int kNormalCol = 15;
constexpr int kBoldCol = 44;
constexpr int kHalf = kChartLines * static_cast<int>(kNormalColors.size());
static_assert(kGraphics.most - kGraphics.least + 1 == 2 * kHalf,
              "the chart shows every number the graphics field takes");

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

void PaintColorChart(Console& console, const Session& session) {
  Region region(region::Modify);
  console.SetColor(CurrentScheme(session).chart);
  const auto rows = FrameRows();
  for (int i = 0; i < 7; ++i) {
    console.MoveCursor(kFirstChartRow + i, 7);
    console.WriteText(rows[static_cast<size_t>(i)]);
  }

  struct CellRun {
    int col;
    int start;
    const std::array<int, 7>& colors;
  };
  const auto least = static_cast<int>(kGraphics.least);
  for (const CellRun& run :
       {CellRun{kNormalCol, least, kNormalColors}, CellRun{kBoldCol, least + kHalf, kBoldColors}}) {
    for (int line = 0; line < kChartLines; ++line) {
      console.MoveCursor(kFirstNumberRow + line, run.col);
      for (size_t k = 0; k < run.colors.size(); ++k) {
        console.SetColor(run.colors[k]);
        console.WriteInteger(run.start + line + kChartLines * static_cast<int>(k));
      }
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

std::optional<int16_t> AskColorChart(Session& session, Console& console, std::string_view refusal) {
  PaintColorChart(console, session);
  console.MoveCursor(session.promptRow, 28);
  console.SetColor(ValueColor(session));
  console.WriteText("Enter number from color chart (" + std::to_string(kGraphics.least) + "-" +
                    std::to_string(kGraphics.most) + ") ");
  return ReadChartNumber(console, session, refusal);
}

}  // namespace kalvore
