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
  if (StoreRecord(CurrentRecordNumber, FieldText(RecordCopy, field::UserName), change, &stored) ==
      StoreResult::Stored) {
    RecordCopy = stored.record;
    return;
  }
  LowTone();
  ShowRecord();
  AbandonCommand();
}

}  // namespace kalvore
