// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
#include "display/session.h"

namespace kalvore {

namespace {

// Until the shell says where the journal is, no store is made.
JournalLocation NoJournalSetUp() {
  JournalLocation location;
  location.problem = "no journal has been set up for this program's stores";
  return location;
}

}  // namespace

Session::Session(FileCalls* calls) : file(calls), journal(NoJournalSetUp(), "kalvore") {
  journal.calls = calls;
}

void LoadRecord(Session& session, int n) {
  session.recordCopyLength = ReadRecord(session.file, n, session.recordCopy);
}

}  // namespace kalvore
