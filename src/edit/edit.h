// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// Editing: the Modify command with its field editors, the colour-chart
// editor and the Delete command.
#pragma once

#include <cstdint>
#include <string_view>

#include "userfile/record.h"

namespace kalvore {

void ModifyCommand();
void DeleteCommand();

// The graphics field's editor: a chart of the numbers 30-71 over the record
// screen and one number read for it. `refusal`: the reason a refused number
// is given.
void ColorChartEditor(std::string_view refusal);
void PaintColorChart();
void EraseColorChart();
int16_t ReadChartNumber(std::string_view refusal);

// Writes an editor's change into the record on screen (completing a
// partial last record as it was shown). When the file refuses it (another
// program holds the record, the record no longer holds the user shown, the
// file was cut inside the record since it was shown, or the journal cannot
// take the change): LowTone with the reason, the record as it now is, and
// the command is given up.
void StoreChange(const RecordChange& change);

}  // namespace kalvore
