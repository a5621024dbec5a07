// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// One table of typed values, with every edge of every field's domain once:
// what the field's editor stores of each, or that it refuses it. The field
// check is tested on it, the editors are driven through it, the import of
// changes takes each as a changed cell, and Scan's level search reads the
// security level's texts, so all of them must agree.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "userfile/record.h"

namespace kalvore::testing {

struct TypedValueCase {
  const char* field;   // the schema's name of the field
  std::string typed;   // typed at its prompt; for the echo and protocol, the key
  std::string stored;  // the field's bytes after it; empty: refused
};

// Bytes from a list of byte values.
inline std::string ByteString(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s += static_cast<char>(v);
  return s;
}

// The two bytes of a packed date.
inline std::string PackedDate(int year, int month, int day) {
  const auto bytes = PackDate(year, month, day);
  return std::string(bytes.begin(), bytes.end());
}

inline const std::vector<TypedValueCase>& TypedValueCases() {
  static const std::vector<TypedValueCase> cases = {
      // Texts: upper-cased (letters a-z only), blank-filled to the width.
      {"city", "new york, ny", "NEW YORK, NY" + std::string(12, ' ')},
      {"password", "pass word", "PASS WORD" + std::string(6, ' ')},
      {"password", "exactly15chars!", "EXACTLY15CHARS!"},
      // The level keeps its sign; the deleted mark too (a soft delete).
      {"security", "-5", ByteString({0xFB, 0xFF})},
      {"security", "-32768", ByteString({0x00, 0x80})},
      {"security", "32767", ByteString({0xFF, 0x7F})},
      {"security", "-32000", ByteString({0x00, 0x83})},
      {"security", "-31999", ByteString({0x01, 0x83})},
      {"security", "-32001", ByteString({0xFF, 0x82})},
      {"security", "32768", ""},
      {"security", "+5", ""},
      {"security", " 5", ""},
      {"security", "1.0", ""},
      // A typed number is read whole: an optional minus sign, then digits.
      {"security", "-0", ByteString({0, 0})},
      {"security", "007", ByteString({7, 0})},
      {"security", "--5", ""},
      {"security", "---32000", ""},
      {"security", "1-2", ""},
      {"security", "12-3", ""},
      {"security", "5x", ""},
      {"security", " 7", ""},
      {"security", "7 ", ""},
      {"security", "-", ""},
      // Counts: the magnitude; -32768 has none in 16 bits. The whole line's
      // value counts.
      {"times_on", "-5", ByteString({5, 0})},
      {"read_msg", "32767", ByteString({0xFF, 0x7F})},
      {"time_used", "-32767", ByteString({0xFF, 0x7F})},
      {"files_dl", "-32768", ""},
      {"read_msg", "-32768", ""},
      {"times_on", "-32768", ""},
      {"files_dl", "-12", ByteString({12, 0})},
      {"files_ul", "0000012", ByteString({12, 0})},
      {"files_ul", "12-3", ""},
      {"times_on", "--5", ""},
      {"read_msg", "-0", ByteString({0, 0})},
      {"times_on", "1E2", ""},
      {"times_on", "1.5", ""},
      // Totals: the magnitude of a whole number of up to 12 characters, as
      // a single (24 significant bits).
      {"bytes_dl", "16777217", ByteString({0x00, 0x00, 0x00, 0x99})},
      {"bytes_ul", "-123456789", ByteString({0xA3, 0x79, 0x6B, 0x9B})},
      {"files_dl_last_day", "0", ByteString({0, 0, 0, 0})},
      {"bytes_dl_last_day", "999999999999", ByteString({0xA5, 0xD4, 0x68, 0xA8})},  // 999999995904
      {"bytes_dl", "9999999999999", ""},
      {"bytes_dl", "1.5", ""},
      {"bytes_dl", "1E5", ""},
      {"bytes_dl", "-0", ByteString({0, 0, 0, 0})},
      {"bytes_ul", "1-2", ""},
      {"bytes_ul", "--5", ""},
      {"files_dl_last_day", "5x", ""},
      // Last on: MM-DD-YY HH:MM, a real date of 1976-2075 and time of day,
      // or blank.
      {"last_on", "12-25-93 14:05", "12-25-93 14:05"},
      {"last_on", "01-01-76 00:00", "01-01-76 00:00"},
      {"last_on", "12-31-75 23:59", "12-31-75 23:59"},  // 2075
      {"last_on", "02-29-96 12:00", "02-29-96 12:00"},
      {"last_on", "02-29-00 12:00", "02-29-00 12:00"},
      {"last_on", "02-29-72 12:00", "02-29-72 12:00"},  // 2072
      {"last_on", std::string(14, ' '), std::string(14, ' ')},
      {"last_on", "02-29-93 12:00", ""},
      {"last_on", "02-29-75 12:00", ""},  // 2075 is no leap year
      {"last_on", "13-45-93 99:99", ""},
      {"last_on", "00-10-93 10:00", ""},
      {"last_on", "04-31-93 10:00", ""},
      {"last_on", "12-25-93 24:00", ""},
      {"last_on", "12-25-93 23:60", ""},
      {"last_on", "12/25/93 14:05", ""},
      {"last_on", "12-25-93T14:05", ""},
      {"last_on", " 1-25-93 14:05", ""},
      {"last_on", "abcdefghijklmn", ""},
      {"last_on", "12-25-93 2:05", ""},
      {"last_on", "12-25-93 14:055", ""},
      // Echo: C, I or R.
      {"echo", "c", "C"},
      {"echo", "I", "I"},
      {"echo", "R", "R"},
      {"echo", "r", "R"},
      {"echo", "X", ""},
      {"echo", "5", ""},
      // The directory date: MMDDYY of 1976-1999, a day the month has.
      {"last_dir_date", "010293", ByteString({93, 1, 2})},
      {"last_dir_date", "123176", ByteString({76, 12, 31})},
      {"last_dir_date", "022996", ByteString({96, 2, 29})},
      {"last_dir_date", "010279", ByteString({79, 1, 2})},
      {"last_dir_date", "043093", ByteString({93, 4, 30})},
      {"last_dir_date", "1/2/93", ByteString({93, 1, 2})},  // the line's length is free
      {"last_dir_date", "022993", ""},                      // 1993 is no leap year
      {"last_dir_date", "023096", ""},
      {"last_dir_date", "023193", ""},
      {"last_dir_date", "043193", ""},
      {"last_dir_date", "113193", ""},
      {"last_dir_date", "133193", ""},
      {"last_dir_date", "003193", ""},
      {"last_dir_date", "010093", ""},
      {"last_dir_date", "013293", ""},
      {"last_dir_date", "123175", ""},
      {"last_dir_date", "010275", ""},
      {"last_dir_date", "010200", ""},
      {"last_dir_date", "0102", ""},  // the year from its last two characters, 02
      {"last_dir_date", "1", ""},
      // The subscription date: 80-99 are 1980-1999, 00-79 are 2000-2079.
      {"subscription_date", "123199", ByteString({0x27, 0x9F})},
      {"subscription_date", "010280", ByteString({0x00, 0x22})},
      {"subscription_date", "010200", ByteString({0x28, 0x22})},
      {"subscription_date", "123179", ByteString({0xC7, 0x9F})},
      {"subscription_date", "022924", ByteString({0x58, 0x5D})},
      {"subscription_date", "080193", PackedDate(1993, 8, 1)},
      {"subscription_date", "061526", PackedDate(2026, 6, 15)},
      {"subscription_date", "022900", PackedDate(2000, 2, 29)},
      {"subscription_date", "043024", PackedDate(2024, 4, 30)},
      {"subscription_date", "1/2/03", PackedDate(2003, 1, 2)},
      {"subscription_date", "022923", ""},
      {"subscription_date", "022999", ""},
      {"subscription_date", "043124", ""},
      {"subscription_date", "093180", ""},
      {"subscription_date", "133124", ""},
      {"subscription_date", "0101-1", ""},
      // Right margin 8-72, page length 0-255, graphics 30-71.
      {"right_margin", "8", ByteString({8, 0})},
      {"right_margin", "72", ByteString({72, 0})},
      {"right_margin", "7", ""},
      {"right_margin", "73", ""},
      {"right_margin", "72-1", ""},
      {"right_margin", " 8", ""},
      {"page_length", "0", ByteString({0})},
      {"page_length", "255", ByteString({0xFF})},
      {"page_length", "256", ""},
      {"page_length", "-1", ""},
      {"page_length", "5x", ""},
      {"graphics", "30", ByteString({30})},
      {"graphics", "71", ByteString({71})},
      {"graphics", "45", ByteString({45})},
      {"graphics", "29", ""},
      {"graphics", "72", ""},
      {"graphics", "3O", ""},
      {"graphics", "040", ByteString({40})},
      {"graphics", "40-1", ""},
      {"graphics", "--40", ""},
      {"graphics", "-", ""},
      {"graphics", "99999", ""},
      // Protocol: a letter; N (none) is stored as a blank.
      {"protocol", "n", " "},
      {"protocol", "d", "D"},
      {"protocol", "Z", "Z"},
      {"protocol", "5", ""},
      {"protocol", "-", ""},
  };
  return cases;
}

}  // namespace kalvore::testing
