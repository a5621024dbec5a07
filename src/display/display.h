// The record screen: frame, banner, labels, command bar, editing line, the
// colour schemes, the rendering of one record and the Color command.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace kalvore {

// The colour scheme in force.
extern int TitleColor;
extern int LabelColor;
extern int ValueColor;
extern int ColorSchemeIndex;
void ResetColorScheme();  // scheme 1

struct ColorScheme {
  int title;
  int label;
  int value;
};
extern const std::array<ColorScheme, 7> kColorSchemes;

void PaintScreenFrame();
void PaintTitleBanner();
void PaintEditingLine(const std::string& userFileName);
void PaintLabelsAndCommandBar();

// The 78 characters of the editing line: the date, "   EDITING: " and the
// file name, blank-filled. A name too long for the line keeps its end (the
// file's own name) behind "...".
std::string EditingLineText(const std::string& date, const std::string& userFileName);

// The twelve option values of the record shown last, bit 0 first.
extern std::array<bool, 12> ShownFlags;

// Reads record CurrentRecordNumber afresh into RecordCopy and paints the
// record number and all values; leaves LabelColor selected.
void ShowRecord();

// Where the record number stands, and how wide it is written: wide enough
// for every record number, so a shorter one leaves nothing of a longer one.
inline constexpr int kRecordNumberRow = 3;
inline constexpr int kRecordNumberCol = 18;
inline constexpr int kRecordNumberWidth = 6;

// Writes the record number at (3, 18) in the colour selected, cursor hidden.
void ShowRecordNumber(int n);

// Number texts: a blank or "-", then the digits.
std::string NumberText(long value);
// A single-precision count: cut to a whole number, 7 significant digits,
// exponent form from 10^7 up.
std::string SingleText(float value);
// The text followed by blanks to the width.
std::string NumberField(const std::string& numberText, int width);

std::string FormatDirDate(const unsigned char* bytes);
std::string FormatPackedDate(const unsigned char* bytes);

// The 12-character names shown for a stored echo mode and protocol code.
std::string EchoName(unsigned char stored);
std::string ProtocolName(unsigned char stored);

// The C command: the next colour scheme; always ends by abandoning.
[[noreturn]] void CycleColorScheme();

}  // namespace kalvore
