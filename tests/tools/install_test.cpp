// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// What `cmake --install` puts in place, and the man pages it installs.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "command.h"
#include "display/fields.h"
#include "gtest/gtest.h"
#include "shell/shell.h"
#include "support/harness.h"
#include "tools/export.h"

namespace kalvore::testing {
namespace {

namespace fs = std::filesystem;

const std::string kVersion = KALVORE_VERSION_TEXT;
const std::string kBuildDir = KALVORE_BUILD_DIR;
const std::string kSourceDir = KALVORE_SOURCE_DIR;

// The path of a program found on PATH, or empty.
std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string candidate = dirs.substr(start, end - start) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

// The first line of a man page: .TH NAME SECTION DATE SOURCE MANUAL.
// The page's .TH line (comment lines may come before it).
std::string TitleLine(const std::string& page) {
  for (const std::string& line : Lines(ReadBytes(page))) {
    if (line.starts_with(".TH ")) return line;
  }
  return "(no .TH line in " + page + ")";
}

TEST(InstallTree, HoldsTheProgramsTheManPagesAndTheReadme) {
  TempDir prefix;
  const CommandResult install =
      RunCommand({KALVORE_CMAKE, "--install", kBuildDir, "--prefix", prefix.dir()});
  ASSERT_EQ(install.status, 0) << install.out << install.err;

  std::set<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(prefix.dir())) {
    if (!entry.is_directory()) files.insert(fs::relative(entry.path(), prefix.dir()).string());
  }
  EXPECT_EQ(files, (std::set<std::string>{
                       "bin/kalvore", "bin/kalvore-export", "share/doc/kalvore/README.md",
                       "share/doc/kalvore/docs/screen.svg", "share/man/man1/kalvore-export.1",
                       "share/man/man1/kalvore.1"}));
  for (const char* program : {"bin/kalvore", "bin/kalvore-export"}) {
    struct stat st {};
    ASSERT_EQ(stat(prefix.Path(program).c_str(), &st), 0) << program;
    EXPECT_EQ(st.st_mode & 0111, 0111u) << program;
  }
  EXPECT_EQ(ReadBytes(prefix.Path("share/doc/kalvore/README.md")),
            ReadBytes(kSourceDir + "/README.md"));
  for (const char* page : {"kalvore.1", "kalvore-export.1"}) {
    const std::string title = TitleLine(prefix.Path(std::string("share/man/man1/") + page));
    EXPECT_NE(title.find("\"kalvore " + kVersion + "\""), std::string::npos) << title;
  }

  // The installed export tool works on its own, away from the build tree.
  WriteBytes(prefix.Path("USERS"), FileOf({MakeUser("INSTALLED")}));
  const CommandResult run = RunCommand({prefix.Path("bin/kalvore-export"), prefix.Path("USERS")});
  EXPECT_EQ(run.status, 0) << run.err;
  ASSERT_EQ(Lines(run.out).size(), 2u) << run.out;
  EXPECT_EQ(Lines(run.out)[1].substr(0, 14), "1,0,INSTALLED,");
}

const std::string kPages[] = {kBuildDir + "/docs/kalvore.1", kBuildDir + "/docs/kalvore-export.1"};

TEST(ManPages, RenderWithoutAWarning) {
  const std::string groff = FindProgram("groff");
  if (groff.empty()) GTEST_SKIP() << "groff is not installed: the man pages are not checked";
  for (const std::string& page : kPages) {
    SCOPED_TRACE(page);
    const CommandResult result = RunCommand({groff, "-man", "-ww", "-z", page});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
  }
}

TEST(ManPages, NameEveryFieldAndEveryColumn) {
  const std::string editor = ReadBytes(kPages[0]);
  for (const ScreenField& f : kFields) {
    std::string label = f.label;                // "- User Name -"
    label = label.substr(2, label.size() - 4);  // "User Name"
    EXPECT_NE(editor.find(label), std::string::npos) << label;
  }
  const std::string exporter = ReadBytes(kPages[1]);
  for (const ExportColumn& column : kExportColumns) {
    EXPECT_NE(exporter.find(column.name), std::string::npos) << column.name;
  }
}

// Every option the help lists is in the editor's man page (whose source
// writes each "-" as "\-").
TEST(ManPages, NameEveryOptionOfTheHelp) {
  const std::string editor = ReadBytes(kPages[0]);
  auto escaped = [](std::string form) {
    std::string out;
    for (char c : form) out += c == '-' ? std::string("\\-") : std::string(1, c);
    return out;
  };
  for (const Option& option : kOptions) {
    EXPECT_NE(editor.find(escaped(option.longForm)), std::string::npos) << option.longForm;
    if (*option.shortForm != '\0') {
      EXPECT_NE(
          editor.find(".BR " + escaped(option.shortForm) + " \", \" " + escaped(option.longForm)),
          std::string::npos)
          << option.shortForm;
    }
  }
}

}  // namespace
}  // namespace kalvore::testing
