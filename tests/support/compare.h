// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// Comparisons whose failures say what differs in the program's terms: a
// user file record by record and field by field, a screen row by row with
// the differing cells marked.
//
//   EXPECT_PRED_FORMAT2(SameUserFile, s.FileBytes(), expected);
//     s.FileBytes() is not the user file expected:
//       record 2 (BERT), Security: expected 20, got 10
//   EXPECT_PRED_FORMAT2(SameScreen, Cells(), before);
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "gtest/gtest.h"
#include "userfile/record.h"

namespace kalvore::testing {

// The user file `actual` against `expected`: each record's fields, the
// bytes that no field holds, records missing or too many, a part record at
// the end.
::testing::AssertionResult SameUserFile(const char* actualText, const char* expectedText,
                                        std::string_view actual, std::string_view expected);
::testing::AssertionResult SameRecord(const char* actualText, const char* expectedText,
                                      const UserRecord& actual, const UserRecord& expected);

// How two records differ, one line a field ("Security: expected 20, got
// 10"); empty when they are alike, byte for byte.
std::vector<std::string> RecordDifferences(const UserRecord& actual, const UserRecord& expected);

// --- Screens ---

// A cell as a message shows it: its glyph in UTF-8, and its colours and
// attributes in words.
struct CellText {
  std::string glyph;
  std::string look;
};
using ScreenText = std::vector<std::vector<CellText>>;  // rows of cells

// The rows that differ, each as expected and as got with the differing
// cells marked below (^ the character, ~ only colours or attributes), and
// the first cells whose looks differ; empty when the screens are alike.
std::string ScreenDifferences(const ScreenText& actual, const ScreenText& expected);

// The console's cells (Cells()), compared as the screen shows them.
using ConsoleCells = std::array<std::array<Cell, kCols>, kRows>;
ScreenText TextOf(const ConsoleCells& cells);
::testing::AssertionResult SameScreen(const char* actualText, const char* expectedText,
                                      const ConsoleCells& actual, const ConsoleCells& expected);

}  // namespace kalvore::testing
