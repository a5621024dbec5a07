// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// The list of users on the window: a header row of the columns' names, one
// user a row in the export's forms, and the status row; the user file's
// bytes drawn as their glyphs.
#include "browse/list_view.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.h"
#include "browse/list.h"
#include "console/console.h"
#include "display/display.h"
#include "prompt/prompt.h"
#include "userfile/export_value.h"
#include "userfile/filter.h"
#include "userfile/record.h"

namespace kalvore::list {

namespace {

constexpr std::array<Column, 11> kColumns{{
    {SchemaFieldNamed("record"), 'R', 6, 6},
    {SchemaFieldNamed("name"), 'N', 21, 31},
    {SchemaFieldNamed("city"), 'C', 16, 24},
    {SchemaFieldNamed("security"), 'S', 8, 8},
    {SchemaFieldNamed("last_on"), 'L', 14, 14},
    {SchemaFieldNamed("times_on"), 'T', 8, 8},
    {SchemaFieldNamed("password"), 'P', 15, 15},
    {SchemaFieldNamed("last_dir_date"), 'D', 13, 13},
    {SchemaFieldNamed("subscription_date"), 'U', 17, 17},
    {SchemaFieldNamed("files_dl"), 'F', 8, 8},
    {SchemaFieldNamed("bytes_dl"), 'B', 12, 12},
}};
constexpr size_t kAlwaysShown = 6;
constexpr size_t kName = 1;
constexpr size_t kCity = 2;

// The least view: 80 columns hold the first six at their least widths.
constexpr int kLeastRows = 24;
constexpr int kLeastCols = 80;
constexpr int WidthAtLeast() {
  int width = 1;  // the marks
  for (size_t i = 0; i < kAlwaysShown; ++i) width += kColumns[i].least + (i > 0 ? 1 : 0);
  return width;
}
static_assert(WidthAtLeast() == kLeastCols - 1, "the least view shows the first six columns");

constexpr unsigned char kMarkGlyph = '*';

bool RightAligned(const SchemaField& f) { return ColumnOrderOf(f) == ColumnOrder::Number; }

// A value (or a name) in its column's width: a text cut to it, a number
// set against its right edge, or #s where its digits do not fit.
void PutCell(std::string& row, const ShownColumn& shown, std::string_view text, bool right) {
  const auto width = static_cast<size_t>(shown.width);
  const auto at = static_cast<size_t>(shown.col - 1);
  if (!right) {
    text = text.substr(0, width);
    row.replace(at, text.size(), text);
  } else if (text.size() > width) {
    row.replace(at, width, width, '#');
  } else {
    row.replace(at + width - text.size(), text.size(), text);
  }
}

// The user's row: the mark and each column's value, `width` characters.
std::string RowText(const UserList& list, const std::vector<ShownColumn>& columns, int n,
                    int width) {
  std::string row(static_cast<size_t>(width), ' ');
  const UserRecord& record = list.records[static_cast<size_t>(n - 1)];
  if (static_cast<size_t>(n) < list.marked.size() && list.marked[static_cast<size_t>(n)]) {
    row[0] = static_cast<char>(kMarkGlyph);
  }
  for (const ShownColumn& shown : columns) {
    char room[kExportValueRoom];
    const SchemaField& f = shown.column->field;
    PutCell(row, shown, ExportValueText(f, record, n, room), RightAligned(f));
  }
  return row;
}

void WriteRow(Console& console, int row, const std::string& text, int fg, int bg) {
  console.MoveCursor(row, 1, 0);
  console.SetColor(fg, bg);
  console.WriteGlyphs(text);
}

std::string Plural(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// "12 of 500 users  sort: last_on reversed  filter: security<10  3 marked".
std::string StatusText(const UserList& list, size_t room) {
  std::string counts = std::to_string(list.rows.size()) + " of " +
                       Plural(static_cast<size_t>(list.listed), "user", "users") +
                       (list.all ? ", deleted too" : "");
  std::string sort = std::string("sort: ") +
                     (list.sortColumn != nullptr ? list.sortColumn->name : "record") +
                     (list.reversed ? " reversed" : "");
  std::string marks = std::to_string(list.markCount) + " marked";
  std::string filter = FilterText(list.filter);
  const std::string help = "F1: keys";
  const auto line = [&](const std::string& shownFilter) {
    return counts + "  " + sort + "  filter: " + shownFilter + "  " + marks;
  };
  if (filter.empty()) filter = "none";
  std::string text = line(filter);
  if (text.size() > room && filter.size() > 3) {
    const size_t over = text.size() - room;
    const size_t keep = filter.size() > over + 3 ? filter.size() - over - 3 : 0;
    text = line(filter.substr(0, keep) + "...");
  }
  if (text.size() + 2 + help.size() <= room) text += "  " + help;
  return text.substr(0, room);
}

}  // namespace

std::vector<ShownColumn> ShownColumns(int cols) {
  std::array<int, kColumns.size()> widths{};
  for (size_t i = 0; i < kAlwaysShown; ++i) widths[i] = kColumns[i].least;
  int spare = std::max(cols - 1 - WidthAtLeast(), 0);
  const auto grow = [&](size_t i) {
    const int more = std::min(spare, kColumns[i].most - widths[i]);
    widths[i] += more;
    spare -= more;
  };
  grow(kName);
  size_t shown = kAlwaysShown;
  while (shown < kColumns.size() && spare >= kColumns[shown].least + 1) {
    widths[shown] = kColumns[shown].least;
    spare -= kColumns[shown].least + 1;
    ++shown;
  }
  grow(kCity);
  std::vector<ShownColumn> columns;
  int col = 2;  // after the marks
  for (size_t i = 0; i < shown; ++i) {
    if (i > 0) ++col;
    columns.push_back({&kColumns[i], col, widths[i]});
    col += widths[i];
  }
  return columns;
}

int PageRows(const Console& console) { return console.grid().view.rows - 2; }

void LayOut(Session& session, Console& console) {
  Grid& grid = console.grid();
  session.list.window = grid.window;
  grid.view = {std::clamp(grid.window.rows, kLeastRows, grid.size.rows),
               std::clamp(grid.window.cols, kLeastCols, grid.size.cols)};
  session.promptRow = grid.view.rows;
  console.SetHints(console.HintsOn(), HintPlace{session.promptRow, kPromptCol, grid.view.cols - 1});
  console.SetColor(kStartForeground, kStartBackground);
  console.ClearScreen();
}

void StartQuestion(Session& session, Console& console) {
  console.SetColor(ValueColor(session), kStartBackground);
  ClearPromptRow(console, session);
}

void Paint(Console& console, Session& session) {
  Region region(region::List);
  const UserList& list = session.list;
  const int cols = console.grid().view.cols;
  const int width = cols - 1;
  const std::vector<ShownColumn> columns = ShownColumns(cols);

  // The header: each column's name where its values stand, the sorted one
  // in the title colour.
  std::string header(static_cast<size_t>(width), ' ');
  for (const ShownColumn& shown : columns) {
    PutCell(header, shown, shown.column->field.name, RightAligned(shown.column->field));
  }
  WriteRow(console, 1, header, LabelColor(session), kStartBackground);
  for (const ShownColumn& shown : columns) {
    if (&shown.column->field != list.sortColumn &&
        !(list.sortColumn == nullptr && shown.column == &kColumns[0])) {
      continue;
    }
    console.SetColor(TitleColor(session));
    const std::string_view name = shown.column->field.name;
    console.MoveCursor(1, RightAligned(shown.column->field)
                              ? shown.col + shown.width - static_cast<int>(name.size())
                              : shown.col);
    console.WriteText(name.substr(0, static_cast<size_t>(shown.width)));
  }

  // The users: marked ones in the label colour, deleted ones in the
  // frame's, the highlighted one in the editing line's colours.
  const ColorScheme& scheme = CurrentScheme(session);
  const int page = PageRows(console);
  for (int r = 0; r < page; ++r) {
    const size_t index = static_cast<size_t>(list.top + r);
    if (index >= list.rows.size()) {
      WriteRow(console, 2 + r, std::string(static_cast<size_t>(width), ' '), ValueColor(session),
               kStartBackground);
      continue;
    }
    const int n = list.rows[index];
    const std::string text = RowText(list, columns, n, width);
    if (static_cast<int>(index) == list.at) {
      WriteRow(console, 2 + r, text, scheme.editingLine, scheme.editingLineBackground);
    } else if (IsDeleted(list.records[static_cast<size_t>(n - 1)])) {
      WriteRow(console, 2 + r, text, scheme.frame, kStartBackground);
    } else {
      WriteRow(console, 2 + r, text, text[0] == ' ' ? ValueColor(session) : LabelColor(session),
               kStartBackground);
    }
  }

  // The status row: what an action did, or the counts, sort, filter and
  // marks; blank while a reason waits to be shown there, so that it stands
  // alone from the row's start (the cursor elsewhere) until the next key.
  const std::string status =
      list.message.empty() ? StatusText(list, static_cast<size_t>(width - 1)) : list.message;
  console.SetColor(ValueColor(session), kStartBackground);
  console.MoveCursor(session.promptRow, 1, 0);
  console.WriteBlanks(width);
  if (console.HintPending()) {
    console.MoveCursor(1, 1, 0);
    return;
  }
  console.MoveCursor(session.promptRow, kPromptCol, 0);
  console.WriteGlyphs(status.substr(0, static_cast<size_t>(width - 1)));
}

void ShowHelpPage(Console& console, Session& session) {
  const int width = console.grid().view.cols - 1;
  const int page = PageRows(console);
  console.SetColor(ValueColor(session), kStartBackground);
  for (int r = 0; r < page; ++r) {
    console.MoveCursor(2 + r, 1, 0);
    console.WriteBlanks(width);
  }
  // The keys in the title colour, what they do in the value colour.
  size_t keysWidth = 0;
  for (const ListKeyHelp& entry : ListKeysHelp()) {
    keysWidth = std::max(keysWidth, std::string_view(entry.keys).size());
  }
  int row = 2;
  for (const ListKeyHelp& entry : ListKeysHelp()) {
    if (row > page + 1) break;
    console.MoveCursor(row++, kPromptCol + 1);
    console.SetColor(TitleColor(session));
    std::string keys = entry.keys;
    keys.resize(keysWidth + 2, ' ');
    console.WriteText(keys);
    console.SetColor(ValueColor(session));
    // From column 3 to the view's last column but one.
    const auto room = static_cast<size_t>(std::max(width - 2 - static_cast<int>(keys.size()), 0));
    console.WriteText(std::string_view(entry.what).substr(0, room));
  }
  StartQuestion(session, console);
  console.WriteText("The keys of the list of users. Any key: back to the list");
  console.MoveCursor(session.promptRow, kPromptCol, 0);
  console.ReadKey();
}

}  // namespace kalvore::list
