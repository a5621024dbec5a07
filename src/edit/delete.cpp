// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// The Delete command: after a warning question the record on screen is
// blanked in place and marked with the deleted level.
#include <optional>
#include <string>
#include <vector>

#include "base/failure.h"
#include "console/console.h"
#include "display/display.h"
#include "edit/edit.h"
#include "prompt/prompt.h"
#include "userfile/export_value.h"
#include "userfile/record.h"

namespace kalvore {

namespace {

// The answer to a warning just asked: Y, with the high tone; any other key
// is "Not deleted", with the low tone; Enter alone gives the question up.
std::optional<bool> ReadDeleteAnswer(Session& session, Console& console) {
  console.SetColor(LabelColor(session));
  const std::optional<Key> answer = ReadPromptKey(console, session);
  if (!answer) return std::nullopt;
  if (*answer != Key::Character('Y')) {
    LowTone(console, "Not deleted");
    return false;
  }
  HighTone(console);
  return true;
}

}  // namespace

Outcome DeleteCommand(Session& session, Console& console) {
  Region region(region::Shared);
  console.MoveCursor(kPromptRow, kPromptCol, 1);
  console.SetColor(ValueColor(session));
  console.WriteText("<<");
  console.SetColor(Blinking(TitleColor(session)));
  console.WriteText("WARNING");
  console.SetColor(ValueColor(session));
  console.WriteText(">>    Really");
  console.SetColor(LabelColor(session));
  console.WriteText(" DELETE");
  console.SetColor(ValueColor(session));
  console.WriteText(" user (Y/[N]) ? ");
  console.Bell();

  const std::optional<bool> yes = ReadDeleteAnswer(session, console);
  if (!yes) return Outcome::Abandoned;
  if (!*yes) return Outcome::Done;
  const Outcome outcome = StoreChange(session, console, DeletionChange());
  if (outcome == Outcome::Done) ShowRecord(console, session);
  return outcome;
}

Outcome DeleteUsers(Session& session, Console& console, const std::vector<UserTarget>& users,
                    bool marked, StoresMade& made) {
  Region region(region::Shared);
  console.SetColor(ValueColor(session));
  ClearPromptRow(console, session);
  if (marked) {
    const size_t count = users.size();
    console.WriteText("Delete " + std::to_string(count) + " marked user" + (count == 1 ? "" : "s") +
                      " (Y/[N]) ? ");
  } else if (!users.empty()) {
    console.WriteText("Delete user " + std::to_string(users[0].record) + " ");
    console.SetColor(LabelColor(session));
    console.WriteGlyphs(export_value::WithoutTrailingBlanks(users[0].name));
    console.SetColor(ValueColor(session));
    console.WriteText(" (Y/[N]) ? ");
  }
  console.Bell();

  const std::optional<bool> yes = ReadDeleteAnswer(session, console);
  if (!yes) return Outcome::Abandoned;
  if (!*yes) return Outcome::Done;
  made = StoreEach(session, console, users, DeletionChange(), "deleted");
  return Outcome::Done;
}

}  // namespace kalvore
