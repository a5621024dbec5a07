// The reading routines of the prompt line, the Modify command with its
// field editors, the colour-chart editor and the Delete command.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kalvore {

std::string ReadPromptKey();     // one key, upper-cased, echoed; Enter abandons
std::string ReadText();          // a non-empty line, upper-cased
int16_t ReadInteger();           // -32768..32767, else LowTone and abandon
double ReadWholeNumber();        // a whole number of at most 12 characters
double TextValue(std::string_view text);  // the number a text starts with

void ModifyCommand();
void ColorChartEditor();
void DeleteCommand();

}  // namespace kalvore
