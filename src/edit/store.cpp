// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// How the editors hand their change to the user file.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

namespace {

// "12 of 38" on the prompt row while the stores go on, from its start.
void ShowProgress(Session& session, Console& console, size_t done, size_t planned) {
  console.MoveCursor(session.promptRow, kPromptCol, 0);
  console.SetColor(ValueColor(session));
  console.WriteText("Storing " + std::to_string(done) + " of " + std::to_string(planned) + "  ");
  console.Pulse();
}

// The account of the stores, `done` naming what a stored one did.
std::string StoresSummary(const StoresMade& made, size_t planned, std::string_view done) {
  size_t stored = 0, held = 0, changed = 0, gone = 0, journal = 0;
  for (const StoreResult result : made.results) {
    switch (result) {
      case StoreResult::Stored:
        ++stored;
        break;
      case StoreResult::RecordLocked:
        ++held;
        break;
      case StoreResult::UserChanged:
      case StoreResult::SpanChanged:
        ++changed;
        break;
      case StoreResult::RecordCut:
      case StoreResult::PastTheEnd:
        ++gone;
        break;
      case StoreResult::JournalNotWritten:
        ++journal;
        break;
    }
  }
  std::string text = std::to_string(stored) + " " + std::string(done);
  if (const size_t refused = held + changed + gone; refused > 0) {
    text += ", " + std::to_string(refused) + " refused:";
    const char* comma = " ";
    const std::pair<size_t, const char*> kinds[] = {
        {held, "held"}, {changed, "changed on disk"}, {gone, "no longer in the file"}};
    for (const auto& [count, words] : kinds) {
      if (count == 0) continue;
      text += comma + std::to_string(count) + " " + words;
      comma = ", ";
    }
  }
  if (journal > 0) {
    const size_t notTried = planned - made.results.size() + journal;
    text += ", " + std::to_string(notTried) +
            " not: " + StoreRefusalText(StoreResult::JournalNotWritten, made.journalProblem);
  }
  return text;
}

}  // namespace

StoresMade StoreEach(Session& session, Console& console, const std::vector<UserTarget>& users,
                     const RecordChange& change, std::string_view done) {
  std::vector<StoreRequest> stores;
  stores.reserve(users.size());
  for (const UserTarget& user : users) {
    stores.push_back({user.record, user.name, user.lengthSeen, change, std::nullopt});
  }
  StoresMade made;
  made.results.reserve(stores.size());
  BeginJournalRun(session.journal);
  std::span<const StoreRequest> waiting(stores);
  while (!waiting.empty()) {
    if (stores.size() > 1) ShowProgress(session, console, made.results.size(), stores.size());
    const std::vector<StoreOutcome> outcomes = StoreRecords(session.file, session.journal, waiting);
    waiting = waiting.subspan(outcomes.size());
    for (const StoreOutcome& outcome : outcomes) {
      made.results.push_back(outcome.result);
      if (outcome.result == StoreResult::JournalNotWritten) {
        made.journalProblem = outcome.stored.journalProblem;
        waiting = {};
        break;
      }
    }
  }
  BeginJournalRun(session.journal);
  made.summary = StoresSummary(made, users.size(), done);
  return made;
}

}  // namespace kalvore
