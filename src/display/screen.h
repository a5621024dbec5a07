// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// The fixed places of the record screen, (row, column) counted from 1.
#pragma once

#include <array>

namespace kalvore {

// The prompt line: row 23, columns 2-78, inside the frame.
inline constexpr int kPromptRow = 23;
inline constexpr int kPromptCol = 2;
inline constexpr int kPromptWidth = 77;

// The command bar on row 21: its words from column 2, each command letter
// over the blank before its word, and the prompt marker between "[" and "]".
inline constexpr int kCommandBarRow = 21;
inline constexpr int kCommandBarCol = 2;
inline constexpr const char* kCommandBarFirst = " olor   ext   revious   eginning  ";
inline constexpr const char* kCommandBarSecond = " nd   can   odify   uit   elete       [ ]";
struct CommandLetter {
  char letter;
  int col;
};
inline constexpr std::array<CommandLetter, 9> kCommandLetters{{
    {'C', 2},
    {'N', 9},
    {'P', 15},
    {'B', 25},
    {'E', 36},
    {'S', 41},
    {'M', 47},
    {'Q', 55},
    {'D', 61},
}};
inline constexpr int kMarkerRow = kCommandBarRow;
inline constexpr int kMarkerCol = 75;

// The two columns of labels, one label a row from row 3 to row 19.
inline constexpr int kFirstLabelRow = 3;
inline constexpr int kLastLabelRow = 19;
inline constexpr int kLeftLabelCol = 3;
inline constexpr int kRightLabelCol = 48;

// Where the record number stands, and how wide it is written: wide enough
// for every record number, so a shorter one leaves nothing of a longer one.
inline constexpr const char* kRecordNumberLabel = "- User Number -";
inline constexpr int kRecordNumberRow = 3;
inline constexpr int kRecordNumberCol = 18;
inline constexpr int kRecordNumberWidth = 6;

// The editing line at the foot of the screen.
inline constexpr int kEditingLineRow = 25;

// The last column the program writes in a row inside the frame.
inline constexpr int kLastInnerCol = 78;

}  // namespace kalvore
