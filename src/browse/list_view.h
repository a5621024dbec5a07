// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// The list of users as the window shows it: its columns at the window's
// width, its rows, header and status row, and its help page. The list's
// keys (list.cpp) move and ask through these.
#pragma once

#include <string>
#include <vector>

#include "console/console.h"
#include "display/session.h"
#include "userfile/schema.h"

namespace kalvore::list {

// A column the list can show: its field (the export's name and form), the
// key that sorts by it, and its least and most width. The first six are
// always shown; wider windows add the others in their order.
struct Column {
  const SchemaField& field;
  char key;
  int least;
  int most;
};

// A column as the window shows it: where it begins and how wide it is.
struct ShownColumn {
  const Column* column;
  int col;
  int width;
};
// The columns a view of `cols` columns shows, from left to right: the
// name widened first, then the further columns in their order as they fit,
// then the city widened with what is left. Column 1 holds the marks and
// the view's last column stays blank.
std::vector<ShownColumn> ShownColumns(int cols);

// The rows of the view that show users (between the header and the status
// row).
int PageRows(const Console& console);

// Lays the view out for the window as it is now.
void LayOut(Session& session, Console& console);

// The status row blanked, the cursor at its start and shown, the value
// colour selected: for a question.
void StartQuestion(Session& session, Console& console);

// Everything: the header, the rows from the first shown, the status row.
void Paint(Console& console, Session& session);

// The list's keys over its rows until a key is pressed (the key does
// nothing more).
void ShowHelpPage(Console& console, Session& session);

}  // namespace kalvore::list
