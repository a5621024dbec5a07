// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// What `cmake --install` puts in place, and the man pages it installs.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "command.h"
#include "display/fields.h"
#include "gtest/gtest.h"
#include "support/harness.h"
#include "tools/export.h"

namespace kalvore::testing {
namespace {

namespace fs = std::filesystem;

// Runs `cmake --install` into a temporary prefix and compares the tree it leaves with an exact
// list, then checks the man pages in the build tree against the programs and tables they describe.
// The install test reads its results back out of the prefix, with Gunzipped and TitleLine turning
// compressed pages into text it can compare. The man page tests install nothing: they read the
// pages that kPages names. The version and both directories come from macros, and the build
// directory must already hold the built programs and pages.
const std::string kVersion = KALVORE_VERSION_TEXT;
const std::string kBuildDir = KALVORE_BUILD_DIR;
const std::string kSourceDir = KALVORE_SOURCE_DIR;

// The path of a program found on PATH, or empty.
std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  // The bound includes the size itself, so that an empty last entry is visited too. With "/a:/b"
  // (size 5) start goes 0, 3, 6 and the loop ends.
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string candidate = dirs.substr(start, end - start) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

// The page's .TH line, NAME SECTION DATE SOURCE MANUAL (comment lines may
// come before it).
std::string TitleLine(const std::string& pageText) {
  for (const std::string& line : Lines(pageText)) {
    if (line.starts_with(".TH ")) return line;
  }
  // This text has no quoted version in it, so the caller's search fails and prints it as the
  // reason.
  return "(no .TH line)";
}

// What a file compressed with gzip holds; a failure of the test when it
// cannot be read so. A file compressed for Debian carries neither a name
// nor a time in its header (gzip -n), so that each build gives the same
// bytes.
std::string Gunzipped(const std::string& path) {
  const std::string bytes = ReadBytes(path);
  EXPECT_GE(bytes.size(), 10u) << path;
  // EXPECT_GE records a failure but goes on, so this return is what keeps the header reads below
  // inside the string.
  if (bytes.size() < 10) return "";
  EXPECT_EQ(bytes.substr(0, 3), "\x1f\x8b\x08") << path << " is not gzip";
  EXPECT_EQ(bytes[3] & 0x08, 0) << path << ": the header names the file";
  // Bytes 4 to 7 are the header's time. The string is built by count because a literal of zero
  // bytes would end at the first one.
  EXPECT_EQ(bytes.substr(4, 4), std::string(4, '\0')) << path << ": the header has a time";
  // With -c the text goes to standard output and the installed file stays as it was.
  const CommandResult unpacked = RunCommand({FindProgram("gzip"), "-dc", path});
  EXPECT_EQ(unpacked.status, 0) << path << ": " << unpacked.err;
  return unpacked.out;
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
                       "bin/kalvore", "bin/kalvore-export", "bin/kalvore-import",
                       "bin/kalvore-check", "bin/kalvore-undo", "bin/kalvore-mkdemo",
                       "share/doc/kalvore/README.md", "share/doc/kalvore/changelog.gz",
                       "share/doc/kalvore/copyright", "share/doc/kalvore/docs/screen.svg",
                       "share/man/man1/kalvore-export.1.gz", "share/man/man1/kalvore-import.1.gz",
                       "share/man/man1/kalvore-check.1.gz", "share/man/man1/kalvore-undo.1.gz",
                       "share/man/man1/kalvore-mkdemo.1.gz", "share/man/man1/kalvore.1.gz"}));
  for (const char* program : {"bin/kalvore", "bin/kalvore-export", "bin/kalvore-import",
                              "bin/kalvore-check", "bin/kalvore-undo", "bin/kalvore-mkdemo"}) {
    struct stat st {};
    ASSERT_EQ(stat(prefix.Path(program).c_str(), &st), 0) << program;
    EXPECT_EQ(st.st_mode & 0111, 0111u) << program;
  }
  EXPECT_EQ(ReadBytes(prefix.Path("share/doc/kalvore/README.md")),
            ReadBytes(kSourceDir + "/README.md"));
  for (const char* page : {"kalvore.1", "kalvore-export.1", "kalvore-import.1", "kalvore-check.1",
                           "kalvore-undo.1", "kalvore-mkdemo.1"}) {
    SCOPED_TRACE(page);
    const std::string text = Gunzipped(prefix.Path(std::string("share/man/man1/") + page + ".gz"));
    EXPECT_EQ(text, ReadBytes(kBuildDir + "/docs/" + page));
    const std::string title = TitleLine(text);
    EXPECT_NE(title.find("\"kalvore " + kVersion + "\""), std::string::npos) << title;
  }

  // The changelog's newest entry is this version's, in Debian's form.
  const std::vector<std::string> changes =
      Lines(Gunzipped(prefix.Path("share/doc/kalvore/changelog.gz")));
  ASSERT_FALSE(changes.empty());
  EXPECT_TRUE(changes[0].starts_with("kalvore (" + kVersion + ") ")) << changes[0];
  const auto trailer = std::find_if(changes.begin(), changes.end(), [](const std::string& line) {
    return line.starts_with(" -- ");
  });
  ASSERT_NE(trailer, changes.end());
  EXPECT_TRUE(std::regex_match(*trailer, std::regex(" -- [^<>]+ <[^@ ]+@[^@ ]+>  "
                                                    "[A-Z][a-z]{2}, \\d{2} [A-Z][a-z]{2} \\d{4} "
                                                    "\\d{2}:\\d{2}:\\d{2} [+-]\\d{4}")))
      << *trailer;

  // The copyright file: the machine-readable form, with the licence text
  // of LICENSE line by line.
  const std::string copyright = ReadBytes(prefix.Path("share/doc/kalvore/copyright"));
  EXPECT_TRUE(copyright.starts_with(
      "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"));
  std::string licence = "License: Expat\n";
  for (const std::string& line : Lines(ReadBytes(kSourceDir + "/LICENSE"))) {
    licence += line.empty() ? " .\n" : " " + line + "\n";
  }
  EXPECT_NE(copyright.find("\n\n" + licence), std::string::npos) << copyright;
  EXPECT_NE(copyright.find("\nFiles: *\n"), std::string::npos) << copyright;

  // The installed export tool works on its own, away from the build tree.
  WriteBytes(prefix.Path("USERS"), FileOf({MakeUser("INSTALLED")}));
  const CommandResult run = RunCommand({prefix.Path("bin/kalvore-export"), prefix.Path("USERS")});
  EXPECT_EQ(run.status, 0) << run.err;
  ASSERT_EQ(Lines(run.out).size(), 2u) << run.out;
  EXPECT_EQ(Lines(run.out)[1].substr(0, 14), "1,0,INSTALLED,");

  // And the installed demo maker gives a package's user a file to try the
  // editor on: the demo's users, the sysop first.
  const CommandResult made = RunCommand({prefix.Path("bin/kalvore-mkdemo"), prefix.Path("DEMO")});
  EXPECT_EQ(made.status, 0) << made.err;
  const CommandResult demo = RunCommand({prefix.Path("bin/kalvore-export"), prefix.Path("DEMO")});
  ASSERT_GT(Lines(demo.out).size(), 10u) << demo.out;
  EXPECT_EQ(Lines(demo.out)[1].substr(0, 10), "1,0,SYSOP,");
}

const std::string kPages[] = {
    kBuildDir + "/docs/kalvore.1",        kBuildDir + "/docs/kalvore-export.1",
    kBuildDir + "/docs/kalvore-import.1", kBuildDir + "/docs/kalvore-check.1",
    kBuildDir + "/docs/kalvore-undo.1",   kBuildDir + "/docs/kalvore-mkdemo.1"};

TEST(ManPages, RenderWithoutAWarning) {
  const std::string groff = FindProgram("groff");
  if (groff.empty()) GTEST_SKIP() << "groff is not installed: the man pages are not checked";
  for (const std::string& page : kPages) {
    SCOPED_TRACE(page);
    // -z drops the formatted output and -ww turns on every warning. A warning need not change the
    // exit status, so the error output has to be empty as well.
    const CommandResult result = RunCommand({groff, "-man", "-ww", "-z", page});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
  }
}

// Each option that a program's --help names, and each it takes, is in
// the OPTIONS section of its man page.
TEST(ManPages, DescribeEveryOptionOfTheHelp) {
  struct Case {
    std::string program;
    std::string page;
    std::vector<std::string> alsoTaken;  // options the help does not name
  } cases[] = {
      {kBuildDir + "/kalvore", kPages[0], {}}, {KALVORE_EXPORT, kPages[1], {"--"}},
      {KALVORE_IMPORT, kPages[2], {"--"}},     {KALVORE_CHECK, kPages[3], {"--"}},
      {KALVORE_UNDO, kPages[4], {"--"}},       {KALVORE_MKDEMO, kPages[5], {"--"}},
  };
  const std::regex option(R"((^|[\s\[,|])(--?[a-z][a-z-]*))");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    const CommandResult help = RunCommand({c.program, "--help"});
    ASSERT_EQ(help.status, 0) << help.err;
    std::set<std::string> options(c.alsoTaken.begin(), c.alsoTaken.end());
    for (auto it = std::sregex_iterator(help.out.begin(), help.out.end(), option);
         it != std::sregex_iterator(); ++it) {
      options.insert((*it)[2]);
    }
    std::string page = ReadBytes(c.page);
    for (size_t at = page.find("\\-"); at != std::string::npos; at = page.find("\\-", at)) {
      page.replace(at, 2, "-");
    }
    const size_t start = page.find("\n.SH OPTIONS\n");
    ASSERT_NE(start, std::string::npos) << "no OPTIONS section";
    const std::string section = page.substr(start, page.find("\n.SH ", start + 1) - start);
    for (const std::string& name : options) {
      EXPECT_TRUE(std::regex_search(section, std::regex("(^|[\\s\"])" + name + "($|[\\s\",=])")))
          << name << " is not in the OPTIONS section";
    }
  }
}

TEST(ManPages, NameEveryFieldAndEveryColumn) {
  const std::string editor = ReadBytes(kPages[0]);
  // The labels come from the program's own table, so a field added there is looked for here with
  // no change to the test.
  for (const ScreenField& f : kFields) {
    const std::string label(LabelWords(f));
    EXPECT_NE(editor.find(label), std::string::npos) << label;
  }
  // Export and import share one schema, so both pages have to name all of its columns.
  for (const std::string& page : {kPages[1], kPages[2]}) {
    const std::string text = ReadBytes(page);
    for (const SchemaField& column : kSchema) {
      EXPECT_NE(text.find(column.name), std::string::npos) << page << ": " << column.name;
    }
  }
}

}  // namespace
}  // namespace kalvore::testing
