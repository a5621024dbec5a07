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
bool Visit(Session& session, Console& console, int n) {
  session.currentRecordNumber = static_cast<int16_t>(n);
  LoadRecord(session, n);
  ShowRecordNumber(console, n);
  console.Pulse();
  return !IsDeleted(session.recordCopy);
}

// The first live record counting up from 1, past the end of the file if
// need be (a record wholly past the end reads as zero bytes and is live).
// Stops at the last record number there is.
void LandAtBeginning(Session& session, Console& console) {
  for (int n = 1; !Visit(session, console, n) && n < kMaxRecords; ++n) {
  }
}

// The record after n going forward (Next: past the exact end of the file
// it wraps to 1) or backward (Previous: below 1 it wraps to the rounded
// record count, which is 0 for an empty file).
int StepFrom(UsersFile& file, int n, bool forward, double quotient) {
  if (forward) return n + 1 > quotient ? 1 : n + 1;
  return n - 1 < 1 ? RecordCount(file) : n - 1;
}
int StepFrom(UsersFile& file, int n, bool forward) {
  return StepFrom(file, n, forward, forward ? RecordQuotient(file) : 0.0);
}

// Steps from the current record until a live record is loaded. A whole lap
// through the file's records without a live one, or a step to record 0,
// ends where Beginning lands.
void StepToLiveRecord(Session& session, Console& console, bool forward) {
  UsersFile& file = session.file;
  // Going forward, the file's length that gives the lap's end also gives
  // the first step.
  const double quotient = forward ? RecordQuotient(file) : 0.0;
  const int lapEnd =
      forward ? std::max(1, static_cast<int>(std::floor(quotient))) : RecordCount(file);
  int lapStart = 0;  // first record of the lap reached
  int n = session.currentRecordNumber;
  for (bool first = true;; first = false) {
    n = first && forward ? StepFrom(file, n, forward, quotient) : StepFrom(file, n, forward);
    if (n <= 0 || n == lapStart) {
      LandAtBeginning(session, console);
      return;
    }
    if (lapStart == 0 && n <= lapEnd) lapStart = n;
    if (Visit(session, console, n)) return;
  }
}

}  // namespace

Outcome NextCommand(Session& session, Console& console) {
  Region region(region::Next);
  StepToLiveRecord(session, console, true);
  ShowRecord(console, session);
  return Outcome::Done;
}

Outcome PreviousCommand(Session& session, Console& console) {
  Region region(region::Previous);
  StepToLiveRecord(session, console, false);
  ShowRecord(console, session);
  return Outcome::Done;
}

Outcome BeginningCommand(Session& session, Console& console) {
  Region region(region::Beginning);
  console.SetColor(ValueColor(session));
  LandAtBeginning(session, console);
  ShowRecord(console, session);
  return Outcome::Done;
}

Outcome EndCommand(Session& session, Console& console) {
  Region region(region::End);
  console.SetColor(ValueColor(session));
  int n = RecordCount(session.file);
  for (; n >= 1; --n) {
    if (Visit(session, console, n)) break;
  }
  if (n < 1) LandAtBeginning(session, console);
  ShowRecord(console, session);
  return Outcome::Done;
}

}  // namespace kalvore
