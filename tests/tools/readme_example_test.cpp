// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// The README's worked example of bulk changes, run as it stands on the
// demo file: it prints what the README shows, and deletes exactly the users
// who were not on since the day it names.
#include <string>
#include <vector>

#include "command.h"
#include "gtest/gtest.h"
#include "support/harness.h"
#include "userfile/record.h"

namespace kalvore::testing {
namespace {

// The text of the first block of `kind` ("```sh\n" or "```\n") at or after
// `from` in `text`, and where it ends.
std::string BlockAfter(const std::string& text, size_t& from, const std::string& kind) {
  const size_t start = text.find("\n" + kind, from);
  if (start == std::string::npos) return "";
  const size_t body = start + 1 + kind.size();
  const size_t end = text.find("\n```\n", body - 1);
  from = end + 4;
  return text.substr(body, end + 1 - body);
}

TEST(ReadmeExample, DeletesTheUsersNotOnSinceTheDayAndPrintsWhatTheReadmeShows) {
  const std::string readme = ReadBytes(std::string(KALVORE_SOURCE_DIR) + "/README.md");
  size_t at = readme.find("\n## Bulk changes\n");
  ASSERT_NE(at, std::string::npos) << "the README has no Bulk changes section";
  const std::string script = BlockAfter(readme, at, "```sh\n");
  const std::string shown = BlockAfter(readme, at, "```\n");
  ASSERT_NE(script.find("kalvore-import --apply"), std::string::npos) << script;

  TempDir dir;
  CommandOptions inDir;
  inDir.workDir = dir.dir();
  ASSERT_EQ(RunCommand({"/bin/mkdir", "demo"}, inDir).status, 0);
  ASSERT_EQ(RunCommand({KALVORE_MKDEMO, "demo/USERS"}, inDir).status, 0);
  const std::string before = ReadBytes(dir.Path("demo/USERS"));

  std::string programs = KALVORE_IMPORT;
  programs = programs.substr(0, programs.rfind('/'));
  const CommandResult run =
      RunCommand({"/bin/sh", "-e", "-c", "PATH=" + programs + ":$PATH\n" + script}, inDir);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, shown);

  // The users last on before 15 December 1993 (last on is MM-DD-YY HH:MM)
  // are deleted, every other record is as it was.
  std::string expected = before;
  int deleted = 0;
  for (size_t start = 0; start + kRecordSize <= before.size(); start += kRecordSize) {
    UserRecord r{};
    std::copy_n(before.begin() + static_cast<long>(start), kRecordSize, r.begin());
    const std::string lastOn = FieldText(r, field::LastOn);
    const std::string day = lastOn.substr(6, 2) + lastOn.substr(0, 2) + lastOn.substr(3, 2);
    if (IsDeleted(r) || day >= "931215") continue;
    expected.replace(start, kRecordSize, RecordBytes(DeletedRecord()));
    ++deleted;
  }
  EXPECT_GT(deleted, 0);
  EXPECT_EQ(ReadBytes(dir.Path("demo/USERS")), expected);
}

}  // namespace
}  // namespace kalvore::testing
