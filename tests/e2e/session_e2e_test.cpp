// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// One whole editing session on the built editor: a name search with
// find-next, changes to many fields of the hit record through Modify, a
// deletion and Quit. Afterwards the user file must hold exactly the bytes
// worked out here from the record format, and the last screen must stay.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "pty_harness.h"
#include "support/harness.h"
#include "userfile/record.h"

namespace kalvore::e2e {
namespace {

using kalvore::testing::FileOf;
using kalvore::testing::MakeUser;
using kalvore::testing::ReadBytes;
using kalvore::testing::RecordBytes;
using kalvore::testing::TempDir;
using kalvore::testing::WriteBytes;

// The user that the search finds second and the session changes.
UserRecord Carol() {
  UserRecord r = MakeUser("CAROL SMITHERS", 50, "AUSTIN, TX", "CHARLIE");
  PutField(r, field::TimesOn, EncodeInt16(7).data());
  PutField(r, field::HighestMessageRead, EncodeInt16(300).data());
  r[field::GraphicsCode.first - 1] = 33;
  // Prompt Bell and Line Feeds, and the four bits above the options.
  PutField(r, field::OptionFlags, EncodeInt16(static_cast<int16_t>(0xF011)).data());
  PutField(r, field::SubscriptionDate, PackDate(1990, 6, 15).data());
  r[field::PageLength.first - 1] = 24;
  PutField(r, field::EchoMode, "C");
  PutField(r, field::Reserved, "Q9!");
  PutField(r, field::FilesDownloadedLastDay, EncodeSingle(2.0f).data());
  PutField(r, field::BytesDownloadedLastDay, EncodeSingle(4096.0f).data());
  PutField(r, field::BytesDownloadedEver, EncodeSingle(65536.0f).data());
  PutField(r, field::BytesUploadedEver, EncodeSingle(1024.0f).data());
  PutField(r, field::LastOn, EncodeText("06-15-90 08:30", 14));
  const unsigned char dirDate[3] = {90, 6, 14};
  PutField(r, field::LastDirDate, dirDate);
  PutField(r, field::FilesDownloadedEver, EncodeInt16(11).data());
  PutField(r, field::FilesUploadedEver, EncodeInt16(3).data());
  PutField(r, field::TimeUsed, EncodeInt16(17).data());
  return r;
}

std::vector<UserRecord> StartingFile() {
  return {MakeUser("ALICE SMITH", 10, "BOSTON, MA", "ALPHA"),
          MakeUser("BOB JONES", 20, "DENVER, CO", "BRAVO"), Carol(),
          MakeUser("DAVE BROWN", 30, "ERIE, PA", "DELTA")};
}

// Bytes put in place by hand, at a position counted from 1.
void Patch(UserRecord& r, int first, std::initializer_list<unsigned char> bytes) {
  for (unsigned char b : bytes) r[static_cast<size_t>(first++ - 1)] = b;
}

// The file the session must leave.
std::vector<UserRecord> ExpectedFile() {
  std::vector<UserRecord> file = StartingFile();

  UserRecord deleted;
  deleted.fill(' ');
  Patch(deleted, 47, {0x00, 0x83});  // level -32000
  file[1] = deleted;

  UserRecord& carol = file[2];
  const std::string name = "CAROL SMYTHE" + std::string(19, ' ');
  for (size_t i = 0; i < name.size(); ++i) carol[i] = static_cast<unsigned char>(name[i]);
  Patch(carol, 47, {0xE7, 0xFF});              // level -25
  Patch(carol, 49, {0x2A, 0x00});              // times on 42, the magnitude of -42
  Patch(carol, 98, {0xA3, 0x79, 0x6B, 0x9B});  // bytes DL ever 123456789 as 123456792
  Patch(carol, 57, {0x13, 0xF0});              // Expert User on, bits 12-15 kept
  Patch(carol, 53, {'Z'});                     // protocol
  Patch(carol, 120, {93, 1, 2});               // last DIR date 01/02/93
  Patch(carol, 59, {0x27, 0x9F});              // subscription 31 December 1999
  Patch(carol, 54, {45});                      // graphics
  return file;
}

// Text the screen shows from (row, col) on.
struct Shows {
  int row;
  int col;
  std::string text;  // UTF-8
};

// Keys typed at once, and what the screen shows once they have been taken.
struct Step {
  std::string keys;
  std::vector<Shows> shows;
  bool atPrompt = false;  // back at the command prompt
};

const std::string kFieldQuestion = "Field to modify <A-!> ? ";
const std::string kFindNext = "Find next occurence of \"SMITH\" in User Name [Y]/N ? ";

// Carol's values as the session leaves them.
const std::vector<Shows> kCarolChanged = {
    {3, 18, " 3   "},
    {4, 17, "CAROL SMYTHE" + std::string(19, ' ')},
    {5, 18, "AUSTIN, TX" + std::string(14, ' ')},
    {6, 15, "-25   "},
    {7, 16, "CHARLIE        "},
    {9, 15, " 42   "},
    {18, 20, " 1.234568E+08"},
    {3, 64, "Yes"},
    {4, 64, "Yes"},
    {7, 63, "Yes"},
    {19, 61, "Zmodem      "},
    {15, 21, "01/02/93"},
    {17, 70, "12/31/99"},
    {18, 60, " 45 "},
};

std::vector<Step> SessionSteps() {
  return {
      // Scan the names for "smith": Alice, then (yes) Carol, then stop there.
      {"S", {{23, 2, "Scan for Name Password City/State Level"}}},
      {"n", {{23, 2, "Enter - User Name - search string "}}},
      {"smith", {{23, 2, "Enter - User Name - search string smith"}}},
      {"\r", {{23, 2, kFindNext}, {3, 18, " 1   "}, {4, 17, "ALICE SMITH "}}},
      {"y", {{23, 2, kFindNext}, {3, 18, " 3   "}, {4, 17, "CAROL SMITHERS "}}},
      {"n", {{3, 18, " 3   "}, {4, 17, "CAROL SMITHERS "}}, true},
      // The name.
      {"M", {{23, 2, kFieldQuestion}, {4, 3, "A"}, {3, 48, "Q"}, {19, 48, "7"}}},
      {"a", {{23, 2, kFieldQuestion + "A  Enter NEW Name "}}},
      {"carol smythe", {{23, 2, kFieldQuestion + "A  Enter NEW Name carol smythe"}}},
      {"\r", {{4, 17, "CAROL SMYTHE   "}, {4, 3, "- User Name -"}, {3, 48, "-"}}, true},
      // The security level, signed.
      {"M", {{23, 2, kFieldQuestion}}},
      {"c", {{23, 2, kFieldQuestion + "C  Enter NEW Security Level "}}},
      {"-25", {{23, 2, kFieldQuestion + "C  Enter NEW Security Level -25"}}},
      {"\r", {{6, 15, "-25   "}}, true},
      // A count: its magnitude.
      {"M", {{23, 2, kFieldQuestion}}},
      {"f", {{23, 2, kFieldQuestion + "F  Enter NEW # of Times On "}}},
      {"-42", {{23, 2, kFieldQuestion + "F  Enter NEW # of Times On -42"}}},
      {"\r", {{9, 15, " 42   "}}, true},
      // A total, rounded to single precision.
      {"M", {{23, 2, kFieldQuestion}}},
      {"o", {{23, 2, kFieldQuestion + "O  Enter NEW bytes DL ever "}}},
      {"123456789", {{23, 2, kFieldQuestion + "O  Enter NEW bytes DL ever 123456789"}}},
      {"\r", {{18, 20, " 1.234568E+08"}}, true},
      // An option toggle: Expert User.
      {"M", {{23, 2, kFieldQuestion}}},
      {"r", {{4, 64, "Yes"}, {3, 64, "Yes"}, {7, 63, "Yes"}}, true},
      // The protocol.
      {"M", {{23, 2, kFieldQuestion}}},
      {"7", {{23, 2, kFieldQuestion + "7  Enter NEW protocol <A-Z, None> "}}},
      {"z", {{19, 61, "Zmodem      "}}, true},
      // The last directory date, typed over its hint.
      {"M", {{23, 2, kFieldQuestion}}},
      {"l", {{23, 2, kFieldQuestion + "L  Enter NEW date  MMDDYY"}}},
      {"010293", {{23, 2, kFieldQuestion + "L  Enter NEW date  010293"}}},
      {"\r", {{15, 21, "01/02/93"}}, true},
      // The subscription date.
      {"M", {{23, 2, kFieldQuestion}}},
      {"5", {{23, 2, kFieldQuestion + "5  Enter NEW date  MMDDYY"}}},
      {"123199", {{23, 2, kFieldQuestion + "5  Enter NEW date  123199"}}},
      {"\r", {{17, 70, "12/31/99"}}, true},
      // The graphics number through the colour chart.
      {"M", {{23, 2, kFieldQuestion}}},
      {"6",
       {{23, 2, kFieldQuestion + "6 Enter number from color chart (30-71) "},
        {9, 8, "\u250C"},
        {12, 11, "None"},
        {12, 15, " 30  33  36  39  42  45  48 "}}},
      {"45", {{23, 2, kFieldQuestion + "6 Enter number from color chart (30-71) 45"}}},
      {"\r",
       {{18, 60, " 45 "},
        {9, 3, "- Times On - 42   "},
        {12, 3, "- Bytes DL Last Day On - 4096"},
        {12, 48, "- Mail Waiting - No "}},
       true},
      // Delete the user before Carol, then step to Carol again.
      {"P", {{3, 18, " 2   "}, {4, 17, "BOB JONES "}}, true},
      {"D", {{23, 2, "<<WARNING>>    Really DELETE user (Y/[N]) ? "}}},
      {"y", {{3, 18, " 2   "}, {4, 17, std::string(31, ' ')}, {6, 15, "-32000"}}, true},
      {"N", kCarolChanged, true},
  };
}

int Utf8Length(const std::string& text) {
  int n = 0;
  for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

bool ScreenShows(const PtyRun& run, const Shows& s) {
  return RowUtf8(run, s.row, s.col, s.col + Utf8Length(s.text) - 1) == s.text;
}

std::string Printable(const std::string& keys) {
  std::string out;
  for (char c : keys) out += c == '\r' ? std::string("<Enter>") : std::string(1, c);
  return out;
}

// Where two files of records differ, record and byte counted from 1.
std::string FileDifferences(const std::string& expected, const std::string& seen) {
  std::string out;
  if (expected.size() != seen.size()) {
    out += "length " + std::to_string(seen.size()) + ", expected " +
           std::to_string(expected.size()) + "\n";
  }
  for (size_t i = 0; i < std::min(expected.size(), seen.size()); ++i) {
    if (expected[i] == seen[i]) continue;
    char line[96];
    std::snprintf(line, sizeof line, "record %zu byte %zu: %02X, expected %02X\n", i / 128 + 1,
                  i % 128 + 1, static_cast<unsigned char>(seen[i]),
                  static_cast<unsigned char>(expected[i]));
    out += line;
  }
  return out;
}

struct Editor {
  TempDir dir;
  PtyRun run;

  explicit Editor(const std::vector<UserRecord>& records) {
    WriteBytes(dir.Path("USERS"), FileOf(records));
    LaunchOptions options;
    options.workDir = dir.dir();
    Launch(run, options);
  }

  // The blinking marker is up, the prompt line blank, the cursor hidden on
  // the marker: the program waits for a command key.
  bool AtPrompt() const {
    const ScreenCell marker = CellAt(run, 21, 75);
    return marker.ch == U'?' && marker.blink && CursorAt(run) == std::make_pair(21, 75) &&
           !run.cursorVisible && RowUtf8(run, 23, 2, 78) == std::string(77, ' ');
  }

  ::testing::AssertionResult Take(const Step& step) {
    SendBytes(run, step.keys);
    const bool settled = WaitUntil(run, [&] {
      if (step.atPrompt && !AtPrompt()) return false;
      for (const Shows& s : step.shows) {
        if (!ScreenShows(run, s)) return false;
      }
      return true;
    });
    if (settled) return ::testing::AssertionSuccess();
    ::testing::AssertionResult failure = ::testing::AssertionFailure();
    failure << "after the keys " << Printable(step.keys) << ":\n";
    if (step.atPrompt && !AtPrompt()) failure << "  not back at the command prompt\n";
    for (const Shows& s : step.shows) {
      if (!ScreenShows(run, s)) {
        failure << "  (" << s.row << "," << s.col << ") shows \""
                << RowUtf8(run, s.row, s.col, s.col + Utf8Length(s.text) - 1) << "\", wanted \""
                << s.text << "\"\n";
      }
    }
    return failure << ScreenDump(run);
  }
};

TEST(Session, SearchModifyDeleteAndQuitLeaveExactlyTheExpectedFile) {
  Editor editor(StartingFile());
  PtyRun& run = editor.run;
  ASSERT_TRUE(editor.Take({"", {{3, 18, " 1   "}, {4, 17, "ALICE SMITH "}}, true}));
  for (const Step& step : SessionSteps()) ASSERT_TRUE(editor.Take(step));

  SendBytes(run, "Q");
  ASSERT_TRUE(WaitForExit(run)) << ScreenDump(run);
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), 0);

  // The last record stays on the screen, the echoed Q on the command bar,
  // the cursor below the whole screen (which has moved up a row for it).
  for (Shows s : kCarolChanged) {
    --s.row;
    EXPECT_TRUE(ScreenShows(run, s)) << s.text;
  }
  EXPECT_EQ(CellAt(run, 20, 75).ch, U'Q');
  EXPECT_EQ(RowUtf8(run, 23, 1, 3), "\u2514\u2500\u2500");
  EXPECT_EQ(RowUtf8(run, 24, 12, 23), "   EDITING: ");
  EXPECT_EQ(CursorAt(run), std::make_pair(25, 1));
  EXPECT_EQ(run.bells, 1) << "the bell of the Delete warning only: nothing was refused";

  const std::string expected = FileOf(ExpectedFile());
  const std::string seen = ReadBytes(editor.dir.Path("USERS"));
  EXPECT_TRUE(seen == expected) << FileDifferences(expected, seen);
}

}  // namespace
}  // namespace kalvore::e2e
