// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// The built editor on a pseudo-terminal: the usage screen, the record
// screen's frame and prompt, refused keys, Quit, signals and hang-up, window
// size changes, and a run without a terminal.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "pty_harness.h"
#include "support/compare.h"
#include "support/harness.h"

namespace kalvore::e2e {
namespace {

using kalvore::testing::FileOf;
using kalvore::testing::MakeUser;
using kalvore::testing::SameUserFile;
using kalvore::testing::TempDir;
using kalvore::testing::WriteBytes;

struct TermCase {
  const char* term;
  bool sixteenColours;  // bright colours as indexes 8-15; else as bold
};
const TermCase kTerms[] = {{"xterm-256color", true}, {"xterm", false}, {"linux", false}};

std::string TermName(const ::testing::TestParamInfo<TermCase>& info) {
  std::string name = info.param.term;
  for (char& c : name) {
    if (c == '-') c = '_';
  }
  return name;
}

// The cell shows PC foreground `pc` (16 added for blinking) as the terminal
// type renders it.
void ExpectPcForeground(const ScreenCell& cell, int pc, bool sixteenColours,
                        const std::string& where) {
  const PcLook look = LookOfPcColour(pc, sixteenColours);
  EXPECT_EQ(cell.fg, look.fg) << where << " colour " << pc;
  EXPECT_EQ(cell.bold, look.bold) << where << " colour " << pc;
  EXPECT_EQ(cell.blink, look.blink) << where << " colour " << pc;
}

bool IsDefault(const ScreenCell& cell) {
  return cell.fg == -1 && cell.bg == -1 && !cell.bold && !cell.blink && !cell.reverse;
}

// A user file with two users in a fresh folder, and the program started on
// it, waiting at the command prompt.
struct Editor {
  TempDir dir;
  PtyRun run;

  explicit Editor(const std::string& term = "xterm-256color", std::vector<std::string> env = {}) {
    WriteBytes(dir.Path("USERS"), FileOf({MakeUser("JOHN DOE"), MakeUser("JANE ROE", 20)}));
    LaunchOptions options;
    options.workDir = dir.dir();
    options.term = term;
    options.env = std::move(env);
    Launch(run, options);
  }

  // The blinking prompt marker is up: the program waits for a command key.
  bool AtPrompt() {
    return WaitUntil(run, [&] {
      const ScreenCell marker = CellAt(run, 21, 75);
      return marker.ch == U'?' && marker.blink;
    });
  }
};

void ExpectFrame(const PtyRun& run, const std::string& when) {
  EXPECT_EQ(CellAt(run, 2, 1).ch, U'\x250C') << when;
  EXPECT_EQ(CellAt(run, 2, 79).ch, U'\x2510') << when;
  EXPECT_EQ(CellAt(run, 24, 1).ch, U'\x2514') << when;
  EXPECT_EQ(CellAt(run, 24, 79).ch, U'\x2518') << when;
  for (int row : {2, 20, 22, 24}) {
    EXPECT_EQ(RowText(run, row, 2, 78), std::u32string(77, U'\x2500')) << when << " row " << row;
  }
  for (int row = 3; row <= 23; ++row) {
    EXPECT_EQ(CellAt(run, row, 1).ch, U'\x2502') << when << " row " << row;
    EXPECT_EQ(CellAt(run, row, 79).ch, U'\x2502') << when << " row " << row;
  }
}

// --- The usage screen ---

struct UsageCase {
  const char* term;
  bool sixteenColours;
  const char* argument;  // a name that does not lead to a user file
  const char* reason;    // the line below the usage screen
};

class UsageScreen : public ::testing::TestWithParam<UsageCase> {};

TEST_P(UsageScreen, WrittenInBrightWhiteBelowThePromptAndNothingCreated) {
  const UsageCase& c = GetParam();
  TempDir dir;
  PtyRun run;
  LaunchOptions options;
  options.workDir = dir.dir();
  options.term = c.term;
  options.args = {c.argument};
  options.before = "$ kalvore\r\n";
  Launch(run, options);
  ASSERT_TRUE(WaitForExit(run));

  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), 2);
  EXPECT_EQ(RowUtf8(run, 1, 1, 9), "$ kalvore") << "the shell's line stays";
  const char* lines[] = {" ", "K A L V O R E v17-1A.1 a USERS file editor for RBBS 17.1A", " ",
                         "USAGE:  KALVORE [d:] [path] [filename]", c.reason};
  for (int i = 0; i < 5; ++i) {
    const std::string text = lines[i];
    const int row = 2 + i;
    EXPECT_EQ(RowUtf8(run, row, 1, static_cast<int>(text.size()) + 1), text + " ") << "row " << row;
    for (int col = 1; col <= static_cast<int>(text.size()); ++col) {
      const std::string where = "row " + std::to_string(row) + " col " + std::to_string(col);
      ExpectPcForeground(CellAt(run, row, col), 15, c.sixteenColours, where);
      EXPECT_EQ(CellAt(run, row, col).bg, -1) << where << ": the terminal's own background";
    }
  }
  EXPECT_EQ(CursorAt(run), std::make_pair(7, 1)) << "the shell's prompt goes on a line of its own";
  EXPECT_FALSE(run.alternateScreenSeen);
  EXPECT_TRUE(TerminalCooked(run));

  // Attributes were reset: what comes next shows in the default colours.
  FeedScreen(run, "Z");
  EXPECT_TRUE(IsDefault(CellAt(run, 7, 1)));
  EXPECT_TRUE(std::filesystem::is_empty(dir.dir())) << "nothing may be created";
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, UsageScreen,
    ::testing::Values(
        UsageCase{"xterm-256color", true, "NOFILE", "NOFILE: No such file or directory"},
        UsageCase{"xterm-256color", true, "NODIR/USERS", "NODIR/USERS: No such file or directory"},
        UsageCase{"xterm", false, "NOFILE", "NOFILE: No such file or directory"},
        UsageCase{"linux", false, "NODIR/USERS", "NODIR/USERS: No such file or directory"}),
    [](const ::testing::TestParamInfo<UsageCase>& info) {
      std::string name = std::string(info.param.term) + "_" + info.param.argument;
      for (char& ch : name) {
        if (ch == '-' || ch == '/') ch = '_';
      }
      return name;
    });

// --- The record screen ---

class RecordScreen : public ::testing::TestWithParam<TermCase> {};

TEST_P(RecordScreen, FrameMarkerAndEditingLineInTheirColours) {
  const TermCase& t = GetParam();
  Editor editor(t.term);
  ASSERT_TRUE(editor.AtPrompt());
  const PtyRun& run = editor.run;

  ExpectFrame(run, "at the prompt");
  for (auto [row, col] : {std::pair{2, 1}, {2, 40}, {24, 79}, {12, 1}, {20, 30}, {22, 78}}) {
    ExpectPcForeground(CellAt(run, row, col), 7, t.sixteenColours,
                       "frame " + std::to_string(row) + "," + std::to_string(col));
  }
  // The marker: TitleColor 15, blinking.
  ExpectPcForeground(CellAt(run, 21, 75), 15 + 16, t.sixteenColours, "marker");
  EXPECT_FALSE(run.cursorVisible);
  EXPECT_EQ(CursorAt(run), std::make_pair(21, 75));
  // The EditingLine: colour 0 on background 7.
  const ScreenCell editing = CellAt(run, 25, 1);
  EXPECT_EQ(editing.fg, 0);
  EXPECT_EQ(editing.bg, 7);
  EXPECT_FALSE(editing.bold);
  EXPECT_FALSE(run.alternateScreenSeen);
}

TEST_P(RecordScreen, LightRedValuesOfTheFourthScheme) {
  const TermCase& t = GetParam();
  Editor editor(t.term);
  ASSERT_TRUE(editor.AtPrompt());
  const std::string row4 = RowUtf8(editor.run, 4);
  const size_t at = row4.find("JOHN DOE");
  ASSERT_NE(at, std::string::npos) << row4;
  const int col = static_cast<int>(at) + 1;  // the row is ASCII before the name
  ExpectPcForeground(CellAt(editor.run, 4, col), 10, t.sixteenColours, "scheme 1 value");

  // Schemes 2, 3, 4: the value colour of scheme 4 is 12 (light red).
  SendBytes(editor.run, "CCC");
  const int lightRed = t.sixteenColours ? 9 : 1;
  ASSERT_TRUE(WaitUntil(editor.run, [&] { return CellAt(editor.run, 4, col).fg == lightRed; }));
  ExpectPcForeground(CellAt(editor.run, 4, col), 12, t.sixteenColours, "scheme 4 value");
  ExpectPcForeground(CellAt(editor.run, 2, 1), 7, t.sixteenColours, "frame after C");
}

INSTANTIATE_TEST_SUITE_P(Terminals, RecordScreen, ::testing::ValuesIn(kTerms), TermName);

// --- Keys ---

// Refused keys ring the bell (the low tone) once each, whatever the terminal
// sends for them: an escape sequence is one key, a character that code page
// 437 lacks is a key too; the high tone and the tune stay silent. With the
// reasons off the screen stays as it was.
TEST(RefusedKeys, RingTheBellOnceEachAndChangeNothing) {
  Editor editor("xterm-256color", {"KALVORE_HINTS=0"});
  PtyRun& run = editor.run;
  ASSERT_TRUE(editor.AtPrompt());
  const std::vector<ScreenCell> before = Snapshot(run);

  struct Typed {
    const char* what;
    std::string bytes;  // empty: the key below
    VTermKey key;
  };
  const Typed keys[] = {
      {"X", "X", VTERM_KEY_NONE},
      {"digit", "5", VTERM_KEY_NONE},
      {"Enter", "\r", VTERM_KEY_NONE},
      {"Escape", "\x1b", VTERM_KEY_NONE},
      {"Tab", "\t", VTERM_KEY_NONE},
      {"Backspace", "\x7f", VTERM_KEY_NONE},
      {"e acute (a code-page-437 letter)", "\xC3\xA9", VTERM_KEY_NONE},
      {"euro sign (not in the code page)", "\xE2\x82\xAC", VTERM_KEY_NONE},
      {"NUL (Ctrl-Space)", std::string(1, '\0'), VTERM_KEY_NONE},
      {"Alt+Q", "\x1bq", VTERM_KEY_NONE},
      {"Alt+N", "\x1bn", VTERM_KEY_NONE},
      {"Alt+D",
       "\x1b"
       "d",
       VTERM_KEY_NONE},
      {"Alt+C",
       "\x1b"
       "C",
       VTERM_KEY_NONE},
      {"keypad 5", "\x1b[E", VTERM_KEY_NONE},
      {"F13, unknown to the description", "\x1b[25~", VTERM_KEY_NONE},
      {"a sequence of no key", "\x1b[99~", VTERM_KEY_NONE},
      {"F11", "\x1b[23~", VTERM_KEY_NONE},
      {"F12", "\x1b[24~", VTERM_KEY_NONE},
      {"Shift+Tab", "\x1b[Z", VTERM_KEY_NONE},
      {"Shift+F1", "\x1b[1;2P", VTERM_KEY_NONE},
      {"Ctrl+F5", "\x1b[15;5~", VTERM_KEY_NONE},
      {"Ctrl+Left", "\x1b[1;5D", VTERM_KEY_NONE},
      {"Ctrl+Right", "\x1b[1;5C", VTERM_KEY_NONE},
      {"Alt+Up", "\x1b[1;3A", VTERM_KEY_NONE},
      {"Left", "", VTERM_KEY_LEFT},
      {"Insert", "", VTERM_KEY_INS},
      {"Delete", "", VTERM_KEY_DEL},
      {"F3", "", static_cast<VTermKey>(VTERM_KEY_FUNCTION(3))},
      {"F10", "", static_cast<VTermKey>(VTERM_KEY_FUNCTION(10))},
  };
  int expected = 0;
  for (const Typed& k : keys) {
    if (!k.bytes.empty()) {
      SendBytes(run, k.bytes);
    } else {
      SendKey(run, k.key);
    }
    ++expected;
    ASSERT_TRUE(WaitUntil(run, [&] { return run.bells >= expected; })) << k.what;
    EXPECT_FALSE(run.exited) << k.what;
  }
  // Let the program show whatever it would show after the last key.
  Pump(run, 200);
  EXPECT_PRED_FORMAT2(SameScreen, Snapshot(run), before) << "a refused key changed the screen";
  EXPECT_FALSE(run.exited);

  SendBytes(run, "q");
  ASSERT_TRUE(WaitForExit(run));
  EXPECT_EQ(run.bells, expected) << "exactly one bell per refused key, none for Q";
}

// F1 at the command bar shows the help page in place of the record; any key
// brings the record screen back cell for cell, and runs nothing.
TEST(HelpPage, ShowsOnF1AndAnyKeyBringsTheRecordScreenBack) {
  Editor editor;
  PtyRun& run = editor.run;
  ASSERT_TRUE(editor.AtPrompt());
  const std::vector<ScreenCell> before = Snapshot(run);

  SendKey(run, static_cast<VTermKey>(VTERM_KEY_FUNCTION(1)));
  ASSERT_TRUE(WaitUntil(run, [&] { return RowUtf8(run, 3, 3, 5) == "C  "; })) << ScreenDump(run);
  EXPECT_NE(ScreenDump(run).find("3  Right Margin: 8 to 72"), std::string::npos) << ScreenDump(run);
  EXPECT_EQ(run.bells, 0);

  SendBytes(run, "q");
  ASSERT_TRUE(WaitUntil(run, [&] { return RowUtf8(run, 4, 3, 15) == "- User Name -"; }));
  Pump(run, 100);
  EXPECT_PRED_FORMAT2(SameScreen, Snapshot(run), before);
  EXPECT_FALSE(run.exited) << "the key after the page is no command";
  SendBytes(run, "Q");
  ASSERT_TRUE(WaitForExit(run));
}

// --- Quit and the other ways out ---

class Quit : public ::testing::TestWithParam<TermCase> {};

// After Quit the last screen stays, with the echoed Q in place of the
// marker, and the cursor goes below it: the line feed after the last row
// scrolls the 25-row window by one line, so the shell's prompt starts on a
// line of its own under the whole screen.
TEST_P(Quit, LeavesTheLastScreenWithTheCursorBelowItAndARestoredTerminal) {
  Editor editor(GetParam().term);
  PtyRun& run = editor.run;
  ASSERT_TRUE(editor.AtPrompt());
  EXPECT_FALSE(TerminalCooked(run)) << "raw while the editor runs";
  std::vector<ScreenCell> last = Snapshot(run);

  SendBytes(run, "Q");
  ASSERT_TRUE(WaitForExit(run));
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), 0);

  last[20 * 80 + 74].ch = U'Q';
  last[20 * 80 + 74].blink = false;
  last[20 * 80 + 74].fg = LookOfPcColour(14, GetParam().sixteenColours).fg;
  last[20 * 80 + 74].bold = LookOfPcColour(14, GetParam().sixteenColours).bold;
  const std::vector<ScreenCell> expected = ScrolledUp(last, 1);
  EXPECT_TRUE(Snapshot(run) == expected) << Differences(expected, Snapshot(run));
  EXPECT_FALSE(run.alternateScreenSeen);

  EXPECT_EQ(CursorAt(run), std::make_pair(25, 1));
  EXPECT_TRUE(run.cursorVisible);
  EXPECT_TRUE(TerminalCooked(run));
  FeedScreen(run, "Z");
  EXPECT_TRUE(IsDefault(CellAt(run, 25, 1))) << "attributes reset";
}

INSTANTIATE_TEST_SUITE_P(Terminals, Quit, ::testing::ValuesIn(kTerms), TermName);

// On the Linux console the tones and the tune have their pitch and length:
// the low tone for a refused key, the high tone for Q, then C in octaves 5,
// 4 and 3, with the console's bell defaults put back after each.
TEST(LinuxConsoleSounds, TonesAndTuneCarryTheirPitch) {
  Editor editor("linux");
  PtyRun& run = editor.run;
  ASSERT_TRUE(editor.AtPrompt());
  SendBytes(run, "X");
  ASSERT_TRUE(WaitUntil(run, [&] { return run.bells >= 1; }));
  SendBytes(run, "Q");
  ASSERT_TRUE(WaitForExit(run));
  const char* sounds[] = {"\x1b[10;100]\x1b[11;55]\a", "\x1b[10;5000]\x1b[11;55]\a",
                          "\x1b[10;2093]\x1b[11;55]\a", "\x1b[10;1047]\x1b[11;55]\a",
                          "\x1b[10;523]\x1b[11;55]\a"};
  const std::string_view kRestore = "\x1b[10]\x1b[11]";
  size_t from = 0;
  for (const char* sound : sounds) {
    const size_t at = run.output.find(sound, from);
    ASSERT_NE(at, std::string::npos) << "missing or out of order: " << sound + 1;
    from = at + 1;
    EXPECT_EQ(run.output.compare(at + std::strlen(sound), kRestore.size(), kRestore), 0)
        << "defaults not restored after " << sound + 1;
  }
  EXPECT_EQ(run.bells, 5);
}

TEST(LinuxConsoleSounds, NoPitchSequencesElsewhere) {
  Editor editor("xterm-256color");
  ASSERT_TRUE(editor.AtPrompt());
  SendBytes(editor.run, "XQ");
  ASSERT_TRUE(WaitForExit(editor.run));
  EXPECT_FALSE(std::regex_search(editor.run.output, std::regex("\x1b\\[1[01];[0-9]+\\]")));
  EXPECT_EQ(editor.run.bells, 1) << "only the low tone rings";
}

// Every signal that ends the run leaves the terminal restored. SIGTERM,
// SIGHUP and SIGINT end it with status 128 + the signal; SIGQUIT is raised
// again once the terminal is restored, so the parent sees it.
class EndingSignal : public ::testing::TestWithParam<int> {};

TEST_P(EndingSignal, RestoresTheTerminalWhileWaitingForAKey) {
  const int sig = GetParam();
  Editor editor;
  PtyRun& run = editor.run;
  ASSERT_TRUE(editor.AtPrompt());
  const std::vector<ScreenCell> last = Snapshot(run);
  ASSERT_EQ(kill(run.pid, sig), 0);
  ASSERT_TRUE(WaitForExit(run));
  if (sig == SIGTERM || sig == SIGHUP || sig == SIGINT) {
    ASSERT_TRUE(WIFEXITED(run.status)) << "ended by the signal itself";
    EXPECT_EQ(WEXITSTATUS(run.status), 128 + sig);
  } else {
    ASSERT_TRUE(WIFSIGNALED(run.status)) << "the signal was not raised again";
    EXPECT_EQ(WTERMSIG(run.status), sig);
  }
  // The last screen stays and the cursor goes below it.
  const std::vector<ScreenCell> expected = ScrolledUp(last, 1);
  EXPECT_TRUE(Snapshot(run) == expected) << Differences(expected, Snapshot(run));
  EXPECT_TRUE(run.cursorVisible);
  EXPECT_TRUE(TerminalCooked(run));
  EXPECT_FALSE(PastesBracketed(run)) << "bracketed paste left on";
  EXPECT_EQ(CursorAt(run), std::make_pair(25, 1));
  FeedScreen(run, "Z");
  EXPECT_TRUE(IsDefault(CellAt(run, 25, 1))) << "attributes reset";
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignal, ::testing::Values(SIGTERM, SIGHUP, SIGINT, SIGQUIT),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(sigabbrev_np(info.param));
                         });

// Started under nohup: SIGHUP stays ignored and the editor goes on.
TEST(IgnoredSignal, StaysIgnored) {
  TempDir dir;
  WriteBytes(dir.Path("USERS"), FileOf({MakeUser("JOHN DOE")}));
  PtyRun run;
  LaunchOptions options;
  options.workDir = dir.dir();
  options.ignoredSignals = {SIGHUP};
  Launch(run, options);
  ASSERT_TRUE(WaitUntil(run, [&] { return CellAt(run, 21, 75).ch == U'?'; }));
  ASSERT_EQ(kill(run.pid, SIGHUP), 0);
  Pump(run, 200);
  EXPECT_FALSE(run.exited);
  SendBytes(run, "Q");
  ASSERT_TRUE(WaitForExit(run));
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), 0);
}

// The terminal goes away: the program must end, not spin on a dead input.
TEST(HangUp, ClosingTheTerminalEndsTheProgram) {
  Editor editor;
  PtyRun& run = editor.run;
  ASSERT_TRUE(editor.AtPrompt());
  close(run.master);
  run.master = -1;
  ASSERT_TRUE(WaitForExit(run));
  EXPECT_TRUE(WIFEXITED(run.status));
}

// --- Window size ---

TEST(WindowSize, SmallWindowShowsANoticeAndTheEditorGoesOn) {
  Editor editor;
  PtyRun& run = editor.run;
  ASSERT_TRUE(editor.AtPrompt());

  Resize(run, 20, 60);
  ASSERT_TRUE(WaitUntil(run, [&] {
    return RowUtf8(run, 20, 1, 60).find("needs 80x25") != std::string::npos;
  })) << RowUtf8(run, 20, 1, 60);
  EXPECT_EQ(CellAt(run, 2, 1).ch, U'\x250C') << "the part that fits is shown";
  EXPECT_EQ(CellAt(run, 19, 1).ch, U'\x2502');

  Resize(run, 25, 80);
  ASSERT_TRUE(WaitUntil(run, [&] { return CellAt(run, 24, 79).ch == U'\x2518'; }));
  ExpectFrame(run, "after growing back");
  EXPECT_EQ(RowUtf8(run, 25).find("needs 80x25"), std::string::npos);

  SendBytes(run, "Q");
  ASSERT_TRUE(WaitForExit(run));
  EXPECT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(CursorAt(run), std::make_pair(25, 1));
}

// --- Without a terminal ---

TEST(NoTerminal, UsageScreenIsPlainText) {
  TempDir dir;
  const PlainResult result = RunWithoutTerminal({"NOFILE"}, dir.dir());
  ASSERT_TRUE(WIFEXITED(result.status));
  EXPECT_EQ(WEXITSTATUS(result.status), 2);
  EXPECT_EQ(result.out,
            " \nK A L V O R E v17-1A.1 a USERS file editor for RBBS 17.1A\n \n"
            "USAGE:  KALVORE [d:] [path] [filename]\n"
            "NOFILE: No such file or directory\n");
}

TEST(NoTerminal, EditorRefusesToStartWithAMessage) {
  TempDir dir;
  WriteBytes(dir.Path("USERS"), FileOf({MakeUser("JOHN DOE")}));
  const std::string bytes = kalvore::testing::ReadBytes(dir.Path("USERS"));
  const PlainResult result = RunWithoutTerminal({}, dir.dir());
  ASSERT_TRUE(WIFEXITED(result.status)) << "must not crash";
  EXPECT_EQ(WEXITSTATUS(result.status), 1) << "the editor cannot start";
  EXPECT_NE(result.err.find("terminal"), std::string::npos) << result.err;
  EXPECT_EQ(result.out.find('\x1b'), std::string::npos) << "no escape sequences into a pipe";
  EXPECT_PRED_FORMAT2(SameUserFile, kalvore::testing::ReadBytes(dir.Path("USERS")), bytes);
}

}  // namespace
}  // namespace kalvore::e2e
