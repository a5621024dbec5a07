// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// kalvore-export: the routine that writes the text, and the program around it.
#include "tools/export.h"

#include <sys/stat.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "command.h"
#include "gtest/gtest.h"
#include "json.h"
#include "support/filter_cases.h"
#include "support/harness.h"
#include "userfile/export_value.h"
#include "userfile/filter.h"
#include "userfile/record.h"
#include "userfile/texts.h"

namespace kalvore::testing {
namespace {

// The 35 column names in the order of the schema, without the line end. The TSV header is made
// from it by turning each comma into a tab, so a column name must not hold a comma. A column added
// to the schema has to be added here and in kFullRecordLine at the same place.
const std::string kHeader =
    "record,deleted,name,city,security,password,read_msg,times_on,last_on,files_dl_last_day,"
    "bytes_dl_last_day,time_used,echo,last_dir_date,files_dl,files_ul,bytes_dl,bytes_ul,"
    "prompt_bell,expert_user,nulls_on,upper_case_only,line_feeds,check_bulletins,skip_files,"
    "auto_download,answered_questionnaire,mail_waiting,highlighting,turbo_key,right_margin,"
    "page_length,subscription_date,graphics,protocol";

// Takes a TSV line apart. It starts with one empty field and opens another at each separator, so
// 34 tabs give 35 fields, empty ones included, and an empty line gives one empty field. It knows
// no quotes; CSV lines go through CsvFields.
std::vector<std::string> Split(const std::string& line, char separator) {
  std::vector<std::string> fields(1);
  for (char c : line) {
    if (c == separator) {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

// One line of RFC 4180 CSV taken apart.
std::vector<std::string> CsvFields(const std::string& line) {
  // As in Split, one field exists from the start, so a line that ends in a comma still yields its
  // empty last field.
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    // Two quotes inside a quoted field stand for one. This has to be tested before the single
    // quote below, which would otherwise close and reopen the field and lose the character: "A""B"
    // in quotes reads as A"B.
    if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
      fields.back() += '"';
      ++i;
    } else if (c == '"') {
      // The quote itself is dropped; it only switches whether a comma is text or a separator.
      quoted = !quoted;
    } else if (c == ',' && !quoted) {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

// A short name for PutField on text and raw bytes. The view carries its length, so a std::string
// with zero bytes in it arrives whole.
void Put(UserRecord& r, FieldSpan span, std::string_view bytes) { PutField(r, span, bytes); }

// Takes an int so that callers can pass a bit pattern as well as a number: 0xF5A5 is 62885, which
// the cast turns into -2651 with the same 16 bits. The encoded array is a temporary that lives
// until the call to PutField returns.
void PutInt16(UserRecord& r, FieldSpan span, int value) {
  PutField(r, span, EncodeInt16(static_cast<int16_t>(value)).data());
}

// Stores a float in the file's own four-byte form, in which the exponent is the last byte. It is
// not the memory image of the float, so the bytes cannot be copied straight in.
void PutSingle(UserRecord& r, FieldSpan span, float value) {
  PutField(r, span, EncodeSingle(value).data());
}

// A record in which every field holds a value of its own.
UserRecord FullRecord() {
  // Zero-filled first, so that a byte no line below sets is zero and not left over from the stack.
  UserRecord r{};
  Put(r, field::UserName, EncodeText("ANNA LINDQVIST", 31));
  Put(r, field::CityState, EncodeText("MALM\x99, SWEDEN", 24));  // code page 437 capital O-umlaut
  PutInt16(r, field::SecurityLevel, -5);
  Put(r, field::Password, EncodeText("PW", 15));
  PutInt16(r, field::HighestMessageRead, 300);
  PutInt16(r, field::TimesOn, 12);
  Put(r, field::LastOn, "12-25-93 14:05");
  PutSingle(r, field::FilesDownloadedLastDay, 3.0f);
  // A single has 24 significant bits. Between 2^26 and 2^27 its values lie 8 apart, so 123456789
  // becomes 123456792, which is what kFullRecordLine expects.
  PutSingle(r, field::BytesDownloadedLastDay, 123456789.0f);
  PutInt16(r, field::TimeUsed, 40);
  Put(r, field::EchoMode, "C");
  // Year, month and day as three byte values, in that order, where the export shows 01/02/93.
  Put(r, field::LastDirDate, std::string{93, 1, 2});
  PutInt16(r, field::FilesDownloadedEver, 7);
  PutInt16(r, field::FilesUploadedEver, 8);
  PutSingle(r, field::BytesDownloadedEver, 1e7f);
  // A power of two is exact in a single, so its full 31 digits can be expected of the export.
  PutSingle(r, field::BytesUploadedEver, std::ldexp(1.0f, 100));
  // The low twelve bits, 0x5A5, read from bit 0 upwards are 1 0 1 0 0 1 0 1 1 0 1 0: the columns
  // prompt_bell to turbo_key in kFullRecordLine.
  PutInt16(r, field::OptionFlags, 0xF5A5);  // bits 12-15 are the host's, not options
  PutInt16(r, field::RightMargin, 64);
  // A span's first byte is counted from 1, the record's array from 0. GraphicsCode below is set
  // the same way.
  r[field::PageLength.first - 1] = 200;
  PutField(r, field::SubscriptionDate, PackDate(2024, 2, 29).data());
  r[field::GraphicsCode.first - 1] = 53;
  Put(r, field::ProtocolCode, "K");
  // These bytes belong to no column, so the expected line does not hold them; an export that let
  // them through would differ from it.
  Put(r, field::Reserved, "xyz");
  return r;
}

// What FullRecord gives as TSV, without the line end. It is written out by hand and not computed,
// so that it is a check of its own on the values set above. Stored codes appear as words (C as
// Caller, K as Kermit), the city's byte 0x99 as UTF-8, and the subscription date as ISO even
// without the choice of ISO dates, while the directory date keeps its slashes. The JSON test reads
// its expected values from the same line.
const std::string kFullRecordLine =
    "1\t0\tANNA LINDQVIST\tMALM\u00D6, SWEDEN\t-5\tPW\t300\t12\t12-25-93 14:05\t3\t123456792\t40\t"
    "Caller\t01/02/93\t7\t8\t10000000\t1267650600228229401496703205376\t"
    "1\t0\t1\t0\t0\t1\t0\t1\t1\t0\t1\t0\t64\t200\t2024-02-29\t53\tKermit";

// An empty file has no records, so what comes out is the frame of each format: one header line, or
// an array with nothing between its brackets.
TEST(ExportText, HeaderNamesEveryColumnInOrder) {
  EXPECT_EQ(ExportRecords("", ExportFormat::Csv, false), kHeader + "\n");
  std::string tsvHeader = kHeader;
  for (char& c : tsvHeader) c = c == ',' ? '\t' : c;
  EXPECT_EQ(ExportRecords("", ExportFormat::Tsv, false), tsvHeader + "\n");
  EXPECT_EQ(ExportRecords("", ExportFormat::Json, false), "[\n]\n");
}

TEST(ExportText, EveryColumnOfOneFullRecord) {
  const std::string text = ExportRecords(FileOf({FullRecord()}), ExportFormat::Tsv, false);
  const std::vector<std::string> lines = Lines(text);
  // The header and the one record. The assertion stops the test before lines[1] could be read past
  // the end.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], kFullRecordLine);

  // JSON: the same values, with numbers as numbers and options as booleans.
  const auto json = ParseJson(ExportRecords(FileOf({FullRecord()}), ExportFormat::Json, false));
  ASSERT_TRUE(json.has_value());
  ASSERT_EQ(json->items.size(), 1u);
  const Json& user = json->items[0];
  // The expected values come from the TSV line, so that both formats are held to one set of
  // values.
  const std::vector<std::string> values = Split(kFullRecordLine, '\t');
  ASSERT_EQ(user.members.size(), kSchema.size());
  // The members must stand in the schema's order, with its names as keys; the index i therefore
  // serves the schema, the JSON object and the TSV values alike.
  for (size_t i = 0; i < kSchema.size(); ++i) {
    SCOPED_TRACE(kSchema[i].name);
    const auto& [key, value] = user.members[i];
    EXPECT_EQ(key, kSchema[i].name);
    // The schema's kind decides the JSON type to expect. The kind is asserted before the value,
    // since a number written as a string could have the right text and still be wrong.
    switch (ExportTypeOf(kSchema[i].kind)) {
      case ExportType::Boolean:
        ASSERT_EQ(value.kind, Json::Kind::Boolean);
        // TSV writes an option as 1 or 0, JSON as true or false.
        EXPECT_EQ(value.boolean, values[i] == "1");
        break;
      case ExportType::Number:
        ASSERT_EQ(value.kind, Json::Kind::Number);
        // Compared as text, digit for digit: the 31 digits of 2^100 would not survive a comparison
        // that allowed an exponent or rounding.
        EXPECT_EQ(value.text, values[i]);
        break;
      case ExportType::Text:
        ASSERT_EQ(value.kind, Json::Kind::String);
        EXPECT_EQ(value.text, values[i]);
    }
  }
}

// A record's number is its place in the file, not in the output: THIRD stays 3 when record 2 is
// left out. That is what lets a reader find the user again.
TEST(ExportText, DeletedRecordsLeftOutUnlessIncluded) {
  const std::string file = FileOf({MakeUser("FIRST"), DeletedRecord(), MakeUser("THIRD")});
  struct Expected {
    bool includeDeleted;
    std::vector<std::string> records;  // record, deleted, name
  };
  for (const Expected& e : {Expected{false, {"1,0,FIRST", "3,0,THIRD"}},
                            Expected{true, {"1,0,FIRST", "2,1,", "3,0,THIRD"}}}) {
    SCOPED_TRACE(e.includeDeleted ? "included" : "left out");
    std::vector<std::string> lines =
        Lines(ExportRecords(file, ExportFormat::Csv, e.includeDeleted));
    // One line more than the records, for the header; hence lines[i + 1] below.
    ASSERT_EQ(lines.size(), e.records.size() + 1);
    for (size_t i = 0; i < e.records.size(); ++i) {
      const std::vector<std::string> f = CsvFields(lines[i + 1]);
      // The deleted record has an empty name, which is why its expected text ends in a comma.
      EXPECT_EQ(f[0] + "," + f[1] + "," + f[2], e.records[i]);
      // Column 4 is the security level: -32000 for the deleted record, and the 10 that MakeUser
      // gives when no level is passed.
      EXPECT_EQ(f[4], f[1] == "1" ? "-32000" : "10");
    }
  }
  const auto json = ParseJson(ExportRecords(file, ExportFormat::Json, true));
  ASSERT_TRUE(json.has_value());
  ASSERT_EQ(json->items.size(), 3u);
  EXPECT_TRUE(json->items[1]["deleted"].boolean);
  EXPECT_FALSE(json->items[2]["deleted"].boolean);
  EXPECT_EQ(json->items[1]["record"].text, "2");
}

TEST(ExportCsv, QuotesANameWithACommaAndAQuote) {
  const std::string file = FileOf({MakeUser("SMITH, \"BUD\"", 10, "BOSTON")});
  const std::vector<std::string> lines = Lines(ExportRecords(file, ExportFormat::Csv, false));
  ASSERT_EQ(lines.size(), 2u);
  // The comma puts the whole name in quotes, and each quote inside it is doubled, so the field
  // ends in three quotes. BOSTON has nothing to protect and stays bare.
  const std::string start = "1,0,\"SMITH, \"\"BUD\"\"\",BOSTON,10,";
  EXPECT_EQ(lines[1].substr(0, start.size()), start);
  // Read back, the line must give the full number of columns; a comma left unquoted in the name
  // would give one more and move those after it.
  const std::vector<std::string> fields = CsvFields(lines[1]);
  ASSERT_EQ(fields.size(), kSchema.size());
  EXPECT_EQ(fields[2], "SMITH, \"BUD\"");
  EXPECT_EQ(fields[3], "BOSTON");
}

TEST(ExportJson, ParsesAsAnArrayOfOneObjectPerUser) {
  // A quote and a backslash both need an escape in a JSON string. The parsed text has to equal the
  // name as stored.
  UserRecord odd = MakeUser("SAY \"HI\" \\ BYE");
  const std::string file = FileOf({MakeUser("ONE"), odd, DeletedRecord(), MakeUser("FOUR")});
  const std::string text = ExportRecords(file, ExportFormat::Json, false);
  const auto json = ParseJson(text);
  ASSERT_TRUE(json.has_value()) << text;
  ASSERT_EQ(json->kind, Json::Kind::Array);
  ASSERT_EQ(json->items.size(), 3u);
  EXPECT_EQ(json->items[0]["name"].text, "ONE");
  EXPECT_EQ(json->items[1]["name"].text, "SAY \"HI\" \\ BYE");
  // The third object is the fourth record, since the deleted one before it is left out but keeps
  // its number.
  EXPECT_EQ(json->items[2]["record"].text, "4");
  EXPECT_EQ(Lines(text).size(), 5u);  // "[", one object a line, "]"
}

// Bytes that are control characters elsewhere, in a name, a protocol code and
// a last-on text: each is shown as its code-page-437 glyph.
UserRecord ControlBytesRecord() {
  // The length 8 counts A and the seven bytes after it. The zero byte is added apart, and a
  // printable byte follows it so that it is not at the end, where blanks are removed. EncodeText
  // then brings the name to the field's 31 bytes.
  UserRecord r = MakeUser("");
  Put(r, field::UserName,
      EncodeText(std::string("A\x01\x07\t\n\r\x1b\x7f", 8) + '\0' + "\x9b", 31));
  Put(r, field::ProtocolCode, "\x1b");
  // The length has to be given, as the text starts with a zero byte. That leading zero shows as a
  // blank; the ten at the end are removed like trailing blanks.
  Put(r, field::LastOn, std::string("\0\b\f\x1f", 4) + std::string(10, '\0'));
  return r;
}

// The name becomes the end of the test's name, so it must be letters and digits, as GoogleTest
// requires.
struct FormatCase {
  const char* name;
  ExportFormat format;
};

// Runs one test body for CSV, TSV and JSON, so that the three writers are held to the same rule.
class ExportEveryFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(ExportEveryFormat, NoControlCharacterReachesTheOutput) {
  const FormatCase& c = GetParam();
  const std::string text = ExportRecords(FileOf({ControlBytesRecord()}), c.format, false);
  for (const std::string& line : Lines(text)) {
    // Counted for each line, the header too, since both must have the same number of columns.
    int separators = 0;
    for (char ch : line) {
      const auto u = static_cast<unsigned char>(ch);
      // A tab is allowed in TSV alone, and then counted: one that came from the name would pass
      // here but make the count below 35 instead of 34. In the other formats it fails as a control
      // byte.
      if (c.format == ExportFormat::Tsv && ch == '\t') {
        ++separators;
        continue;
      }
      // The test is on the unsigned value, so the bytes of UTF-8 glyphs, 0x80 and up, pass.
      EXPECT_TRUE(u >= 0x20 && u != 0x7F) << "byte " << int{u} << " in " << line;
    }
    if (c.format == ExportFormat::Tsv) {
      // 35 columns have 34 tabs between them.
      EXPECT_EQ(separators, 34) << line;
    }
  }
  // The glyphs for the bytes of the name in their order: 0x01 is the face, 0x07 the bullet, and so
  // on to 0x7F, the house. The zero byte is the blank before the cent sign.
  const std::string glyphs = "A\u263A\u2022\u25CB\u25D9\u266A\u2190\u2302 \u00A2";
  EXPECT_NE(text.find(glyphs), std::string::npos) << text;
  EXPECT_NE(text.find(" \u25D8\u2640\u25BC"), std::string::npos) << text;  // last on
  // The arrow stands for 0x1B in the name. First and last place differ only if it occurs a second
  // time, which the protocol code provides.
  EXPECT_NE(text.find("\u2190"), text.rfind("\u2190")) << text;            // protocol too
}

// The last argument names each run after its case, so a failure reads Csv, Tsv or Json instead of
// a number.
INSTANTIATE_TEST_SUITE_P(Formats, ExportEveryFormat,
                         ::testing::Values(FormatCase{"Csv", ExportFormat::Csv},
                                           FormatCase{"Tsv", ExportFormat::Tsv},
                                           FormatCase{"Json", ExportFormat::Json}),
                         [](const auto& info) { return std::string(info.param.name); });

// One stored value and the text its column shows.
struct ValueCase {
  const char* name;
  FieldSpan bytes;
  // A std::string, as many cases hold zero bytes, which would end a plain C string.
  std::string stored;
  const char* column;
  std::string shown;
};

// The value of one column of the record, as the TSV export writes it.
std::string ColumnText(const UserRecord& record, const std::string& column,
                       const ExportChoices& choices = {}) {
  // Deleted records are included, so that a case can store whatever security level it likes and
  // still have its line.
  const std::vector<std::string> lines =
      Lines(ExportRecords(FileOf({record}), ExportFormat::Tsv, true, choices));
  const std::vector<std::string> names = Split(lines.at(0), '\t');
  const std::vector<std::string> values = Split(lines.at(1), '\t');
  // Looks the column up by its header name, so the cases do not depend on the order of columns.
  // at() throws on a line with too few fields, which fails the test instead of reading past the
  // end.
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i] == column) return values.at(i);
  }
  // A misspelt column in a case ends in an error and is not taken for an empty value.
  throw std::out_of_range("no column " + column);
}

// One case is one field of an otherwise ordinary user, so a failure points at the decoding of that
// field.
class ExportValue : public ::testing::TestWithParam<ValueCase> {};

TEST_P(ExportValue, IsShownAsTheScreenDecodesIt) {
  const ValueCase& c = GetParam();
  // The bytes go in as they stand, past the checks of an editor, so that a case can hold what no
  // user could type, such as month 13.
  UserRecord r = MakeUser("CASE");
  PutField(r, c.bytes, c.stored);
  EXPECT_EQ(ColumnText(r, c.column), c.shown);
}

using std::string_literals::operator""s;

// The suffix s keeps the zero bytes in a literal. A single's last byte is its exponent and the top
// bit of the third its sign: 00 00 80 81 is -1, and with C0 for 80 it is -1.5, which is cut
// towards zero to -1. A subscription date is 7 bits of year from 1980, 4 of month and 5 of day,
// high byte first: 1A 22 gives year 13, month 1, day 2, so 1993-01-02. Four bits of month reach
// 15, so some stored dates do not exist; they keep the screen's form.
INSTANTIATE_TEST_SUITE_P(
    Fields, ExportValue,
    ::testing::Values(
        ValueCase{"SingleWithExponentZero", field::BytesDownloadedEver, "\x12\x34\x56\x00"s,
                  "bytes_dl", "0"},
        ValueCase{"SingleWithExponentTwo", field::BytesDownloadedEver, "\x00\x00\x00\x02"s,
                  "bytes_dl", "0"},
        ValueCase{"SingleHalfCutToZero", field::BytesUploadedEver, "\x00\x00\x00\x80"s, "bytes_ul",
                  "0"},
        ValueCase{"SingleMinusOne", field::BytesUploadedEver, "\x00\x00\x80\x81"s, "bytes_ul",
                  "-1"},
        ValueCase{"SingleMinusOneAndAHalfCutTowardZero", field::FilesDownloadedLastDay,
                  "\x00\x00\xc0\x81"s, "files_dl_last_day", "-1"},
        ValueCase{"SingleRoundedTo24Bits", field::BytesDownloadedLastDay, "\xa3\x79\x6b\x9b"s,
                  "bytes_dl_last_day", "123456792"},
        ValueCase{"SingleLargestInFullNoExponent", field::BytesDownloadedEver, "\xff\xff\x7f\xff"s,
                  "bytes_dl", "170141173319264429905852091742258462720"},
        ValueCase{"SingleOfBlanks", field::BytesDownloadedEver, "    ", "bytes_dl", "0"},
        ValueCase{"Int16Negative", field::TimesOn, "\xff\xff", "times_on", "-1"},
        ValueCase{"Int16Lowest", field::SecurityLevel, "\x00\x80"s, "security", "-32768"},
        ValueCase{"ByteHighest", field::PageLength, "\xff", "page_length", "255"},
        ValueCase{"NoSubscriptionZeros", field::SubscriptionDate, "\x00\x00"s, "subscription_date",
                  ""},
        ValueCase{"NoSubscriptionBlanks", field::SubscriptionDate, "  ", "subscription_date", ""},
        ValueCase{"Subscription1993", field::SubscriptionDate, "\x1a\x22", "subscription_date",
                  "1993-01-02"},
        ValueCase{"Subscription1999", field::SubscriptionDate, "\x27\x9f", "subscription_date",
                  "1999-12-31"},
        ValueCase{"SubscriptionLeapDay", field::SubscriptionDate, "\x58\x5d", "subscription_date",
                  "2024-02-29"},
        // A date that cannot exist as the screen shows it, never as ISO.
        ValueCase{"SubscriptionMonth13", field::SubscriptionDate, "\x1b\xa3", "subscription_date",
                  "13/03/93"},
        ValueCase{"SubscriptionMonth15Latest", field::SubscriptionDate, "\xff\xff",
                  "subscription_date", "15/31/07"},
        ValueCase{"SubscriptionMonth0", field::SubscriptionDate, "\x1a\x02", "subscription_date",
                  "00/02/93"},
        ValueCase{"SubscriptionDay0", field::SubscriptionDate, "\x1a\x20", "subscription_date",
                  "01/00/93"},
        ValueCase{"SubscriptionFebruary29OfACommonYear", field::SubscriptionDate, "\x1a\x5d",
                  "subscription_date", "02/29/93"},
        ValueCase{"SubscriptionApril31", field::SubscriptionDate, "\x1a\x9f", "subscription_date",
                  "04/31/93"},
        ValueCase{"DirDateOfBlanks", field::LastDirDate, "   ", "last_dir_date", "00/00/00"},
        ValueCase{"DirDateYear100", field::LastDirDate, "\x64\x0c\x1f", "last_dir_date",
                  "12/31/00"},
        ValueCase{"ProtocolBlank", field::ProtocolCode, " ", "protocol", "None"},
        ValueCase{"ProtocolN", field::ProtocolCode, "N", "protocol", "None"},
        ValueCase{"ProtocolLowerCase", field::ProtocolCode, "x", "protocol", "x"},
        ValueCase{"ProtocolZeroByte", field::ProtocolCode, "\x00"s, "protocol", ""},
        ValueCase{"EchoIntermediate", field::EchoMode, "I", "echo", "Intermediate"},
        ValueCase{"TextZeroBytesAsBlanksTrailingOnesRemoved", field::UserName,
                  "\x00\x00"
                  "AB\x00 C"s +
                      std::string(25, '\0'),
                  "name", "  AB  C"},
        ValueCase{"TextHighBytes", field::CityState, EncodeText("\x80\xe1\xff", 24), "city",
                  "\u00C7\u00DF\u00A0"}),
    [](const auto& info) { return std::string(info.param.name); });

// Every stored number and date the fields can hold, written by the
// export's own digit and date writers, against the texts they stand for:
// each 16-bit and byte value in full, each total cut to a whole number with
// every digit, each subscription date as ISO (or as the screen shows one
// that cannot exist), each last-DIR date as the screen shows it.
TEST(ExportText, EveryNumberAndDateIsItsValuesText) {
  // Calls the writer of one value directly, without ExportRecords around it. The result is copied
  // into a std::string because the text may lie in room, which ends with the lambda. The column
  // must be in the schema, since the lookup is dereferenced unchecked.
  const auto exported = [](const char* column, const UserRecord& record) {
    char room[kExportValueRoom];
    return std::string(ExportValueText(*FindSchemaField(column), record, 1, room));
  };
  // One record serves the whole test. Each block below changes a different field and reads back
  // just that one.
  UserRecord r = MakeUser("VALUES");
  // v is an int and not a 16-bit type, in which 32767 could not be stepped past and the loop would
  // not end.
  for (int v = -32768; v <= 32767; ++v) {
    PutInt16(r, field::SecurityLevel, v);
    ASSERT_EQ(exported("security", r), std::to_string(v)) << "security " << v;
  }
  for (int v = 0; v <= 255; ++v) {
    r[field::PageLength.first - 1] = static_cast<unsigned char>(v);
    ASSERT_EQ(exported("page_length", r), std::to_string(v)) << "page_length " << v;
  }
  // Negative zero and fractions below 1, whose sign must not be left over once they are cut to 0,
  // and powers of two on either side of what 32-bit and 64-bit integers hold, where a writer that
  // goes through an integer would go wrong.
  std::vector<float> totals = {0.0f,     -0.0f,   0.5f,     -0.5f,   1.5f,
                               -1.5f,    0x1p31f, -0x1p31f, 0x1p32f, 0x1p62f,
                               -0x1p62f, 0x1p63f, 0x1p64f,  3.4e38f, -3.4e38f};
  // Around each power of ten the number of digits changes: for 1000 these are 999, 1000, 1001,
  // 2000 and 99999000, each with both signs. Large ones are rounded to what a float holds, which
  // does not matter, as the expected text is taken from the stored value.
  for (double p = 1; p < 1e38; p *= 10) {
    for (const double v : {p - 1, p, p + 1, 2 * p, 99999 * p}) {
      totals.push_back(static_cast<float>(v));
      totals.push_back(-static_cast<float>(v));
    }
  }
  for (const float v : totals) {
    if (std::fabs(v) >= 0x1p127f) continue;  // more than a single of the file holds
    PutSingle(r, field::BytesDownloadedEver, v);
    // Room for the longest case: the largest total has 39 digits, and a sign may come before them.
    char digits[64];
    // Read back from the record and not taken from v, so that the expected text belongs to the
    // bytes the export sees. The fraction is cut off, not rounded: 1.5 gives 1 and -1.5 gives -1.
    const double whole =
        std::trunc(static_cast<double>(FieldSingle(r, field::BytesDownloadedEver)));
    std::string expected(
        digits,
        std::to_chars(digits, digits + sizeof digits, whole, std::chars_format::fixed, 0).ptr);
    // Cutting -0.5 leaves negative zero, which to_chars writes with its sign; the export writes a
    // plain 0.
    if (expected == "-0") expected = "0";
    ASSERT_EQ(exported("bytes_dl", r), expected) << "bytes_dl " << v;
  }
  // b runs through every pair of bytes, the first byte from its high half. Nothing is left out, so
  // dates that cannot exist are covered along with real ones.
  for (int b = 0; b < 65536; ++b) {
    const unsigned char bytes[2] = {static_cast<unsigned char>(b >> 8),
                                    static_cast<unsigned char>(b)};
    PutField(r, field::SubscriptionDate, bytes);
    const CalendarDate d = UnpackDate(bytes[0], bytes[1]);
    char iso[16];
    std::snprintf(iso, sizeof iso, "%04d-%02d-%02d", d.year, d.month, d.day);
    // Two zero bytes or two blanks mean no date and are tested first. Blanks would otherwise
    // decode to year 1996, month 1, day 0 and be shown as a date that cannot exist. Of the rest, a
    // real date is ISO and the others keep the form of the screen.
    const std::string expected = b == 0 || b == 0x2020                    ? ""
                                 : IsCalendarDate(d.year, d.month, d.day) ? iso
                                                                          : FormatPackedDate(bytes);
    ASSERT_EQ(exported("subscription_date", r), expected) << "subscription_date bytes " << b;
  }
  for (int b = 0; b < 65536; ++b) {
    // All pairs of year and month bytes, but nine days: the ends of the byte, the ends of a month,
    // and the places where the number goes to two and to three digits.
    for (const int day : {0, 1, 9, 10, 31, 32, 99, 100, 255}) {
      const unsigned char bytes[3] = {static_cast<unsigned char>(b >> 8),
                                      static_cast<unsigned char>(b),
                                      static_cast<unsigned char>(day)};
      PutField(r, field::LastDirDate, bytes);
      ASSERT_EQ(exported("last_dir_date", r), FormatDirDate(bytes))
          << "last_dir_date bytes " << b / 256 << ", " << b % 256 << ", " << day;
    }
  }
}

// A last record cut short is exported, completed with zero bytes as the
// editor reads it, exactly when the editor counts it: past the middle of a
// record, or at the middle when that makes the count even.
TEST(ExportText, ALastRecordCutShortIsTakenWhenTheEditorCountsIt) {
  // A record is 128 bytes, so its middle is 64. After one whole record, 64 bytes make 1.5 records,
  // which counts as 2; after two they make 2.5, which counts as 2 as well, so the tail is dropped.
  // 63 bytes are too few in the first case and 65 enough.
  struct Case {
    int whole;  // whole records before it
    size_t tail;
    bool taken;
  } cases[] = {
      {1, 30, false}, {1, 63, false}, {1, 64, true}, {2, 64, false}, {1, 65, true}, {1, 100, true},
  };
  for (const auto& c : cases) {
    const std::string what = std::to_string(c.whole) + " records and " + std::to_string(c.tail);
    std::vector<UserRecord> users(static_cast<size_t>(c.whole), MakeUser("WHOLE"));
    // The tail is the start of a real record and holds its name, so a record that is taken can be
    // recognised by it.
    const std::string file = FileOf(users) + RecordBytes(MakeUser("PARTIAL")).substr(0, c.tail);
    const std::vector<std::string> lines = Lines(ExportRecords(file, ExportFormat::Csv, false));
    // The header, the whole records and, where it counts, the tail. Asserted, because lines.back()
    // below is read as the last record.
    ASSERT_EQ(lines.size(), 1 + static_cast<size_t>(c.whole) + (c.taken ? 1 : 0)) << what;
    if (!c.taken) continue;
    const std::vector<std::string> f = CsvFields(lines.back());
    // The completed record is numbered on from the whole ones.
    EXPECT_EQ(f[0], std::to_string(c.whole + 1)) << what;
    EXPECT_EQ(f[2], "PARTIAL") << what;
    EXPECT_EQ(f[8], "") << what << ": last on, past the tail, reads as zero bytes";
  }
}

// Several thousand users: more text than one part holds.
std::string LargeFile() {
  // The records left out are numbers 1 to 3 and each seventh from 1: 1715 by the rule of seven and
  // two more, 1717 of 12000, which leaves 10283. With the first three deleted, the first user
  // written is not the first record, so a JSON separator that went by the record number would show
  // up as a stray comma.
  std::vector<UserRecord> records;
  for (int i = 0; i < 12000; ++i) {
    records.push_back(i < 3 || i % 7 == 0 ? DeletedRecord()
                                          : MakeUser("USER " + std::to_string(i)));
  }
  return FileOf(records);
}

TEST(ExportText, ComesInPartsOfWholeRecordsThatJoinUp) {
  const std::string file = LargeFile();
  for (ExportFormat format : {ExportFormat::Csv, ExportFormat::Json}) {
    // The job carries the position between calls, so one job gives the export once from start to
    // end; a second run needs a new one.
    ExportJob job{file, format, false};
    std::string text, part;
    int parts = 0;
    while (ExportSome(job, part)) {
      ++parts;
      // Asserted before part.back(), which must not be called on an empty string. A part without
      // text would also be a call that reports progress and makes none.
      ASSERT_FALSE(part.empty());
      // A line, or a JSON object whose separator opens the next part.
      EXPECT_TRUE(part.back() == '\n' || (format == ExportFormat::Json && part.back() == '}'))
          << "part " << parts;
      // A part may pass the chunk size by the record that fills it, for which 2048 bytes are
      // allowed, but not by more.
      EXPECT_LE(part.size(), kExportChunk + 2048);
      text += part;
      // Emptied for the next call, so that the checks above see the text of one part and nothing
      // is joined twice.
      part.clear();
    }
    // With a single part, the test would say nothing about the joins.
    EXPECT_GT(parts, 1);
    EXPECT_EQ(text, ExportRecords(file, format, false));
    if (format == ExportFormat::Json) {
      const auto json = ParseJson(text);
      ASSERT_TRUE(json.has_value());
      EXPECT_EQ(json->items.size(), 10283u);  // less records 2, 3 and every 7th from 1
    } else {
      // One line for each user and the header.
      EXPECT_EQ(Lines(text).size(), 1 + 10283u);
    }
  }
}

// --- ISO dates and the users a filter picks ---

// With --iso-dates, last on and the directory date are ISO where they hold
// a date and as ever where they hold none, in every format; nothing else
// changes.
TEST(ExportIsoDates, LastOnAndTheDirectoryDateAreIsoWhereTheyHoldADate) {
  // A two-digit year from 76 is in the 1900s and one up to 75 in the 2000s, so 12-31-75 is 2075.
  // Each field also has values that are no date, such as February 29 of 1993, and these must come
  // out as they do without the choice. The subscription dates are here to show that the choice
  // leaves them alone.
  struct Case {
    FieldSpan span;
    std::string stored;
    const char* column;
    const char* shown;
  } cases[] = {
      {field::LastOn, "12-25-93 14:05", "last_on", "1993-12-25 14:05"},
      {field::LastOn, "01-01-76 00:00", "last_on", "1976-01-01 00:00"},
      {field::LastOn, "12-31-75 23:59", "last_on", "2075-12-31 23:59"},
      {field::LastOn, "02-29-93 10:00", "last_on", "02-29-93 10:00"},
      {field::LastOn, "12,25-93 14:05", "last_on", "12,25-93 14:05"},
      {field::LastOn, "ABCDEFGHIJKL  ", "last_on", "ABCDEFGHIJKL"},
      {field::LastOn, std::string(14, ' '), "last_on", ""},
      {field::LastDirDate, std::string{93, 1, 2}, "last_dir_date", "1993-01-02"},
      {field::LastDirDate, std::string{5, 1, 2}, "last_dir_date", "2005-01-02"},
      {field::LastDirDate, std::string{93, 2, 29}, "last_dir_date", "02/29/93"},
      {field::LastDirDate, std::string{100, 12, 31}, "last_dir_date", "12/31/00"},
      {field::LastDirDate, "   ", "last_dir_date", "00/00/00"},
      {field::SubscriptionDate, "\x1a\x22", "subscription_date", "1993-01-02"},
      {field::SubscriptionDate, "\x1b\xa3", "subscription_date", "13/03/93"},
  };
  ExportChoices iso;
  iso.isoDates = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.column) + " holding \"" + c.stored + "\"");
    // A fresh full record for each case, so that the other columns hold values that could be seen
    // to change.
    UserRecord r = FullRecord();
    PutField(r, c.span, c.stored);
    const std::string file = FileOf({r});
    const std::vector<std::string> plain =
        Split(Lines(ExportRecords(file, ExportFormat::Tsv, true))[1], '\t');
    const std::vector<std::string> isoLine =
        Split(Lines(ExportRecords(file, ExportFormat::Tsv, true, iso))[1], '\t');
    ASSERT_EQ(isoLine.size(), kSchema.size());
    for (size_t i = 0; i < kSchema.size(); ++i) {
      // The two kinds that the choice affects.
      const bool dated =
          kSchema[i].kind == FieldKind::LastOn || kSchema[i].kind == FieldKind::DirectoryDate;
      if (kSchema[i].name == std::string(c.column)) {
        EXPECT_EQ(isoLine[i], c.shown);
      } else if (!dated) {
        // The dated column that is not under test is passed over, since it rightly changes too:
        // with a case on last_on, the directory date goes from 01/02/93 to 1993-01-02.
        EXPECT_EQ(isoLine[i], plain[i]) << kSchema[i].name;
      }
    }
    // After the quotes are taken off, CSV must hold the same fields as TSV; the case with a comma
    // in its text needs them.
    EXPECT_EQ(CsvFields(Lines(ExportRecords(file, ExportFormat::Csv, true, iso))[1]), isoLine);
    const auto json = ParseJson(ExportRecords(file, ExportFormat::Json, true, iso));
    ASSERT_TRUE(json.has_value());
    EXPECT_EQ(json->items.at(0)[c.column].text, c.shown);
  }
}

// The record numbers an export printed.
std::vector<int> RecordsIn(const std::string& csv) {
  // The record number is the first column, so the CSV export must keep it there. The header is
  // skipped, and an export without users gives an empty list.
  std::vector<int> numbers;
  const std::vector<std::string> lines = Lines(csv);
  for (size_t i = 1; i < lines.size(); ++i) numbers.push_back(std::stoi(CsvFields(lines[i])[0]));
  return numbers;
}

std::vector<int> WithoutDeletedUser(std::vector<int> numbers) {
  // Takes its list by value, so the table's expected matches stay as they are for the next use.
  std::erase(numbers, 4);  // FilterUsers' deleted user
  return numbers;
}

// Every filter of the shared table picks its users, of those the export
// takes: the deleted one only with --include-deleted.
TEST(ExportWhere, PrintsTheUsersTheFilterPicks) {
  const std::string file = FileOf(FilterUsers());
  for (const FilterCase& c : FilterCases()) {
    // A case with a reason is a filter that is refused; it picks no users to compare.
    if (!c.reason.empty()) continue;
    SCOPED_TRACE("filter '" + c.text + "'");
    const FilterReading reading = ReadFilter(c.text);
    ASSERT_TRUE(reading.filter.has_value()) << reading.reason;
    ExportChoices choices;
    // A pointer to the filter inside reading, which therefore has to outlive both exports below.
    choices.where = &*reading.filter;
    EXPECT_EQ(RecordsIn(ExportRecords(file, ExportFormat::Csv, true, choices)), c.matches);
    // The table's matches count the deleted user, so it is taken out for the export that leaves
    // deleted records out.
    EXPECT_EQ(RecordsIn(ExportRecords(file, ExportFormat::Csv, false, choices)),
              WithoutDeletedUser(c.matches));
  }
}

// --- The program ---

const std::string kExport = KALVORE_EXPORT;

// The program's path goes first, as RunCommand executes argv[0]; the arguments follow as they
// stand, with no shell to split or expand them.
CommandResult Export(const std::vector<std::string>& arguments,
                     const CommandOptions& options = {}) {
  std::vector<std::string> argv{kExport};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return RunCommand(argv, options);
}

TEST(ExportProgram, PrintsWhatTheRoutineMakesFromAFileItMayOnlyRead) {
  TempDir dir;
  UserRecord odd = MakeUser("ODD DATE");
  PutField(odd, field::SubscriptionDate, "\x1b\xa3");  // month 13
  const std::string file = FileOf({MakeUser("ONE"), DeletedRecord(), FullRecord(), odd});
  WriteBytes(dir.Path("USERS"), file);
  ASSERT_EQ(chmod(dir.Path("USERS").c_str(), 0444), 0);
  // Between them the runs give the format in both spellings, leave it out, name the file, leave it
  // out so that USERS in the working folder is read, and end the options with two dashes.
  struct Run {
    std::vector<std::string> arguments;
    ExportFormat format;
    bool includeDeleted;
  };
  for (const Run& run : {Run{{}, ExportFormat::Csv, false},
                         Run{{"--format", "tsv", "--include-deleted"}, ExportFormat::Tsv, true},
                         Run{{"--format=json", dir.Path("USERS")}, ExportFormat::Json, false},
                         Run{{"--include-deleted", "--", "USERS"}, ExportFormat::Csv, true}}) {
    std::string words;
    for (const std::string& a : run.arguments) words += " " + a;
    SCOPED_TRACE("kalvore-export" + words);
    // The third member gives up root's override of file permissions; without it, a test run as
    // root would not show that read permission is enough.
    const CommandResult result = Export(run.arguments, {dir.dir(), "", true});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    // The routine is checked by the tests above, so here the program need only match it, byte for
    // byte.
    EXPECT_EQ(result.out, ExportRecords(file, run.format, run.includeDeleted));
    EXPECT_NE(result.out.find("13/03/93"), std::string::npos) << "the date that cannot exist";
  }
  EXPECT_EQ(ReadBytes(dir.Path("USERS")), file);

  // Large enough to come in several parts, so the program's own loop over them is tested, not just
  // one write.
  WriteBytes(dir.Path("LARGE"), LargeFile());
  const CommandResult large = Export({"--format", "json", "LARGE"}, {dir.dir(), "", false});
  EXPECT_EQ(large.status, 0);
  EXPECT_EQ(large.out, ExportRecords(LargeFile(), ExportFormat::Json, false));
}

// --where as the user types it, in the user's locale; with --iso-dates.
TEST(ExportProgram, WherePrintsOnlyTheUsersTheFilterPicks) {
  TempDir dir;
  WriteBytes(dir.Path("USERS"), FileOf(FilterUsers()));
  // The same filter shows both sides of --include-deleted: user 4 matches security<10 but appears
  // only with the option, and deleted=1 without it gives nobody. Blanks around a word do not
  // count, and an empty filter picks every user that is not deleted.
  struct Run {
    std::vector<std::string> arguments;
    std::vector<int> records;
  } runs[] = {
      {{"--where", "security<10 city~o"}, {2, 3}},
      {{"--where=security<10", "--include-deleted"}, {2, 3, 4, 7}},
      {{"--where", "deleted=1"}, {}},
      {{"--where", "city~malm\u00f6"}, {1, 5}},
      {{"--where", "  Anna  "}, {1}},
      {{"--where", ""}, {1, 2, 3, 5, 6, 7, 8}},
  };
  CommandOptions options{dir.dir(), "", false};
  // The filter arrives as the bytes of the user's locale. The o-umlaut typed here is UTF-8, so the
  // locale has to say so for it to be matched with the code page 437 text of the file.
  options.env = {"LC_ALL=C.UTF-8"};
  for (const Run& run : runs) {
    std::vector<std::string> arguments = run.arguments;
    // Put last for each run, so that the options before it are complete with their values.
    arguments.push_back("USERS");
    const CommandResult result = Export(arguments, options);
    EXPECT_EQ(result.status, 0) << run.arguments[0] << ": " << result.err;
    EXPECT_EQ(RecordsIn(result.out), run.records)
        << run.arguments[0] << " " << run.arguments.back();
  }

  // The filter compares the date that last_on stands for, so the year 75 is found as 2075, and the
  // output shows it in full. Both options have to work together on one column.
  const CommandResult iso = Export(
      {"--iso-dates", "--format", "json", "--where", "last_on>=2075-01-01", "USERS"}, options);
  EXPECT_EQ(iso.status, 0) << iso.err;
  const auto json = ParseJson(iso.out);
  ASSERT_TRUE(json.has_value()) << iso.out;
  ASSERT_EQ(json->items.size(), 1u);
  EXPECT_EQ(json->items[0]["record"].text, "3");
  EXPECT_EQ(json->items[0]["last_on"].text, "2075-12-31 23:59");
  EXPECT_EQ(json->items[0]["last_dir_date"].text, "2005-01-02");
}

// Each case is one reason for the program to give up, and all are held to the same form of report.
struct FailureCase {
  const char* name;
  std::vector<std::string> arguments;  // "DIR" stands for the test's folder
  const char* message;                 // what the one line on standard error holds
};

class ExportFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(ExportFailure, GivesOneLineOnStandardErrorAndStatus2) {
  TempDir dir;
  WriteBytes(dir.Path("USERS"), FileOf({MakeUser("ONE")}));
  WriteBytes(dir.Path("LOCKED"), FileOf({MakeUser("ONE")}));
  // No permission at all. It takes effect for root as well because the options below give up the
  // override.
  ASSERT_EQ(chmod(dir.Path("LOCKED").c_str(), 0), 0);
  ASSERT_EQ(mkfifo(dir.Path("FIFO").c_str(), 0644), 0);
  std::vector<std::string> arguments = GetParam().arguments;
  // The folder's path is known only once the test runs, so the table holds a word in its place.
  for (std::string& a : arguments) a = a == "DIR" ? dir.dir() : a;

  CommandOptions options{dir.dir(), "", true};
  options.timeoutMs = 10000;  // a FIFO with no writer must not hold it up
  const CommandResult result = Export(arguments, options);
  // Asserted first, since a killed program would fail the checks below with a status that says
  // nothing about the cause.
  ASSERT_FALSE(result.timedOut) << "kalvore-export waited";
  EXPECT_EQ(result.status, 2);
  // A script that reads standard output must not find part of an export there after a failure.
  EXPECT_EQ(result.out, "");
  const std::vector<std::string> lines = Lines(result.err);
  ASSERT_EQ(lines.size(), 1u) << result.err;
  // A search from position 0 backwards can match only at the start, so this asks whether the line
  // begins with the program's name.
  EXPECT_EQ(lines[0].rfind("kalvore-export: ", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find(GetParam().message), std::string::npos) << lines[0];
}

// The first cases are files that cannot be read as a users file; the others are wrong arguments.
// Those name USERS, which is readable, or leave the file out and so mean USERS, so that the file
// cannot be the reason for status 2. Filter messages have to say that it was --where that was
// wrong and why.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExportFailure,
    ::testing::Values(
        FailureCase{"MissingFile", {"NOSUCH"}, "NOSUCH: No such file or directory"},
        FailureCase{"UnreadableFile", {"LOCKED"}, "LOCKED: Permission denied"},
        FailureCase{"Folder", {"DIR"}, "Is a directory"},
        FailureCase{"Fifo", {"FIFO"}, "FIFO: not a regular file"},
        FailureCase{"Device", {"/dev/zero"}, "/dev/zero: not a regular file"},
        FailureCase{
            "MissingDefaultFile", {"--format", "csv", "--", "NOSUCH/USERS"}, "NOSUCH/USERS"},
        FailureCase{"UnknownFormat", {"--format", "xml", "USERS"}, "xml"},
        FailureCase{"FormatWithoutName", {"USERS", "--format"}, "--format"},
        FailureCase{"UnknownOption", {"--deleted", "USERS"}, "--deleted"},
        FailureCase{"TwoFiles", {"USERS", "USERS"}, "one file"},
        FailureCase{"FilterOfNoColumn",
                    {"--where", "secrity<10", "USERS"},
                    "--where: no column \"secrity\""},
        FailureCase{"FilterWithAnOpenQuote",
                    {"--where=name=\"open", "USERS"},
                    "--where: a quote is not closed"},
        FailureCase{"FilterOfAValueItsColumnCannotHold",
                    {"--where", "last_on<yesterday"},
                    "--where: last_on takes a date (YYYY-MM-DD or MM-DD-YY)"},
        FailureCase{"FilterOfACharacterCodePage437Lacks",
                    {"--where", "city~\u20ac"},
                    "--where: holds a character that code page 437 lacks"},
        FailureCase{"WhereWithoutFilter", {"USERS", "--where"}, "--where"},
        FailureCase{"WhereTwice", {"--where", "smith", "--where", "jones", "USERS"}, "twice"}),
    [](const auto& info) { return std::string(info.param.name); });

// Under `| head -c 10` the reader goes away: the export ends quietly with
// the status a shell gives a program that SIGPIPE ended, without dying of
// the signal and without a message.
TEST(ExportProgram, EndsQuietlyWhenTheReaderOfItsOutputHasGone) {
  TempDir dir;
  // The export is far larger than a pipe holds, so the program is still writing when the pipe is
  // closed and must meet the error. A small file could be written in full before that.
  WriteBytes(dir.Path("USERS"), LargeFile());
  CommandOptions options{dir.dir(), "", false};
  options.outAtMost = 10;
  options.timeoutMs = 10000;
  const CommandResult result = Export({}, options);
  ASSERT_FALSE(result.timedOut);
  // RunCommand gives 141, which is 128 and SIGPIPE's 13, for a program that the signal ended too.
  // The status alone could not tell that from an orderly exit, so signalled is checked beside it.
  EXPECT_FALSE(result.signalled) << "ended by signal " << result.status - 128;
  EXPECT_EQ(result.status, 141);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, kHeader.substr(0, 10));
}

TEST(ExportProgram, AFailedWriteIsReported) {
  TempDir dir;
  WriteBytes(dir.Path("USERS"), FileOf({MakeUser("ONE")}));
  // The help and the version text go to standard output as well, and losing them counts as a
  // failure just as losing the users does.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{}, {"--help"}, {"--version"}}) {
    const std::string what = arguments.empty() ? "the users" : arguments[0];
    // On Linux, a write to /dev/full fails as if the disk were full.
    const CommandResult result = Export(arguments, {dir.dir(), "/dev/full", false});
    EXPECT_EQ(result.status, 2) << what;
    EXPECT_EQ(Lines(result.err).size(), 1u) << what << ": " << result.err;
    EXPECT_NE(result.err.find("No space left on device"), std::string::npos) << result.err;
  }
}

TEST(ExportProgram, HelpAndVersion) {
  for (const char* help : {"--help", "-h"}) {
    // The unknown format after it would give status 2 on its own; asked for help, the program
    // prints it and exits with 0.
    const CommandResult result = Export({help, "--format", "xml"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out.rfind("Usage: kalvore-export [--format csv|tsv|json]", 0), 0u)
        << result.out;
  }
  const CommandResult version = Export({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("kalvore-export ") + KALVORE_VERSION_TEXT + "\n");
}

}  // namespace
}  // namespace kalvore::testing
