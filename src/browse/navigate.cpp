// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// Next, Previous, Beginning and End: moving the record screen from one live
// user record to another, showing each number passed on the way.
#include <algorithm>
#include <cmath>

#include "base/failure.h"
#include "browse/browse.h"
#include "console/console.h"
#include "display/display.h"
#include "userfile/record.h"
#include "userfile/usersfile.h"

namespace kalvore {

namespace {

// Makes record n current: loads it and shows its number in the colour
// selected. True when it is live.
bool Visit(int n) {
  CurrentRecordNumber = static_cast<int16_t>(n);
  LoadRecord(n);
  ShowRecordNumber(n);
  Pulse();
  return !IsDeleted(RecordCopy);
}

// The first live record counting up from 1, past the end of the file if
// need be (a record wholly past the end reads as zero bytes and is live).
// Stops at the last record number there is.
void LandAtBeginning() {
  for (int n = 1; !Visit(n) && n < kMaxRecords; ++n) {
  }
}

// The record after n going forward (Next: past the exact end of the file
// it wraps to 1) or backward (Previous: below 1 it wraps to the rounded
// record count, which is 0 for an empty file).
int StepFrom(int n, bool forward, double quotient) {
  if (forward) return n + 1 > quotient ? 1 : n + 1;
  return n - 1 < 1 ? RecordCount() : n - 1;
}
int StepFrom(int n, bool forward) { return StepFrom(n, forward, forward ? RecordQuotient() : 0.0); }

// Steps from the current record until a live record is loaded. A whole lap
// through the file's records without a live one, or a step to record 0,
// ends where Beginning lands.
void StepToLiveRecord(bool forward) {
  // Going forward, the file's length that gives the lap's end also gives
  // the first step.
  const double quotient = forward ? RecordQuotient() : 0.0;
  const int lapEnd = forward ? std::max(1, static_cast<int>(std::floor(quotient))) : RecordCount();
  int lapStart = 0;  // first record of the lap reached
  int n = CurrentRecordNumber;
  for (bool first = true;; first = false) {
    n = first && forward ? StepFrom(n, forward, quotient) : StepFrom(n, forward);
    if (n <= 0 || n == lapStart) {
      LandAtBeginning();
      return;
    }
    if (lapStart == 0 && n <= lapEnd) lapStart = n;
    if (Visit(n)) return;
  }
}

}  // namespace

void NextCommand() {
  Region region(region::Next);
  StepToLiveRecord(true);
  ShowLoadedRecord();
}

void PreviousCommand() {
  Region region(region::Previous);
  StepToLiveRecord(false);
  ShowLoadedRecord();
}

void BeginningCommand() {
  Region region(region::Beginning);
  SetColor(ValueColor());
  LandAtBeginning();
  ShowLoadedRecord();
}

void EndCommand() {
  Region region(region::End);
  SetColor(ValueColor());
  int n = RecordCount();
  for (; n >= 1; --n) {
    if (Visit(n)) break;
  }
  if (n < 1) LandAtBeginning();
  ShowLoadedRecord();
}

}  // namespace kalvore
