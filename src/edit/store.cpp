// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// How the editors hand their change to the user file.
#include "base/failure.h"
#include "display/display.h"
#include "edit/edit.h"
#include "prompt/prompt.h"
#include "userfile/usersfile.h"

namespace kalvore {

Outcome StoreChange(Session& session, Console& console, const RecordChange& change) {
  StoredBytes stored;
  // The store is told how much of the record the screen was shown: a
  // partial record is completed as it was shown, unless the host has cut it
  // since.
  const StoreResult result = StoreRecord(session.file, session.journal, session.currentRecordNumber,
                                         FieldText(session.recordCopy, field::UserName),
                                         session.recordCopyLength, change, &stored);
  if (result != StoreResult::RecordLocked) {
    // What the store wrote, or the record as it found it: shown as it is now.
    session.recordCopy = stored.record;
    session.recordCopyLength = stored.length;
  }
  if (result == StoreResult::Stored) return Outcome::Done;
  LowTone(console, StoreRefusalText(result, stored.journalProblem));
  ShowRecord(console, session);
  return Outcome::Abandoned;
}

}  // namespace kalvore
