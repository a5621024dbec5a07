// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// kalvore-screenshot: the picture of the record screen.
#include <string>

#include "command.h"
#include "gtest/gtest.h"
#include "support/harness.h"

namespace kalvore::testing {
namespace {

std::string Picture(const std::string& fileBytes, const std::string& keys = "") {
  TempDir dir;
  WriteBytes(dir.Path("USERS"), fileBytes);
  std::vector<std::string> argv{KALVORE_SCREENSHOT, "USERS", "screen.svg"};
  if (!keys.empty()) argv.push_back(keys);
  const CommandResult result = RunCommand(argv, {dir.dir(), "", false});
  EXPECT_EQ(result.status, 0) << result.err;
  return ReadBytes(dir.Path("screen.svg"));
}

TEST(Screenshot, DrawsTheCellsInTheirColours) {
  const std::string svg =
      Picture(FileOf({MakeUser("A&B <C> \x8e"), MakeUser("SECOND")}));  // 0x8e: A-umlaut
  ASSERT_EQ(svg.rfind("<svg ", 0), 0u) << svg.substr(0, 200);
  EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
  // The name at row 4, column 17, in the value colour, its markup escaped.
  EXPECT_NE(svg.find("<text x=\"160\" y=\"75\" textLength=\"90\" lengthAdjust=\"spacingAndGlyphs\" "
                     "fill=\"#55ff55\">A&amp;B &lt;C&gt; &#xC4;</text>"),
            std::string::npos)
      << svg;
  // The editing line: black on white across row 25.
  EXPECT_NE(svg.find("<rect x=\"0\" y=\"480\" width=\"790\" height=\"20\" fill=\"#aaaaaa\"/>"),
            std::string::npos);
  EXPECT_NE(svg.find("fill=\"#000000\">12-20-1993   EDITING: USERS</text>"), std::string::npos);
  // The frame as lines in white (7), the blinking prompt marker.
  EXPECT_NE(svg.find("<path fill=\"none\" stroke=\"#aaaaaa\""), std::string::npos);
  EXPECT_NE(svg.find("fill=\"#ffffff\">?<animate attributeName=\"visibility\""), std::string::npos);
  EXPECT_EQ(svg.find("SECOND"), std::string::npos);
}

TEST(Screenshot, TypesTheKeysFirst) {
  const std::string svg = Picture(FileOf({MakeUser("FIRST"), MakeUser("SECOND")}), "N");
  EXPECT_NE(svg.find("fill=\"#55ff55\">SECOND</text>"), std::string::npos) << svg;
  EXPECT_EQ(svg.find("FIRST"), std::string::npos);
}

}  // namespace
}  // namespace kalvore::testing
