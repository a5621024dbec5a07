// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
#include <gtest/gtest.h>

#include <cfloat>
#include <string>

#include "console/console.h"
#include "display/display.h"
#include "support/harness.h"
#include "userfile/record.h"

namespace kalvore {
namespace {

using testing::console;
using testing::ResetConsole;

// Holds the display's text routines to fixed tables: numbers, dates and one-letter codes go in,
// and the text expected on the screen is compared character for character, padding included. Most
// of the routines simply return a string. ShowRecordNumber is the exception: it draws on the
// shared test console, so its test resets that console and reads the cells back. The table loops
// use EXPECT and add the case to the message, so one failing row does not hide the rows after it.
TEST(NumberText, SignOrBlankThenDigits) {
  const std::pair<long, std::string> cases[] = {
      {0, " 0"}, {5, " 5"}, {-3, "-3"}, {32767, " 32767"}, {-32768, "-32768"}, {8224, " 8224"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(NumberText(value), text) << value;
}

// The record number's field: the number as NumberText writes it, blanks to
// the field's width, in the colour selected, the cursor hidden after it; a
// shorter number leaves nothing of a longer one.
TEST(ShowRecordNumber, FillsTheFieldWithTheNumberAndBlanks) {
  ResetConsole();
  const struct {
    int number;
    const char* field;
  } cases[] = {{32767, " 32767"}, {1, " 1    "},   {9, " 9    "},    {10, " 10   "},
               {99, " 99   "},    {100, " 100  "}, {9999, " 9999 "}, {10000, " 10000"},
               {99999, " 99999"}, {0, " 0    "},   {-5, "-5    "},   {123456, " 123456"}};
  for (const auto& c : cases) {
    // Selected again before each call, so the colour checks below show that the field is drawn in
    // the caller's colour.
    console.SetColor(11, 1);
    ShowRecordNumber(console, c.number);
    // Six for every row but 123456, whose blank and six digits take seven: a number too long
    // widens the field and is not cut.
    const int width = static_cast<int>(std::string(c.field).size());
    // The last column given to RowText is included, hence the - 1. With 32767 drawn first, the 1
    // after it would read " 12767" if the blanks were not written.
    EXPECT_EQ(console.RowText(kRecordNumberRow, kRecordNumberCol, kRecordNumberCol + width - 1),
              c.field)
        << c.number;
    // The sixth cell is a padding blank for short numbers, so this also checks that the blanks
    // take the colour.
    EXPECT_EQ(console.CellAt(kRecordNumberRow, kRecordNumberCol + 5).fg, 11) << c.number;
    EXPECT_EQ(console.CellAt(kRecordNumberRow, kRecordNumberCol + 5).bg, 1) << c.number;
    EXPECT_EQ(console.grid().col, kRecordNumberCol + width) << c.number;
    EXPECT_FALSE(console.grid().cursorVisible) << c.number;
  }
  // Every number the field takes, one after another as a Scan shows them.
  for (int n = 1; n <= 99999; ++n) {
    ShowRecordNumber(console, n);
    const std::string field =
        console.RowText(kRecordNumberRow, kRecordNumberCol, kRecordNumberCol + 5);
    // The expected text is built from the two routines tested on their own here, so this loop
    // checks only the drawing.
    if (field != NumberField(NumberText(n), kRecordNumberWidth)) {
      ADD_FAILURE() << "record " << n << " shown as \"" << field << "\"";
      // Stops at the first wrong number; a fault common to all would otherwise report 99999
      // failures.
      break;
    }
  }
}

TEST(SingleText, SevenSignificantDigitsThenExponentForm) {
  // Below 10000000 the fraction is cut, not rounded: 12.9 gives 12, and -0.9 gives 0 with no minus
  // sign. From there on seven digits are kept by rounding and zeros at the end are dropped, so
  // 12345678 gives 1.234568E+07 but 10000000 gives 1E+07.
  const std::pair<float, std::string> cases[] = {
      {0.0f, " 0"},
      {-0.0f, " 0"},
      {0.9f, " 0"},
      {-0.9f, " 0"},
      {12.9f, " 12"},
      {-12.9f, "-12"},
      {9999999.0f, " 9999999"},
      {-9999999.0f, "-9999999"},
      {10000000.0f, " 1E+07"},
      {12345678.0f, " 1.234568E+07"},
      {-12345678.0f, "-1.234568E+07"},
      {12345640.0f, " 1.234564E+07"},  // a dropped 4 rounds down
      {16777216.0f, " 1.677722E+07"},
      {99999992.0f, " 9.999999E+07"},
      {1e11f, " 1E+11"},  // 99999997952: the rounding carries into a new digit
      {FLT_MAX, " 3.402823E+38"},
      {-FLT_MAX, "-3.402823E+38"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(SingleText(value), text) << value;
}

TEST(SingleText, StoredCountsShowTheirStoredValue) {
  // 123456789 is kept as 123456792 in the record's four bytes.
  const auto bytes = EncodeSingle(123456789.0f);
  EXPECT_EQ(SingleText(DecodeSingle(bytes.data())), " 1.234568E+08");
  // Four blanks, as in a deleted record: about 7.9E-30, shown as 0.
  const unsigned char blanks[] = {' ', ' ', ' ', ' '};
  EXPECT_EQ(SingleText(DecodeSingle(blanks)), " 0");
  // The largest stored magnitude still fits the 13 columns of its field.
  const unsigned char largest[] = {0xFF, 0xFF, 0xFF, 0xFF};
  // Sign, eight characters of 1.701412 and four of E+38 make exactly 13.
  EXPECT_EQ(SingleText(DecodeSingle(largest)), "-1.701412E+38");
}

TEST(NumberField, PadsWithBlanksToTheWidth) {
  EXPECT_EQ(NumberField(" 5", 6), " 5    ");
  EXPECT_EQ(NumberField(" 1E+07", 13), " 1E+07       ");
  EXPECT_EQ(NumberField("-32768", 6), "-32768");
  // Thirteen characters for a width of 12: a text that is too long comes back whole.
  EXPECT_EQ(NumberField(" 1.234568E+07", 12), " 1.234568E+07");
}

TEST(FormatDirDate, MonthDayYearFromTheThreeBytes) {
  struct Case {
    std::array<unsigned char, 3> yearMonthDay;
    std::string text;
  };
  // Each part shows its last two digits, so year 100 gives 00 and day 200 gives 00. Three blanks
  // (32) together mean no date, but a blank beside other values is an ordinary number: 99, 32, 32
  // gives 32/32/99.
  const Case cases[] = {
      {{91, 5, 7}, "05/07/91"},   {{100, 12, 31}, "12/31/00"}, {{0, 0, 0}, "00/00/00"},
      {{32, 32, 32}, "00/00/00"}, {{93, 1, 2}, "01/02/93"},    {{255, 15, 200}, "15/00/55"},
      {{32, 12, 25}, "12/25/32"}, {{99, 32, 32}, "32/32/99"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatDirDate(c.yearMonthDay.data()), c.text) << c.text;
  }
}

TEST(FormatPackedDate, NoDateAndStoredParts) {
  struct Case {
    std::array<unsigned char, 2> bytes;
    std::string text;
  };
  // The high byte comes first: seven bits of years from 1980, four of month, five of day. 0x1A22
  // splits into 13, 1 and 2, which is 01/02/93. Two zero bytes or two blanks are no date; read as
  // bits, the blanks would give 01/00/96.
  const Case cases[] = {
      {{0x00, 0x00}, "00/00/00"},           {{0x20, 0x20}, "00/00/00"},
      {{0x1A, 0x22}, "01/02/93"},           {{0x27, 0x9F}, "12/31/99"},
      {PackDate(1980, 5, 7), "05/07/80"},   {PackDate(2000, 1, 1), "01/01/00"},
      {PackDate(2107, 12, 31), "12/31/07"}, {{0x00, 0x01}, "00/01/80"},  // month 0 shown as stored
      {{0x01, 0xFF}, "15/31/80"},                                        // month 15
      {{0x20, 0x00}, "00/00/96"},  // only one byte a blank: a date
  };
  for (const auto& c : cases) EXPECT_EQ(FormatPackedDate(c.bytes.data()), c.text) << c.text;
}

TEST(ProtocolName, TwelveCharactersForEveryStoredByte) {
  // Capitals matter: X is Xmodem, while x is unknown and shown as itself, padded to twelve. The
  // zero byte's text is built by count, since a literal would end at the zero.
  const std::pair<unsigned char, std::string> cases[] = {
      {' ', "None        "}, {'0', "None        "},
      {'N', "None        "}, {'A', "Ascii       "},
      {'B', "Batch Ymodem"}, {'C', "CRC/Xmodem  "},
      {'G', "Ymodem/G    "}, {'I', "Imodem      "},
      {'K', "Kermit      "}, {'W', "W/Xmodem    "},
      {'X', "Xmodem      "}, {'Y', "Ymodem      "},
      {'Z', "Zmodem      "}, {'x', "x           "},
      {'Q', "Q           "}, {0, std::string(1, '\0') + "           "},
  };
  for (const auto& [stored, name] : cases) EXPECT_EQ(ProtocolName(stored), name) << stored;
}

TEST(EchoName, CallerIntermediateOrRbbs) {
  const std::pair<unsigned char, std::string> cases[] = {
      {'C', "Caller      "}, {'I', "Intermediate"}, {'R', "RBBS        "},
      {'c', "RBBS        "}, {' ', "RBBS        "}, {0, "RBBS        "},
  };
  for (const auto& [stored, name] : cases) EXPECT_EQ(EchoName(stored), name) << stored;
}

TEST(EditingLineText, SeventyEightCharactersWithTheNameEndKept) {
  const std::string date = "12-20-2026";
  EXPECT_EQ(EditingLineText(date, "USERS"), "12-20-2026   EDITING: USERS" + std::string(51, ' '));
  // The date's 10 characters and the 12 of the label leave 56 of the 78 for the name, so this one
  // just fits uncut.
  const std::string exact(56, 'N');
  EXPECT_EQ(EditingLineText(date, exact), date + "   EDITING: " + exact);
  const std::string longName = "/HOME/SYSOP/" + std::string(60, 'D') + "/BBS/USERS";
  const std::string text = EditingLineText(date, longName);
  EXPECT_EQ(text.size(), 78u);
  // The name has 82 characters; three dots and its last 53 fill the 56 columns, which keeps the
  // file's own name in sight.
  EXPECT_EQ(text, date + "   EDITING: ..." + longName.substr(longName.size() - 53));
}

TEST(EditingLineText, AFileThatCanOnlyBeReadIsViewedInTheSameColumns) {
  const std::string date = "12-20-2026";
  const std::string exact(56, 'N');
  // Both labels have the same length, so the name starts in the same column and has the same 56
  // characters of room.
  EXPECT_EQ(EditingLineText(date, exact, true), date + "   VIEWING: " + exact);
  EXPECT_EQ(EditingLineText(date, "USERS", true),
            "12-20-2026   VIEWING: USERS" + std::string(51, ' '));
}

}  // namespace
}  // namespace kalvore
