// The reading routines of the prompt line, the Modify command with its
// field editors, the colour-chart editor and the Delete command.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kalvore {

std::string ReadPromptKey();              // one key, upper-cased, echoed; Enter abandons
std::string ReadText();                   // a non-empty line, upper-cased
int16_t ReadInteger();                    // -32768..32767, else LowTone and abandon
double ReadWholeNumber();                 // a whole number of at most 12 characters
double TextValue(std::string_view text);  // the number a text starts with

// The longest line ReadWholeNumber takes; a longer one is refused.
inline constexpr std::size_t kWholeNumberDigits = 12;
// True when every character of the line is a digit or "-".
bool IsNumberText(std::string_view line);

void ModifyCommand();
void DeleteCommand();

// The graphics field's editor: a chart of the numbers 30-71 over the record
// screen and one number read for it.
void ColorChartEditor();
void PaintColorChart();
void EraseColorChart();
int16_t ReadChartNumber();

}  // namespace kalvore
