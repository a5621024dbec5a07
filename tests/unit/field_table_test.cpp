// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/display.h"
#include "support/harness.h"

namespace kalvore {
namespace {

// A stretch of screen columns with both ends counted in: a label of 10 characters starting at
// column 3 spans 3 to 12. The text in what is used in failure messages alone.
struct Span {
  int first;
  int last;
  std::string what;
};

// Everything the record screen writes on a row: labels and values.
std::vector<Span> SpansOfRow(int row) {
  std::vector<Span> spans;
  // The record number is not part of kFields, so its label and value are added by hand; without
  // them that row would come out two spans short of the four the test expects.
  if (row == kRecordNumberRow) {
    spans.push_back({kLeftLabelCol, kLeftLabelCol + int(std::string(kRecordNumberLabel).size()) - 1,
                     kRecordNumberLabel});
    spans.push_back({kRecordNumberCol, kRecordNumberCol + kRecordNumberWidth - 1, "record number"});
  }
  for (const ScreenField& f : kFields) {
    if (f.row != row) continue;
    const int labelLength = static_cast<int>(std::string(f.label).size());
    spans.push_back({f.labelCol, f.labelCol + labelLength - 1, f.label});
    spans.push_back(
        {f.valueCol, f.valueCol + f.valueWidth - 1, std::string("value of ") + f.label});
  }
  return spans;
}

TEST(FieldTable, NoValueOverlapsAnotherValueOrALabelAndEveryValueEndsByColumn78) {
  for (int row = kFirstLabelRow; row <= kLastLabelRow; ++row) {
    const std::vector<Span> spans = SpansOfRow(row);
    EXPECT_EQ(spans.size(), 4u) << "row " << row << " holds two labels and two values";
    for (size_t i = 0; i < spans.size(); ++i) {
      EXPECT_LE(spans[i].last, kLastInnerCol) << spans[i].what;
      for (size_t j = i + 1; j < spans.size(); ++j) {
        // With inclusive ends, neighbours may touch but not share a column: 3-12 and 13-20 are
        // apart since 12 < 13, while 3-12 and 12-20 are not.
        const bool apart = spans[i].last < spans[j].first || spans[j].last < spans[i].first;
        EXPECT_TRUE(apart) << spans[i].what << " overlaps " << spans[j].what << " on row " << row;
      }
    }
  }
}

TEST(FieldTable, LettersInOrderLabelsInTheirColumnsAndBytesInsideTheRecord) {
  const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234567";
  // Stops the test on a mismatch, since the loop below indexes letters by the position of each
  // field; 26 letters and 7 digits make 33 fields.
  ASSERT_EQ(kFields.size(), letters.size());
  for (size_t i = 0; i < kFields.size(); ++i) {
    const ScreenField& f = kFields[i];
    EXPECT_EQ(f.letter, letters[i]);
    // Compares addresses: the lookup has to return the entry inside kFields itself, not merely an
    // equal one.
    EXPECT_EQ(FieldOfLetter(f.letter), &f);
    EXPECT_TRUE(f.labelCol == kLeftLabelCol || f.labelCol == kRightLabelCol) << f.label;
    EXPECT_EQ(f.label[0], '-') << "the letter stands over the label's first character";
    // Byte positions count from 1, so a field's last byte is first + width - 1 and may equal
    // kRecordSize.
    EXPECT_GE(f.field.bytes.first, 1) << f.label;
    EXPECT_LE(f.field.bytes.first + f.field.bytes.width - 1, kRecordSize) << f.label;
  }
  EXPECT_EQ(FieldOfLetter('8'), nullptr);
  EXPECT_EQ(FieldOfLetter('a'), nullptr);
}

// Whatever a record holds, each value's text fills exactly its columns, so
// a shorter value never leaves part of a longer one behind.
TEST(FieldTable, EveryValueTextIsExactlyItsWidth) {
  UserRecord zeros{};
  UserRecord ones;
  ones.fill(0xFF);
  UserRecord blanks = testing::DeletedRecord();
  UserRecord largest = testing::MakeUser("X");
  // The most negative 16-bit number has the longest text, six characters with its sign.
  PutField(largest, field::SecurityLevel, EncodeInt16(-32768).data());
  const unsigned char hugeSingle[] = {0xFF, 0xFF, 0x7F, 0xFF};
  PutField(largest, field::BytesDownloadedEver, hugeSingle);
  // Positions count from 1 and the array from 0, hence the - 1; 255 is the largest a single byte
  // holds and needs three digits.
  largest[field::GraphicsCode.first - 1] = 255;
  largest[field::PageLength.first - 1] = 255;
  for (const UserRecord* r : {&zeros, &ones, &blanks, &largest}) {
    for (const ScreenField& f : kFields) {
      EXPECT_EQ(static_cast<int>(ValueText(f, *r).size()), f.valueWidth) << f.label;
    }
  }
}

}  // namespace
}  // namespace kalvore
