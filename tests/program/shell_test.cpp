// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// Start-up, the command loop, Quit and the error trap, run whole on the
// headless console.
#include "shell/shell.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "base/failure.h"
#include "support/compare.h"
#include "support/harness.h"
#include "userfile/filecalls.h"
#include "userfile/usersfile.h"

namespace kalvore {
namespace {

using namespace testing;
using testing::Session;

const std::string kUsage[] = {
    " ",
    "K A L V O R E v17-1A.1 a USERS file editor for RBBS 17.1A",
    " ",
    "USAGE:  KALVORE [d:] [path] [filename]",
};

std::string Trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

void ExpectUsageScreenFrom(int row) {
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(Trimmed(ScreenRow(row + i)), Trimmed(kUsage[i])) << "row " << row + i;
    EXPECT_EQ(Fg(row + i, 1), 15);
  }
}

// Runs in a folder of its own, for the default file name.
class InFolder {
 public:
  explicit InFolder(const std::string& dir) : saved_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~InFolder() { std::filesystem::current_path(saved_); }

 private:
  std::filesystem::path saved_;
};

TEST(FileName, ArgumentsAreJoinedLeadingBlanksDroppedAndShownUpperCased) {
  struct Case {
    std::vector<std::string> arguments;
    std::string opened;
    std::string shown;
  } cases[] = {
      {{}, "USERS", "USERS"},
      {{"  c:\\bbs\\users"}, "c:\\bbs\\users", "C:\\BBS\\USERS"},
      {{"my", "users  "}, "my users  ", "MY USERS  "},
      {{"   "}, "USERS", "USERS"},
      // Decoded in the locale (here C, ASCII only): a byte that is no
      // character shows as '?'; the name is opened as typed.
      {{"Dir/\xe9users"}, "Dir/\xe9users", "DIR/?USERS"},
  };
  for (const auto& c : cases) {
    std::string opened = FileNameFromArguments(c.arguments);
    EXPECT_EQ(opened, c.opened);
    EXPECT_EQ(ShownFileName(opened), c.shown);
  }
}

// Options come first, each alone in its word; "--", a word without a
// leading "-" or "-" alone starts the file's name, whose words are joined.
TEST(CommandLine, OptionsBeforeTheNameAndTheRestIsTheName) {
  struct Case {
    std::vector<std::string> arguments;
    bool readOnly;
    std::optional<bool> hints;  // unset: neither option
    bool help, version;
    std::string name;
    std::string error;
  } cases[] = {
      {{}, false, std::nullopt, false, false, "USERS", ""},
      {{"-r", "my", "users"}, true, std::nullopt, false, false, "my users", ""},
      {{"--read-only", "--hints", "USERS"}, true, true, false, false, "USERS", ""},
      {{"--no-hints", "USERS"}, false, false, false, false, "USERS", ""},
      {{"--no-hints", "--hints"}, false, true, false, false, "USERS", ""},
      {{"--hints", "--no-hints"}, false, false, false, false, "USERS", ""},
      {{"--help", "me"}, false, std::nullopt, true, false, "me", ""},
      {{"-h"}, false, std::nullopt, true, false, "USERS", ""},
      {{"--version"}, false, std::nullopt, false, true, "USERS", ""},
      {{"--", "--help"}, false, std::nullopt, false, false, "--help", ""},
      {{"my", "-r"}, false, std::nullopt, false, false, "my -r", ""},
      {{"-", "x"}, false, std::nullopt, false, false, "- x", ""},
      {{"-help"}, false, std::nullopt, false, false, "USERS", "unknown option -help"},
      {{"-rh"}, false, std::nullopt, false, false, "USERS", "unknown option -rh"},
      {{"--journal\x1b"}, false, std::nullopt, false, false, "USERS", "unknown option --journal?"},
      {{"--hints=1"}, false, std::nullopt, false, false, "USERS", "unknown option --hints=1"},
      {{"--journal"}, false, std::nullopt, false, false, "USERS", "option --journal needs FILE"},
      {{"--journal="}, false, std::nullopt, false, false, "USERS", "option --journal needs FILE"},
      {{"--journal", ""},
       false,
       std::nullopt,
       false,
       false,
       "USERS",
       "option --journal needs FILE"},
  };
  for (const auto& c : cases) {
    const CommandLine line = ParseCommandLine(c.arguments);
    const std::string what = ::testing::PrintToString(c.arguments);
    EXPECT_EQ(line.readOnly, c.readOnly) << what;
    EXPECT_EQ(line.hints, c.hints) << what;
    EXPECT_EQ(line.help, c.help) << what;
    EXPECT_EQ(line.version, c.version) << what;
    if (c.error.empty()) {
      EXPECT_EQ(line.fileName, c.name) << what;
    }
    EXPECT_EQ(line.error, c.error) << what;
  }
  // The journal's options, handed to its location.
  const struct {
    std::vector<std::string> arguments;
    JournalOption::Kind kind;
    std::string file;
    std::string name;
  } journals[] = {
      {{"--journal", "j.log", "USERS"}, JournalOption::Kind::File, "j.log", "USERS"},
      {{"--journal=-j", "my", "users"}, JournalOption::Kind::File, "-j", "my users"},
      {{"--no-journal", "-r"}, JournalOption::Kind::Off, "", "USERS"},
      {{"--journal", "a", "--no-journal"}, JournalOption::Kind::Off, "", "USERS"},
      {{"USERS"}, JournalOption::Kind::Unset, "", "USERS"},
  };
  for (const auto& j : journals) {
    const CommandLine line = ParseCommandLine(j.arguments);
    const std::string what = ::testing::PrintToString(j.arguments);
    EXPECT_EQ(line.error, "") << what;
    EXPECT_EQ(line.journal.kind, j.kind) << what;
    EXPECT_EQ(line.journal.file, j.file) << what;
    EXPECT_EQ(line.fileName, j.name) << what;
  }
}

TEST(StartUp, WithoutArgumentsTheFileUsersOfTheCurrentFolderIsUsed) {
  Session s(FileOf({MakeUser("ANNA")}));
  InFolder here(s.dir().dir());
  EXPECT_EQ(s.RunWith({}), 0);
  EXPECT_EQ(s.ended.userFileName, "USERS");
  EXPECT_EQ(FieldText(s.ended.recordCopy, field::UserName), EncodeText("ANNA", 31));
}

TEST(StartUp, TheNameIsOpenedAsTypedAndShownInCapitals) {
  Session s(FileOf({MakeUser("ANNA")}), "c:\\bbs\\users");
  InFolder here(s.dir().dir());
  EXPECT_EQ(s.RunWith({"  c:\\bbs\\users"}), 0);
  EXPECT_EQ(s.ended.userFileName, "C:\\BBS\\USERS");
  EXPECT_EQ(FieldText(s.ended.recordCopy, field::UserName), EncodeText("ANNA", 31));
}

// The usage screen, and below it the file and why it cannot be used.
TEST(StartUp, MissingOrUnusableFileGivesTheUsageScreenAndCreatesNothing) {
  TempDir dir;
  mkdir(dir.Path("folder").c_str(), 0755);
  WriteBytes(dir.Path("plain"), "");
  const struct {
    std::string name;
    const char* reason;
  } cases[] = {
      {dir.Path("USERS"), "No such file or directory"},
      {dir.Path("none/USERS"), "No such file or directory"},
      {dir.Path("plain/USERS"), "Not a directory"},
      {dir.Path("folder"), "Is a directory"},
      {"/dev/null", "Not a regular file"},
  };
  for (const auto& c : cases) {
    ResetConsole();
    console.MoveCursor(7, 1);  // where the shell left its cursor
    FileCalls calls;
    RunOptions options;
    options.calls = &calls;
    EXPECT_EQ(RunProgram(console, {c.name}, options), 2);
    ExpectUsageScreenFrom(7);
    EXPECT_EQ(Trimmed(ScreenRow(11)), ShownFileName(c.name) + ": " + c.reason) << c.name;
    EXPECT_EQ(Fg(11, 1), 15);
    EXPECT_EQ(console.grid().row, 12) << "the cursor on a line of its own";
    EXPECT_EQ(ScreenRow(6), std::string(80, ' '));  // nothing else painted
    EXPECT_EQ(calls.Made(FileCall::Open), 0) << c.name << ": nothing is opened";
  }
  EXPECT_FALSE(std::filesystem::exists(dir.Path("USERS")));
  EXPECT_FALSE(std::filesystem::exists(dir.Path("none")));
}

// --help, -h and --version print to standard output, the help with every
// option, every command key and the manual; the grid stays untouched, no
// file is opened. Output that cannot be written ends with status 1 and why.
TEST(Options, HelpAndVersionPrintToStandardOutputAndEndWithStatusZero) {
  TempDir dir;
  InFolder here(dir.dir());
  WriteBytes(dir.Path("USERS"), FileOf({MakeUser("ANNA")}));
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--help"}, {"-h", "USERS"}, {"--version"}}) {
    const bool version = arguments[0] == "--version";
    ResetConsole();
    EXPECT_EQ(RunProgram(console, arguments), 0) << arguments[0];
    if (version) {
      EXPECT_EQ(headless.out, "kalvore " KALVORE_VERSION "\n");
    } else {
      EXPECT_EQ(headless.out.rfind("Usage: kalvore [OPTION]... [FILE]\n", 0), 0u);
      for (const Option& o : kOptions) EXPECT_NE(headless.out.find(o.longForm), std::string::npos);
      for (const CommandHelp& c : CommandsHelp()) {
        EXPECT_NE(headless.out.find(std::string("  ") + c.key + "  " + c.what + "\n"),
                  std::string::npos)
            << c.key;
      }
      EXPECT_NE(headless.out.find("Ctrl-C"), std::string::npos);
      EXPECT_NE(headless.out.find("kalvore(1)"), std::string::npos);
    }
    EXPECT_EQ(headless.err, "");
    for (int row = 1; row <= kRows; ++row) EXPECT_EQ(ScreenRow(row), std::string(80, ' '));
    EXPECT_FALSE(OpenInProcess(dir.Path("USERS"))) << "no file is opened";

    ResetConsole();
    headless.outError = ENOSPC;
    EXPECT_EQ(RunProgram(console, arguments), 1) << arguments[0];
    EXPECT_EQ(headless.err, "kalvore: cannot write to standard output: No space left on device\n");
  }
}

TEST(Options, AnUnknownOptionEndsWithStatusTwoAndAMessage) {
  ResetConsole();
  EXPECT_EQ(RunProgram(console, {"-x", "USERS"}), 2);
  EXPECT_EQ(headless.err, "kalvore: unknown option -x\nTry 'kalvore --help' for more.\n");
  EXPECT_EQ(headless.out, "");
}

TEST(CommandLoop, RefusedKeysSoundTheLowToneAndKeepTheBlinkingMarker) {
  Session s(FileOf({MakeUser("ANNA")}));
  s.Keys("X7\r\x1b");
  s.Key(Key::Extended(kScanLeft));
  s.Key(Key::Extended(kScanF1 + 2));  // F3 (F1 shows the help page, F2 the list)
  s.Keys("z");
  s.Run();
  EXPECT_EQ(Count(kLowToneSound), 7);
  EXPECT_EQ(Count(kHighToneSound), 0);
  EXPECT_EQ(ScreenRow(21, 75, 75), "?");
  EXPECT_EQ(Fg(21, 75), 15 + 16);  // TitleColor, blinking
  EXPECT_FALSE(console.grid().cursorVisible);
  EXPECT_EQ(console.grid().row, 21);
  EXPECT_EQ(console.grid().col, 75);
  EXPECT_EQ(console.grid().fg, 14);  // LabelColor selected for the echo
  EXPECT_EQ(ScreenRow(23, 2, 78), std::string(77, ' '));
}

TEST(CommandLoop, QuitPlaysTheTuneAndLeavesTheCursorOnRow24) {
  Session s(FileOf({MakeUser("ANNA")}));
  s.Keys("q");
  EXPECT_EQ(s.Run(), 0);
  EXPECT_FALSE(headless.scriptEnded);  // ended by Quit, not by running out of keys
  ASSERT_EQ(headless.sounds.size(), 4u);
  EXPECT_EQ(headless.sounds[0], kHighToneSound);
  EXPECT_EQ(headless.sounds[1], (Sound{SoundKind::TuneNote, 2093, 55}));
  EXPECT_EQ(headless.sounds[2], (Sound{SoundKind::TuneNote, 1047, 55}));
  EXPECT_EQ(headless.sounds[3], (Sound{SoundKind::TuneNote, 523, 55}));
  EXPECT_EQ(console.grid().row, 24);
  EXPECT_EQ(console.grid().col, 1);
  EXPECT_EQ(ScreenRow(21, 75, 75), "Q");  // the last screen is kept
  EXPECT_FALSE(OpenInProcess(s.path())) << "the file is closed when the run ends";
}

// Ctrl-C, wherever a key is read, ends the run as SIGINT does: what is
// being typed is not stored, the screen stays as it is.
TEST(CommandLoop, CtrlCEndsTheRunWithStatus130WhereverAKeyIsRead) {
  const std::string file = FileOf({MakeUser("ANNA")});
  for (const char* keys : {"\x03", "MAbert\x03", "M\x03", "D\x03", "SNAN\x03"}) {
    Session s(file);
    s.Keys(keys);
    s.Keys("Q");
    EXPECT_EQ(s.Run(), 130) << keys;
    EXPECT_FALSE(headless.scriptEnded) << keys;
    EXPECT_EQ(headless.script.size(), 1u) << keys << ": nothing read after Ctrl-C";
    EXPECT_EQ(s.FileBytes(), file) << keys;
    EXPECT_EQ(Count(kLowToneSound), 0) << keys;
  }
}

TEST(CommandLoop, KeysAfterQuitAreNeverRead) {
  Session s(FileOf({MakeUser("ANNA")}));
  s.Keys("QX");
  s.Run();
  EXPECT_EQ(headless.script.size(), 1u);
  EXPECT_EQ(Count(kLowToneSound), 0);
}

TEST(CommandLoop, AcceptedKeyIsEchoedInCapitalsWithoutBlinking) {
  Session s(FileOf({MakeUser("ANNA")}));
  s.Keys("m");  // the run ends while Modify waits for its field letter
  s.Run();
  EXPECT_EQ(ScreenRow(21, 75, 75), "M");
  EXPECT_EQ(Fg(21, 75), 14);
  ASSERT_FALSE(headless.sounds.empty());
  EXPECT_EQ(headless.sounds[0], kHighToneSound);
}

// Abandoned commands, however many, leave the program as if none had run.
TEST(CommandLoop, AbandonedCommandsLeaveNothingBehind) {
  const std::string file = FileOf({MakeUser("ANNA"), MakeUser("BERT")});
  Session plain(file);
  plain.Keys("N");
  plain.Run();
  const auto screen = Cells();
  const auto copy = plain.ended.recordCopy;

  Session s(file);
  s.Keys("NS\rMA\rS\rMC\rD\rS\r");
  s.Run();
  EXPECT_EQ(s.ended.currentRecordNumber, 2);
  EXPECT_PRED_FORMAT2(SameRecord, s.ended.recordCopy, copy);
  auto expected = screen;
  expected[kRows - 1] = Cells()[kRows - 1];  // row 25 names each run's own folder
  EXPECT_PRED_FORMAT2(SameScreen, Cells(), expected);
  EXPECT_PRED_FORMAT2(SameUserFile, s.FileBytes(), file);
  EXPECT_EQ(CurrentRegion(), 0);
}

// A store cut short by a full disk (a file-size limit here) ends the run
// with the report for code 61 in the region of the routine that stores, and
// the file stays as it was. The line below names the file and the system's
// reason. With no live user the editor shows the record past the end, so
// every store appends a record, which the limit cuts.
TEST(ErrorTrap, DiskFullWhileStoringReportsError61InTheStoringRegion) {
  const std::string file = RecordBytes(DeletedRecord());
  // The report starts two lines below the cursor: from the prompt line the
  // line ends scroll the text window, so its two lines end on rows 22 and
  // 23; the colour chart leaves the cursor on row 15, where it erased the
  // chart.
  struct Case {
    const char* keys;
    int row;
    const char* report;
  } cases[] = {
      {"MAbert\r", 22, "Error 61 occurred in line # 7 "},  // a field editor
      {"M645\r", 17, "Error 61 occurred in line # 7 "},    // the colour chart
      {"MQ", 22, "Error 61 occurred in line # 9 "},        // an option toggle packs and stores
      {"Dy", 22, "Error 61 occurred in line # 9 "},        // Delete
  };
  for (const auto& c : cases) {
    Session s(file);
    // The limit is the user file's; a journal would meet it first.
    ScopedEnvironment noJournal("KALVORE_JOURNAL", "off");
    InFolder here(s.dir().dir());
    s.Keys(c.keys);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit limit = saved;
    limit.rlim_cur = 200;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    const int status = s.RunWith({});
    setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_EQ(status, 1) << c.keys;
    EXPECT_PRED_FORMAT2(SameUserFile, s.FileBytes(), file) << c.keys;
    EXPECT_FALSE(headless.scriptEnded) << c.keys;
    EXPECT_EQ(headless.sounds.back(), kBellSound) << c.keys;
    EXPECT_EQ(ScreenRow(c.row, 1, 30), c.report) << c.keys;
    // Written over what the row held, like the report itself.
    EXPECT_EQ(ScreenRow(c.row + 1, 1, 22), "USERS: File too large ") << c.keys;
    EXPECT_EQ(Fg(c.row, 1), 15);
    EXPECT_EQ(Fg(c.row + 1, 1), 15);
    EXPECT_FALSE(OpenInProcess(s.path())) << c.keys;
  }
}

// Whatever call on the file the system refuses, the report's second line
// gives the name as the editing line shows it and the system's message.
TEST(ErrorTrap, TheSecondLineSaysWhyTheSystemRefused) {
  struct Case {
    const char* what;
    FileFault fault;
    const char* report;
    const char* reason;
  } cases[] = {
      {"read at start-up",
       {1, false, FileCall::Read, EIO, -1},
       "Error 57 occurred in line # 4 ",
       "Input/output error"},
      {"write of a store",
       {1, false, FileCall::Write, ENOSPC, -1},
       "Error 61 occurred in line # 7 ",
       "No space left on device"},
      {"quota",
       {1, false, FileCall::Write, EDQUOT, -1},
       "Error 61 occurred in line # 7 ",
       "Disk quota exceeded"},
      // Written, but the disk could not keep it: undone, and reported.
      {"sync of a store",
       {1, false, FileCall::Sync, EIO, -1},
       "Error 57 occurred in line # 7 ",
       "Input/output error"},
      // Refused once the file was in use (made immutable, remounted read-
      // only): a report like any other, not the usage screen.
      {"write refused, immutable",
       {1, false, FileCall::Write, EPERM, -1},
       "Error 75 occurred in line # 7 ",
       "Operation not permitted"},
      {"write refused, access",
       {1, false, FileCall::Write, EACCES, -1},
       "Error 75 occurred in line # 7 ",
       "Permission denied"},
      {"write refused, read-only file system",
       {1, false, FileCall::Write, EROFS, -1},
       "Error 75 occurred in line # 7 ",
       "Read-only file system"},
  };
  const std::string file = FileOf({MakeUser("ANNA")});
  for (const auto& c : cases) {
    Session s(file, "users.dat");
    // The calls counted are the user file's alone.
    ScopedEnvironment noJournal("KALVORE_JOURNAL", "off");
    s.Keys("MAbert\r");
    s.calls.Plan(c.fault);
    EXPECT_EQ(s.Run(), 1) << c.what;
    EXPECT_PRED_FORMAT2(SameUserFile, s.FileBytes(), file) << c.what;
    const std::string shown = ShownFileName(s.path()) + ": " + c.reason;
    bool found = false;
    for (int row = 1; row < kRows; ++row) {
      if (ScreenRow(row, 1, 30) != c.report) continue;
      found = true;
      EXPECT_EQ(Trimmed(ScreenRow(row + 1)), shown) << c.what;
    }
    EXPECT_TRUE(found) << c.what;
  }
}

// Access refused while the file is first read is the usage screen: the
// file cannot be used at all. Refused once the record screen is up, it is
// the report with its reason.
TEST(ErrorTrap, AccessRefusedIsTheUsageScreenOnlyAtStartUp) {
  struct Case {
    const char* what;
    const char* keys;
    FileCall call;
    int status;
    const char* line;  // the usage line, or the report's
    const char* other;
  } cases[] = {
      {"the first read", "", FileCall::Read, 2, "USAGE:  KALVORE [d:] [path] [filename]",
       "Error 75 occurred in line # 4"},
      {"a store's write", "MAbert\r", FileCall::Write, 1, "Error 75 occurred in line # 7",
       "USAGE:  KALVORE [d:] [path] [filename]"},
  };
  auto shown = [](const std::string& text) {
    for (int row = 1; row <= kRows; ++row) {
      if (Trimmed(ScreenRow(row)) == text) return true;
    }
    return false;
  };
  for (const auto& c : cases) {
    Session s(FileOf({MakeUser("ANNA")}));
    s.Keys(c.keys);
    s.calls.Plan({1, false, c.call, EACCES, -1});
    EXPECT_EQ(s.Run(), c.status) << c.what;
    EXPECT_TRUE(shown(c.line)) << c.what;
    EXPECT_FALSE(shown(c.other)) << c.what;
  }
}

// A user file that can be opened for reading only is viewed: the editing
// line says so, browsing works, and Modify and Delete are refused at once
// with the low tone, before anything is typed. Runs in a child without
// root's override of file permissions, so that they hold.
TEST(ReadOnlyFile, IsViewedAndModifyAndDeleteAreRefusedAtOnce) {
  const std::string file = FileOf({MakeUser("ANNA"), MakeUser("BERT")});
  Session s(file);
  ASSERT_EQ(chmod(s.path().c_str(), 0444), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (!testing::DropFileOverride()) _exit(10);
    s.Keys("NMDmd");
    const int status = s.Run();  // the script ends at the command prompt
    if (status != 0 || s.ended.currentRecordNumber != 2) _exit(11);
    if (ScreenRow(25, 2, 23) != "12-20-2026   VIEWING: ") _exit(12);
    const std::vector<Sound> sounds{kHighToneSound, kLowToneSound, kLowToneSound, kLowToneSound,
                                    kLowToneSound};
    if (headless.sounds != sounds) _exit(13);
    if (ScreenRow(21, 75, 75) != "?" || ScreenRow(4, 3, 3) != "-") _exit(14);
    if (ScreenRow(23, 2, 78) != std::string(77, ' ')) _exit(15);
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10: no capability drop, 11: status or record, "
                                       "12: editing line, 13: tones, 14/15: the screen";
  EXPECT_PRED_FORMAT2(SameUserFile, s.FileBytes(), file);
}

TEST(ErrorTrap, ReportShowsTheCodeAndRegionTwoLinesFurtherDownAndWhyBelow) {
  ResetConsole();
  kalvore::Session session;
  session.userFileName = "C:\\BBS\\USERS";
  session.recordScreenUp = true;
  console.MoveCursor(10, 5);
  EXPECT_EQ(ErrorTrap(console, session, Failure{63, 9, 0, "Bad record number"}), kExitError);
  EXPECT_EQ(ScreenRow(12, 1, 30), "Error 63 occurred in line # 9 ");
  EXPECT_EQ(Trimmed(ScreenRow(13)), "C:\\BBS\\USERS: Bad record number");
  EXPECT_EQ(Fg(12, 1), 15);
  EXPECT_EQ(Fg(13, 1), 15);
  EXPECT_EQ(ScreenRow(11), std::string(80, ' '));
  EXPECT_EQ(console.grid().row, 14);
  ASSERT_EQ(headless.sounds.size(), 1u);
  EXPECT_EQ(headless.sounds[0], kBellSound);
}

TEST(ErrorTrap, ReportNearTheBottomScrollsTheTextWindow) {
  ResetConsole();
  kalvore::Session session;
  session.recordScreenUp = true;
  console.MoveCursor(2, 1);
  console.WriteText("frame");
  console.MoveCursor(23, 5);
  EXPECT_EQ(ErrorTrap(console, session, Failure{57, 0, EIO}), kExitError);
  EXPECT_EQ(ScreenRow(22, 1, 28), "Error 57 occurred in line # ");
  EXPECT_EQ(ScreenRow(22, 29, 30), "0 ");
  EXPECT_EQ(Trimmed(ScreenRow(23)), "USERS: Input/output error");
  EXPECT_EQ(ScreenRow(1, 1, 5), "     ");  // "frame" scrolled off the top
  EXPECT_EQ(console.grid().row, 24);
}

TEST(ErrorTrap, ReasonsInWords) {
  EXPECT_EQ(FailureReason(Failure{61, 7, EFBIG}), "File too large");
  EXPECT_EQ(FailureReason(Failure{61, 7, ENOSPC, nullptr}), "No space left on device");
  EXPECT_EQ(FailureReason(Failure{6, 7, 0, "Overflow"}), "Overflow");
  EXPECT_EQ(FailureReason(Failure{57, 7, 100000}), "Unknown error 100000");
}

TEST(Regions, AFailureReportsTheRegionOfTheRoutineThatRuns) {
  CurrentRegion() = 0;
  try {
    Region outer(2);
    {
      Region inner(9);
      Raise(63);
    }
  } catch (const Failure& f) {
    EXPECT_EQ(f.code, 63);
    EXPECT_EQ(f.lineNumber, 9);
  }
  EXPECT_EQ(CurrentRegion(), 0);  // unwinding restores the outer regions
  Region outer(2);
  { Region inner(9); }
  try {
    Raise(61);
  } catch (const Failure& f) {
    EXPECT_EQ(f.lineNumber, 2);
  }
}

}  // namespace
}  // namespace kalvore
