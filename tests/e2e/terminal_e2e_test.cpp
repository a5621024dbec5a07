// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// The terminal as users meet it, on the built editor: keys refused at the
// questions, Ctrl-L, locales and names, nothing run from PATH, the timing of
// sounds, a window far too wide, and one write per answered key.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "pty_harness.h"
#include "support/compare.h"
#include "support/harness.h"

namespace kalvore::e2e {
namespace {

using kalvore::testing::FileOf;
using kalvore::testing::MakeUser;
using kalvore::testing::ReadBytes;
using kalvore::testing::SameUserFile;
using kalvore::testing::TempDir;
using kalvore::testing::WriteBytes;

const std::string kF12 = "\x1b[24~";

struct Editor {
  TempDir dir;
  PtyRun run;

  explicit Editor(std::vector<std::string> env = {}, const std::string& term = "xterm-256color",
                  const std::string& fileBytes = Users()) {
    WriteBytes(dir.Path("USERS"), fileBytes);
    LaunchOptions options;
    options.workDir = dir.dir();
    options.term = term;
    options.env = std::move(env);
    Launch(run, options);
  }

  static std::string Users() {
    return FileOf({MakeUser("ALICE SMITH"), MakeUser("BOB JONES", 20), MakeUser("ZED ZIMMER")});
  }

  bool AtPrompt() {
    return WaitUntil(run, [&] {
      const ScreenCell marker = CellAt(run, 21, 75);
      return marker.ch == U'?' && marker.blink;
    });
  }

  bool Shows(int row, int col, const std::string& text) {
    return WaitUntil(run, [&] {
      return RowUtf8(run, row, col, col + static_cast<int>(text.size()) - 1) == text;
    });
  }
};

// --- A key the PC has no code for, at each question ---

struct QuestionCase {
  const char* name;
  std::string before;     // keys that lead to the question
  int bellsBefore;        // bells those keys ring
  std::string key;        // the refused key
  int bellsAfter;         // bells it rings
  const char* nameShown;  // the record on screen afterwards (row 4, column 17)
};

class RefusedAtQuestion : public ::testing::TestWithParam<QuestionCase> {};

TEST_P(RefusedAtQuestion, CountsAsNoOrRefusalAndRunsNothing) {
  const QuestionCase& c = GetParam();
  Editor editor;
  PtyRun& run = editor.run;
  ASSERT_TRUE(editor.AtPrompt());
  const std::string fileBefore = ReadBytes(editor.dir.Path("USERS"));
  SendBytes(run, c.before);
  ASSERT_TRUE(WaitUntil(run, [&] { return run.bells >= c.bellsBefore; }));
  Pump(run, 100);
  SendBytes(run, c.key);
  ASSERT_TRUE(WaitUntil(run, [&] { return run.bells >= c.bellsBefore + c.bellsAfter; }));
  ASSERT_TRUE(editor.AtPrompt()) << ScreenDump(run);
  EXPECT_TRUE(editor.Shows(4, 17, c.nameShown)) << ScreenDump(run);
  Pump(run, 150);
  EXPECT_EQ(run.bells, c.bellsBefore + c.bellsAfter) << "one tone, no more";
  EXPECT_PRED_FORMAT2(SameUserFile, ReadBytes(editor.dir.Path("USERS")), fileBefore);
  EXPECT_FALSE(run.exited);
}

INSTANTIATE_TEST_SUITE_P(
    F12, RefusedAtQuestion,
    ::testing::Values(
        // The Delete question rings the bell; any answer but Y is no (low tone).
        QuestionCase{"DeleteQuestion", "D", 1, kF12, 1, "ALICE SMITH"},
        // After a hit, any key but Y or Enter ends the scan at the hit.
        QuestionCase{"FindNext", "SNZED\r", 0, kF12, 0, "ZED ZIMMER"},
        QuestionCase{"ModifyFieldChoice", "M", 0, kF12, 1, "ALICE SMITH"},
        QuestionCase{"ScanFieldChoice", "S", 0, kF12, 1, "ALICE SMITH"},
        QuestionCase{"AltQAtTheDeleteQuestion", "D", 1, "\x1bq", 1, "ALICE SMITH"}),
    [](const ::testing::TestParamInfo<QuestionCase>& info) { return info.param.name; });

// --- Repainting ---

TEST(CtrlL, RepaintsEveryCellAfterForeignOutputAndSoundsNothing) {
  Editor editor;
  PtyRun& run = editor.run;
  ASSERT_TRUE(editor.AtPrompt());
  const std::vector<ScreenCell> before = Snapshot(run);
  FeedScreen(run, "\x1b[0m\x1b[2J\x1b[5;5Hanother program wrote here\x1b[41m\x1b[24;70Hxx");
  ASSERT_FALSE(Snapshot(run) == before);
  SendBytes(run, "\x0c");
  WaitUntil(run, [&] { return Snapshot(run) == before; });
  ASSERT_PRED_FORMAT2(SameScreen, Snapshot(run), before);
  EXPECT_EQ(CursorAt(run), std::make_pair(21, 75));
  Pump(run, 150);
  EXPECT_EQ(run.bells, 0);
}

// --- What another program left on the terminal ---

// A scroll region over rows 5-10 with origin mode on, mouse reporting (with
// the SGR encoding) on and bracketed paste off, as another program may
// leave them: the first frame is the whole screen as on a fresh terminal,
// the mouse reports nothing and pastes are bracketed while the editor runs;
// after Quit no scroll region and no origin mode are left, and neither
// mouse reporting nor bracketed paste.
TEST(LeftBehind, AScrollRegionOriginModeAndMouseReportingAreUndone) {
  Editor fresh;
  ASSERT_TRUE(fresh.AtPrompt());
  Pump(fresh.run, 100);
  const std::vector<ScreenCell> expected = Snapshot(fresh.run);

  TempDir dir;
  WriteBytes(dir.Path("USERS"), Editor::Users());
  LaunchOptions options;
  options.workDir = dir.dir();
  options.before = "\x1b[5;10r\x1b[?6h\x1b[?1002h\x1b[?1006h\x1b[?2004l";
  PtyRun run;
  Launch(run, options);
  ASSERT_TRUE(WaitUntil(run, [&] { return Snapshot(run) == expected; }))
      << Differences(expected, Snapshot(run));
  EXPECT_EQ(run.mouseMode, VTERM_PROP_MOUSE_NONE) << "mouse reporting still on";
  EXPECT_TRUE(PastesBracketed(run)) << "bracketed paste not on";
  SendBytes(run, "Q");
  ASSERT_TRUE(WaitForExit(run));
  EXPECT_FALSE(PastesBracketed(run)) << "bracketed paste left on";
  EXPECT_EQ(run.mouseMode, VTERM_PROP_MOUSE_NONE);
  // A shell now: row 1 is row 1, and a line feed on row 10 goes to row 11.
  FeedScreen(run, "\x1b[1;1H");
  EXPECT_EQ(CursorAt(run), std::make_pair(1, 1)) << "origin mode left on";
  FeedScreen(run, "\x1b[10;1H\n");
  EXPECT_EQ(CursorAt(run), std::make_pair(11, 1)) << "a scroll region left";
}

// --- Input that is not typed ---

class NotTypedAtTheCommandBar : public ::testing::TestWithParam<const char*> {};

// What ran commands at the command bar, each sent whole, in a UTF-8 and in
// the C locale: a mouse report with a UTF-8 column (Q), an OSC holding CR
// (then Q), 8-bit OSC and DCS strings holding D, Y and Q, and in UTF-8 the
// UTF-8 form of OSC. None runs a command or rings the bell.
TEST_P(NotTypedAtTheCommandBar, RunsNoCommand) {
  const bool utf8 = std::string(GetParam()) != "C";
  Editor editor({std::string("LC_ALL=") + GetParam()});
  PtyRun& run = editor.run;
  ASSERT_TRUE(editor.AtPrompt());
  Pump(run, 100);
  const std::vector<ScreenCell> before = Snapshot(run);
  const std::string file = ReadBytes(editor.dir.Path("USERS"));
  std::vector<std::string> forms = {"\x1b[M \xc4\x81Q", "\x1b]11;a\rQ\x07",
                                    std::string("\x9d") + "11;QDYQ\x9c", "\x90QDY\r\x9c"};
  if (utf8) forms.push_back(std::string("\xc2\x9d") + "11;QDYQ\xc2\x9c");
  for (const std::string& bytes : forms) {
    SendBytes(run, bytes);
    Pump(run, 150);
    EXPECT_FALSE(run.exited) << ::testing::PrintToString(bytes) << " quit";
  }
  EXPECT_EQ(run.bells, 0);
  EXPECT_PRED_FORMAT2(SameScreen, Snapshot(run), before);
  EXPECT_PRED_FORMAT2(SameUserFile, ReadBytes(editor.dir.Path("USERS")), file);
}

INSTANTIATE_TEST_SUITE_P(Locales, NotTypedAtTheCommandBar, ::testing::Values("C.UTF-8", "C"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param) == "C" ? "C" : "Utf8";
                         });

// --- Pastes ---

// A paste of D, Y and Q at the command bar runs no command: one bell with
// its reason on the prompt line, the rest of the screen and the file as
// they were, and the editor still runs.
TEST(Paste, AtTheCommandBarRunsNothing) {
  Editor editor;
  PtyRun& run = editor.run;
  ASSERT_TRUE(editor.AtPrompt());
  Pump(run, 100);
  const std::vector<ScreenCell> before = Snapshot(run);
  const std::string file = ReadBytes(editor.dir.Path("USERS"));
  SendPaste(run, "DYQ");
  ASSERT_TRUE(WaitUntil(run, [&] { return run.bells >= 1; }));
  Pump(run, 200);
  EXPECT_EQ(run.bells, 1) << "one low tone for the paste";
  EXPECT_FALSE(run.exited) << "a pasted Q quit";
  EXPECT_EQ(RowUtf8(run, 23, 2, 29), "Pasted text is not a command");
  std::vector<ScreenCell> shown = Snapshot(run);
  for (int col = 1; col <= 80; ++col) {
    const size_t at = static_cast<size_t>(22 * 80 + col - 1);
    shown[at] = before[at];  // the reason's row, checked above
  }
  EXPECT_PRED_FORMAT2(SameScreen, shown, before);
  EXPECT_PRED_FORMAT2(SameUserFile, ReadBytes(editor.dir.Path("USERS")), file);
  SendBytes(run, "N");
  EXPECT_TRUE(editor.Shows(4, 17, "BOB JONES")) << "the command bar no longer takes keys";
}

// Inside a typed line a paste is typed, its line ends dropped: the new
// name stands on the prompt line and is stored once Enter is typed.
TEST(Paste, InATypedLineIsTypedWithoutItsLineEnds) {
  Editor editor;
  PtyRun& run = editor.run;
  ASSERT_TRUE(editor.AtPrompt());
  SendBytes(run, "MA");
  ASSERT_TRUE(editor.Shows(23, 29, "Enter NEW Name "));
  SendPaste(run, "ann\r\nlee\r");
  ASSERT_TRUE(editor.Shows(23, 44, "annlee ")) << ScreenDump(run);
  Pump(run, 150);
  EXPECT_EQ(RowUtf8(run, 4, 17, 27), "ALICE SMITH") << "a pasted line end ended the line";
  SendBytes(run, "\r");
  EXPECT_TRUE(editor.Shows(4, 17, "ANNLEE ")) << ScreenDump(run);
  EXPECT_EQ(run.bells, 0);
}

// --- A full typed line ---

// The name's line is full at the field's 31 characters: the four typed
// after them each ring the bell and change nothing on the terminal, where
// the line once scrolled and its end seemed overwritten; what the line
// shows is what is stored. (The reason, shown by default, would cover the
// line's end until the next key: the bare screen is the point here.)
TEST(FullLine, RefusesEachFurtherCharacterOnTheTerminal) {
  Editor editor({"KALVORE_HINTS=0"});
  PtyRun& run = editor.run;
  ASSERT_TRUE(editor.AtPrompt());
  SendBytes(run, "MA");
  ASSERT_TRUE(editor.Shows(23, 29, "Enter NEW Name "));
  const std::string name = "abcdefghijklmnopqrstuvwxyzabcde";
  SendBytes(run, name);
  ASSERT_TRUE(editor.Shows(23, 44, name));
  for (const char* more : {"W", "X", "Y", "Z"}) {
    const int bells = run.bells;
    SendBytes(run, more);
    ASSERT_TRUE(WaitUntil(run, [&] { return run.bells > bells; })) << more;
    Pump(run, 60);
    EXPECT_EQ(RowUtf8(run, 23, 44, 78), name + "    ") << more;
    EXPECT_EQ(CursorAt(run), std::make_pair(23, 75)) << more;
  }
  SendBytes(run, "\r");
  EXPECT_TRUE(editor.Shows(4, 17, "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDE-")) << ScreenDump(run);
  EXPECT_EQ(run.bells, 4);
}

// --- Locales and names ---

TEST(Locale, CLocaleSendsNoByteAbove127AndDrawsTheFrameWithLineDrawing) {
  const std::string users = FileOf({MakeUser("JOS\x82 D\x94LL")});  // é and ö in code page 437
  Editor editor({"LC_ALL=C"}, "xterm-256color", users);
  PtyRun& run = editor.run;
  ASSERT_TRUE(editor.AtPrompt()) << ScreenDump(run);
  ASSERT_TRUE(editor.Shows(4, 17, "JOSe DoLL")) << ScreenDump(run);
  for (unsigned char c : run.output) ASSERT_LT(c, 0x80) << "a byte of UTF-8 or another set";
  EXPECT_EQ(CellAt(run, 2, 1).ch, U'\x250C');
  EXPECT_EQ(CellAt(run, 24, 79).ch, U'\x2518');
  EXPECT_EQ(RowText(run, 20, 2, 78), std::u32string(77, U'\x2500'));
  for (int row = 3; row <= 23; ++row) EXPECT_EQ(CellAt(run, row, 1).ch, U'\x2502') << row;
  SendBytes(run, "Q");
  ASSERT_TRUE(WaitForExit(run));
  FeedScreen(run, "Z");
  EXPECT_EQ(CellAt(run, 25, 1).ch, U'Z') << "the normal character set is back";
}

TEST(FileName, AUtf8FolderNameShowsItsGlyphs) {
  TempDir dir;
  std::filesystem::create_directory(
      dir.Path("\xC3\xBC"
               "ber"));
  WriteBytes(dir.Path("\xC3\xBC"
                      "ber/USERS"),
             FileOf({MakeUser("ANNA")}));
  PtyRun run;
  LaunchOptions options;
  options.workDir = dir.dir();
  options.args = {
      "\xC3\xBC"
      "ber/USERS"};
  Launch(run, options);
  ASSERT_TRUE(WaitUntil(run, [&] {
    return RowUtf8(run, 25).find(
               "\xC3\xBC"
               "BER/USERS") != std::string::npos;
  })) << RowUtf8(run, 25);
}

// --- Start-up runs nothing and writes nothing ---

TEST(StartUp, RunsNoProgramFromPathAndWritesNoFile) {
  TempDir place;
  std::filesystem::create_directory(place.Path("bin"));
  std::filesystem::create_directory(place.Path("tmp"));
  const std::string marker = place.Path("tic-was-run");
  const std::string fakeTic = place.Path("bin/tic");
  {
    std::ofstream script(fakeTic);
    script << "#!/bin/sh\ntouch '" << marker << "'\nexit 1\n";
  }
  chmod(fakeTic.c_str(), 0755);
  Editor editor({"PATH=" + place.Path("bin") + ":/usr/bin:/bin", "TMPDIR=" + place.Path("tmp")});
  ASSERT_TRUE(editor.AtPrompt());
  SendBytes(editor.run, "Q");
  ASSERT_TRUE(WaitForExit(editor.run));
  EXPECT_FALSE(std::filesystem::exists(marker)) << "a program from PATH was run";
  EXPECT_TRUE(std::filesystem::is_empty(place.Path("tmp")));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(editor.dir.dir()), {}), 1)
      << "only the user file is in its folder";
}

// --- Sounds and their time ---

// Without pitched sound the tune is silent: Quit must not wait for it.
TEST(Quit, SleepsNowhereWhereNoTuneCanSound) {
  Editor editor;
  PtyRun& run = editor.run;
  ASSERT_TRUE(editor.AtPrompt());
  SendBytes(run, "Q");
  bool slept = false;
  int seen = 0;  // samples that could be read
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::seconds(8);
  while (Clock::now() < deadline) {
    const long call = CurrentSystemCall(run);
    if (call >= -1) ++seen;
    if (call == SYS_nanosleep || call == SYS_clock_nanosleep) slept = true;
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(run.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == run.pid) {
      break;
    }
  }
  ASSERT_TRUE(WaitForExit(run));
  ASSERT_GT(seen, 0) << "/proc/PID/syscall cannot be read";
  EXPECT_FALSE(slept) << "Quit waited for a tune nobody hears";
  EXPECT_TRUE(WIFEXITED(run.status));
}

// On the Linux console each tone lasts its tick before the next sound.
TEST(LinuxConsole, TheHighToneLastsItsTickBeforeTheTune) {
  Editor editor({}, "linux");
  PtyRun& run = editor.run;
  ASSERT_TRUE(editor.AtPrompt());
  SendBytes(run, "Q");
  ASSERT_TRUE(WaitForExit(run));
  const size_t high = run.output.find("\x1b[10;5000]");
  const size_t note = run.output.find("\x1b[10;2093]");
  ASSERT_NE(high, std::string::npos);
  ASSERT_NE(note, std::string::npos);
  ASSERT_LT(high, note);
  const auto gap = ArrivalOf(run, note) - ArrivalOf(run, high);
  EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(gap).count(), 45)
      << "the tune cut the high tone short";
}

// The not-found step shows the last live record before the low tone.
TEST(Scan, NotFoundShowsTheLastLiveRecordOnTheTerminal) {
  Editor editor;
  PtyRun& run = editor.run;
  ASSERT_TRUE(editor.AtPrompt());
  const size_t from = run.output.size();
  SendBytes(run, "SNNOBODY\r");
  ASSERT_TRUE(WaitUntil(run, [&] { return run.bells >= 1; }));
  ASSERT_TRUE(editor.AtPrompt());
  ASSERT_TRUE(editor.Shows(4, 17, "ALICE SMITH")) << "the record from before the scan";
  EXPECT_NE(run.output.find("ZED ZIMMER", from), std::string::npos)
      << "the last live record never reached the terminal";
}

// --- Keys over a slow link ---

// A cursor key whose bytes arrive 40 ms apart is still one key.
TEST(EscapeDelay, ACursorKeySplitBy40MillisecondsIsOneKey) {
  Editor editor;
  PtyRun& run = editor.run;
  ASSERT_TRUE(editor.AtPrompt());
  SendBytes(run, "MaAB");
  ASSERT_TRUE(editor.Shows(23, 2, "Field to modify <A-!> ? A  Enter NEW Name AB"));
  using Clock = std::chrono::steady_clock;
  const auto escape = Clock::now();
  SendBytes(run, "\x1b");
  Pump(run, 40);
  SendBytes(run, "[D");
  const auto gap = Clock::now() - escape;
  if (gap > std::chrono::milliseconds(90)) {
    GTEST_SKIP() << "the test itself was held up: the key's halves came more than 90 ms apart";
  }
  SendBytes(run, "X\r");
  ASSERT_TRUE(editor.AtPrompt());
  EXPECT_TRUE(editor.Shows(4, 17, "AXB ")) << ScreenDump(run);
  EXPECT_EQ(run.bells, 0);
}

// --- The window ---

TEST(WindowSize, FortyThousandColumnsNeitherCrashNorGarble) {
  Editor editor;
  PtyRun& run = editor.run;
  ASSERT_TRUE(editor.AtPrompt());
  const std::vector<ScreenCell> before = Snapshot(run);
  Resize(run, 25, 40000);
  ASSERT_TRUE(WaitUntil(run, [&] { return CellAt(run, 24, 79).ch == U'\x2518'; }));
  Pump(run, 200);
  EXPECT_FALSE(run.exited);
  EXPECT_EQ(RowUtf8(run, 4, 17, 27), "ALICE SMITH");
  SendBytes(run, "N");
  ASSERT_TRUE(editor.Shows(4, 17, "BOB JONES  "));
  Resize(run, 25, 80);
  ASSERT_TRUE(WaitUntil(run, [&] { return CellAt(run, 24, 79).ch == U'\x2518'; }));
  SendBytes(run, "P");
  WaitUntil(run, [&] { return Snapshot(run) == before; });
  ASSERT_PRED_FORMAT2(SameScreen, Snapshot(run), before);
  SendBytes(run, "Q");
  ASSERT_TRUE(WaitForExit(run));
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), 0);
}

// --- Presentation ---

// The answer to a key leaves in one write, whatever changed.
TEST(Presentation, OneWritePerAnsweredKey) {
  Editor editor;
  PtyRun& run = editor.run;
  ASSERT_TRUE(editor.AtPrompt());
  Pump(run, 100);
  for (const char* key : {"N", "N", "C", "B"}) {
    const long before = WriteCalls(run);
    ASSERT_GE(before, 0) << "/proc/PID/io cannot be read";
    const size_t from = run.output.size();
    SendBytes(run, key);
    ASSERT_TRUE(WaitUntil(run, [&] { return run.output.size() > from; }));
    Pump(run, 150);  // the rest of the answer, if there were more
    EXPECT_EQ(WriteCalls(run) - before, 1) << key;
  }
}

}  // namespace
}  // namespace kalvore::e2e
