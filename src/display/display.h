// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// The record screen: frame, banner, labels, command bar, editing line, the
// colour schemes, the rendering of one record and the Color command.
#pragma once

#include <array>
#include <string>

#include "console/console.h"
#include "display/fields.h"
#include "display/screen.h"
#include "display/session.h"
#include "userfile/texts.h"

namespace kalvore {

// --- Colour schemes ---
// The colour of every role on the screen: the three a scheme chooses, and
// those that every scheme keeps.
struct ColorScheme {
  int title;                      // the banner, the prompt marker, what is typed or echoed
  int label;                      // the labels, the command letters, field names and search texts
  int value;                      // the values, the record number, a prompt's plain words
  int frame = 7;                  // the frame's lines and corners
  int chart = 15;                 // the colour chart's frame and words
  int editingLine = 0;            // the editing line, in this colour ...
  int editingLineBackground = 7;  // ... on this background
  int report = 15;                // the usage screen and the error report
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

// The session's scheme in force; its roles are read through it.
inline const ColorScheme& CurrentScheme(const Session& session) {
  return kColorSchemes[static_cast<size_t>(session.colorSchemeIndex - 1)];
}
inline int TitleColor(const Session& session) { return CurrentScheme(session).title; }
inline int LabelColor(const Session& session) { return CurrentScheme(session).label; }
inline int ValueColor(const Session& session) { return CurrentScheme(session).value; }
// Reasons for refusals are shown in the label colour.
inline int HintColor(const Session& session) { return CurrentScheme(session).label; }

// --- The fixed screen ---
void PaintScreenFrame(Console& console, const Session& session);
void PaintTitleBanner(Console& console, const Session& session);
// The editing line of the session's user file, read-only or not.
void PaintEditingLine(Console& console, const Session& session);
void PaintLabelsAndCommandBar(Console& console, const Session& session);

// The 78 characters of the editing line: the date, "   EDITING: " (or
// "   VIEWING: " for a file that can only be read) and the file name,
// blank-filled. A name too long for the line keeps its end (the file's own
// name) behind "...".
std::string EditingLineText(const std::string& date, const std::string& userFileName,
                            bool viewing = false);

// --- One record ---
// Paints the record on screen (the session's number and bytes, as they
// were read or stored: the file is not read again) and all its values;
// leaves LabelColor selected.
void ShowRecord(Console& console, const Session& session);

// The text a field's value is shown as, at its width.
std::string ValueText(const ScreenField& f, const UserRecord& record);

// Writes the record number at its place in the colour selected, cursor hidden.
void ShowRecordNumber(Console& console, int n);

// The C command: the next colour scheme, the record screen painted in it.
Outcome CycleColorScheme(Session& session, Console& console);

}  // namespace kalvore
