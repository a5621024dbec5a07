// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// The record screen run whole on the headless console: the fixed layout,
// the values of a record at their places, and the seven colour schemes.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "display/display.h"
#include "support/compare.h"
#include "support/harness.h"
#include "userfile/record.h"

namespace kalvore {
namespace {

using namespace testing;
using testing::Session;

// ExpectLabels reads this table and kRightLabels with one index from 0 to 16: entry i stands on
// row 3 + i, here from column 3. Both tables must keep 17 entries in the order of the rows.
const char* const kLeftLabels[] = {
    "- User Number -",
    "- User Name -",
    "- City/State -",
    "- Security -",
    "- Password -",
    "- Read Msg -",
    "- Times On -",
    "- Last On -",
    "- Files DL Last Day On -",
    "- Bytes DL Last Day On -",
    "- Time Used -",
    "- Echoed by -",
    "- Last DIR Date -",
    "- Files DL Ever -",
    "- Files UL Ever -",
    "- Bytes DL Ever -",
    "- Bytes UL Ever -",
};
// These start at column 48 and are listed from row 3 down. kPlaces takes the right-hand values in
// another order, so an index here is not an index there.
const char* const kRightLabels[] = {
    "- Prompt Bell -",     "- Expert User -",     "- Nulls On -",          "- Upper Case Only -",
    "- Line Feeds -",      "- Check Bulletins -", "- Skip Files -",        "- AutoDownload -",
    "- Answered Quest. -", "- Mail Waiting -",    "- Highliting -",        "- Turbo Key -",
    "- Right Margin -",    "- Page Length -",     "- Subscription Date -", "- Graphics -",
    "- Protocol -",
};

// Where each value stands and how many columns it always covers.
struct Place {
  // Rows and columns count from 1, as ScreenRow and CellAt take them. A value starts right after
  // its label: "- User Number -" covers columns 3 to 17 of row 3, so its value stands at column
  // 18.
  int row;
  int col;
  // The width covers the blank tail as well, which lets a check notice remains of a longer value.
  int width;
};
// The order is the 17 values of the left half from row 3 to 19, then rows 18 and 19 of the right
// half, then its rows 3 to 17. Every ValueTexts list must follow this order, since the two are
// matched by index alone.
const Place kPlaces[] = {
    {3, 18, 6},   {4, 17, 31},  {5, 18, 24},  {6, 15, 6},  {7, 16, 15},  {8, 15, 6},  {9, 15, 6},
    {10, 15, 14}, {11, 27, 13}, {12, 27, 13}, {13, 16, 6}, {14, 17, 12}, {15, 21, 8}, {16, 20, 6},
    {17, 20, 6},  {18, 20, 13}, {19, 20, 13}, {18, 60, 5}, {19, 61, 12}, {3, 64, 3},  {4, 64, 3},
    {5, 61, 3},   {6, 68, 3},   {7, 63, 3},   {8, 68, 3},  {9, 63, 3},   {10, 65, 3}, {11, 68, 3},
    {12, 65, 3},  {13, 63, 3},  {14, 62, 3},  {15, 64, 6}, {16, 63, 4},  {17, 70, 8},
};
constexpr size_t kValueCount = std::size(kPlaces);

// The texts of the 34 values in the order of kPlaces, before blank-filling.
using ValueTexts = std::vector<std::string>;

// Compares each value over its full width, both text and colours. A text is given without its
// blank tail, so " 1" in the six columns of the user number is compared as " 1" and four more
// blanks.
void ExpectValues(const ValueTexts& texts, int valueColor) {
  // This must be fatal, because the loop indexes texts up to kValueCount. It leaves only this
  // helper; the calling test goes on with its next statement.
  ASSERT_EQ(texts.size(), kValueCount);
  for (size_t i = 0; i < kValueCount; ++i) {
    const Place& p = kPlaces[i];
    std::string expected = texts[i];
    // The resize also cuts: a text longer than its place would lose its end here, so the texts in
    // the cases have to fit their widths.
    expected.resize(static_cast<size_t>(p.width), ' ');
    EXPECT_EQ(ScreenRow(p.row, p.col, p.col + p.width - 1), expected)
        << "value " << i + 1 << " at (" << p.row << ", " << p.col << ")";
    // The colour is checked under blanks too, so the blank tail must have been painted in the
    // value colour, not merely left empty.
    for (int c = p.col; c < p.col + p.width; ++c) {
      EXPECT_EQ(Fg(p.row, c), valueColor) << "value " << i + 1 << " column " << c;
      EXPECT_EQ(Bg(p.row, c), 0);
    }
  }
}

// Checks the colour without the texts, for the scheme test, where the values stay the same and
// only their colour changes.
void ExpectValueColor(int valueColor) {
  for (const Place& p : kPlaces) {
    for (int c = p.col; c < p.col + p.width; ++c) {
      EXPECT_EQ(Fg(p.row, c), valueColor) << "(" << p.row << ", " << c << ")";
    }
  }
}

void ExpectLabels(int labelColor) {
  for (int i = 0; i < 17; ++i) {
    const int row = 3 + i;
    const std::string left = kLeftLabels[i];
    const std::string right = kRightLabels[i];
    // The last column is the start plus the length minus 1: a label of 15 characters from column 3
    // ends at 2 + 15 = 17. On the right the same sum gives 47 plus the length.
    EXPECT_EQ(ScreenRow(row, 3, 2 + static_cast<int>(left.size())), left);
    EXPECT_EQ(ScreenRow(row, 48, 47 + static_cast<int>(right.size())), right);
    for (size_t k = 0; k < left.size(); ++k)
      EXPECT_EQ(Fg(row, 3 + static_cast<int>(k)), labelColor);
    for (size_t k = 0; k < right.size(); ++k) {
      EXPECT_EQ(Fg(row, 48 + static_cast<int>(k)), labelColor);
    }
  }
}

// The command bar as the command prompt leaves it, waiting for a key.
void ExpectCommandBar(int title, int label, int value) {
  // The three arguments are the title, label and value colours of the scheme in force. The bar is
  // 75 characters long and fills columns 2 to 76.
  EXPECT_EQ(ScreenRow(21, 2, 76),
            "Color  Next  Previous  Beginning  End  Scan  Modify  Quit  Delete       [?]");
  // Only the capitals that begin the command words are listed. The search is case-sensitive, so
  // the "e" in "Next" counts as value text while the "E" of "End" counts as a label.
  const std::string letters = "CNPBESMQD";
  for (int col = 2; col <= 76; ++col) {
    const char ch = static_cast<char>(console.CellAt(21, col).ch);
    // Column 75 holds the "?" between its brackets. Its colour is the title colour plus 16, for
    // example 31 when the title is 15; the brackets at 74 and 76 are in the value colour.
    if (col == 75) {
      EXPECT_EQ(Fg(21, col), title + 16);
    } else if (ch != ' ') {
      const bool isLetter = letters.find(ch) != std::string::npos;
      EXPECT_EQ(Fg(21, col), isLetter ? label : value) << "column " << col;
    }
  }
}

// Takes no colour argument because the frame stays in colour 7 on 0 under every scheme; the colour
// test calls it after each number of presses to show that.
void ExpectFrame() {
  const auto box = [](unsigned char c) { return std::string(1, static_cast<char>(c)); };
  // With one character at each end the rule makes 77 + 2 = 79 columns, which leaves column 80
  // outside the frame.
  const std::string rule(77, static_cast<char>(196));
  EXPECT_EQ(ScreenRow(2, 1, 79), box(218) + rule + box(191));
  EXPECT_EQ(ScreenRow(24, 1, 79), box(192) + rule + box(217));
  EXPECT_EQ(ScreenRow(20, 1, 79), box(179) + rule + box(179));
  EXPECT_EQ(ScreenRow(22, 1, 79), box(179) + rule + box(179));
  for (int row = 3; row <= 23; ++row) {
    EXPECT_EQ(ScreenRow(row, 1, 1), box(179)) << row;
    EXPECT_EQ(ScreenRow(row, 79, 79), box(179)) << row;
  }
  for (int row = 2; row <= 24; ++row) {
    for (int col : {1, 79}) {
      EXPECT_EQ(Fg(row, col), 7) << row << "," << col;
      EXPECT_EQ(Bg(row, col), 0);
    }
  }
  for (int row : {2, 20, 22, 24}) {
    for (int col = 2; col <= 78; ++col) EXPECT_EQ(Fg(row, col), 7) << row << "," << col;
  }
}

std::string Upper(std::string text) {
  // The cast to unsigned char is needed because toupper is undefined for negative values, which a
  // plain char above 127 can have.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The text before the name takes 22 characters, so 78 - 22 = 56 remain for the name, which starts
// at column 24. The caller passes the name as shown, already in capitals and shortened where
// needed.
void ExpectEditingLine(const std::string& shownName) {
  std::string text = "12-20-2026   EDITING: " + shownName;
  text.resize(78, ' ');
  EXPECT_EQ(ScreenRow(25, 1, 79), " " + text);
  for (int col = 1; col <= 79; ++col) {
    EXPECT_EQ(Fg(25, col), 0) << col;
    EXPECT_EQ(Bg(25, col), 7) << col;
  }
}

TEST(RecordScreen, StartUpPaintsTheFixedLayout) {
  Session s(FileOf({MakeUser("JOHN SMITH")}));
  s.Run();
  std::string banner = " K A L V O R E v17-1A.1";
  EXPECT_EQ(ScreenRow(1, 1, 79), banner + std::string(79 - banner.size(), ' '));
  for (int col = 1; col <= static_cast<int>(banner.size()); ++col) EXPECT_EQ(Fg(1, col), 15);
  ExpectFrame();
  ExpectLabels(14);
  ExpectCommandBar(15, 14, 10);
  ExpectEditingLine(Upper(s.path()));
  // Column 80 lies outside the frame and the editing line, and must stay blank in 7 on 0 on all 25
  // rows.
  for (int row = 1; row <= 25; ++row) {
    EXPECT_EQ(console.CellAt(row, 80).ch, ' ') << row;
    EXPECT_EQ(Fg(row, 80), 7);
    EXPECT_EQ(Bg(row, 80), 0);
  }
}

// On a grid larger than 25 x 80 (a larger window) the record screen is the
// same, in its top-left, and nothing is painted beyond it.
TEST(RecordScreen, ALargerGridHoldsTheSameScreenInItsTopLeft) {
  // The file's bytes are built once, so both sessions start from the same two records.
  const std::string file = FileOf({MakeUser("ANNA"), MakeUser("BERT")});
  // The keys go to BERT, store level 20, change the colour scheme and search by name, so the
  // comparison covers a screen that has been repainted several times.
  const std::string keys = "NMC20\rCSNBERT\r";
  Session plain(file, "U");
  plain.Keys(keys);
  plain.Run();
  // The console is shared by both runs, so the first picture has to be copied before the second
  // run draws over it.
  const auto expected = Cells();
  Session large(file, "U");
  ResetConsole({40, 120});
  headless.today = "12-20-2026";
  large.Keys(keys);
  large.Run();
  auto got = Cells();
  got[kRows - 1] = expected[kRows - 1];  // row 25 names each run's own folder
  auto want = expected;
  EXPECT_PRED_FORMAT2(SameScreen, got, want);
  for (int row = 1; row <= 40; ++row) {
    // Beside the record screen the check starts at column 81 and covers 121 - 81 = 40 blanks;
    // below row 25 it starts at column 1 and covers all 120.
    const int first = row <= kRows ? kCols + 1 : 1;
    EXPECT_EQ(console.RowText(row, first, 120), std::string(static_cast<size_t>(121 - first), ' '))
        << "row " << row << " beyond the record screen";
  }
  // The console outlives the test, so the 40 x 120 grid is not left behind in it.
  ResetConsole();
}

TEST(RecordScreen, EditingLineFitsNamesOfAnyLength) {
  {
    // A name of exactly 56 characters fills the line.
    Session s(FileOf({MakeUser("A")}));
    const std::string dir = s.dir().dir();
    ASSERT_LT(dir.size(), 50u);
    // The name is lengthened with extra slashes, which a path treats as one, so it still opens the
    // same file. A folder of 20 characters gets 31 slashes: 20 + 31 + 5 = 56.
    const std::string name = dir + std::string(56 - dir.size() - 5, '/') + "USERS";
    ASSERT_EQ(name.size(), 56u);
    s.RunWith({name});
    ExpectEditingLine(Upper(name));
  }
  {
    // A longer one keeps its end, the file's own name, behind "...".
    const std::string fileName = "users-of-the-downtown-board-" + std::string(60, 'x') + ".dat";
    Session s(FileOf({MakeUser("A")}), fileName);
    s.Run();
    const std::string shown = Upper(s.path());
    ASSERT_GT(shown.size(), 56u);
    // Three dots and the last 53 characters again make 56, the most the line can hold.
    ExpectEditingLine("..." + shown.substr(shown.size() - 53));
    // The name starts at column 24 and the dots take three columns, so the kept end stands in
    // columns 27 to 79. The file name alone is longer than 53, so no part of its folder is left.
    EXPECT_EQ(ScreenRow(25, 27, 79), Upper(fileName).substr(fileName.size() - 53));
  }
}

// Nearly every number differs from the others, so a value drawn at another's place fails the
// check. Several sit at a limit: 9999999 is still shown in full while 10000000 becomes 1E+07, and
// -3 takes the column that a positive number leaves blank.
UserRecord FullUser() {
  UserRecord r = MakeUser("JOHN Q PUBLIC", 250, "PORTLAND, OR", "OPENSESAME");
  PutField(r, field::TimesOn, EncodeInt16(1234).data());
  PutField(r, field::HighestMessageRead, EncodeInt16(4321).data());
  PutField(r, field::ProtocolCode, "Z");
  // Field positions count from 1, hence the - 1 when a byte is set directly.
  r[field::GraphicsCode.first - 1] = 48;
  PutField(r, field::RightMargin, EncodeInt16(65).data());
  // 0xFA05 sets bits 0, 2, 9 and 11, which are the four "Yes" values expected, and also bits 12 to
  // 15, which no option on the screen shows. The cast keeps the bit pattern in a signed 16-bit
  // number.
  PutField(r, field::OptionFlags, EncodeInt16(static_cast<int16_t>(0xFA05)).data());
  PutField(r, field::SubscriptionDate, PackDate(1993, 1, 2).data());
  r[field::PageLength.first - 1] = 24;
  PutField(r, field::EchoMode, "I");
  PutField(r, field::FilesDownloadedLastDay, EncodeSingle(7.0f).data());
  PutField(r, field::BytesDownloadedLastDay, EncodeSingle(9999999.0f).data());
  PutField(r, field::BytesDownloadedEver, EncodeSingle(10000000.0f).data());
  PutField(r, field::BytesUploadedEver, EncodeSingle(123456789.0f).data());
  PutField(r, field::LastOn, "12-19-26 21:05");
  // The bytes are year, month and day, and the screen shows them as 05/07/91.
  const unsigned char dirDate[] = {91, 5, 7};
  PutField(r, field::LastDirDate, dirDate);
  PutField(r, field::FilesDownloadedEver, EncodeInt16(17).data());
  PutField(r, field::FilesUploadedEver, EncodeInt16(-3).data());
  PutField(r, field::TimeUsed, EncodeInt16(32767).data());
  return r;
}

TEST(Rendering, EveryValueAtItsPlaceInValueColor) {
  const std::string no = "No ";
  const std::string yes = "Yes";
  struct Case {
    const char* name;
    std::string file;
    std::string keys;
    ValueTexts texts;
    // Bit k of the option word is the value on row 3 + k of the right half, so this array repeats
    // the twelve Yes and No texts from the record's side.
    std::array<bool, 12> flags;
  };
  // Built by count because a literal would end at its first zero byte. The zero bytes reach the
  // screen as they are, so they are not the same as an empty text, which is filled with blanks.
  const std::string zeros31(31, '\0');
  // In the deleted record the fields other than the level are blanks. Two blanks read as a 16-bit
  // number give 32 * 256 + 32 = 8224, and that number has bit 5 set, which is why one option shows
  // "Yes"; a single-byte number shows 32.
  const Case cases[] = {
      {"full record",
       FileOf({FullUser()}),
       "",
       {" 1",
        "JOHN Q PUBLIC",
        "PORTLAND, OR",
        " 250",
        "OPENSESAME",
        " 4321",
        " 1234",
        "12-19-26 21:05",
        " 7",
        " 9999999",
        " 32767",
        "Intermediate",
        "05/07/91",
        " 17",
        "-3",
        " 1E+07",
        " 1.234568E+08",
        " 48 ",
        "Zmodem      ",
        yes,
        no,
        yes,
        no,
        no,
        no,
        no,
        no,
        no,
        yes,
        no,
        yes,
        " 65",
        " 24",
        "01/02/93"},
       {true, false, true, false, false, false, false, false, false, true, false, true}},
      // Found by a level search for the deleted level; record 2 is shown.
      {"deleted record",
       FileOf({MakeUser("A"), DeletedRecord()}),
       "SL-32000\r",
       {" 2",
        "",
        "",
        "-32000",
        "",
        " 8224",
        " 8224",
        "",
        " 0",
        " 0",
        " 8224",
        "RBBS        ",
        "00/00/00",
        " 8224",
        " 8224",
        " 0",
        " 0",
        " 32 ",
        "None        ",
        no,
        no,
        no,
        no,
        no,
        yes,
        no,
        no,
        no,
        no,
        no,
        no,
        " 8224",
        " 32",
        "00/00/00"},
       {false, false, false, false, false, true, false, false, false, false, false, false}},
      // An empty file: record 1 reads as 128 zero bytes.
      {"zero record",
       "",
       "",
       {" 1",
        zeros31,
        std::string(24, '\0'),
        " 0",
        std::string(15, '\0'),
        " 0",
        " 0",
        std::string(14, '\0'),
        " 0",
        " 0",
        " 0",
        "RBBS        ",
        "00/00/00",
        " 0",
        " 0",
        " 0",
        " 0",
        " 0 ",
        std::string(1, '\0'),
        no,
        no,
        no,
        no,
        no,
        no,
        no,
        no,
        no,
        no,
        no,
        no,
        " 0",
        " 0",
        "00/00/00"},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Session s(c.file);
    s.Keys(c.keys);
    s.Run();
    ExpectValues(c.texts, 10);
    std::array<bool, 12> flags{};
    // Only bits 0 to 11 are compared; the full record also has bits 12 to 15 set, and they do not
    // appear here.
    for (int bit = 0; bit < 12; ++bit) {
      flags[static_cast<size_t>(bit)] =
          OptionFlag(FieldInt16(s.ended.recordCopy, field::OptionFlags), bit);
    }
    EXPECT_EQ(flags, c.flags) << "the options of the record on screen";
    ExpectLabels(14);
  }
}

// Record 1 gets the wide values and record 2 the short ones, so after Next any column that is not
// blanked keeps a character of the first record.
TEST(Rendering, AShorterValueLeavesNothingOfALongerOne) {
  UserRecord big = MakeUser("BIG");
  big[field::PageLength.first - 1] = 255;
  big[field::GraphicsCode.first - 1] = 100;
  UserRecord small = MakeUser("SMALL");
  small[field::PageLength.first - 1] = 24;
  small[field::GraphicsCode.first - 1] = 5;
  for (FieldSpan span : {field::FilesDownloadedLastDay, field::BytesDownloadedLastDay,
                         field::BytesDownloadedEver, field::BytesUploadedEver}) {
    // With seven significant digits and an exponent this number takes all 13 columns of its place,
    // the worst case for the " 5" that follows.
    PutField(big, span, EncodeSingle(-12345678.0f).data());
    PutField(small, span, EncodeSingle(5.0f).data());
  }
  Session s(FileOf({big, small}));
  s.Keys("N");
  s.Run();
  EXPECT_EQ(ScreenRow(16, 63, 66), " 24 ");
  EXPECT_EQ(ScreenRow(18, 60, 64), " 5   ");
  for (auto [row, col] : {std::pair{11, 27}, {12, 27}, {18, 20}, {19, 20}}) {
    EXPECT_EQ(ScreenRow(row, col, col + 12), " 5           ") << row;
  }
  EXPECT_EQ(ScreenRow(16, 48, 66), "- Page Length - 24 ");
}

TEST(Rendering, FiveDigitRecordNumbersLeaveNothingBehind) {
  // Record 10000 is the first with five digits. E shows it and P steps back to 9999, whose last
  // column must then be blank again.
  std::vector<UserRecord> records(10000, MakeUser("CALLER"));
  Session s(FileOf(records));
  s.Keys("EP");
  s.Run();
  EXPECT_EQ(ScreenRow(3, 3, 24), "- User Number - 9999  ");
  for (int col = 18; col <= 23; ++col) EXPECT_EQ(Fg(3, col), 10);
}

TEST(ColorCommand, EachPressStepsToTheNextSchemeAndRepaintsInIt) {
  struct Scheme {
    int title;
    int label;
    int value;
  };
  const Scheme schemes[] = {{15, 14, 10}, {10, 14, 2}, {14, 11, 15}, {10, 14, 12},
                            {15, 10, 2},  {15, 14, 6}, {15, 15, 7}};
  // Eight presses pass the end of the seven schemes: the seventh returns to the first and the
  // eighth shows the second again.
  for (int presses = 0; presses <= 8; ++presses) {
    SCOPED_TRACE("presses: " + std::to_string(presses));
    Session s(FileOf({FullUser()}));
    // Odd counts are typed in lower case and even ones in capitals, so both forms of the key are
    // covered.
    s.Keys(std::string(static_cast<size_t>(presses), presses % 2 ? 'c' : 'C'));
    s.Run();
    const int index = presses % 7;
    const Scheme& scheme = schemes[index];
    // The index reported at the end counts from 1, while the table here counts from 0.
    EXPECT_EQ(s.ended.colorSchemeIndex, index + 1);
    ExpectLabels(scheme.label);
    ExpectValueColor(scheme.value);
    ExpectCommandBar(scheme.title, scheme.label, scheme.value);
    ExpectFrame();
    ExpectEditingLine(Upper(s.path()));
    EXPECT_EQ(Fg(1, 2), 15);
    EXPECT_EQ(ScreenRow(4, 17, 29), "JOHN Q PUBLIC");
    EXPECT_EQ(Count(kHighToneSound), presses);
    EXPECT_EQ(Count(kLowToneSound), 0);
  }
}

}  // namespace
}  // namespace kalvore
