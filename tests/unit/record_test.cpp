// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
#include "userfile/record.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>

#include "base/failure.h"

namespace kalvore {
namespace {

using Bytes4 = std::array<unsigned char, 4>;

// The spans must be listed in record order, because each has to start where the one before it
// ended. Positions count from 1, so the last field must end at kRecordSize and leave next one past
// it. A new or resized field has to be entered here too.
TEST(FieldLayout, FieldsCoverTheRecordWithoutGapsOrOverlaps) {
  const FieldSpan spans[] = {field::UserName,
                             field::Password,
                             field::SecurityLevel,
                             field::TimesOn,
                             field::HighestMessageRead,
                             field::ProtocolCode,
                             field::GraphicsCode,
                             field::RightMargin,
                             field::OptionFlags,
                             field::SubscriptionDate,
                             field::PageLength,
                             field::EchoMode,
                             field::CityState,
                             field::Reserved,
                             field::FilesDownloadedLastDay,
                             field::BytesDownloadedLastDay,
                             field::BytesDownloadedEver,
                             field::BytesUploadedEver,
                             field::LastOn,
                             field::LastDirDate,
                             field::FilesDownloadedEver,
                             field::FilesUploadedEver,
                             field::TimeUsed};
  int next = 1;
  for (const auto& s : spans) {
    EXPECT_EQ(s.first, next);
    // Going on from the field's own start, not from the expected one, keeps a single misplaced
    // field from failing all those after it.
    next = s.first + s.width;
  }
  EXPECT_EQ(next, kRecordSize + 1);
}

// The fourth byte is the exponent plus 128 for a mantissa from 0.5 up to 1. The other three hold
// the mantissa, low byte first, with its leading 1 bit dropped and the sign in that place. So 100
// is 0.78125 * 2^7: the exponent byte is 0x87, and 0.11001 in binary without its first 1 leaves
// 0x48. Negative zero loses its sign.
TEST(SingleEncoding, ExamplesOfTheMicrosoftBinaryFormat) {
  struct Case {
    float value;
    Bytes4 bytes;
  } cases[] = {
      {1.0f, {0x00, 0x00, 0x00, 0x81}},
      {-1.0f, {0x00, 0x00, 0x80, 0x81}},
      {0.5f, {0x00, 0x00, 0x00, 0x80}},
      {100.0f, {0x00, 0x00, 0x48, 0x87}},
      {0.0f, {0, 0, 0, 0}},
      {-0.0f, {0, 0, 0, 0}},
      {1e-40f, {0, 0, 0, 0}},  // too small for a normal single
      {static_cast<float>(123456789.0), {0xA3, 0x79, 0x6B, 0x9B}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EncodeSingle(c.value), c.bytes) << c.value;
  }
  // Singles between 2^26 and 2^27 lie 8 apart, so 123456789 is stored as its nearest neighbour,
  // 123456792.
  const Bytes4 big = {0xA3, 0x79, 0x6B, 0x9B};
  EXPECT_EQ(DecodeSingle(big.data()), 123456792.0f);
  // 16777217 has no single: it rounds to 16777216.
  EXPECT_EQ(EncodeSingle(static_cast<float>(16777217.0)), EncodeSingle(16777216.0f));
}

// An exponent byte e means at least 2^(e-129). For 2 that is 2^-127, below the smallest normal
// single, so the value reads as zero whatever the mantissa and sign bits say. 3 gives 2^-126, the
// first that fits.
TEST(SingleEncoding, ExponentBytesZeroToTwoReadAsZero) {
  for (unsigned char e : {0, 1, 2}) {
    const Bytes4 bytes = {0xFF, 0xFF, 0xFF, e};
    EXPECT_EQ(DecodeSingle(bytes.data()), 0.0f) << int(e);
  }
  const Bytes4 three = {0, 0, 0, 3};
  EXPECT_GT(DecodeSingle(three.data()), 0.0f);
  // A field full of blanks is not zero: exponent byte 32 gives 2^-97, and the mantissa about 1.25
  // times that.
  const Bytes4 blanks = {0x20, 0x20, 0x20, 0x20};
  EXPECT_NEAR(DecodeSingle(blanks.data()), 7.9e-30f, 1e-31f);
}

TEST(SingleEncoding, MagnitudesOf2To127AndMoreOverflow) {
  // The largest exponent byte, 255, reaches just short of 2^127, although a float goes on to
  // nearly 2^128. Infinity and NaN have no encoding and raise the same failure.
  for (float x : {0x1p127f, -0x1p127f, std::numeric_limits<float>::infinity(), NAN}) {
    try {
      EncodeSingle(x);
      ADD_FAILURE() << x << " encoded";
    } catch (const Failure& f) {
      EXPECT_EQ(f.code, 6);
    }
  }
  const float largest = std::nextafter(0x1p127f, 0.0f);
  const auto bytes = EncodeSingle(largest);
  EXPECT_EQ(bytes[3], 255);
  EXPECT_EQ(DecodeSingle(bytes.data()), largest);
}

TEST(SingleEncoding, RandomSinglesRoundTrip) {
  // The fixed seed gives the same numbers on every run. Random bit patterns spread over all
  // exponents, which evenly drawn values would not.
  std::mt19937 random(1234);
  std::uniform_int_distribution<uint32_t> any;
  int checked = 0;
  while (checked < 20000) {
    float x = std::bit_cast<float>(any(random));
    // Subnormals encode as zero and magnitudes from 2^127 throw, so neither can round-trip.
    // Skipped patterns are not counted, so 20000 are really compared.
    if (!std::isnormal(x) || std::fabs(x) >= 0x1p127f) continue;
    auto bytes = EncodeSingle(x);
    ASSERT_EQ(DecodeSingle(bytes.data()), x);
    ++checked;
  }
}

TEST(Int16Encoding, WholeRangeRoundTripsLowByteFirst) {
  // The counter is an int because an int16_t could never exceed 32767 and end the loop.
  for (int n = -32768; n <= 32767; ++n) {
    UserRecord r{};
    PutField(r, field::TimesOn, EncodeInt16(static_cast<int16_t>(n)).data());
    ASSERT_EQ(FieldInt16(r, field::TimesOn), n);
  }
  // DeletedLevel is 0x8300, which is -32000 as a signed word.
  EXPECT_EQ(EncodeInt16(DeletedLevel), (std::array<unsigned char, 2>{0x00, 0x83}));
  EXPECT_EQ(EncodeInt16(258), (std::array<unsigned char, 2>{0x02, 0x01}));
  EXPECT_EQ(EncodeByte(255), 0xFF);
}

// The result has exactly the asked width and no terminator; a long text loses its end, not its
// start.
TEST(TextEncoding, FillsWithBlanksOrCutsToTheWidth) {
  EXPECT_EQ(EncodeText("SMITH", 8), "SMITH   ");
  EXPECT_EQ(EncodeText("ABCDEFGHIJ", 4), "ABCD");
  EXPECT_EQ(EncodeText("", 3), "   ");
}

TEST(PackedDate, ExamplesAndTheNoDateValues) {
  using Bytes2 = std::array<unsigned char, 2>;
  // The word holds year - 1980 in 7 bits, the month in 4 and the day in 5, high byte first, unlike
  // the integers. For 1993-01-02 that is 13 * 512 + 1 * 32 + 2 = 6690 = 0x1A22.
  EXPECT_EQ(PackDate(1993, 1, 2), (Bytes2{0x1A, 0x22}));
  EXPECT_EQ(PackDate(1999, 12, 31), (Bytes2{0x27, 0x9F}));
  EXPECT_EQ(UnpackDate(0x1A, 0x22), (CalendarDate{1993, 1, 2}));
  EXPECT_EQ(UnpackDate(0x27, 0x9F), (CalendarDate{1999, 12, 31}));
  // Unpacking does not check anything: month 0, day 0 and month 15 come back as they are, so the
  // caller has to judge the date. Two blanks read as day 0 of January 1996.
  EXPECT_EQ(UnpackDate(0, 0), (CalendarDate{1980, 0, 0}));
  EXPECT_EQ(UnpackDate(0x20, 0x20), (CalendarDate{1996, 1, 0}));
  EXPECT_EQ(UnpackDate(0xFF, 0xFF), (CalendarDate{2107, 15, 31}));
  for (int year : {1980, 2000, 2107}) {
    for (int month = 1; month <= 12; ++month) {
      // Day 31 is tried in every month, since packing does not look at month lengths.
      for (int day : {1, 15, 31}) {
        auto b = PackDate(year, month, day);
        ASSERT_EQ(UnpackDate(b[0], b[1]), (CalendarDate{year, month, day}));
      }
    }
  }
}

TEST(OptionWord, ReadsBits0To11AndPackingClearsBits12To15) {
  const auto word = static_cast<int16_t>(0xF001);
  EXPECT_TRUE(OptionFlag(word, 0));
  for (int k = 1; k < 12; ++k) EXPECT_FALSE(OptionFlag(word, k)) << k;
  std::array<bool, 12> flags{};
  // Unpacking and packing again drops the upper four bits: 0xF001 with bit 1 flipped gives 0x0003,
  // not 0xF003.
  for (int k = 0; k < 12; ++k) flags[static_cast<size_t>(k)] = OptionFlag(word, k);
  flags[1] = !flags[1];  // Expert User
  EXPECT_EQ(PackOptionFlags(flags), 0x0003);
  flags.fill(true);
  EXPECT_EQ(PackOptionFlags(flags), 4095);
}

TEST(RecordAccessors, ZeroAndDeletedRecords) {
  UserRecord zero{};
  EXPECT_FALSE(IsDeleted(zero));
  EXPECT_EQ(FieldInt16(zero, field::SecurityLevel), 0);
  EXPECT_EQ(FieldSingle(zero, field::BytesUploadedEver), 0.0f);
  EXPECT_EQ(FieldText(zero, field::UserName), std::string(31, '\0'));

  UserRecord deleted{};
  // The blanks go in first; filling after the level was stored would wipe out the mark that
  // IsDeleted looks for.
  deleted.fill(' ');
  PutField(deleted, field::SecurityLevel, EncodeInt16(DeletedLevel).data());
  EXPECT_TRUE(IsDeleted(deleted));
  EXPECT_EQ(FieldInt16(deleted, field::TimesOn), 8224);
  EXPECT_EQ(FieldByte(deleted, field::PageLength), 32);
  EXPECT_EQ(FieldText(deleted, field::CityState), std::string(24, ' '));
  EXPECT_LT(FieldSingle(deleted, field::BytesDownloadedEver), 1e-20f);
  const int16_t flags = FieldInt16(deleted, field::OptionFlags);
  // 0x2020 has bits 5 and 13 set, and only bit 5 is among the twelve options.
  EXPECT_EQ(flags, 0x2020);
  for (int k = 0; k < 12; ++k) EXPECT_EQ(OptionFlag(flags, k), k == 5) << k;
}

}  // namespace
}  // namespace kalvore
