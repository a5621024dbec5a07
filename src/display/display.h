// The record screen: frame, banner, labels, command bar, editing line, the
// colour schemes, the rendering of one record and the Color command.
#pragma once

#include <array>
#include <string>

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

// The twelve option values of the record shown last, bit 0 first.
extern std::array<bool, 12> ShownFlags;

// Reads record CurrentRecordNumber afresh into RecordCopy and paints the
// record number and all values; leaves LabelColor selected.
void ShowRecord();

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

// The C command: the next colour scheme; always ends by abandoning.
[[noreturn]] void CycleColorScheme();

}  // namespace kalvore
