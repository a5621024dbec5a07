// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// The list of users (L at the command bar), run whole on the headless
// console: what it shows, moving, sorting, filtering, the way back to the
// record screen, the marks, and Delete and Modify of many users with what
// the file and the journal then hold.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "console/key.h"
#include "support/compare.h"
#include "support/filter_cases.h"
#include "support/harness.h"
#include "userfile/filecalls.h"
#include "userfile/record.h"

namespace kalvore {
namespace {

using namespace testing;
using testing::Session;

// A key script: text (one key a byte) and extended keys by scan code.
struct Press {
  Press(const char* typed) : text(typed) {}
  Press(std::string typed) : text(std::move(typed)) {}
  Press(int scanCode) : scan(scanCode) {}
  std::string text;
  int scan = 0;
};

void Type(Session& s, const std::vector<Press>& keys) {
  for (const Press& press : keys) {
    if (press.scan != 0) {
      s.Key(Key::Extended(press.scan));
    } else {
      s.Keys(press.text);
    }
  }
}

constexpr int kF2 = kScanF1 + 1;

std::string Trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  while (!text.empty() && text.front() == ' ') text.erase(0, 1);
  return text;
}

// The list as the screen shows it once the keys have run out inside it.
struct ListShown {
  std::vector<int> records;  // the record of each row, from the top
  int highlighted = 0;       // the highlighted row's record, 0 for none
  std::vector<int> marked;   // the rows with the mark, by record
  std::string status;        // the status row, without the blanks around it
  bool operator==(const ListShown&) const = default;
};

std::ostream& operator<<(std::ostream& out, const std::vector<int>& records) {
  out << "{";
  for (size_t i = 0; i < records.size(); ++i) out << (i > 0 ? ", " : "") << records[i];
  return out << "}";
}

std::ostream& operator<<(std::ostream& out, const ListShown& shown) {
  return out << "rows " << shown.records << ", highlighted " << shown.highlighted << ", marked "
             << shown.marked << ", status \"" << shown.status << "\"";
}

ListShown ShownList() {
  const GridSize view = console.grid().view;
  ListShown shown;
  for (int row = 2; row < view.rows; ++row) {
    const std::string number = Trimmed(ScreenRow(row, 2, 7));
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) continue;
    const int n = std::stoi(number);
    shown.records.push_back(n);
    if (Bg(row, 2) == 7) shown.highlighted = n;
    if (ScreenRow(row, 1, 1) == "*") shown.marked.push_back(n);
  }
  shown.status = Trimmed(ScreenRow(view.rows, 1, view.cols));
  return shown;
}

// Runs the keys on the file; the keys must end inside the list.
ListShown RunList(const std::string& file, const std::vector<Press>& keys) {
  Session s(file);
  Type(s, keys);
  s.Run();
  EXPECT_TRUE(headless.scriptEnded) << "the run ended before its keys did";
  EXPECT_EQ(ScreenRow(1, 2, 7), "record") << "the list is not on screen";
  return ShownList();
}

// The reason the last refusal gave, on the status row.
std::string LastReason() {
  if (headless.hints.empty()) return "(no reason given)";
  const ShownHint& hint = headless.hints.back();
  if (hint.row != console.grid().view.rows)
    return "(a reason on row " + std::to_string(hint.row) + ", not the status row)";
  return hint.text;
}

std::string Users(int count) {
  std::vector<UserRecord> users;
  for (int i = 1; i <= count; ++i) {
    users.push_back(MakeUser("USER " + std::to_string(100 + i), static_cast<int16_t>(i)));
  }
  return FileOf(users);
}

const std::vector<int> kLive = {1, 2, 3, 5, 6, 7, 8};  // of FilterUsers

TEST(UserList, OpensOnTheLiveUsersWithTheRecordOnScreenHighlighted) {
  const std::string file = FileOf(FilterUsers());
  struct Case {
    const char* what;
    std::vector<Press> keys;
    int highlighted;
  };
  const Case cases[] = {
      {"L on record 1", {"L"}, 1},   {"l in small letters", {"l"}, 1},         {"F2", {kF2}, 1},
      {"L on record 3", {"NNL"}, 3}, {"F2 on the last record", {"E", kF2}, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Session s(file);
    Type(s, c.keys);
    s.Run();
    EXPECT_EQ(Trimmed(ScreenRow(1)),
              "record name                  city             security "
              "last_on        times_on")
        << "the header row";
    const ListShown shown = ShownList();
    EXPECT_EQ(shown.records, kLive) << "the rows";
    EXPECT_EQ(shown.highlighted, c.highlighted) << "the highlighted row";
    EXPECT_EQ(shown.status, "7 of 7 users  sort: record  filter: none  0 marked  F1: keys");
    EXPECT_EQ(Count(kLowToneSound), 0);
  }
  // A row in the export's forms, the file's bytes drawn as their glyphs.
  RunList(file, {"L"});
  EXPECT_EQ(ScreenRow(2),
            "      1 ANNA LINDQVIST        MALM\x99, SWEDEN          10 12-25-93 14:05  "
            "     12 ");
  EXPECT_EQ(console.grid().At(2, 35).ch, 0x99) << "the city's O-umlaut as its code-page-437 byte";
}

std::vector<Press> Down(int times) {
  std::vector<Press> keys = {"L"};
  keys.insert(keys.end(), static_cast<size_t>(times), Press(kScanDown));
  return keys;
}

// The rows the window shows at 80 x 25 (a page of 23) and where the
// highlight stands, from each key of moving.
TEST(UserList, MovesByRowPageAndEndAndToARecordNumber) {
  const std::string file = Users(60);
  struct Case {
    const char* what;
    std::vector<Press> keys;
    int highlighted;
    int firstShown;
  };
  const Case cases[] = {
      {"down", {"L", kScanDown}, 2, 1},
      {"down three times", {"L", kScanDown, kScanDown, kScanDown}, 4, 1},
      {"up from the first row stays", {"L", kScanUp}, 1, 1},
      {"down then up", {"L", kScanDown, kScanDown, kScanUp}, 2, 1},
      {"down past the page scrolls by one", Down(23), 24, 2},
      {"end", {"L", kScanEnd}, 60, 38},
      {"down from the last row stays", {"L", kScanEnd, kScanDown}, 60, 38},
      {"home", {"L", kScanEnd, kScanHome}, 1, 1},
      {"page down", {"L", kScanPgDn}, 24, 24},
      {"page down twice stops at the last page", {"L", kScanPgDn, kScanPgDn}, 47, 38},
      {"page down thrice: the last row", {"L", kScanPgDn, kScanPgDn, kScanPgDn}, 60, 38},
      {"page up from the end", {"L", kScanEnd, kScanPgUp}, 37, 15},
      {"page up from the top stays", {"L", kScanPgUp}, 1, 1},
      {"# a record number", {"L#30\r"}, 30, 8},
      {"# then down", {"L#30\r", kScanDown}, 31, 9},
      {"opened on the last record: the last page", {"EL"}, 60, 38},
      {"opened in the middle: the record in the page's middle",
       {"E", "PPPPPPPPPPPPPPPPPPPPL"},
       40,
       29},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Session s(file);
    Type(s, c.keys);
    s.Run();
    const ListShown shown = ShownList();
    EXPECT_EQ(shown.highlighted, c.highlighted) << "the highlighted row";
    ASSERT_EQ(shown.records.size(), 23u) << "a full page of rows";
    EXPECT_EQ(shown.records.front(), c.firstShown) << "the first row shown";
    EXPECT_EQ(Count(kLowToneSound), 0);
  }
}

TEST(UserList, ARecordNumberNotShownIsRefusedWithItsReasonAndTheHighlightStays) {
  const std::string file = FileOf(FilterUsers());
  struct Case {
    const char* keys;
    const char* reason;
    int highlighted;
  };
  const Case cases[] = {
      {"L#99\r", "A record number, 1 to 8", 1},
      {"L#0\r", "A record number, 1 to 8", 1},
      {"L#five\r", "A record number, 1 to 8", 1},
      {"NNL#4\r", "Record 4 is a deleted user: a shows them", 3},
      {"L/security<10\r#1\r", "Record 1 is not shown: the filter leaves it out", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    const ListShown shown = RunList(file, {c.keys});
    EXPECT_EQ(LastReason(), c.reason);
    EXPECT_EQ(Count(kLowToneSound), 1);
    EXPECT_EQ(shown.highlighted, c.highlighted) << "the highlighted row";
  }
  // The deleted user is found once a shows the deleted ones too.
  EXPECT_EQ(RunList(file, {"La#4\r"}).highlighted, 4);
  EXPECT_EQ(Count(kLowToneSound), 0);
}

TEST(UserList, SortsByTheColumnsLetterAndTheSameColumnAgainReverses) {
  const std::string file = FileOf(FilterUsers());
  // The order the condition language's own table gives each column (the
  // deleted user shown too, by a).
  const std::pair<const char*, const char*> letters[] = {
      {"name", "on"}, {"city", "oc"}, {"security", "os"}, {"last_on", "ol"}};
  for (const SortCase& sorted : SortCases()) {
    for (const auto& [column, keys] : letters) {
      if (std::string(column) != sorted.column) continue;
      SCOPED_TRACE(column);
      const ListShown shown = RunList(file, {"La", keys});
      EXPECT_EQ(shown.records, sorted.order) << "the rows in order of " << column;
      EXPECT_EQ(Count(kLowToneSound), 0);
    }
  }
  struct Case {
    const char* keys;
    std::vector<int> order;
    const char* sort;  // as the status row says it
  };
  const Case cases[] = {
      // Reversed, ties still in record order: the two users of level 10,
      // and the four with no last on (which sort first, so last reversed).
      {"Laosos", {8, 5, 1, 6, 2, 7, 3, 4}, "sort: security reversed"},
      {"LaOSOS", {8, 5, 1, 6, 2, 7, 3, 4}, "sort: security reversed"},
      {"Laolol", {3, 6, 1, 2, 4, 5, 7, 8}, "sort: last_on reversed"},
      // Record order is the sort at first: r reverses it.
      {"Laor", {8, 7, 6, 5, 4, 3, 2, 1}, "sort: record reversed"},
      {"Laoror", {1, 2, 3, 4, 5, 6, 7, 8}, "sort: record  "},
      {"Laot", {2, 3, 5, 6, 7, 8, 1, 4}, "sort: times_on"},
      {"Laotot", {4, 1, 2, 3, 5, 6, 7, 8}, "sort: times_on reversed"},
      // Another column after a reversed one: in its own order.
      {"Laososol", {4, 5, 7, 8, 2, 1, 6, 3}, "sort: last_on"},
      // Three times: back in the column's order.
      {"Laososos", {4, 3, 7, 2, 1, 6, 5, 8}, "sort: security"},
      // Without a, the deleted user is left out of the order.
      {"Los", {3, 7, 2, 1, 6, 5, 8}, "sort: security"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    const ListShown shown = RunList(file, {c.keys});
    EXPECT_EQ(shown.records, c.order) << "the rows";
    EXPECT_NE(shown.status.find(c.sort), std::string::npos) << "the status row: " << shown.status;
    EXPECT_EQ(Count(kLowToneSound), 0);
  }
}

TEST(UserList, TheSortQuestionNamesTheColumnsAndRefusesAnyOtherLetter) {
  const std::string file = FileOf(FilterUsers());
  Session s(file);
  Type(s, {"Lo"});
  s.Run();
  EXPECT_EQ(Trimmed(ScreenRow(25)), "Sort by  record  name  city  security  last_on  times_on ?");
  // Each column's letter in the label colour, the rest in the value colour.
  EXPECT_EQ(Fg(25, 11), 14) << "r of record";
  EXPECT_EQ(Fg(25, 12), 10) << "e of record";
  EXPECT_EQ(Fg(25, 50), 14) << "t of times_on";

  const ListShown shown = RunList(file, {"NNLox"});
  EXPECT_EQ(LastReason(), "Sort by r, n, c, s, l or t");
  EXPECT_EQ(Count(kLowToneSound), 1);
  EXPECT_EQ(shown.records, kLive) << "the order as it was";
  EXPECT_EQ(shown.highlighted, 3);
  // The highlighted user stays highlighted in the new order.
  EXPECT_EQ(RunList(file, {"NNLos"}).highlighted, 3);
}

// The list's filter over the condition language's own table of cases: the
// users it shows (the deleted ones too, by a) are the users each filter
// picks, the same table kalvore-export --where is tested on; a refused
// filter gives its reason and leaves the filter as it was.
TEST(UserList, FiltersAsTheConditionTableSays) {
  const std::string file = FileOf(FilterUsers());
  for (const FilterCase& c : FilterCases()) {
    SCOPED_TRACE("filter \"" + c.text + "\"");
    if (c.reason.empty()) {
      const ListShown shown = RunList(file, {"La/", c.text, "\r"});
      EXPECT_EQ(shown.records, c.matches) << "the users shown";
      EXPECT_EQ(Count(kLowToneSound), 0) << LastReason();
    } else {
      const ListShown shown = RunList(file, {"La/security<10\r/", c.text, "\r", kScanHome});
      EXPECT_EQ(LastReason(), c.reason);
      EXPECT_EQ(Count(kLowToneSound), 1);
      EXPECT_EQ(shown.records, (std::vector<int>{2, 3, 4, 7})) << "the filter kept";
      EXPECT_NE(shown.status.find("filter: security<10  "), std::string::npos) << shown.status;
    }
  }
}

TEST(UserList, TheStatusRowSaysTheFilterAndAnEmptyLineClearsIt) {
  const std::string file = FileOf(FilterUsers());
  ListShown shown = RunList(file, {"L/security<10 city~o\r"});
  EXPECT_EQ(shown.records, (std::vector<int>{2, 3}));
  EXPECT_EQ(shown.status,
            "2 of 7 users  sort: record  filter: security<10 city~o  0 marked  F1: keys");

  // A filter too long for the row is cut, the marks still said.
  shown = RunList(file, {"Los/security<10 last_on<1995-01-01 city~o name~b\r"});
  EXPECT_EQ(shown.records, (std::vector<int>{2}));
  EXPECT_EQ(shown.status,
            "1 of 7 users  sort: security  filter: security<10 last_on<1995-01...  0 marked");

  shown = RunList(file, {"L/smith\r/\r"});
  EXPECT_EQ(shown.records, kLive) << "an empty line: every user";
  EXPECT_EQ(shown.status, "7 of 7 users  sort: record  filter: none  0 marked  F1: keys");

  // The question itself.
  RunList(file, {"L/"});
  EXPECT_EQ(Trimmed(ScreenRow(25)), "Show users where");
}

TEST(UserList, AShowsTheDeletedUsersTooAndAgainTheLiveOnes) {
  const std::string file = FileOf(FilterUsers());
  struct Case {
    const char* keys;
    std::vector<int> records;
    const char* counts;
  };
  const Case cases[] = {
      {"La", {1, 2, 3, 4, 5, 6, 7, 8}, "8 of 8 users, deleted too"},
      {"LA", {1, 2, 3, 4, 5, 6, 7, 8}, "8 of 8 users, deleted too"},
      {"Laa", kLive, "7 of 7 users"},
      {"L/security<0\ra", {3, 4}, "2 of 8 users, deleted too"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    const ListShown shown = RunList(file, {c.keys});
    EXPECT_EQ(shown.records, c.records);
    EXPECT_EQ(shown.status.substr(0, shown.status.find("  ")), c.counts);
  }
}

TEST(UserList, RefusesOtherKeysWithTheReason) {
  for (const Press& press : {Press("x"), Press("9"), Press(kScanLeft), Press(kScanF1 + 2)}) {
    const ListShown shown = RunList(FileOf(FilterUsers()), {"L", press});
    EXPECT_EQ(LastReason(), "Not a key of the list: F1 shows its keys");
    EXPECT_EQ(Count(kLowToneSound), 1);
    EXPECT_EQ(shown.records, kLive);
  }
}

// Esc, L or F2 go back to the record screen as it was; Enter shows the
// highlighted user, and the next command works on that user.
TEST(UserList, GoesBackToTheRecordScreenAsItWasOrShowingTheHighlightedUser) {
  const std::string file = FileOf(FilterUsers());
  Session plain(file);
  plain.Keys("N");
  plain.Run();
  const auto before = Cells();
  for (const Press& back : {Press("\x1b"), Press("L"), Press("l"), Press(kF2)}) {
    Session s(file);
    Type(s, {"NL", kScanDown, kScanDown, back});
    s.Run();
    auto after = Cells();
    after[kRows - 1] = before[kRows - 1];  // row 25 names each run's own folder
    EXPECT_PRED_FORMAT2(SameScreen, after, before);
    EXPECT_EQ(s.ended.currentRecordNumber, 2);
    EXPECT_EQ(Count(kLowToneSound), 0);
  }

  Session s(file);
  Type(s, {"NL", kScanDown, kScanDown, "\r"});
  s.Run();
  EXPECT_EQ(s.ended.currentRecordNumber, 5) << "the user two rows below record 2";
  EXPECT_EQ(ScreenRow(4, 17, 35), "DORA \"THE\" EXPLORER");
  EXPECT_EQ(ScreenRow(21, 75, 75), "?") << "the command bar waits for a command";

  Session modify(file);
  Type(modify, {"L", kScanEnd, "\rMC20\r"});
  modify.Run();
  std::vector<UserRecord> expected = FilterUsers();
  PutField(expected[7], field::SecurityLevel, EncodeInt16(20).data());
  EXPECT_PRED_FORMAT2(SameUserFile, modify.FileBytes(), FileOf(expected));
}

TEST(UserList, KeepsItsPlaceSortFilterAndMarksFromOneOpeningToTheNext) {
  const std::string file = Users(40);
  const std::vector<Press> keys = {"L/user 12\r", "os",      "os",    kScanHome, kScanDown,
                                   " ",           kScanPgDn, kScanUp, "#25\r"};
  const ListShown before = RunList(file, keys);
  ASSERT_EQ(before.marked, (std::vector<int>{28})) << "the user marked";
  ASSERT_EQ(before.highlighted, 25);
  for (const Press& back : {Press("\x1b"), Press("\r")}) {
    Session s(file);
    Type(s, keys);
    Type(s, {back, "L"});
    s.Run();
    EXPECT_EQ(ShownList(), before);
  }
}

TEST(UserList, MarksAreSetClearedAndCounted) {
  const std::string file = FileOf(FilterUsers());
  struct Case {
    std::vector<Press> keys;
    std::vector<int> marked;
    int highlighted;
  };
  const Case cases[] = {
      {{"L "}, {1}, 2},
      {{"L  "}, {1, 2}, 3},
      {{"L ", kScanUp, " "}, {}, 2},
      {{"L", kScanEnd, " "}, {8}, 8},
      {{"L*"}, kLive, 1},
      {{"L*u"}, {}, 1},
      {{"L*U"}, {}, 1},
      {{"L/security<10\r*/\r"}, {2, 3, 7}, 2},
      {{"L*a"}, kLive, 1},
  };
  for (const Case& c : cases) {
    const ListShown shown = RunList(file, c.keys);
    SCOPED_TRACE(::testing::PrintToString(shown));
    EXPECT_EQ(shown.marked, c.marked);
    EXPECT_EQ(shown.highlighted, c.highlighted);
    EXPECT_NE(shown.status.find("  " + std::to_string(c.marked.size()) + " marked"),
              std::string::npos);
  }
}

const std::vector<UserRecord> kFive = {MakeUser("ANNA"), MakeUser("BERT"), MakeUser("CARL"),
                                       MakeUser("DORA"), MakeUser("EVE")};

// The file the record screen's own commands make of kFive: each user of
// `records`, in turn from record 1, gets `keys` (N moves between them).
std::string ByRecordScreen(const std::vector<int>& records, const std::string& keys) {
  Session s(FileOf(kFive));
  int at = 1;
  for (const int n : records) {
    for (; at < n; ++at) s.Keys("N");
    s.Keys(keys);
  }
  s.Run();
  return s.FileBytes();
}

TEST(UserList, DeletesTheMarkedUsersAfterOneWarningEachAsDeleteDoes) {
  Session s(FileOf(kFive));
  Type(s, {"L", kScanDown, "   D"});
  s.Run();
  EXPECT_EQ(Trimmed(ScreenRow(25)), "Delete 3 marked users (Y/[N]) ?");
  EXPECT_EQ(Count(kBellSound), 1);
  EXPECT_PRED_FORMAT2(SameUserFile, s.FileBytes(), FileOf(kFive)) << "nothing before the answer";

  Session yes(FileOf(kFive));
  Type(yes, {"L", kScanDown, "   DY"});
  yes.Run();
  const ListShown shown = ShownList();
  EXPECT_PRED_FORMAT2(SameUserFile, yes.FileBytes(), ByRecordScreen({2, 3, 4}, "DY"));
  EXPECT_EQ(shown.status, "3 deleted");
  EXPECT_EQ(shown.records, (std::vector<int>{1, 5}));
  EXPECT_EQ(shown.marked, std::vector<int>{}) << "no mark outlives its user";

  Session no(FileOf(kFive));
  Type(no, {"L  DN"});
  no.Run();
  EXPECT_PRED_FORMAT2(SameUserFile, no.FileBytes(), FileOf(kFive));
  EXPECT_EQ(LastReason(), "Not deleted");
  EXPECT_EQ(ShownList().marked, (std::vector<int>{1, 2})) << "the marks kept";
}

TEST(UserList, DeleteWithoutMarksAsksForTheHighlightedUserAlone) {
  Session s(FileOf(kFive));
  Type(s, {"L", kScanDown, "d"});
  s.Run();
  EXPECT_EQ(Trimmed(ScreenRow(25)), "Delete user 2 BERT (Y/[N]) ?");
  Session yes(FileOf(kFive));
  Type(yes, {"L", kScanDown, "dy"});
  yes.Run();
  EXPECT_EQ(ShownList().status, "1 deleted");
  EXPECT_PRED_FORMAT2(SameUserFile, yes.FileBytes(), ByRecordScreen({2}, "DY"));
}

// Modify of many users: the record screen's field letter, question and
// check, the value stored into each user as the record screen stores it.
TEST(UserList, ModifiesAFieldOfEachMarkedUserAsTheRecordScreenDoes) {
  struct Case {
    const char* what;
    std::vector<Press> keys;  // in the list
    std::vector<int> users;   // the users changed
    const char* recordKeys;   // the record screen's keys for each
    const char* status;
  };
  const Case cases[] = {
      {"a level into three", {" ", kScanDown, "  M", "C20\r"}, {1, 3, 4}, "MC20\r", "3 changed"},
      {"a city into the highlighted one", {kScanEnd, "mB", "OSLO\r"}, {5}, "MBOSLO\r", "1 changed"},
      {"an option set", {"**MQY"}, {1, 2, 3, 4, 5}, "MQ", "5 changed"},
      {"a last on", {"  MG", "01-02-95 10:00\r"}, {1, 2}, "MG01-02-95 10:00\r", "2 changed"},
      {"a graphics number from the chart", {"  M6", "40\r"}, {1, 2}, "M640\r", "2 changed"},
      {"an echo", {"* M", "KI"}, {2, 3, 4, 5}, "MKI", "4 changed"},
      {"a protocol", {"  M", "7Z"}, {1, 2}, "M7Z", "2 changed"},
      {"a subscription date", {"  M5", "020395\r"}, {1, 2}, "M5020395\r", "2 changed"},
      {"a deleted mark as a level",
       {"  MC", "-32000\r"},
       {1, 2},
       "MC-32000\r",
       "2 changed; with the level -32000 they count as deleted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Session s(FileOf(kFive));
    Type(s, {"L"});
    Type(s, c.keys);
    s.Run();
    EXPECT_EQ(ShownList().status, c.status);
    EXPECT_EQ(Count(kLowToneSound), 0) << LastReason();
    EXPECT_PRED_FORMAT2(SameUserFile, s.FileBytes(), ByRecordScreen(c.users, c.recordKeys));
  }
}

TEST(UserList, ModifyAsksTheFieldWithItsLettersAndRefusesAsTheRecordScreenDoes) {
  Session s(FileOf(kFive));
  Type(s, {"L M"});
  s.Run();
  EXPECT_EQ(Trimmed(ScreenRow(25)), "Field to modify <A-!> ?");
  EXPECT_NE(ScreenRow(14).find("A  User Name"), std::string::npos)
      << "the field letters over the rows";

  struct Case {
    const char* keys;
    const char* reason;
  };
  const Case cases[] = {
      {"L M+", "Not a field letter"},
      {"L MC99999\r", "Security takes a whole number, -32768 to 32767"},
      {"L MQX", "Answer Y or N"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    Session refused(FileOf(kFive));
    Type(refused, {c.keys});
    refused.Run();
    EXPECT_EQ(LastReason(), c.reason);
    EXPECT_PRED_FORMAT2(SameUserFile, refused.FileBytes(), FileOf(kFive));
  }
}

TEST(UserList, AReadOnlyRunRefusesDeleteAndModify) {
  for (const char* keys : {"L D", "L M", "L*d", "Lm"}) {
    SCOPED_TRACE(keys);
    Session s(FileOf(kFive));
    s.Keys(keys);
    s.RunWith({"-r", s.path()});
    EXPECT_EQ(LastReason(), "Read-only file");
    EXPECT_EQ(Count(kLowToneSound), 1);
    EXPECT_PRED_FORMAT2(SameUserFile, s.FileBytes(), FileOf(kFive));
  }
}

// Between the mark and the store another program holds one marked user's
// record and renames another: those two are refused and counted, the
// others stored.
TEST(UserList, AUserHeldOrChangedOnDiskIsRefusedAndTheOthersStored) {
  Session s(FileOf(kFive));
  UserRecord renamed = kFive[2];
  PutField(renamed, field::UserName, EncodeText("CARLA", 31));
  FileFault fault{1, false, FileCall::Lock, EINTR};  // made again at once: only a moment
  fault.meanwhile = [&] {
    std::string bytes = s.FileBytes();
    bytes.replace(2 * kRecordSize, kRecordSize, RecordBytes(renamed));
    WriteBytes(s.path(), bytes);
  };
  s.calls.Plan(fault);
  Type(s, {"L*DY"});
  LockingHost host(s.path(), 3 * kRecordSize, kRecordSize, 3000);
  s.Run();
  EXPECT_TRUE(host.Finish());
  const ListShown shown = ShownList();
  EXPECT_EQ(shown.status, "3 deleted, 2 refused: 1 held, 1 changed on disk");
  EXPECT_EQ(shown.marked, (std::vector<int>{3, 4})) << "the refused users stay marked";
  EXPECT_EQ(LastReason(), "(no reason given)") << "the account is the status row itself";
  EXPECT_EQ(Count(kLowToneSound), 1);
  std::string want = ByRecordScreen({1, 2, 5}, "DY");
  want.replace(2 * kRecordSize, kRecordSize, RecordBytes(renamed));
  EXPECT_PRED_FORMAT2(SameUserFile, s.FileBytes(), want);
}

// The stores of one action are one run of the journal, and the next store
// of the session is another.
TEST(UserList, AnActionIsOneRunOfTheJournal) {
  Session s(FileOf(kFive));
  Type(s, {"MC5\rL*MC20\r\x1bMC7\r"});
  s.Run();
  const std::vector<JournalEntry> entries = JournalEntries(s.journalPath());
  ASSERT_EQ(entries.size(), 7u);
  const auto run = [&](size_t i) {
    return std::make_pair(entries[i].runProcess, entries[i].runStart);
  };
  for (size_t i = 2; i <= 5; ++i) EXPECT_EQ(run(i), run(1)) << "entry " << i << " of the action";
  EXPECT_NE(run(1), run(0)) << "the action and the store before it";
  EXPECT_NE(run(6), run(1)) << "the action and the store after it";
  EXPECT_NE(run(6), run(0));
  std::set<int> records;
  for (size_t i = 1; i <= 5; ++i) records.insert(entries[i].record);
  EXPECT_EQ(records, (std::set<int>{1, 2, 3, 4, 5}));
}

// A wider window adds the further columns in their order as they fit; a
// 24-row window shows a page of 22 rows and the status row on row 24.
TEST(UserList, AWiderWindowAddsColumnsInOrderAndA24RowWindowIsWhole) {
  struct Case {
    GridSize window;
    const char* header;
  };
  const Case cases[] = {
      {{24, 80}, "record name city security last_on times_on"},
      {{25, 105}, "record name city security last_on times_on"},
      {{25, 106}, "record name city security last_on times_on password"},
      {{43, 132}, "record name city security last_on times_on password last_dir_date"},
      {{25, 160},
       "record name city security last_on times_on password last_dir_date subscription_date "
       "files_dl bytes_dl"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.window.rows) + " x " + std::to_string(c.window.cols));
    Session s(Users(60));
    ResetConsole(c.window);
    headless.today = "12-20-2026";
    s.Keys("L");
    s.Run();
    std::string words;
    for (const char ch : ScreenRow(1, 1, c.window.cols)) {
      if (ch != ' ' || (!words.empty() && words.back() != ' ')) words += ch;
    }
    EXPECT_EQ(Trimmed(words), c.header) << "the header row";
    const ListShown shown = ShownList();
    EXPECT_EQ(shown.records.size(), static_cast<size_t>(c.window.rows - 2)) << "the rows shown";
    EXPECT_EQ(shown.status.substr(0, 14), "60 of 60 users") << "the status row, the last";
    EXPECT_EQ(ScreenRow(1, c.window.cols, c.window.cols), " ") << "the last column stays blank";
  }
  ResetConsole();
}

// A file with no live user: the list says so and refuses what needs one.
TEST(UserList, WithNoUserShownItSaysSoAndRefusesWhatNeedsOne) {
  struct Case {
    std::string file;
    const char* keys;
    const char* reason;
  };
  const std::string deleted = FileOf({DeletedRecord(), DeletedRecord()});
  const Case cases[] = {
      {"", "L\r", "No user in the list"},
      {"", "L ", "No user in the list"},
      {"", "L*", "No user in the list"},
      {"", "LD", "No user in the list"},
      {"", "LM", "No user in the list"},
      {"", "L#1\r", "The file holds no record"},
      {deleted, "L\r", "No user in the list"},
      {deleted, "LD", "No user in the list"},
      {deleted, "L#2\r", "Record 2 is a deleted user: a shows them"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    const ListShown shown = RunList(c.file, {c.keys, kScanHome});
    EXPECT_EQ(LastReason(), c.reason);
    EXPECT_EQ(Count(kLowToneSound), 1);
    EXPECT_EQ(shown.records, std::vector<int>{});
    EXPECT_EQ(shown.status.substr(0, 12), "0 of 0 users");
  }
}

// The last record held in part: the list shows it, and a store into it
// completes it as the record screen's store does.
TEST(UserList, APartialLastRecordIsStoredAsTheRecordScreenStoresIt) {
  const std::string file =
      FileOf({MakeUser("ANNA")}) + RecordBytes(MakeUser("BERT")).substr(0, 100);
  Session screen(file);
  screen.Keys("EMC20\r");
  screen.Run();
  Session s(file);
  Type(s, {"L", kScanEnd, "MC20\r"});
  s.Run();
  EXPECT_EQ(ShownList().status, "1 changed");
  EXPECT_PRED_FORMAT2(SameUserFile, s.FileBytes(), screen.FileBytes());
}

TEST(UserList, F1ShowsTheListsKeysUntilAKeyThatDoesNothingMore) {
  const std::string file = FileOf(FilterUsers());
  Session s(file);
  Type(s, {"L", kScanF1});
  s.Run();
  EXPECT_EQ(Trimmed(ScreenRow(25)), "The keys of the list of users. Any key: back to the list");
  std::string page;
  for (int row = 2; row <= 24; ++row) page += ScreenRow(row) + "\n";
  for (const char* key : {"Up Down", "PgUp PgDn", "Home End", "#", "o", "/", "a", "Space", "*", "u",
                          "D", "M", "Enter", "Esc L F2", "F1"}) {
    EXPECT_NE(page.find(std::string("  ") + key + " "), std::string::npos)
        << "the key " << key << " on the page:\n"
        << page;
  }
  const ListShown before = RunList(file, {"NL"});
  EXPECT_EQ(RunList(file, {"NL", kScanF1, "D"}), before) << "the key after the page";
  EXPECT_EQ(Count(kBellSound), 0) << "D after the page asked nothing";
}

// The host renames a marked user and adds one while the list is up: the
// list shows both at the next key, and the renamed user, marked under the
// old name, is refused by the store's check of the user.
TEST(UserList, AHostsChangeIsShownAtTheNextKeyAndAMarkedUserRenamedIsRefused) {
  long statsBefore = 0;
  {
    Session s(FileOf(kFive));
    s.Keys("L*");
    s.Run();
    statsBefore = s.calls.Made(FileCall::Stat);
  }
  UserRecord renamed = kFive[1];
  PutField(renamed, field::UserName, EncodeText("BERTA", 31));
  std::vector<UserRecord> hosts = kFive;
  hosts[1] = renamed;
  hosts.push_back(MakeUser("FRED"));
  Session s(FileOf(kFive));
  FileFault fault{statsBefore + 1, false, FileCall::Stat, EINTR};  // only a moment
  fault.meanwhile = [&] { WriteBytes(s.path(), FileOf(hosts)); };
  s.calls.Plan(fault);
  s.Keys("L*DY");
  s.Run();
  const ListShown shown = ShownList();
  EXPECT_EQ(shown.status, "4 deleted, 1 refused: 1 changed on disk");
  EXPECT_EQ(shown.records, (std::vector<int>{2, 6}));
  EXPECT_EQ(shown.marked, (std::vector<int>{2})) << "the refused user stays marked";
  EXPECT_EQ(ScreenRow(2, 9, 13), "BERTA");
  std::string want = ByRecordScreen({1, 3, 4, 5}, "DY");
  want.replace(kRecordSize, kRecordSize, RecordBytes(renamed));
  want += RecordBytes(MakeUser("FRED"));
  EXPECT_PRED_FORMAT2(SameUserFile, s.FileBytes(), want);
}

// A reason stands alone on the status row, from its start, while the next
// key is awaited; the status comes back after it.
TEST(UserList, AReasonIsShownAloneOnTheStatusRow) {
  const std::string file = FileOf(FilterUsers());
  for (const char* keys : {"L/security<10\r/secrity<10\r", "L#99\r", "Lx"}) {
    SCOPED_TRACE(keys);
    RunList(file, {keys});
    ASSERT_FALSE(headless.hints.empty());
    const ShownHint& hint = headless.hints.back();
    EXPECT_EQ(hint.col, 2) << "the reason from the status row's start";
    // The row as it stood while the key was awaited: the reason alone.
    std::string row = ScreenRow(25, 2, 79);
    row.replace(0, hint.text.size(), hint.text);
    EXPECT_EQ(Trimmed(row), hint.text) << "nothing of the status beside the reason";
  }
  const ListShown after = RunList(file, {"L#99\r", kScanDown});
  EXPECT_EQ(after.status, "7 of 7 users  sort: record  filter: none  0 marked  F1: keys");
}

// A file last changed an hour ago, as a host's file mostly stands: the
// list reads it once, not again at each key.
void MadeAnHourAgo(const std::string& path) {
  timespec times[2]{};
  clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= 3600;
  times[1] = times[0];
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << "the file's times";
}

// The window is made smaller while the list is up, its highlighted user
// near the end of a long page: the list laid out anew at the next key
// still shows the highlighted user.
TEST(UserList, AWindowMadeSmallerWhileTheListIsUpKeepsTheHighlightedUserShown) {
  const std::string file = Users(100);
  long statsBefore = 0;
  {
    Session s(file);
    MadeAnHourAgo(s.path());
    ResetConsole({60, 200});
    Type(s, {"L", kScanEnd});
    s.Run();
    statsBefore = s.calls.Made(FileCall::Stat);
  }
  Session s(file);
  MadeAnHourAgo(s.path());
  ResetConsole({60, 200});
  // The window shrinks while the first key after End is read.
  FileFault fault{statsBefore + 1, false, FileCall::Stat, EINTR};
  fault.meanwhile = [] { console.grid().Resize({24, 80}); };
  s.calls.Plan(fault);
  Type(s, {"L", kScanEnd, "uu"});
  s.Run();
  const ListShown shown = ShownList();
  EXPECT_EQ(shown.highlighted, 100) << "the highlighted user, on the 24-row page " << shown;
  EXPECT_EQ(shown.records.size(), 22u) << "the rows of a 24-row window";
  ResetConsole();
}

// The host renames a marked user, and * then marks every user shown: the
// user stays marked under the name it was marked with, and is refused.
TEST(UserList, MarkingEveryUserKeepsTheNameAMarkedUserWasMarkedWith) {
  long statsBefore = 0;
  {
    Session s(FileOf(kFive));
    s.Keys("L*");
    s.Run();
    statsBefore = s.calls.Made(FileCall::Stat);
  }
  UserRecord renamed = kFive[1];
  PutField(renamed, field::UserName, EncodeText("BERTA", 31));
  std::vector<UserRecord> hosts = kFive;
  hosts[1] = renamed;
  Session s(FileOf(kFive));
  FileFault fault{statsBefore + 1, false, FileCall::Stat, EINTR};  // only a moment
  fault.meanwhile = [&] { WriteBytes(s.path(), FileOf(hosts)); };
  s.calls.Plan(fault);
  s.Keys("L**DY");
  s.Run();
  EXPECT_EQ(ShownList().status, "4 deleted, 1 refused: 1 changed on disk");
  std::string want = ByRecordScreen({1, 3, 4, 5}, "DY");
  want.replace(kRecordSize, kRecordSize, RecordBytes(renamed));
  EXPECT_PRED_FORMAT2(SameUserFile, s.FileBytes(), want) << "BERTA was never marked";
}

}  // namespace
}  // namespace kalvore
