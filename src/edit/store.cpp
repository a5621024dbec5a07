// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// How the editors hand their change to the user file.
#include "base/failure.h"
#include "display/display.h"
#include "edit/edit.h"
#include "prompt/prompt.h"
#include "userfile/usersfile.h"

namespace kalvore {

void StoreChange(const RecordChange& change) {
  StoredBytes stored;
  const StoreResult result =
      StoreRecord(CurrentRecordNumber, FieldText(RecordCopy, field::UserName), change, &stored);
  if (result == StoreResult::Stored) {
    RecordCopy = stored.record;
    return;
  }
  switch (result) {
    case StoreResult::RecordLocked:
      LowTone("Held by another program: try again");
      break;
    case StoreResult::JournalNotWritten:
      LowTone("Journal cannot be written: see --journal");
      break;
    default:
      LowTone("The user changed on disk: shown as it is now");
      break;
  }
  ShowRecord();
  AbandonCommand();
}

}  // namespace kalvore
