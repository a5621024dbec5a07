// Editing: the Modify command with its field editors, the colour-chart
// editor and the Delete command.
#pragma once

#include <cstdint>

namespace kalvore {

void ModifyCommand();
void DeleteCommand();

// The graphics field's editor: a chart of the numbers 30-71 over the record
// screen and one number read for it.
void ColorChartEditor();
void PaintColorChart();
void EraseColorChart();
int16_t ReadChartNumber();

}  // namespace kalvore
