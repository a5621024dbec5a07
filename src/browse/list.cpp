// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// The list of users: the file read whole, its order and its rows, the
// place, the marks, and the keys.
#include "browse/list.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <iterator>
#include <numeric>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/failure.h"
#include "base/number.h"
#include "browse/list_view.h"
#include "console/console.h"
#include "display/display.h"
#include "prompt/prompt.h"
#include "userfile/filecalls.h"
#include "userfile/filter.h"
#include "userfile/record.h"
#include "userfile/usersfile.h"

namespace kalvore {

namespace {

constexpr ListKeyHelp kListKeys[] = {
    {"Up Down", "one row up or down"},
    {"PgUp PgDn", "a page up or down"},
    {"Home End", "the first or the last row"},
    {"#", "the row of a record number"},
    {"o", "sort by a column (its letter); the same column again: reversed"},
    {"/", "filter: text, or conditions: security<10 last_on<1995-01-01"},
    {"a", "all users, the deleted ones too; again: the live ones only"},
    {"Space", "mark or unmark the highlighted user, and down one row"},
    {"*", "mark every user shown"},
    {"u", "clear every mark"},
    {"D", "delete the marked users (none marked: the highlighted one)"},
    {"M", "modify a field of the marked users (or the highlighted one)"},
    {"Enter", "back to the record screen, showing the highlighted user"},
    {"Esc L F2", "back to the record screen as it was"},
    {"F1", "a page of these keys"},
};

constexpr const char* kNoUser = "No user in the list";

// --- The file, read whole ---

// A file changed this little before it was read may have been changed
// again within the same tick of the file system's clock: it is read again
// at the next look.
constexpr int64_t kSameTickNanoseconds = 1'000'000'000;
constexpr int kBlockRecords = 256;

int64_t Nanoseconds(const timespec& t) {
  return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

int64_t Now() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return Nanoseconds(now);
}

bool IsMarked(const UserList& list, int n) {
  return static_cast<size_t>(n) < list.marked.size() && list.marked[static_cast<size_t>(n)];
}

// A marked user's name as it was marked, once the file holds another in
// its record (or none).
void KeepMarkedName(UserList& list, int n) {
  if (!IsMarked(list, n)) return;
  list.markedNames.emplace(n, FieldText(list.records[static_cast<size_t>(n - 1)], field::UserName));
}

// All records of the order by the sort column (record order without one),
// the other way when reversed, ties in record order either way.
void Reorder(UserList& list) {
  std::vector<int>& order = list.order;
  order.resize(list.records.size());
  std::iota(order.begin(), order.end(), 1);
  if (list.sortColumn == nullptr) {
    if (list.reversed) std::reverse(order.begin(), order.end());
    return;
  }
  const SchemaField& f = *list.sortColumn;
  const std::span<const UserRecord> records(list.records);
  SortByColumn(f, records, order);
  if (!list.reversed) return;
  std::reverse(order.begin(), order.end());
  const auto record = [&](int n) -> const UserRecord& {
    return records[static_cast<size_t>(n - 1)];
  };
  for (size_t i = 0; i < order.size();) {
    size_t j = i + 1;
    while (j < order.size() &&
           CompareByColumn(f, record(order[i]), order[i], record(order[j]), order[j]) == 0) {
      ++j;
    }
    std::reverse(order.begin() + static_cast<std::ptrdiff_t>(i),
                 order.begin() + static_cast<std::ptrdiff_t>(j));
    i = j;
  }
}

// The rows: the users of the order that are live (or all of them) and
// that the filter picks.
void PickRows(UserList& list) {
  list.rows.clear();
  list.listed = 0;
  for (const int n : list.order) {
    const UserRecord& record = list.records[static_cast<size_t>(n - 1)];
    if (!list.all && IsDeleted(record)) continue;
    ++list.listed;
    if (FilterMatches(list.filter, record, n)) list.rows.push_back(n);
  }
}

// Room for as many records as the editor counts in a file, asked for
// once: a file that grows beside the list never moves the records (a move
// holds both copies at once), and a page of the room is held only once
// records are written into it. The pages of the records about to be read
// are asked for at once: memory new to the process is otherwise faulted in
// a page at a time as it is first written, which costs about as much again
// (where the system cannot, they come a page at a time as before).
void MakeRoom(std::vector<UserRecord>& records, int count) {
  records.reserve(static_cast<size_t>(kMaxRecords));
  const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto base = reinterpret_cast<uintptr_t>(records.data());
  const uintptr_t from = (base + records.size() * kRecordSize + page - 1) & ~(page - 1);
  const uintptr_t to = (base + static_cast<size_t>(count) * kRecordSize) & ~(page - 1);
#ifdef MADV_POPULATE_WRITE
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
#endif
}

void ReadWhole(Session& session, const struct stat& info) {
  UserList& list = session.list;
  UsersFile& file = session.file;
  const int64_t started = Now();
  const int count = RecordCountOf(info.st_size);
  const int before = static_cast<int>(list.records.size());
  for (int n = count + 1; n <= before; ++n) KeepMarkedName(list, n);
  MakeRoom(list.records, count);
  list.records.resize(static_cast<size_t>(count));
  RecordBlock block;
  for (int n = 1; n <= count; ++n) {
    int held = 0;
    const unsigned char* bytes = BlockRecord(file.calls, file.fd, block, n,
                                             std::min(kBlockRecords, count - n + 1), false, held);
    if (bytes == nullptr) RaiseSystemError(FailureCodeOf(errno), errno);
    UserRecord& record = list.records[static_cast<size_t>(n - 1)];
    if (n <= before && IsMarked(list, n) &&
        std::memcmp(record.data(), bytes, static_cast<size_t>(field::UserName.width)) != 0) {
      KeepMarkedName(list, n);
    }
    std::memcpy(record.data(), bytes, kRecordSize);
    if (n == count) list.lastLength = held;
  }
  list.length = info.st_size;
  list.changed = Nanoseconds(info.st_mtim);
  list.readAt = started;
  Reorder(list);
  PickRows(list);
}

// Looks at the file's length and last change (the file at the name checked
// first, as before every command) and reads it again when either moved, or
// when it was read just after a change: whether it was read.
bool LookAtFile(Session& session) {
  UserList& list = session.list;
  UsersFile& file = session.file;
  CheckNameBeforeNextRead(file);
  FileLength(file);
  struct stat info {};
  if (FileStatOpen(file.calls, file.fd, &info) != 0) RaiseSystemError(FailureCodeOf(errno), errno);
  const bool sameTick = list.readAt - list.changed < kSameTickNanoseconds;
  if (info.st_size == list.length && Nanoseconds(info.st_mtim) == list.changed && !sameTick) {
    return false;
  }
  ReadWhole(session, info);
  return true;
}

// --- The place ---

int LastRow(const UserList& list) { return std::max(static_cast<int>(list.rows.size()) - 1, 0); }

// The first row shown such that the highlighted one is shown, and no
// page stands past the last row.
void ShowHighlighted(UserList& list, int page) {
  if (list.at < list.top) list.top = list.at;
  if (list.at >= list.top + page) list.top = list.at - page + 1;
  list.top = std::clamp(list.top, 0, std::max(static_cast<int>(list.rows.size()) - page, 0));
}

void Highlight(UserList& list, int index, int page) {
  list.at = std::clamp(index, 0, LastRow(list));
  if (!list.rows.empty()) list.highlighted = list.rows[static_cast<size_t>(list.at)];
  ShowHighlighted(list, page);
}

// The row of a record, or -1.
int RowOf(const UserList& list, int n) {
  const auto found = std::find(list.rows.begin(), list.rows.end(), n);
  return found == list.rows.end() ? -1 : static_cast<int>(found - list.rows.begin());
}

// After the rows changed: the highlighted user's row, or, where the user is
// shown no more, the row that stood at its place.
void KeepPlace(UserList& list, int page) {
  const int row = RowOf(list, list.highlighted);
  Highlight(list, row >= 0 ? row : list.at, page);
}

void Move(UserList& list, int page, int scanCode) {
  if (list.rows.empty()) return;
  switch (scanCode) {
    case kScanUp:
      Highlight(list, list.at - 1, page);
      break;
    case kScanDown:
      Highlight(list, list.at + 1, page);
      break;
    case kScanPgUp:
      list.top -= page;
      Highlight(list, list.at - page, page);
      break;
    case kScanPgDn:
      list.top += page;
      Highlight(list, list.at + page, page);
      break;
    case kScanHome:
      Highlight(list, 0, page);
      break;
    case kScanEnd:
      Highlight(list, LastRow(list), page);
      break;
    default:
      break;
  }
}

// --- The questions ---

void GoToRecord(Session& session, Console& console, int page) {
  UserList& list = session.list;
  list::StartQuestion(session, console);
  console.WriteText("Go to record ");
  const std::optional<std::string> line = ReadTypedLine(console, session);
  if (!line) return;
  const std::optional<int16_t> number = IntegerOfLine(*line);
  const int count = static_cast<int>(list.records.size());
  if (!number || *number < 1 || *number > count) {
    LowTone(console, count == 0 ? std::string("The file holds no record")
                                : "A record number, 1 to " + std::to_string(count));
    return;
  }
  const int n = *number;
  if (const int row = RowOf(list, n); row >= 0) {
    HighTone(console);
    Highlight(list, row, page);
    return;
  }
  if (!list.all && IsDeleted(list.records[static_cast<size_t>(n - 1)])) {
    LowTone(console, "Record " + std::to_string(n) + " is a deleted user: a shows them");
  } else {
    LowTone(console, "Record " + std::to_string(n) + " is not shown: the filter leaves it out");
  }
}

void SortQuestion(Session& session, Console& console, int page) {
  UserList& list = session.list;
  const std::vector<list::ShownColumn> columns = list::ShownColumns(console.grid().view.cols);
  list::StartQuestion(session, console);
  console.WriteText("Sort by");
  std::string keys;  // "r, n, c, s, l or t"
  for (size_t i = 0; i < columns.size(); ++i) {
    const std::string name = columns[i].column->field.name;
    const char key = static_cast<char>(columns[i].column->key - 'A' + 'a');
    const size_t at = name.find(key);
    console.SetColor(ValueColor(session));
    console.WriteText("  " + name.substr(0, at));
    console.SetColor(LabelColor(session));
    console.WriteText(name.substr(at, 1));
    console.SetColor(ValueColor(session));
    console.WriteText(name.substr(at + 1));
    if (i > 0) keys += i + 1 == columns.size() ? " or " : ", ";
    keys += key;
  }
  console.WriteText(" ? ");
  const std::optional<Key> key = ReadPromptKey(console, session);
  if (!key) return;
  const list::Column* chosen = nullptr;
  for (const list::ShownColumn& shown : columns) {
    if (key->IsCharacter(static_cast<unsigned char>(shown.column->key))) chosen = shown.column;
  }
  if (chosen == nullptr) {
    LowTone(console, "Sort by " + keys);
    return;
  }
  HighTone(console);
  // Record order is no sort at all.
  const SchemaField* column =
      chosen->field.kind == FieldKind::RecordNumber ? nullptr : &chosen->field;
  if (column == list.sortColumn) {
    list.reversed = !list.reversed;
  } else {
    list.sortColumn = column;
    list.reversed = false;
  }
  Reorder(list);
  PickRows(list);
  KeepPlace(list, page);
}

void FilterQuestion(Session& session, Console& console, int page) {
  UserList& list = session.list;
  list::StartQuestion(session, console);
  console.WriteText("Show users where ");
  const std::optional<std::string> line = ReadTypedLine(console, session);
  // An empty line: every user.
  FilterReading reading = line ? ReadFilter(*line) : FilterReading{Filter{}, {}};
  if (!reading.filter) {
    LowTone(console, reading.reason);
    return;
  }
  HighTone(console);
  list.filter = std::move(*reading.filter);
  PickRows(list);
  KeepPlace(list, page);
}

// --- Marks ---

void Mark(UserList& list, int n, bool marked) {
  if (list.marked.empty()) list.marked.resize(static_cast<size_t>(kMaxRecords) + 1);
  // A user marked already keeps the name it was marked with.
  if (IsMarked(list, n) == marked) return;
  list.markCount += marked ? 1 : -1;
  list.marked[static_cast<size_t>(n)] = marked;
  list.markedNames.erase(n);
}

}  // namespace

std::span<const ListKeyHelp> ListKeysHelp() { return kListKeys; }

void OpenUserList(Session& session, Console& console) {
  Region region(region::List);
  UserList& list = session.list;
  list::LayOut(session, console);
  const bool first = list.highlighted == 0;
  LookAtFile(session);
  const int page = list::PageRows(console);
  list.message.clear();
  if (first) {
    // The record on screen, in the middle of the page.
    const int row = RowOf(list, session.currentRecordNumber);
    list.top = row - page / 2;
    Highlight(list, std::max(row, 0), page);
  } else {
    KeepPlace(list, page);
  }
  list::Paint(console, session);
}

void CloseUserList(Session& session, Console& console) {
  console.grid().view = {kRows, kCols};
  session.promptRow = kPromptRow;
  console.SetHints(console.HintsOn(), HintPlace{kPromptRow, kPromptCol, kLastInnerCol});
}

void PaintUserList(Console& console, Session& session) { list::Paint(console, session); }

ListStep UserListKey(Session& session, Console& console, Key key) {
  Region region(region::List);
  UserList& list = session.list;
  list.message.clear();
  // A window of a new size has a page of a new length: the highlighted
  // user is brought onto it, as after the file is read again.
  const bool laidOut = console.grid().window != list.window;
  if (laidOut) list::LayOut(session, console);
  const int page = list::PageRows(console);
  if (LookAtFile(session) || laidOut) KeepPlace(list, page);

  if (key.IsExtended()) {
    switch (key.ScanCode()) {
      case kScanUp:
      case kScanDown:
      case kScanPgUp:
      case kScanPgDn:
      case kScanHome:
      case kScanEnd:
        Move(list, page, key.ScanCode());
        return ListStep::Stay;
      case kScanF1:
        list::ShowHelpPage(console, session);
        return ListStep::Stay;
      case kScanF2:  // F2, as L
        return ListStep::Back;
      default:
        break;
    }
  } else if (key.IsEnter()) {
    if (list.rows.empty()) {
      LowTone(console, kNoUser);
      return ListStep::Stay;
    }
    return ListStep::Show;
  } else if (key.IsEscape()) {
    return ListStep::Back;
  } else if (key.IsCharacter()) {
    switch (key.UpperCased().Byte()) {
      case 'L':
        return ListStep::Back;
      case '#':
        GoToRecord(session, console, page);
        return ListStep::Stay;
      case 'O':
        SortQuestion(session, console, page);
        return ListStep::Stay;
      case '/':
        FilterQuestion(session, console, page);
        return ListStep::Stay;
      case 'A':
        list.all = !list.all;
        PickRows(list);
        KeepPlace(list, page);
        return ListStep::Stay;
      case ' ': {
        if (list.rows.empty()) {
          LowTone(console, kNoUser);
        } else {
          const int n = list.rows[static_cast<size_t>(list.at)];
          Mark(list, n, !IsMarked(list, n));
          Highlight(list, list.at + 1, page);
        }
        return ListStep::Stay;
      }
      case '*':
        if (list.rows.empty()) LowTone(console, kNoUser);
        for (const int n : list.rows) Mark(list, n, true);
        return ListStep::Stay;
      case 'U':
        list.marked.clear();
        list.markCount = 0;
        list.markedNames.clear();
        return ListStep::Stay;
      case 'D':
      case 'M':
        if (UsersFileIsReadOnly(session.file)) {
          LowTone(console, "Read-only file");
        } else if (list.markCount == 0 && list.rows.empty()) {
          LowTone(console, kNoUser);
        } else {
          return key.UpperCased().IsCharacter('D') ? ListStep::Delete : ListStep::Modify;
        }
        return ListStep::Stay;
      default:
        break;
    }
  }
  LowTone(console, "Not a key of the list: F1 shows its keys");
  return ListStep::Stay;
}

std::vector<UserTarget> UserListTargets(const Session& session, bool& marked) {
  const UserList& list = session.list;
  const int count = static_cast<int>(list.records.size());
  const auto target = [&](int n) -> std::optional<UserTarget> {
    const int length = n == count ? list.lastLength : kRecordSize;
    if (const auto kept = list.markedNames.find(n); kept != list.markedNames.end()) {
      return UserTarget{n, kept->second, length};
    }
    if (n > count) return std::nullopt;
    return UserTarget{n, FieldText(list.records[static_cast<size_t>(n - 1)], field::UserName),
                      length};
  };
  std::vector<UserTarget> users;
  marked = list.markCount > 0;
  if (marked) {
    for (size_t n = 1; n < list.marked.size(); ++n) {
      if (!list.marked[n]) continue;
      if (std::optional<UserTarget> user = target(static_cast<int>(n))) users.push_back(*user);
    }
  } else if (!list.rows.empty()) {
    if (std::optional<UserTarget> user = target(list.rows[static_cast<size_t>(list.at)])) {
      users.push_back(*user);
    }
  }
  return users;
}

void UserListActed(Session& session, Console& console, const std::vector<UserTarget>& users,
                   const std::vector<StoreResult>& results, bool deleted,
                   const std::string& summary) {
  Region region(region::List);
  if (results.empty()) return;
  UserList& list = session.list;
  // The file as the stores left it; a user stored into keeps no name from
  // before it (the store checked it), and one deleted no mark.
  list.length = -1;
  LookAtFile(session);
  bool refused = false;
  for (size_t i = 0; i < results.size() && i < users.size(); ++i) {
    if (results[i] != StoreResult::Stored) {
      refused = true;
      continue;
    }
    const int n = users[i].record;
    list.markedNames.erase(n);
    if (deleted && IsMarked(list, n)) Mark(list, n, false);
  }
  refused |= results.size() < users.size();
  if (refused) LowTone(console, "");
  list.message = summary;
  KeepPlace(list, list::PageRows(console));
}

}  // namespace kalvore
