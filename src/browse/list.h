// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// The list of users: a second view beside the record screen, over the whole
// window, one user a row, to move in, sort, filter and mark, and to act on
// many users from (the shell runs its actions). It reads the file without
// a lock, as the Scan does, and reads it again when the file's length or
// last change has moved since; its place, sort, filter and marks are the
// session's (Session::list) and outlast each opening.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/key.h"
#include "display/session.h"
#include "userfile/usersfile.h"

namespace kalvore {

// What a key of the list asks of the shell: nothing more (the list is
// painted again), back to the record screen as it was, back showing the
// highlighted user, or one of the actions on the users (UserListTargets).
enum class ListStep { Stay, Back, Show, Delete, Modify };

// Lays the list out on the whole window (at least 24 x 80), its status row
// the session's prompt row and the place of reasons, reads the file when it
// has changed (or was never read), highlights the record on screen the
// first time, and paints it.
void OpenUserList(Session& session, Console& console);
// Puts back the record screen's view, prompt row and place of reasons
// (the shell puts back its cells).
void CloseUserList(Session& session, Console& console);

// One key of the list, once the file has been looked at (and read again
// if it changed) and the list laid out again for a window of a new size.
ListStep UserListKey(Session& session, Console& console, Key key);
void PaintUserList(Console& console, Session& session);

// The users an action is for: the marked ones in record order (`marked`
// set), or else the highlighted one; each with the name it is to hold.
std::vector<UserTarget> UserListTargets(const Session& session, bool& marked);
// After an action: the file read again, the marks of the users deleted
// cleared, the account said on the status row (with the low tone when any
// user was refused).
void UserListActed(Session& session, Console& console, const std::vector<UserTarget>& users,
                   const std::vector<StoreResult>& results, bool deleted,
                   const std::string& summary);

// The list's keys with what each does, for the help page and --help.
struct ListKeyHelp {
  const char* keys;
  const char* what;
};
std::span<const ListKeyHelp> ListKeysHelp();

}  // namespace kalvore
