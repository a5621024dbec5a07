// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// The editor's session: everything a run of the editor keeps from one
// command to the next, in one value that the shell owns and hands to each
// command with the console. Nothing of it outlives the run.
#pragma once

#include <cstdint>
#include <string>

#include "userfile/journal.h"
#include "userfile/record.h"
#include "userfile/usersfile.h"

namespace kalvore {

// How a command ended: done (the loop prompts again), abandoned (given up,
// by Enter alone or a refusal: the loop brings back the record screen's
// labels and command bar before it prompts again), or quit (the run is
// over).
enum class Outcome { Done, Abandoned, Quit };

struct Session {
  // `calls`: where the file calls on the user file and the journal are
  // counted (and may be planned to fail); none: made as they stand.
  explicit Session(FileCalls* calls = nullptr);
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // The open user file, and the journal its stores are written ahead into
  // (this session's run of it).
  UsersFile file;
  Journal journal;
  // The user file's name as the editing line shows it (upper-cased).
  std::string userFileName = "USERS";
  // The record on screen: its number, its bytes, and how many of them the
  // file held when it was read (what a store is told the screen was shown).
  int16_t currentRecordNumber = 1;
  UserRecord recordCopy{};
  int recordCopyLength = 0;
  // The colour scheme in force, 1-7.
  int colorSchemeIndex = 1;
  // The record screen is up: from here on the file was usable, and a
  // failure is reported, never answered with the usage screen.
  bool recordScreenUp = false;
};

// Reads record n afresh from the file and makes it the record on screen.
void LoadRecord(Session& session, int n);

}  // namespace kalvore
