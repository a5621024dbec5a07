// The built editor beside a live host and in front of scripts: exit
// statuses, the conventional options, a file opened for reading only, a
// start with a standard descriptor closed, and another program changing,
// locking, replacing and removing the user file while the editor runs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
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

// A user file in a fresh folder and the editor started on it.
struct Editor {
  TempDir dir;
  PtyRun run;

  explicit Editor(const std::string& bytes, std::vector<std::string> args = {}) {
    WriteBytes(dir.Path("USERS"), bytes);
    LaunchOptions options;
    options.workDir = dir.dir();
    options.args = std::move(args);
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
// and status 1; the record on disk is as it was.
TEST(ExitStatus, AnErrorReportEndsWithStatusOne) {
  const std::string file = RecordBytes(MakeUser("ANNA")).substr(0, 100);
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit limit = saved;
  limit.rlim_cur = 110;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  Editor editor(file);  // the editor inherits the limit
  setrlimit(RLIMIT_FSIZE, &saved);
  ASSERT_TRUE(editor.AtPrompt());
  SendBytes(editor.run, "MAbert\r");
  ASSERT_TRUE(WaitForExit(editor.run));
  ASSERT_TRUE(WIFEXITED(editor.run.status));
  EXPECT_EQ(WEXITSTATUS(editor.run.status), 1);
  const int row = editor.RowStarting("Error 61 occurred in line # 7 ");
  ASSERT_GT(row, 0) << ScreenDump(editor.run);
  EXPECT_EQ(RowUtf8(editor.run, row + 1, 1, 22), "USERS: File too large ");
  EXPECT_EQ(ReadBytes(editor.Path()), file);
}

// --- The conventional options ---

TEST(Options, HelpShowsTheUsageScreenOnTheTerminalAndEndsWithZero) {
  for (const char* option : {"--help", "-h"}) {
    Editor editor(FileOf({MakeUser("ANNA")}), {option});
    ASSERT_TRUE(WaitForExit(editor.run)) << option;
    ASSERT_TRUE(WIFEXITED(editor.run.status)) << option;
    EXPECT_EQ(WEXITSTATUS(editor.run.status), 0) << option;
    EXPECT_EQ(RowUtf8(editor.run, 2, 1, 57),
              "K A L V O R E v17-1A.1 a USERS file editor for RBBS 17.1A")
        << option;
    EXPECT_EQ(RowUtf8(editor.run, 4, 1, 38), "USAGE:  KALVORE [d:] [path] [filename]") << option;
    EXPECT_FALSE(editor.run.alternateScreenSeen) << "the editor did not start";
    EXPECT_TRUE(TerminalCooked(editor.run));
  }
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
  EXPECT_EQ(ReadBytes(editor.Path()), RecordBytes(expected) + second);
  EXPECT_EQ(RowUtf8(editor.run, 7, 16, 30), "HOSTPASS       ") << "the record as it now is";
  Quit(editor);
}

}  // namespace
}  // namespace kalvore::e2e
