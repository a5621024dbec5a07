// Placeholders until the record screen lands.
#include "display/display.h"
#include "shell/shell.h"

namespace kalvore {
// Lets the display interface link while drawing almost nothing: PaintScreenFrame clears the
// screen, the other painters do nothing, and the formatters except NumberField return empty text.
// Only ResetColorScheme changes the shared colours, back to these starting values.
int TitleColor = 15, LabelColor = 14, ValueColor = 10, ColorSchemeIndex = 1;
const std::array<ColorScheme, 7> kColorSchemes{};
std::array<bool, 12> ShownFlags{};
void ResetColorScheme() { TitleColor = 15; LabelColor = 14; ValueColor = 10; ColorSchemeIndex = 1; }
void PaintScreenFrame() { ClearScreen(); }
void PaintTitleBanner() {}
void PaintEditingLine(const std::string&) {}
void PaintLabelsAndCommandBar() {}
void ShowRecord() {}
void ShowRecordNumber(int) {}
std::string NumberText(long) { return {}; }
std::string SingleText(float) { return {}; }
// The width is ignored, so the text is neither padded nor cut.
std::string NumberField(const std::string& t, int) { return t; }
std::string FormatDirDate(const unsigned char*) { return {}; }
std::string FormatPackedDate(const unsigned char*) { return {}; }
void CycleColorScheme() { AbandonCommand(); }
}  // namespace kalvore
