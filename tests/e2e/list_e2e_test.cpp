// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// The built editor's list of users on a pseudo-terminal: opening it, moving
// and going to a record, sorting and filtering, Enter to the record screen
// and back to the same place, marks with Modify undone by kalvore-undo,
// Delete of the marked users, and a user the host renames after it was
// marked; at 80 x 24 and 132 x 43.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "pty_harness.h"
#include "support/compare.h"
#include "support/filter_cases.h"
#include "support/harness.h"
#include "userfile/record.h"

namespace kalvore::e2e {
namespace {

using kalvore::testing::FileOf;
using kalvore::testing::FilterUsers;
using kalvore::testing::MakeUser;
using kalvore::testing::ReadBytes;
using kalvore::testing::RecordBytes;
using kalvore::testing::SameUserFile;
using kalvore::testing::TempDir;
using kalvore::testing::WriteBytes;

// Names run from USER 101 and the second argument is the security level, so record 50 is USER 150
// at level 50. Sorting by security therefore gives record order, and the filter "user 15" finds
// just records 50 to 59 of 60.
std::string Users(int count) {
  std::vector<UserRecord> users;
  for (int i = 1; i <= count; ++i) {
    users.push_back(MakeUser("USER " + std::to_string(100 + i), static_cast<int16_t>(i)));
  }
  return FileOf(users);
}

// Strips spaces at both ends but leaves those inside; a text of spaces alone comes back empty,
// which the row readers below rely on to skip blank rows.
std::string Trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  while (!text.empty() && text.front() == ' ') text.erase(0, 1);
  return text;
}

// The editor on a user file in a fresh folder, with a journal there.
struct ListEditor {
  // Declared before `run`, so it is built first and destroyed last: the folder exists for as long
  // as the run object does.
  TempDir dir;
  PtyRun run;
  // The window size as the helpers below understand it. They take the last row as the status row,
  // so a test that resizes the window must set both fields as well.
  int rows;
  int cols;

  ListEditor(const std::string& file, int windowRows = 25, int windowCols = 80)
      : rows(windowRows), cols(windowCols) {
    // The user file has to be in the working folder before the launch, since the editor is started
    // on it at once.
    WriteBytes(path(), file);
    LaunchOptions options;
    options.workDir = dir.dir();
    options.rows = rows;
    options.cols = cols;
    options.env = {"KALVORE_JOURNAL=" + journal()};
    Launch(run, options);
  }
  std::string path() const { return dir.Path("USERS"); }
  std::string journal() const { return dir.Path("journal"); }

  bool AtPrompt() {
    return WaitUntil(run, [&] {
      const ScreenCell marker = CellAt(run, 21, 75);
      // The blink tells the waiting prompt from a question mark that merely stands in that cell.
      return marker.ch == U'?' && marker.blink;
    });
  }
  std::string Status() const { return Trimmed(RowUtf8(run, rows, 1, cols)); }
  // Waits until the status row says `text` (from its start).
  bool StatusSays(const std::string& text) {
    // With a start position of 0, rfind can match only at the beginning, so "60 of 60 users"
    // accepts a longer status line but not one with other words in front.
    return WaitUntil(run, [&] { return Status().rfind(text, 0) == 0; });
  }

  // The records of the rows shown, from the top, and the highlighted one.
  std::vector<int> Rows() const {
    std::vector<int> records;
    // Row 1 is the header and the last row is the status, so a window of 24 rows shows at most 22
    // records, on rows 2 to 23.
    for (int row = 2; row < rows; ++row) {
      const std::string number = Trimmed(RowUtf8(run, row, 2, 7));
      // Rows without a plain number in columns 2 to 7 are passed over, which also keeps std::stoi
      // from throwing on them.
      if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) continue;
      records.push_back(std::stoi(number));
    }
    return records;
  }
  int Highlighted() const {
    for (int row = 2; row < rows; ++row) {
      const ScreenCell cell = CellAt(run, row, 3);
      // The same black on white can reach the terminal in two ways: as colours 0 on 7, or as 7 on
      // 0 with reverse video. Either counts as the highlight.
      const bool zeroOnSeven = (!cell.reverse && cell.fg == 0 && cell.bg == 7) ||
                               (cell.reverse && cell.fg == 7 && cell.bg == 0);
      const std::string number = Trimmed(RowUtf8(run, row, 2, 7));
      if (zeroOnSeven && !number.empty()) return std::stoi(number);
    }
    // Records count from 1, so 0 can stand for no highlighted row.
    return 0;
  }
  // Waits until the highlight stands on `record`.
  bool HighlightOn(int record) {
    return WaitUntil(run, [&] { return Highlighted() == record; });
  }
  bool RowsAre(const std::vector<int>& records) {
    // The order counts as well as the set, so this checks sorting and filtering alike.
    return WaitUntil(run, [&] { return Rows() == records; });
  }
  std::string Screen() const { return ScreenDump(run); }
};

struct WindowCase {
  int rows;
  int cols;
  const char* header;  // the header row's words
};

class ListWindow : public ::testing::TestWithParam<WindowCase> {};

TEST_P(ListWindow, OpensMovesAndGoesToARecord) {
  const WindowCase& c = GetParam();
  ListEditor e(Users(60), c.rows, c.cols);
  ASSERT_TRUE(e.AtPrompt()) << e.Screen();
  SendBytes(e.run, "l");
  ASSERT_TRUE(e.StatusSays("60 of 60 users  sort: record  filter: none  0 marked")) << e.Screen();
  std::string words;
  for (const char ch : RowUtf8(e.run, 1, 1, c.cols)) {
    // A space is kept only after a character that is not one, so the padding between columns
    // shrinks to one space and the words compare equal whatever the column widths.
    if (ch != ' ' || (!words.empty() && words.back() != ' ')) words += ch;
  }
  EXPECT_EQ(Trimmed(words), c.header) << "the header row";
  // One page is the window without its header and status rows: 22 records at 24 rows, 41 at 43.
  // From record 3 Page Down lands on 25 or 44, and from 60 Page Up lands on 38 or 19, so neither
  // end of the list cuts a step short.
  const int page = c.rows - 2;
  EXPECT_EQ(e.Rows().size(), static_cast<size_t>(page)) << e.Screen();
  EXPECT_EQ(e.Highlighted(), 1);

  SendKey(e.run, VTERM_KEY_DOWN);
  SendKey(e.run, VTERM_KEY_DOWN);
  EXPECT_TRUE(e.HighlightOn(3)) << e.Screen();
  SendKey(e.run, VTERM_KEY_PAGEDOWN);
  EXPECT_TRUE(e.HighlightOn(3 + page)) << e.Screen();
  SendKey(e.run, VTERM_KEY_END);
  EXPECT_TRUE(e.HighlightOn(60)) << e.Screen();
  EXPECT_EQ(e.Rows().back(), 60);
  SendKey(e.run, VTERM_KEY_PAGEUP);
  EXPECT_TRUE(e.HighlightOn(60 - page)) << e.Screen();
  SendKey(e.run, VTERM_KEY_HOME);
  EXPECT_TRUE(e.HighlightOn(1)) << e.Screen();
  SendBytes(e.run, "#30\r");
  EXPECT_TRUE(e.HighlightOn(30)) << e.Screen();
  // One past the last record: the number is refused and the highlight stays where the accepted #30
  // put it.
  SendBytes(e.run, "#61\r");
  EXPECT_TRUE(e.StatusSays("A record number, 1 to 60")) << e.Screen();
  EXPECT_EQ(e.Highlighted(), 30);
  SendBytes(e.run, "L");
  EXPECT_TRUE(e.AtPrompt()) << "L goes back to the record screen\n" << e.Screen();
}

INSTANTIATE_TEST_SUITE_P(
    Windows, ListWindow,
    ::testing::Values(
        WindowCase{24, 80, "record name city security last_on times_on"},
        WindowCase{43, 132, "record name city security last_on times_on password last_dir_date"}),
    [](const ::testing::TestParamInfo<WindowCase>& info) {
      return std::to_string(info.param.rows) + "x" + std::to_string(info.param.cols);
    });

TEST(ListOnATerminal, SortsReversesAndFiltersAndRefusesAConditionItCannotRead) {
  ListEditor e(FileOf(FilterUsers()));
  ASSERT_TRUE(e.AtPrompt()) << e.Screen();
  SendBytes(e.run, "L");
  // Record 4 is not listed, and it must stay out of every order and filter that follows.
  ASSERT_TRUE(e.RowsAre({1, 2, 3, 5, 6, 7, 8})) << e.Screen();
  SendBytes(e.run, "os");
  EXPECT_TRUE(e.RowsAre({3, 7, 2, 1, 6, 5, 8})) << "by security\n" << e.Screen();
  // The same sort key again reverses the order, but users with equal values keep record order: 1
  // stays before 6 here, and 5, 7, 8 stay in that order when last on is reversed below.
  SendBytes(e.run, "os");
  EXPECT_TRUE(e.RowsAre({8, 5, 1, 6, 2, 7, 3})) << "by security reversed\n" << e.Screen();
  SendBytes(e.run, "ol");
  EXPECT_TRUE(e.RowsAre({5, 7, 8, 2, 1, 6, 3})) << "by last on, 1976 to 2075\n" << e.Screen();
  SendBytes(e.run, "ol");
  EXPECT_TRUE(e.RowsAre({3, 6, 1, 2, 5, 7, 8})) << "by last on reversed\n" << e.Screen();
  SendBytes(e.run, "/smith\r");
  EXPECT_TRUE(e.RowsAre({2})) << "the text smith\n" << e.Screen();
  // Both conditions must hold, and the reversed last-on order chosen earlier still applies to what
  // is left.
  SendBytes(e.run, "/security<10 last_on<1995-01-01\r");
  EXPECT_TRUE(e.RowsAre({2, 7})) << e.Screen();
  SendBytes(e.run, "/secrity<10\r");
  EXPECT_TRUE(e.StatusSays("no column \"secrity\"")) << e.Screen();
  EXPECT_EQ(e.Rows(), (std::vector<int>{2, 7})) << "the filter kept";
  SendBytes(e.run, "/\r");
  EXPECT_TRUE(e.RowsAre({3, 6, 1, 2, 5, 7, 8})) << "an empty line clears the filter\n"
                                                << e.Screen();
}

TEST(ListOnATerminal, EnterShowsTheHighlightedUserAndLReturnsToTheSamePlace) {
  ListEditor e(Users(60));
  ASSERT_TRUE(e.AtPrompt()) << e.Screen();
  // The filter leaves records 50 to 59, and the second "os" turns the security order round, so the
  // list runs from 59 down to 50.
  SendBytes(e.run, "L/user 15\rosos");
  ASSERT_TRUE(e.StatusSays("10 of 60 users  sort: security reversed  filter: user 15  0 marked"))
      << e.Screen();
  SendKey(e.run, VTERM_KEY_HOME);
  SendKey(e.run, VTERM_KEY_DOWN);
  // Space marks the user and also steps down. Home is 59, Down 58, the mark falls on 58 and moves
  // to 57, and the next Down reaches 56.
  SendBytes(e.run, " ");
  SendKey(e.run, VTERM_KEY_DOWN);
  ASSERT_TRUE(e.StatusSays("10 of 60 users  sort: security reversed  filter: user 15  1 marked"))
      << e.Screen();
  ASSERT_TRUE(e.HighlightOn(56)) << e.Screen();
  // Taken only after the status and the highlight have both arrived; an earlier snapshot could
  // catch a half-drawn list that never comes back.
  const std::vector<ScreenCell> list = Snapshot(e.run);
  SendBytes(e.run, "\r");
  ASSERT_TRUE(e.AtPrompt()) << e.Screen();
  EXPECT_EQ(Trimmed(RowUtf8(e.run, 3, 18, 23)), "56") << "the user number shown";
  EXPECT_EQ(RowUtf8(e.run, 4, 17, 24), "USER 156");
  SendBytes(e.run, "L");
  EXPECT_TRUE(WaitUntil(e.run, [&] { return Snapshot(e.run) == list; }))
      << "the list as it was left\n"
      << Differences(list, Snapshot(e.run));
}

// The host's lock, as a host takes it: POSIX, on the record's bytes.
bool WriteUnderLock(const std::string& path, int record, const std::string& bytes) {
  const int fd = open(path.c_str(), O_RDWR);
  if (fd < 0) return false;
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  // Records count from 1 and file offsets from 0, so record 2 starts at kRecordSize. Lock and
  // write share this offset.
  lock.l_start = static_cast<off_t>(record - 1) * kRecordSize;
  lock.l_len = kRecordSize;
  // F_SETLKW waits for a lock held by another process. Without the lock nothing is written, and a
  // short write counts as failure.
  bool done =
      fcntl(fd, F_SETLKW, &lock) == 0 &&
      pwrite(fd, bytes.data(), bytes.size(), lock.l_start) == static_cast<ssize_t>(bytes.size());
  // Closing the descriptor also drops the process's POSIX locks on the file, so no separate unlock
  // is needed.
  close(fd);
  return done;
}

// For paths put into a shell command: spaces and shell characters lose their meaning, provided the
// text holds no single quote itself.
std::string Quoted(const std::string& text) { return "'" + text + "'"; }

TEST(ListOnATerminal, ALevelModifiedIntoThreeMarkedUsersIsUndoneByteForByte) {
  const std::string file = Users(6);
  ListEditor e(file);
  ASSERT_TRUE(e.AtPrompt()) << e.Screen();
  // The space marks record 1 and steps to 2; Down goes on to 3, and the two spaces after it mark 3
  // and 4. Record 2 stays unmarked between them, so a change to a plain range would show.
  SendBytes(e.run, "L ");
  SendKey(e.run, VTERM_KEY_DOWN);
  SendBytes(e.run, "  ");
  ASSERT_TRUE(e.StatusSays("6 of 6 users  sort: record  filter: none  3 marked")) << e.Screen();
  SendBytes(e.run, "MC");
  SendBytes(e.run, "77\r");
  ASSERT_TRUE(e.StatusSays("3 changed")) << e.Screen();
  std::vector<UserRecord> changed;
  for (int i = 1; i <= 6; ++i) {
    changed.push_back(MakeUser("USER " + std::to_string(100 + i),
                               static_cast<int16_t>(i == 1 || i == 3 || i == 4 ? 77 : i)));
  }
  EXPECT_PRED_FORMAT2(SameUserFile, ReadBytes(e.path()), FileOf(changed));
  // L leaves the list and Q ends the editor. The undo starts only after the exit, so the two
  // programs never work on the file at once.
  SendBytes(e.run, "LQ");
  ASSERT_TRUE(WaitForExit(e.run)) << e.Screen();

  const std::string undo = std::string(KALVORE_UNDO) + " --journal " + Quoted(e.journal()) +
                           " --last-run --apply " + Quoted(e.path()) + " >/dev/null";
  ASSERT_EQ(std::system(undo.c_str()), 0) << undo;
  EXPECT_PRED_FORMAT2(SameUserFile, ReadBytes(e.path()), file);
  EXPECT_EQ(ReadBytes(e.path()), file) << "byte for byte";
}

// Users marked, deleted; one of them renamed by the host between the mark
// and the store is refused and keeps the host's bytes.
TEST(ListOnATerminal, MarkedUsersAreDeletedAndOneTheHostRenamedIsRefused) {
  const std::string file = Users(5);
  ListEditor e(file);
  ASSERT_TRUE(e.AtPrompt()) << e.Screen();
  // Each space marks a user and steps down, so three of them mark records 1, 2 and 3.
  SendBytes(e.run, "L   ");
  ASSERT_TRUE(e.StatusSays("5 of 5 users  sort: record  filter: none  3 marked")) << e.Screen();
  UserRecord renamed = MakeUser("RENAMED BY HOST", 2);
  // This must fall between the marking and the D: the list has already read record 2 under its old
  // name, and the store has to notice the difference.
  ASSERT_TRUE(WriteUnderLock(e.path(), 2, RecordBytes(renamed)));
  SendBytes(e.run, "D");
  ASSERT_TRUE(e.StatusSays("Delete 3 marked users (Y/[N]) ?")) << e.Screen();
  SendBytes(e.run, "Y");
  ASSERT_TRUE(e.StatusSays("2 deleted, 1 refused: 1 changed on disk")) << e.Screen();
  EXPECT_TRUE(e.RowsAre({2, 4, 5})) << e.Screen();
  EXPECT_EQ(RowUtf8(e.run, 2, 9, 23), "RENAMED BY HOST");
  // A deleted user keeps its place in the file as a deleted record, so each replacement is exactly
  // one record long and records 4 and 5 do not move.
  std::string expected = file;
  expected.replace(0, kRecordSize, RecordBytes(testing::DeletedRecord()));
  expected.replace(kRecordSize, kRecordSize, RecordBytes(renamed));
  expected.replace(2 * kRecordSize, kRecordSize, RecordBytes(testing::DeletedRecord()));
  EXPECT_PRED_FORMAT2(SameUserFile, ReadBytes(e.path()), expected);
}

// A window made larger while the list is up: from the next key the list
// takes the whole window, its rows and its columns.
TEST(ListOnATerminal, AWindowMadeLargerIsTakenWhole) {
  ListEditor e(Users(60));
  ASSERT_TRUE(e.AtPrompt()) << e.Screen();
  SendBytes(e.run, "L");
  ASSERT_TRUE(e.StatusSays("60 of 60 users")) << e.Screen();
  Resize(e.run, 43, 132);
  // Without the new size, Status() would still read row 25, and Rows() would stop at row 24.
  e.rows = 43;
  e.cols = 132;
  // A fixed pause, because the list takes the new size only at the next key and there is no change
  // on screen to wait for.
  Pump(e.run, 300);  // a moment, as a person takes before the next key
  SendKey(e.run, VTERM_KEY_DOWN);
  EXPECT_TRUE(e.StatusSays("60 of 60 users")) << e.Screen();
  EXPECT_TRUE(e.HighlightOn(2)) << e.Screen();
  EXPECT_EQ(e.Rows().size(), 41u) << e.Screen();
  // This column appears in the wide window only, so finding it shows that the new width was taken
  // as well as the height.
  EXPECT_NE(RowUtf8(e.run, 1, 1, 132).find("last_dir_date"), std::string::npos)
      << RowUtf8(e.run, 1, 1, 132);
}

}  // namespace
}  // namespace kalvore::e2e
