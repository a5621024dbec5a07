// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// The built editor beside a live host and in front of scripts: exit
// statuses, the conventional options, a file opened for reading only, a
// start with a standard descriptor closed, and another program changing,
// locking, replacing and removing the user file while the editor runs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "pty_harness.h"
#include "shell/shell.h"
#include "support/compare.h"
#include "support/harness.h"
#include "userfile/record.h"

namespace kalvore::e2e {
namespace {

using kalvore::testing::FileOf;
using kalvore::testing::MakeUser;
using kalvore::testing::ReadBytes;
using kalvore::testing::RecordBytes;
using kalvore::testing::SameUserFile;
using kalvore::testing::TempDir;
using kalvore::testing::WriteBytes;

// A user file in a fresh folder and the editor started on it.
struct Editor {
  TempDir dir;
  PtyRun run;

  explicit Editor(const std::string& bytes, std::vector<std::string> args = {},
                  const std::string& term = "xterm-256color") {
    WriteBytes(dir.Path("USERS"), bytes);
    LaunchOptions options;
    options.workDir = dir.dir();
    options.args = std::move(args);
    options.term = term;
    Launch(run, options);
  }

  std::string Path() const { return dir.Path("USERS"); }

  // The blinking prompt marker is up: the program waits for a command key.
  bool AtPrompt() {
    return WaitUntil(run, [&] {
      const ScreenCell marker = CellAt(run, 21, 75);
      return marker.ch == U'?' && marker.blink;
    });
  }

  // The row holding `text` from column 1, or 0.
  int RowStarting(const std::string& text) const {
    for (int row = 1; row <= 25; ++row) {
      if (RowUtf8(run, row).rfind(text, 0) == 0) return row;
    }
    return 0;
  }
};

// --- Exit statuses ---

// A store that meets a real file-size limit ends with the report, its reason
// and status 1; the file is as it was. With no live user the editor shows
// the record past the end, so the store appends, and the limit cuts it.
TEST(ExitStatus, AnErrorReportEndsWithStatusOne) {
  const std::string file = RecordBytes(testing::DeletedRecord());
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit limit = saved;
  limit.rlim_cur = 200;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  // The editor inherits the limit. A terminal without an alternate screen
  // keeps the start-up from writing files of its own, which the limit
  // would cut short.
  Editor editor(file, {}, "linux");
  setrlimit(RLIMIT_FSIZE, &saved);
  ASSERT_TRUE(editor.AtPrompt());
  SendBytes(editor.run, "MAbert\r");
  ASSERT_TRUE(WaitForExit(editor.run));
  ASSERT_TRUE(WIFEXITED(editor.run.status)) << "signal " << WTERMSIG(editor.run.status);
  EXPECT_EQ(WEXITSTATUS(editor.run.status), 1);
  const int row = editor.RowStarting("Error 61 occurred in line # 7 ");
  ASSERT_GT(row, 0) << ScreenDump(editor.run);
  EXPECT_EQ(RowUtf8(editor.run, row + 1, 1, 22), "USERS: File too large ");
  EXPECT_EQ(CursorAt(editor.run), std::make_pair(25, 1)) << "below the screen, on its own line";
  EXPECT_PRED_FORMAT2(SameUserFile, ReadBytes(editor.Path()), file);
}

// --- Standard descriptors ---

// The editor started without a terminal and with descriptor 2 closed: its
// start-up message must not land in the user file, which would otherwise
// take descriptor 2.
TEST(StandardDescriptors, AClosedStandardErrorNeverLeadsIntoTheFile) {
  TempDir dir;
  const std::string file = FileOf({MakeUser("SYSOP"), MakeUser("ANNA")});
  WriteBytes(dir.Path("USERS"), file);
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  std::string program = KALVORE_BINARY;
  char* argv[] = {program.data(), nullptr};
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const int null = open("/dev/null", O_RDONLY);
    dup2(null, STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    close(STDERR_FILENO);
    if (chdir(dir.dir().c_str()) != 0) _exit(126);
    setsid();
    execv(argv[0], argv);
    _exit(127);
  }
  close(out[1]);
  std::string written;
  char buffer[512];
  ssize_t n;
  while ((n = read(out[0], buffer, sizeof buffer)) > 0)
    written.append(buffer, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1) << "the editor cannot start here";
  EXPECT_PRED_FORMAT2(SameUserFile, ReadBytes(dir.Path("USERS")), file);
  EXPECT_EQ(written, "");
}

// --- The conventional options ---

// --help and -h print the help to standard output, on a terminal as
// anywhere else: the usage line, every option, every command key and the
// manual, and end with status 0; nothing is created and the editor does not
// start.
TEST(Options, HelpListsTheOptionsAndCommandsAndEndsWithZero) {
  for (const char* option : {"--help", "-h"}) {
    TempDir dir;
    const PlainResult result = RunWithoutTerminal({option}, dir.dir());
    ASSERT_TRUE(WIFEXITED(result.status)) << option;
    EXPECT_EQ(WEXITSTATUS(result.status), 0) << option;
    EXPECT_EQ(result.out.rfind("Usage: kalvore [OPTION]... [FILE]\n", 0), 0u) << result.out;
    for (const Option& o : kOptions) {
      EXPECT_NE(result.out.find(o.longForm), std::string::npos) << o.longForm;
      if (*o.shortForm != '\0') {
        EXPECT_NE(result.out.find(std::string(o.shortForm) + ", " + o.longForm), std::string::npos)
            << o.shortForm;
      }
    }
    for (const CommandHelp& command : CommandsHelp()) {
      EXPECT_NE(result.out.find(std::string("\n  ") + command.key + "  "), std::string::npos)
          << "command " << command.key;
    }
    EXPECT_NE(result.out.find("kalvore(1)"), std::string::npos);
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(std::filesystem::is_empty(dir.dir()));
  }
  Editor editor(FileOf({MakeUser("ANNA")}), {"--help"});
  ASSERT_TRUE(WaitForExit(editor.run));
  ASSERT_TRUE(WIFEXITED(editor.run.status));
  EXPECT_EQ(WEXITSTATUS(editor.run.status), 0);
  // Longer than the window: its end is on the last rows, the cursor below.
  EXPECT_EQ(RowUtf8(editor.run, 24, 1, 10), "See kalvor");
  EXPECT_EQ(CursorAt(editor.run), std::make_pair(25, 1));
  EXPECT_FALSE(editor.run.alternateScreenSeen) << "the editor did not start";
  EXPECT_TRUE(TerminalCooked(editor.run));
}

// A word that begins with "-" before the file's name and is no option ends
// the run with status 2 and a message (its bytes made harmless); "--" ends
// the options, so that such a name can be opened.
TEST(Options, AnUnknownOptionIsRefusedAndDoubleDashEndsTheOptions) {
  TempDir dir;
  const PlainResult unknown = RunWithoutTerminal({"-x\x1b]0;T\x07", "USERS"}, dir.dir());
  ASSERT_TRUE(WIFEXITED(unknown.status));
  EXPECT_EQ(WEXITSTATUS(unknown.status), 2);
  EXPECT_EQ(unknown.err, "kalvore: unknown option -x?]0;T?\nTry 'kalvore --help' for more.\n");
  EXPECT_EQ(unknown.out, "");

  const PlainResult dashed = RunWithoutTerminal({"--", "--help"}, dir.dir());
  ASSERT_TRUE(WIFEXITED(dashed.status));
  EXPECT_EQ(WEXITSTATUS(dashed.status), 2) << "the file --help is missing: the usage screen";
  EXPECT_NE(dashed.out.find("--HELP: No such file or directory"), std::string::npos) << dashed.out;
  EXPECT_TRUE(std::filesystem::is_empty(dir.dir()));
}

TEST(Options, VersionIsOnePlainLine) {
  TempDir dir;
  const PlainResult result = RunWithoutTerminal({"--version"}, dir.dir());
  ASSERT_TRUE(WIFEXITED(result.status));
  EXPECT_EQ(WEXITSTATUS(result.status), 0);
  EXPECT_EQ(result.out, "kalvore " KALVORE_VERSION "\n");
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(std::filesystem::is_empty(dir.dir()));
}

// The usage screen or the version that cannot be written (standard output
// a full device) ends with status 1 and says why on standard error.
TEST(Options, TextThatCannotBeWrittenEndsWithStatusOne) {
  TempDir dir;
  for (const char* option : {"--help", "--version"}) {
    const PlainResult result = RunWithoutTerminal({option}, dir.dir(), "/dev/full");
    ASSERT_TRUE(WIFEXITED(result.status)) << option;
    EXPECT_EQ(WEXITSTATUS(result.status), 1) << option;
    EXPECT_EQ(result.err, "kalvore: cannot write to standard output: No space left on device\n")
        << option;
  }
}

// --- A file that can only be read ---

// The editor on a file it can open for reading only, run from a child that
// has given up root's override of file permissions. The editing line says
// VIEWING in the columns of EDITING; M and D ring the low tone and, with the
// reasons off, change nothing on the screen; browsing and Quit work as ever.
TEST(ReadOnlyFile, TheEditingLineSaysViewingAndModifyAndDeleteAreRefused) {
  const std::string file = FileOf({MakeUser("ANNA"), MakeUser("BERT")});
  TempDir dir;
  WriteBytes(dir.Path("USERS"), file);
  ASSERT_EQ(chmod(dir.Path("USERS").c_str(), 0444), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (!kalvore::testing::DropFileOverride()) _exit(10);
    PtyRun run;
    // A failed step ends the child with its number and the screen as it was.
    auto fail = [&](int step) {
      fprintf(stderr, "step %d, bells %d\n%s", step, run.bells, ScreenDump(run).c_str());
      _exit(step);
    };
    LaunchOptions options;
    options.workDir = dir.dir();
    options.args = {"--no-hints"};
    Launch(run, options);
    auto atPrompt = [&] {
      return WaitUntil(run,
                       [&] { return CellAt(run, 21, 75).ch == U'?' && CellAt(run, 21, 75).blink; });
    };
    if (!atPrompt()) fail(11);
    if (RowUtf8(run, 25, 12, 28) != "   VIEWING: USERS") fail(12);
    const std::vector<ScreenCell> before = Snapshot(run);
    SendBytes(run, "MD");
    if (!WaitUntil(run, [&] { return run.bells >= 2; })) fail(13);
    Pump(run, 200);
    if (!(Snapshot(run) == before)) fail(14);
    SendBytes(run, "N");
    if (!WaitUntil(run, [&] { return RowUtf8(run, 4, 17, 20) == "BERT"; })) fail(15);
    SendBytes(run, "Q");
    if (!WaitForExit(run) || !WIFEXITED(run.status) || WEXITSTATUS(run.status) != 0) fail(16);
    if (run.bells != 2) fail(17);
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0)
      << "10: no capability drop, 11: no prompt, 12: editing line, 13: no low tone, "
         "14: the screen changed, 15: browsing, 16: Quit, 17: extra bells";
  EXPECT_PRED_FORMAT2(SameUserFile, ReadBytes(dir.Path("USERS")), file);
}

// -r and --read-only open a file that could be written for reading only:
// viewed as a read-only file is, beside a running host without any risk:
// M and D change nothing but the prompt line, which says why.
// A name that begins with "-" is reachable as ./-name.
TEST(ReadOnlyOption, ViewsAWritableFileAndRefusesModifyAndDelete) {
  const std::string file = FileOf({MakeUser("ANNA"), MakeUser("BERT")});
  struct Case {
    std::vector<std::string> args;
    const char* path;  // of the file opened
    const char* name;  // as the editing line shows it
  } cases[] = {{{"-r"}, "USERS", "USERS"}, {{"--read-only", "./-dashed"}, "-dashed", "./-DASHED"}};
  for (const Case& c : cases) {
    TempDir dir;
    WriteBytes(dir.Path(c.path), file);
    PtyRun run;
    LaunchOptions options;
    options.workDir = dir.dir();
    options.args = c.args;
    Launch(run, options);
    ASSERT_TRUE(WaitUntil(run, [&] { return CellAt(run, 21, 75).blink; })) << ScreenDump(run);
    const std::string editing = std::string("   VIEWING: ") + c.name;
    EXPECT_EQ(RowUtf8(run, 25, 12, 11 + static_cast<int>(editing.size())), editing);
    const std::vector<ScreenCell> before = Snapshot(run);
    SendBytes(run, "MD");
    ASSERT_TRUE(WaitUntil(run, [&] { return run.bells >= 2; }));
    Pump(run, 200);
    EXPECT_EQ(RowUtf8(run, 23, 2, 15), "Read-only file") << ScreenDump(run);
    std::vector<ScreenCell> expected = before;
    const std::vector<ScreenCell> after = Snapshot(run);
    std::copy(after.begin() + 22 * 80, after.begin() + 23 * 80, expected.begin() + 22 * 80);
    EXPECT_TRUE(after == expected) << "M and D are refused at once\n"
                                   << Differences(expected, after);
    SendBytes(run, "Q");
    ASSERT_TRUE(WaitForExit(run));
    EXPECT_EQ(run.bells, 2);
    EXPECT_EQ(ReadBytes(dir.Path(c.path)), file);
  }
}

// --- Beside a live host ---

// Another program's write into the file while the editor runs.
void HostWrites(const std::string& path, off_t offset, std::string_view bytes) {
  int fd = open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), offset), static_cast<ssize_t>(bytes.size()));
  close(fd);
}

// Types the start of a Modify of the user name and waits for its prompt.
void OpenNamePrompt(Editor& editor) {
  ASSERT_TRUE(editor.AtPrompt());
  SendBytes(editor.run, "MA");
  ASSERT_TRUE(WaitUntil(editor.run, [&] {
    return RowUtf8(editor.run, 23, 26, 43) == "A  Enter NEW Name ";
  })) << ScreenDump(editor.run);
}

// Ends with Q and the status of a Quit.
void Quit(Editor& editor) {
  SendBytes(editor.run, "Q");
  ASSERT_TRUE(WaitForExit(editor.run));
  ASSERT_TRUE(WIFEXITED(editor.run.status));
  EXPECT_EQ(WEXITSTATUS(editor.run.status), 0);
}

// The host changes the password while the name prompt is open: after Enter
// the new name is stored and the host's password kept.
TEST(LiveHost, AChangeToAnotherFieldWhileAPromptIsOpenIsKept) {
  const UserRecord anna = MakeUser("ANNA", 10, "BOSTON, MA", "OLDPASS");
  const std::string second = RecordBytes(MakeUser("BERT"));
  Editor editor(RecordBytes(anna) + second);
  OpenNamePrompt(editor);
  UserRecord host = anna;
  PutField(host, field::Password, EncodeText("HOSTPASS", 15));
  HostWrites(editor.Path(), 0, RecordBytes(host));

  SendBytes(editor.run, "smith\r");
  ASSERT_TRUE(editor.AtPrompt());
  UserRecord expected = host;
  PutField(expected, field::UserName, EncodeText("SMITH", 31));
  EXPECT_PRED_FORMAT2(SameUserFile, ReadBytes(editor.Path()), RecordBytes(expected) + second);
  EXPECT_EQ(RowUtf8(editor.run, 7, 16, 30), "HOSTPASS       ") << "the record as it now is";
  Quit(editor);
}

// The host removes the user on screen, or moves another into its place, or
// cuts the file short, also in the middle of the record on screen, while a
// question is open: the store is refused with the low tone and its own
// reason (with --hints), nothing is written, the record is shown as it now
// is and the editor goes on.
TEST(LiveHost, AStoreForAUserNoLongerThereIsRefused) {
  const std::string anna = RecordBytes(MakeUser("ANNA"));
  const std::string bert = RecordBytes(MakeUser("BERT"));
  const std::string carl = RecordBytes(MakeUser("CARL"));
  const std::string moved = "The user changed on disk: shown as it is now";
  const std::string cut = "The file was cut inside this user: shown as it is now";
  struct Case {
    const char* what;
    const char* open;      // keys that open the question
    const char* question;  // row 23 from column 2 once it is open
    const char* answer;
    std::string hostFile;  // what the host leaves
    const char* nameShown;
    std::string reason;
  } cases[] = {
      {"another user in its place", "MA", "Field to modify <A-!> ? A", "smith\r", carl + bert,
       "CARL ", moved},
      {"delete after the user moved", "D", "<<WARNING>>    Really DELETE user (Y/[N]) ? ", "y",
       carl + bert, "CARL ", moved},
      // All but two bytes gone: the rest reads as zero bytes, shown as blanks.
      {"file cut short", "MA", "Field to modify <A-!> ? A", "smith\r", anna.substr(0, 2), "AN   ",
       cut},
      // Cut in the middle of the record, its user name whole: what the
      // record lacks now is not what was shown.
      {"file cut inside the record", "MA", "Field to modify <A-!> ? A", "smith\r",
       anna.substr(0, 64), "ANNA ", cut},
      {"delete in a record cut short", "D", "<<WARNING>>    Really DELETE user (Y/[N]) ? ", "y",
       anna.substr(0, 64), "ANNA ", cut},
  };
  for (const auto& c : cases) {
    Editor editor(anna + bert, {"--hints"});
    ASSERT_TRUE(editor.AtPrompt()) << c.what;
    SendBytes(editor.run, c.open);
    const std::string question = c.question;
    ASSERT_TRUE(WaitUntil(editor.run,
                          [&] {
                            return RowUtf8(editor.run, 23, 2,
                                           1 + static_cast<int>(question.size())) == question;
                          }))
        << c.what << "\n"
        << ScreenDump(editor.run);
    WriteBytes(editor.Path(), c.hostFile);  // in place: the open file is the same file
    const int bells = editor.run.bells;
    SendBytes(editor.run, c.answer);
    ASSERT_TRUE(WaitUntil(editor.run, [&] { return editor.run.bells > bells; })) << c.what;
    ASSERT_TRUE(editor.AtPrompt()) << c.what;
    ASSERT_TRUE(WaitUntil(editor.run,
                          [&] {
                            return RowUtf8(editor.run, 23, 2,
                                           1 + static_cast<int>(c.reason.size())) == c.reason;
                          }))
        << c.what << "\n"
        << ScreenDump(editor.run);
    EXPECT_EQ(RowUtf8(editor.run, 4, 17, 21), c.nameShown) << c.what;
    EXPECT_PRED_FORMAT2(SameUserFile, ReadBytes(editor.Path()), c.hostFile) << c.what;
    Quit(editor);
  }
}

// A file renamed over the open one, the open one deleted, or moved away: a
// store would go to a file nobody reads, so the run ends with the report
// and its reason, status 1, and nothing is written to either file.
TEST(LiveHost, AStoreIntoAFileNoLongerAtItsNameEndsWithAReport) {
  const std::string file = FileOf({MakeUser("ANNA"), MakeUser("BERT")});
  const std::string fresh = FileOf({MakeUser("CARL")});
  struct Case {
    const char* what;
    const char* reason;
  } cases[] = {
      {"replaced", "USERS: File has been replaced"},
      {"deleted", "USERS: File has been deleted"},
      {"moved", "USERS: File has been moved"},
  };
  for (const auto& c : cases) {
    Editor editor(file);
    OpenNamePrompt(editor);
    const std::string what = c.what;
    if (what == "replaced") {
      WriteBytes(editor.dir.Path("USERS.NEW"), fresh);
      ASSERT_EQ(rename(editor.dir.Path("USERS.NEW").c_str(), editor.Path().c_str()), 0);
    } else if (what == "deleted") {
      ASSERT_EQ(unlink(editor.Path().c_str()), 0);
    } else {
      ASSERT_EQ(rename(editor.Path().c_str(), editor.dir.Path("USERS.OLD").c_str()), 0);
    }
    SendBytes(editor.run, "smith\r");
    ASSERT_TRUE(WaitForExit(editor.run)) << what;
    ASSERT_TRUE(WIFEXITED(editor.run.status)) << what;
    EXPECT_EQ(WEXITSTATUS(editor.run.status), 1) << what;
    const int row = editor.RowStarting("Error 52 occurred in line # 7 ");
    ASSERT_GT(row, 0) << what << "\n" << ScreenDump(editor.run);
    const std::string reason = c.reason;
    EXPECT_EQ(RowUtf8(editor.run, row + 1, 1, static_cast<int>(reason.size()) + 1), reason + " ")
        << what;
    if (what == "replaced") {
      EXPECT_PRED_FORMAT2(SameUserFile, ReadBytes(editor.Path()), fresh);
    } else if (what == "moved") {
      EXPECT_PRED_FORMAT2(SameUserFile, ReadBytes(editor.dir.Path("USERS.OLD")), file);
    }
  }
}

// The file renamed over, deleted or moved away while the sysop browses: the
// next command that reads the file ends the run with the report and its
// reason, status 1, rather than going on showing a file nobody reads.
TEST(LiveHost, BrowsingAFileNoLongerAtItsNameEndsWithAReport) {
  const std::string file = FileOf({MakeUser("ANNA"), MakeUser("BERT")});
  struct Case {
    const char* what;
    const char* key;
    const char* report;
    const char* reason;
  } cases[] = {
      {"replaced, then N", "N", "Error 52 occurred in line # 2 ", "USERS: File has been replaced"},
      {"replaced, then S", "SNBERT\r", "Error 52 occurred in line # 6 ",
       "USERS: File has been replaced"},
      {"deleted, then E", "E", "Error 52 occurred in line # 5 ", "USERS: File has been deleted"},
      {"moved, then P", "P", "Error 52 occurred in line # 3 ", "USERS: File has been moved"},
  };
  for (const auto& c : cases) {
    Editor editor(file);
    ASSERT_TRUE(editor.AtPrompt()) << c.what;
    const std::string what = c.what;
    if (what.starts_with("replaced")) {
      WriteBytes(editor.dir.Path("USERS.NEW"), FileOf({MakeUser("CARL"), MakeUser("DORA")}));
      ASSERT_EQ(rename(editor.dir.Path("USERS.NEW").c_str(), editor.Path().c_str()), 0);
    } else if (what.starts_with("deleted")) {
      ASSERT_EQ(unlink(editor.Path().c_str()), 0);
    } else {
      ASSERT_EQ(rename(editor.Path().c_str(), editor.dir.Path("USERS.OLD").c_str()), 0);
    }
    SendBytes(editor.run, c.key);
    ASSERT_TRUE(WaitForExit(editor.run)) << what;
    ASSERT_TRUE(WIFEXITED(editor.run.status)) << what;
    EXPECT_EQ(WEXITSTATUS(editor.run.status), 1) << what;
    const int row = editor.RowStarting(c.report);
    ASSERT_GT(row, 0) << what << "\n" << ScreenDump(editor.run);
    // Written over what the row held, as the report is.
    const std::string reason = c.reason;
    EXPECT_EQ(RowUtf8(editor.run, row + 1, 1, static_cast<int>(reason.size())), reason) << what;
  }
}

}  // namespace
}  // namespace kalvore::e2e
