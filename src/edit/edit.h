// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// Editing: the Modify command with its field editors, the colour-chart
// editor and the Delete command.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "console/console.h"
#include "display/session.h"
#include "userfile/record.h"

namespace kalvore {

Outcome ModifyCommand(Session& session, Console& console);
Outcome DeleteCommand(Session& session, Console& console);

// The graphics field's editor: a chart of the numbers 30-71 over the record
// screen and one number read for it. `refusal`: the reason a refused number
// is given.
Outcome ColorChartEditor(Session& session, Console& console, std::string_view refusal);
void PaintColorChart(Console& console, const Session& session);
void EraseColorChart(Console& console);
// The number typed at the chart, read as ReadInteger reads it; nothing for
// Enter alone or a refused number, the chart then erased.
std::optional<int16_t> ReadChartNumber(Console& console, const Session& session,
                                       std::string_view refusal);

// Writes an editor's change into the record on screen (completing a
// partial last record as it was shown); the record on screen is then the
// one written. When the file refuses it (another program holds the record,
// the record no longer holds the user shown, the file was cut inside the
// record since it was shown, or the journal cannot take the change):
// LowTone with the reason, the record as the store found it on screen, and
// the command is given up (Abandoned).
Outcome StoreChange(Session& session, Console& console, const RecordChange& change);

}  // namespace kalvore
