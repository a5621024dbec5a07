// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// The record screen: frame, banner, labels, command bar, editing line, the
// colour schemes, the rendering of one record and the Color command.
#pragma once

#include <array>
#include <string>

#include "display/fields.h"
#include "display/screen.h"
#include "userfile/texts.h"

namespace kalvore {

// --- Colour schemes ---
struct ColorScheme {
  int title;
  int label;
  int value;
};
inline constexpr std::array<ColorScheme, 7> kColorSchemes{{
    {15, 14, 10},
    {10, 14, 2},
    {14, 11, 15},
    {10, 14, 12},
    {15, 10, 2},
    {15, 14, 6},
    {15, 15, 7},
}};

// The scheme in force, 1-7; its roles are read through it.
extern int ColorSchemeIndex;
void ResetColorScheme();  // scheme 1
inline const ColorScheme& CurrentScheme() {
  return kColorSchemes[static_cast<size_t>(ColorSchemeIndex - 1)];
}
inline int TitleColor() { return CurrentScheme().title; }
inline int LabelColor() { return CurrentScheme().label; }
inline int ValueColor() { return CurrentScheme().value; }

// --- The fixed screen ---
void PaintScreenFrame();
void PaintTitleBanner();
// The editing line of the open user file, read-only or not.
void PaintEditingLine(const std::string& userFileName);
void PaintLabelsAndCommandBar();

// The 78 characters of the editing line: the date, "   EDITING: " (or
// "   VIEWING: " for a file that can only be read) and the file name,
// blank-filled. A name too long for the line keeps its end (the file's own
// name) behind "...".
std::string EditingLineText(const std::string& date, const std::string& userFileName,
                            bool viewing = false);

// --- One record ---
// The twelve option values of the record shown last, bit 0 first.
extern std::array<bool, 12> ShownFlags;

// Reads record CurrentRecordNumber afresh into RecordCopy and paints the
// record number and all values; leaves LabelColor selected.
void ShowRecord();
// The same for the record just loaded into RecordCopy (as a step of Next
// loads it), painted from those bytes without reading it again.
void ShowLoadedRecord();

// The text a field's value is shown as, at its width.
std::string ValueText(const ScreenField& f, const UserRecord& record);

// Writes the record number at its place in the colour selected, cursor hidden.
void ShowRecordNumber(int n);

// The C command: the next colour scheme, the record screen painted in it.
void CycleColorScheme();

}  // namespace kalvore
