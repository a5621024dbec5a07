// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// L at the command bar: the list of users in place of the record screen,
// its keys until one goes back, and its actions on many users, which store
// through the editors' own questions and the one store path.
#include <algorithm>
#include <array>
#include <vector>

#include "base/failure.h"
#include "browse/list.h"
#include "console/console.h"
#include "display/display.h"
#include "edit/edit.h"
#include "shell/shell.h"

namespace kalvore {

namespace {

// The record screen's cells (the grid's top-left 25 x 80) and the colours
// selected, kept while the list takes the window and put back as they were:
// the command bar then blanks the prompt line in the colours it found.
class SavedRecordScreen {
 public:
  explicit SavedRecordScreen(const Console& console)
      : fg_(console.grid().fg), bg_(console.grid().bg) {
    for (int r = 1; r <= kRows; ++r) {
      std::copy_n(console.grid().Row(r), kCols, cells_.begin() + (r - 1) * kCols);
    }
  }
  void Restore(Session& session, Console& console) const {
    CloseUserList(session, console);
    Grid& grid = console.grid();
    std::fill(grid.cells.begin(), grid.cells.end(), Cell{});
    for (int r = 1; r <= kRows; ++r) {
      std::copy_n(cells_.begin() + (r - 1) * kCols, kCols, grid.Row(r));
    }
    console.SetColor(fg_, bg_);
  }

 private:
  int fg_;
  int bg_;
  std::array<Cell, static_cast<size_t>(kRows) * kCols> cells_;
};

}  // namespace

Outcome ListCommand(Session& session, Console& console) {
  Region region(region::List);
  const SavedRecordScreen saved(console);
  bool stored = false;
  try {
    OpenUserList(session, console);
    for (;;) {
      const ListStep step = UserListKey(session, console, console.ReadKey());
      if (step == ListStep::Back || step == ListStep::Show) {
        const int shown = session.list.highlighted;
        saved.Restore(session, console);
        if (step == ListStep::Show) {
          session.currentRecordNumber = static_cast<int16_t>(shown);
          LoadRecord(session, shown);
          ShowRecord(console, session);
        } else if (stored) {
          // The list's stores may have changed the user on screen.
          LoadRecord(session, session.currentRecordNumber);
          ShowRecord(console, session);
        }
        return Outcome::Done;
      }
      if (step == ListStep::Delete || step == ListStep::Modify) {
        bool marked = false;
        const std::vector<UserTarget> users = UserListTargets(session, marked);
        StoresMade made;
        if (step == ListStep::Delete) {
          DeleteUsers(session, console, users, marked, made);
        } else {
          ModifyUsers(session, console, users, made);
        }
        stored |= !made.results.empty();
        UserListActed(session, console, users, made.results, step == ListStep::Delete,
                      made.summary);
      }
      PaintUserList(console, session);
    }
  } catch (const Failure&) {
    // The report is written below the record screen, as for any command.
    saved.Restore(session, console);
    console.MoveCursor(kPromptRow, kPromptCol);
    throw;
  }
}

}  // namespace kalvore
