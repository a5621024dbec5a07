// Placeholders until editing lands.
#include "edit/edit.h"

namespace kalvore {
// Answers each read at once with empty text or zero, and lets the editing commands return without
// effect.
std::string ReadPromptKey() { return {}; }
std::string ReadText() { return {}; }
int16_t ReadInteger() { return 0; }
double ReadWholeNumber() { return 0; }
double TextValue(std::string_view) { return 0; }
void ModifyCommand() {}
void ColorChartEditor() {}
void DeleteCommand() {}
}  // namespace kalvore
