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
  // The store is told how much of the record the screen was shown: a
  // partial record is completed as it was shown, unless the host has cut it
  // since.
  const StoreResult result =
      StoreRecord(CurrentRecordNumber, FieldText(RecordCopy, field::UserName), RecordCopyLength,
                  change, &stored);
  if (result == StoreResult::Stored) {
    RecordCopy = stored.record;
    RecordCopyLength = kRecordSize;
    return;
  }
  LowTone(StoreRefusalText(result, stored.journalProblem));
  ShowRecord();
  AbandonCommand();
}

}  // namespace kalvore
