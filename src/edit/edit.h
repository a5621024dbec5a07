// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// Editing: the Modify command with its field editors, the colour-chart
// editor and the Delete command.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "display/session.h"
#include "userfile/record.h"
#include "userfile/usersfile.h"

namespace kalvore {

Outcome ModifyCommand(Session& session, Console& console);
Outcome DeleteCommand(Session& session, Console& console);

// The graphics field's question: a chart of the numbers 30-71 over the
// screen's middle and one number read for it on the session's prompt row;
// nothing for Enter alone or a refused number (given with `refusal`), the
// chart erased either way.
std::optional<int16_t> AskColorChart(Session& session, Console& console, std::string_view refusal);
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

// --- Many users at once: the list of users' D and M ---

// What the stores did: each one's result, in their order; fewer than were
// planned when the journal could not take one (the last result then says
// so, with the journal's reason, and the rest were not tried). `summary`:
// the action's account of it for the status row.
struct StoresMade {
  std::vector<StoreResult> results;
  std::string journalProblem;
  std::string summary;
};

// Stores the change into each of the users (its record, the 31 bytes of
// the name it must hold, how many of its bytes the file held when it was
// read) a group at a time through the store path's group of stores
// (StoreRecords: each record's lock with its wait, the file and the user
// checked, the owned bytes alone, the group's journal entries on disk
// first), so that a user another program holds or has changed is refused
// and the others go on; a journal that cannot take a group stops them.
// They are one run of the journal, and what the session stores after them
// another. Says how far it has come on the session's prompt row. Its
// `summary` is the account of the stores, `done` naming what a stored one
// did: "38 changed, 2 refused: 1 held, 1 changed on disk".
StoresMade StoreEach(Session& session, Console& console, const std::vector<UserTarget>& users,
                     const RecordChange& change, std::string_view done);

// The list's Delete and Modify of its users (the marked ones, or the
// highlighted one alone: `marked` says which), asked on the session's
// prompt row: Delete after one warning that names them, Modify with the
// record screen's field letters, prompts and editors (an option asked yes
// or no, since the users may hold either), the value read once and stored
// into each user. What the stores did goes to `made`. Abandoned when a
// question was given up with Enter alone.
Outcome DeleteUsers(Session& session, Console& console, const std::vector<UserTarget>& users,
                    bool marked, StoresMade& made);
Outcome ModifyUsers(Session& session, Console& console, const std::vector<UserTarget>& users,
                    StoresMade& made);

}  // namespace kalvore
