// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// The terminal a user opens first: an 80 x 24 window, one of 79 columns or
// a tall one, Ctrl-C, a character set another program left behind, an 8-bit
// locale, the reasons for refusals, input that is not typed, stopping and
// going on, a terminal that stops reading, an escape delay beset by
// signals, and a terminal type without a description.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "pty_harness.h"
#include "support/harness.h"

namespace kalvore::e2e {
namespace {

using kalvore::testing::FileOf;
using kalvore::testing::MakeUser;
using kalvore::testing::ReadBytes;
using kalvore::testing::TempDir;
using kalvore::testing::WriteBytes;

std::string Users() {
  return FileOf({MakeUser("ALICE SMITH"), MakeUser("BOB JONES", 20), MakeUser("ZED ZIMMER")});
}

// The editor on a user file in a fresh folder.
struct Editor {
  TempDir dir;
  PtyRun run;

  explicit Editor(LaunchOptions options, const std::string& fileBytes = Users()) {
    WriteBytes(dir.Path("USERS"), fileBytes);
    options.workDir = dir.dir();
    Launch(run, options);
  }

  // The blinking prompt marker is up, where the window shows row 21.
  bool AtPrompt() {
    return WaitUntil(run, [&] {
      const ScreenCell marker = CellAt(run, 21, 75);
      return marker.ch == U'?' && marker.blink;
    });
  }

  std::string File() const { return ReadBytes(dir.Path("USERS")); }
};

LaunchOptions Window(int rows, int cols, std::string term = "xterm-256color") {
  LaunchOptions options;
  options.rows = rows;
  options.cols = cols;
  options.term = std::move(term);
  return options;
}

// The cells of rows first..last (counted from 1) of a snapshot `cols` wide.
std::vector<ScreenCell> Rows(const std::vector<ScreenCell>& snapshot, int first, int last,
                             int cols = 80) {
  return {snapshot.begin() + (first - 1) * cols, snapshot.begin() + last * cols};
}

// The record screen at 80 x 25, the picture the other windows are held to.
std::vector<ScreenCell> FullScreen() {
  Editor editor(Window(25, 80));
  EXPECT_TRUE(editor.AtPrompt());
  Pump(editor.run, 100);
  return Snapshot(editor.run);
}

// --- Windows ---

// 80 x 24: every row as at 80 x 25 but the frame's bottom line, which is
// left out: the editing line is on the last row. After Quit the cursor goes
// below it all.
TEST(Window, EightyByTwentyFourShowsEveryRowButTheFramesBottomLine) {
  const std::vector<ScreenCell> full = FullScreen();
  Editor editor(Window(24, 80));
  ASSERT_TRUE(editor.AtPrompt()) << ScreenDump(editor.run);
  Pump(editor.run, 100);
  std::vector<ScreenCell> expected = Rows(full, 1, 23);
  const std::vector<ScreenCell> editingLine = Rows(full, 25, 25);
  expected.insert(expected.end(), editingLine.begin(), editingLine.end());
  const std::vector<ScreenCell> shown = Snapshot(editor.run);
  ASSERT_TRUE(shown == expected) << Differences(expected, shown) << ScreenDump(editor.run);
  EXPECT_EQ(RowUtf8(editor.run, 24, 12, 28), "   EDITING: USERS");

  SendBytes(editor.run, "MA");
  ASSERT_TRUE(WaitUntil(
      editor.run, [&] { return RowUtf8(editor.run, 23, 2, 25) == "Field to modify <A-!> ? "; }));
  SendBytes(editor.run, "\rQ");
  ASSERT_TRUE(WaitForExit(editor.run));
  EXPECT_EQ(CursorAt(editor.run), std::make_pair(24, 1));
  EXPECT_EQ(RowUtf8(editor.run, 23, 12, 28), "   EDITING: USERS") << "scrolled up a row";
}

// Only what the program never writes is missing from a window of 79
// columns; one row or column fewer gets the notice. A taller window shows
// the screen at its top and the cursor ends on the row below it.
TEST(Window, SeventyNineColumnsAreEnoughAndSmallerWindowsGetTheNotice) {
  const std::vector<ScreenCell> full = FullScreen();
  {
    Editor editor(Window(25, 79));
    ASSERT_TRUE(editor.AtPrompt());
    Pump(editor.run, 100);
    std::vector<ScreenCell> expected;
    for (int row = 0; row < 25; ++row) {
      expected.insert(expected.end(), full.begin() + row * 80, full.begin() + row * 80 + 79);
    }
    const std::vector<ScreenCell> shown = Snapshot(editor.run);
    EXPECT_TRUE(shown == expected) << Differences(expected, shown, 79) << ScreenDump(editor.run);
  }
  for (const auto& [rows, cols] : {std::pair{25, 78}, {23, 80}}) {
    Editor editor(Window(rows, cols));
    ASSERT_TRUE(
        WaitUntil(editor.run,
                  [&] {
                    return RowUtf8(editor.run, rows, 1, cols).find("the editor needs 80x25") !=
                           std::string::npos;
                  }))
        << rows << "x" << cols << "\n"
        << ScreenDump(editor.run);
  }
  Editor tall(Window(30, 80));
  ASSERT_TRUE(tall.AtPrompt());
  SendBytes(tall.run, "Q");
  ASSERT_TRUE(WaitForExit(tall.run));
  EXPECT_EQ(CursorAt(tall.run), std::make_pair(26, 1));
  EXPECT_EQ(CellAt(tall.run, 2, 1).ch, U'\x250C') << "nothing scrolled";
}

// --- Ctrl-C ---

// At the command bar and inside a typed line Ctrl-C ends the run as SIGINT
// does, status 130, the screen kept as it stands and nothing stored.
TEST(CtrlC, EndsTheRunWithStatus130AndStoresNothing) {
  struct Case {
    const char* what;
    std::string before;  // keys before Ctrl-C
    int row, col;        // where the screen shows ...
    const char* shown;   // ... this once the keys are taken
  } cases[] = {
      {"at the command bar", "", 21, 75, "?"},
      {"inside a typed line", "MAbert", 23, 26, "A  Enter NEW Name bert"},
  };
  for (const Case& c : cases) {
    Editor editor(Window(25, 80));
    ASSERT_TRUE(editor.AtPrompt()) << c.what;
    const std::string file = editor.File();
    SendBytes(editor.run, c.before);
    const std::string shown = c.shown;
    ASSERT_TRUE(WaitUntil(editor.run, [&] {
      return RowUtf8(editor.run, c.row, c.col, c.col + static_cast<int>(shown.size()) - 1) == shown;
    })) << c.what;
    const std::vector<ScreenCell> last = Snapshot(editor.run);
    SendBytes(editor.run, "\x03");
    ASSERT_TRUE(WaitForExit(editor.run)) << c.what;
    ASSERT_TRUE(WIFEXITED(editor.run.status)) << c.what;
    EXPECT_EQ(WEXITSTATUS(editor.run.status), 130) << c.what;
    EXPECT_EQ(editor.File(), file) << c.what;
    const std::vector<ScreenCell> expected = ScrolledUp(last, 1);
    EXPECT_TRUE(Snapshot(editor.run) == expected) << c.what << "\n"
                                                  << Differences(expected, Snapshot(editor.run));
    EXPECT_TRUE(TerminalCooked(editor.run)) << c.what;
  }
}

// --- Character sets left behind ---

// Another program left G0 as the line-drawing set (or shifted out to it in
// G1): the letters must be letters all the same, at start-up and after
// Ctrl-L, on terminals whose attribute reset leaves the sets alone.
TEST(CharacterSets, LeftInLineDrawingAreResetAtStartUpAndOnCtrlL) {
  for (const char* term : {"screen", "tmux", "linux"}) {
    LaunchOptions plain = Window(25, 80, term);
    Editor reference(plain);
    ASSERT_TRUE(reference.AtPrompt()) << term;
    Pump(reference.run, 100);
    const std::vector<ScreenCell> expected = Snapshot(reference.run);
    ASSERT_EQ(RowUtf8(reference.run, 4, 3, 15), "- User Name -") << term;
    for (const char* leftBehind : {"\x1b(0", "\x1b)0\x0e"}) {
      LaunchOptions options = Window(25, 80, term);
      options.before = leftBehind;
      Editor editor(options);
      ASSERT_TRUE(editor.AtPrompt()) << term;
      Pump(editor.run, 100);
      EXPECT_TRUE(Snapshot(editor.run) == expected)
          << term << " at start-up\n"
          << Differences(expected, Snapshot(editor.run)) << ScreenDump(editor.run);
      FeedScreen(editor.run, leftBehind);
      FeedScreen(editor.run, "\x1b[2J");
      SendBytes(editor.run, "\x0c");
      ASSERT_TRUE(WaitUntil(editor.run, [&] { return Snapshot(editor.run) == expected; }))
          << term << " after Ctrl-L\n"
          << Differences(expected, Snapshot(editor.run)) << ScreenDump(editor.run);
    }
  }
}

// --- 8-bit locales ---

// Compiles a locale into `dir` (for LOCPATH) with the C library's localedef.
bool CompileLocale(const TempDir& dir, const std::string& source, const std::string& charmap,
                   const std::string& name) {
  const pid_t pid = fork();
  if (pid == 0) {
    const std::string out = dir.Path(name);
    execlp("localedef", "localedef", "-i", source.c_str(), "-f", charmap.c_str(), out.c_str(),
           static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Where the locale's own form of a glyph is a C1 control (KOI8-R puts
// ⌡ ▀ ▄ ■ √ ≈ and the box lines there), a terminal that does not decode the
// set would obey it: no byte 128-159 is sent, the frame comes through the
// line-drawing set. Latin-1 has £ and ° of its own: they are sent as such.
TEST(EightBitLocale, NoC1ByteIsSentAndTheLocalesOwnCharactersAreUsed) {
  TempDir locales;
  ASSERT_TRUE(CompileLocale(locales, "ru_RU", "KOI8-R", "ru_RU.KOI8-R"))
      << "localedef and the locale sources (package locales) are needed";
  ASSERT_TRUE(CompileLocale(locales, "de_DE", "ISO-8859-1", "de_DE.ISO-8859-1"));
  // ⌡ ▀ ▄ ■ √ ≈ and £ °, in code page 437.
  const std::string name = "A\xF5\xDF\xDC\xFE\xFB\xF7\x9C\xF8Z";
  struct Case {
    const char* locale;
    std::string own;  // bytes the locale's own characters are sent as
  } cases[] = {{"ru_RU.KOI8-R", "\x9C"}, {"de_DE.ISO-8859-1", "\xA3\xB0"}};
  for (const Case& c : cases) {
    LaunchOptions options = Window(25, 80);
    options.env = {"LOCPATH=" + locales.dir(), std::string("LC_ALL=") + c.locale};
    Editor editor(options, FileOf({MakeUser(name)}));
    ASSERT_TRUE(WaitUntil(editor.run, [&] { return CellAt(editor.run, 21, 75).blink; }))
        << c.locale;
    SendBytes(editor.run, "Q");
    ASSERT_TRUE(WaitForExit(editor.run)) << c.locale;
    for (size_t i = 0; i < editor.run.output.size(); ++i) {
      const auto byte = static_cast<unsigned char>(editor.run.output[i]);
      ASSERT_FALSE(byte >= 0x80 && byte < 0xA0)
          << c.locale << ": byte " << int{byte} << " at " << i;
    }
    const std::string& out = editor.run.output;
    if (std::string(c.locale) == "de_DE.ISO-8859-1") {
      EXPECT_NE(out.find("\xA3\xB0Z"), std::string::npos) << "£ and ° as Latin-1's own";
    } else {
      EXPECT_EQ(out.find(c.own), std::string::npos);
      EXPECT_NE(out.find("\x1b(0"), std::string::npos) << "the frame in line drawing";
    }
  }
}

// --- Reasons for refusals ---

// Sends keys and waits until the program has answered them all; returns
// the bytes of the answer.
std::string Answer(PtyRun& run, const std::string& keys) {
  const size_t from = run.output.size();
  SendBytes(run, keys);
  WaitUntil(
      run, [&] { return run.output.size() > from; }, 2000);
  Pump(run, 120);
  return run.output.substr(from);
}

// A refusal shows its reason on the prompt line in the label colour until
// the next key, unless --no-hints (or KALVORE_HINTS=0) asks for the bare
// screen: then a refused key is answered with the bell and nothing else,
// and every screen is the same as with the reasons once a reason has gone.
TEST(Hints, ShowTheReasonUntilTheNextKeyUnlessTurnedOff) {
  struct Step {
    std::string keys;
    const char* reason;  // shown afterwards, with the reasons on; null: none
  };
  const Step steps[] = {
      {"X", "Not a command"},
      {"M3", nullptr},
      {"90\r", "Right Margin takes a whole number, 8 to 72"},
      {"MA", nullptr},
      {"\t", "Cannot be typed here"},
      {"\r", nullptr},
      {"SNNOBODY\r", "Not found"},
      {"B", nullptr},
  };
  auto run = [&](LaunchOptions options, bool hints) {
    Editor editor(options);
    EXPECT_TRUE(editor.AtPrompt());
    Pump(editor.run, 100);
    std::vector<std::vector<ScreenCell>> screens;
    for (const Step& step : steps) {
      const std::string answer = Answer(editor.run, step.keys);
      const std::string reason = step.reason != nullptr ? step.reason : "";
      if (hints && !reason.empty()) {
        const int first = editor.run.cursorVisible
                              ? 79 - static_cast<int>(reason.size())  // against the end
                              : 2;
        EXPECT_EQ(RowUtf8(editor.run, 23, first, first + static_cast<int>(reason.size()) - 1),
                  reason)
            << ScreenDump(editor.run);
        EXPECT_TRUE(ShowsPcColour(CellAt(editor.run, 23, first), 14, true)) << reason;
      } else if (!reason.empty() && step.keys.size() == 1) {
        EXPECT_EQ(answer, "\a") << "a refused key: the bell, nothing more";
      }
      screens.push_back(Snapshot(editor.run));
    }
    SendBytes(editor.run, "Q");
    EXPECT_TRUE(WaitForExit(editor.run));
    return std::make_pair(screens, editor.run.output);
  };
  const LaunchOptions plain = Window(25, 80);
  LaunchOptions off = plain;
  off.args = {"--no-hints"};
  const auto [without, bytes] = run(off, false);
  for (const Step& step : steps) {
    if (step.reason != nullptr) {
      EXPECT_EQ(bytes.find(step.reason), std::string::npos) << "--no-hints showed " << step.reason;
    }
  }
  LaunchOptions offByEnvironment = plain;
  offByEnvironment.env = {"KALVORE_HINTS=0"};
  EXPECT_EQ(run(offByEnvironment, false).first, without);
  for (const bool byOption : {false, true}) {
    LaunchOptions on = plain;
    if (byOption) on.args = {"--hints"};
    const auto [with, withBytes] = run(on, true);
    ASSERT_EQ(with.size(), without.size());
    // Once the next key is read the reason is gone: the screen is as without.
    for (size_t i = 0; i < with.size(); ++i) {
      if (steps[i].reason == nullptr) {
        EXPECT_TRUE(with[i] == without[i]) << "after " << steps[i].keys << "\n"
                                           << Differences(without[i], with[i]);
      }
    }
  }
}

// --- Input that is not typed ---

// A mouse click at column 49 (its column byte is Q), an OSC colour reply
// ending in a q, and a 40-byte control sequence ending in q, each sent in
// pieces: none runs a command; the sequence is one refused key, the click
// and the reply none (no tone).
TEST(NotTyped, MouseReportsRepliesAndOverLongSequencesRunNoCommand) {
  LaunchOptions bare = Window(25, 80);
  bare.args = {"--no-hints"};
  Editor editor(bare);
  PtyRun& run = editor.run;
  ASSERT_TRUE(editor.AtPrompt());
  const std::vector<ScreenCell> before = Snapshot(run);
  const std::string file = editor.File();
  auto sendInPieces = [&](const std::vector<std::string>& pieces) {
    for (const std::string& piece : pieces) {
      SendBytes(run, piece);
      Pump(run, 20);
    }
  };
  sendInPieces({"\x1b[M", " ", "Q", "!"});
  sendInPieces({"\x1b]11;rgb:", "0000/0000/", "000q", "\x07"});
  const std::string longSequence = "\x1b[" + std::string(37, '1') + "q";
  sendInPieces({longSequence.substr(0, 20), longSequence.substr(20, 15), longSequence.substr(35)});
  ASSERT_TRUE(WaitUntil(run, [&] { return run.bells >= 1; }));
  Pump(run, 200);
  EXPECT_EQ(run.bells, 1);
  EXPECT_FALSE(run.exited) << "a q of the input ran as Quit";
  EXPECT_TRUE(Snapshot(run) == before) << Differences(before, Snapshot(run));
  SendBytes(run, "Q");
  ASSERT_TRUE(WaitForExit(run));
  EXPECT_EQ(editor.File(), file);
}

// --- Stopping and ending ---

// SIGTSTP (from kill, not Ctrl-Z: the editor's terminal sends no signals)
// puts the terminal back before the editor stops; on SIGCONT raw mode and
// the whole screen come back.
TEST(Stop, SigtstpRestoresTheTerminalAndSigcontRepaints) {
  LaunchOptions options = Window(25, 80);
  options.jobControl = true;
  Editor editor(options);
  PtyRun& run = editor.run;
  ASSERT_TRUE(editor.AtPrompt());
  Pump(run, 100);
  const std::vector<ScreenCell> screen = Snapshot(run);
  ASSERT_EQ(kill(run.programPid, SIGTSTP), 0);
  ASSERT_TRUE(WaitUntilStopped(run)) << "not stopped";
  Pump(run, 100);
  EXPECT_TRUE(TerminalCooked(run)) << "the terminal is left raw while stopped";
  EXPECT_TRUE(run.cursorVisible);
  EXPECT_FALSE(PastesBracketed(run)) << "bracketed paste left on while stopped";
  FeedScreen(run, "\x1b[2J\x1b[Hthe shell wrote here");
  ASSERT_EQ(kill(run.programPid, SIGCONT), 0);
  ASSERT_TRUE(WaitUntil(run, [&] { return Snapshot(run) == screen; }))
      << Differences(screen, Snapshot(run));
  EXPECT_FALSE(TerminalCooked(run)) << "raw again";
  EXPECT_TRUE(PastesBracketed(run)) << "bracketed paste not on again";
  SendBytes(run, "N");
  ASSERT_TRUE(WaitUntil(run, [&] { return RowUtf8(run, 4, 17, 25) == "BOB JONES"; }));
  SendBytes(run, "Q");
  ASSERT_TRUE(WaitForExit(run));
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), 0);
}

// The terminal stops reading (its output is full) while the editor writes:
// SIGTERM ends it at once all the same, with the terminal's modes restored.
TEST(Stop, SigtermEndsTheRunAtOnceWhenTheTerminalStopsReading) {
  Editor editor(Window(25, 80));
  PtyRun& run = editor.run;
  ASSERT_TRUE(editor.AtPrompt());
  // Repaints that nobody reads, until the editor is held in a write.
  bool held = false;
  for (int i = 0; i < 400 && !held; ++i) {
    SendBytes(run, std::string(16, '\x0c'));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    held = CurrentSystemCall(run) == SYS_write;
  }
  ASSERT_TRUE(held) << "the editor never waited in a write";
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(CurrentSystemCall(run), SYS_write);
  ASSERT_EQ(kill(run.pid, SIGTERM), 0);
  EXPECT_TRUE(WaitForEndKeepingIt(run, 3000)) << "still held in its write";
  EXPECT_TRUE(TerminalCooked(run));
  ASSERT_TRUE(WaitForExit(run));
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), 128 + SIGTERM);
}

// The escape delay runs from the Escape byte: signals arriving faster than
// the delay do not hold a lone Escape back.
TEST(EscapeDelay, CountsFromTheEscapeByteWhateverSignalsArrive) {
  Editor editor(Window(25, 80));
  PtyRun& run = editor.run;
  ASSERT_TRUE(editor.AtPrompt());
  SendBytes(run, "MAbert");
  ASSERT_TRUE(WaitUntil(run, [&] { return RowUtf8(run, 23, 44, 47) == "bert"; }));
  SendBytes(run, "\x1b");
  bool emptied = false;
  for (int i = 0; i < 40 && !emptied; ++i) {  // 800 ms of signals 20 ms apart
    kill(run.pid, SIGWINCH);
    Pump(run, 20);
    emptied = RowUtf8(run, 23, 44, 47) == "    ";
  }
  EXPECT_TRUE(emptied) << "Escape was held back while the signals came";
}

// --- Terminal types ---

// A type without a description here is tried by its shorter names and at
// last as xterm; standard error says which before the screen starts.
TEST(TerminalType, WithoutADescriptionFallsBackAndSaysWhich) {
  Editor editor(Window(25, 80, "xterm-kalvore-test"));
  ASSERT_TRUE(editor.AtPrompt()) << ScreenDump(editor.run);
  EXPECT_NE(editor.run.output.find(
                "kalvore: the terminal type xterm-kalvore-test is not described here; using xterm"),
            std::string::npos);
  EXPECT_EQ(CellAt(editor.run, 2, 1).ch, U'\x250C');
  SendBytes(editor.run, "Q");
  ASSERT_TRUE(WaitForExit(editor.run));
  ASSERT_TRUE(WIFEXITED(editor.run.status));
  EXPECT_EQ(WEXITSTATUS(editor.run.status), 0);
}

}  // namespace
}  // namespace kalvore::e2e
