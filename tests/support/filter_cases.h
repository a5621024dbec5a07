// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// One small file of users and the filters and orders read over it: which
// users each filter text picks, or the reason it is refused, and the order
// of the users by a column. The condition reader is tested on it,
// kalvore-export --where picks the same users, and the editor's list of
// users can be driven through it.
#pragma once

#include <string>
#include <vector>

#include "support/harness.h"
#include "userfile/record.h"

namespace kalvore::testing {

// Eight users, each date of each kind at an edge of its window, and no date
// in each of the ways a field can hold none:
//   1 ANNA LINDQVIST, MALM(O-umlaut), SWEDEN; security 10; last on
//     12-25-93 14:05; dir 93-01-02; subscribed 1994-02-28; prompt bell;
//     Kermit; echo Caller; bytes_dl 10000000; password PW.
//   2 bob smith (in small letters), Boston, MA; 5; last on 01-01-76 00:00
//     (1976); dir 76-12-31; no subscription (zeros).
//   3 CARL O'NEIL, NEW YORK, NY; -5; last on 12-31-75 23:59 (2075); dir
//     05-01-02 (2005); subscribed 2079-12-31; expert user; bytes_dl
//     123456789 (stored as 123456792).
//   4 a deleted user: blanks throughout, security -32000 (times on 8224,
//     check bulletins yes, protocol None, no dates).
//   5 DORA "THE" EXPLORER, malm(o-umlaut); 100; last on blank; no dir
//     date (zeros); a subscription of month 13.
//   6 EVE, ST. LOUIS, MO; 10; last on 12-25-93 23:59; dir 99-02-29 (no
//     such day); subscribed 1980-01-01; prompt bell, expert user; echo
//     Intermediate.
//   7 128 zero bytes (read past the end of a file).
//   8 (o-umlaut)sten, no city; 32767; last on ABCDEFGHIJKLMN; dir
//     93-01-02 and subscribed 1994-02-28, as 1.
// Users 2, 3, 5, 6 and 8 have the password SECRET and the protocol Xmodem.
inline std::vector<UserRecord> FilterUsers() {
  const auto put = [](UserRecord& r, FieldSpan span, const std::string& bytes) {
    PutField(r, span, bytes);
  };
  const auto dirDate = [](int year, int month, int day) {
    return std::string{static_cast<char>(year), static_cast<char>(month), static_cast<char>(day)};
  };
  const auto packed = [](int year, int month, int day) {
    const auto bytes = PackDate(year, month, day);
    return std::string(bytes.begin(), bytes.end());
  };
  const auto level = [](UserRecord& r, int n) {
    PutField(r, field::SecurityLevel, EncodeInt16(static_cast<int16_t>(n)).data());
  };

  UserRecord anna = MakeUser("ANNA LINDQVIST", 10, "MALM\x99, SWEDEN", "PW");
  put(anna, field::LastOn, "12-25-93 14:05");
  put(anna, field::LastDirDate, dirDate(93, 1, 2));
  put(anna, field::SubscriptionDate, packed(1994, 2, 28));
  PutField(anna, field::OptionFlags, EncodeInt16(0x0001).data());
  put(anna, field::ProtocolCode, "K");
  put(anna, field::EchoMode, "C");
  PutField(anna, field::TimesOn, EncodeInt16(12).data());
  PutField(anna, field::BytesDownloadedEver, EncodeSingle(1e7f).data());

  UserRecord bob = MakeUser("bob smith", 5, "Boston, MA");
  put(bob, field::LastOn, "01-01-76 00:00");
  put(bob, field::LastDirDate, dirDate(76, 12, 31));

  UserRecord carl = MakeUser("CARL O'NEIL", -5, "NEW YORK, NY");
  put(carl, field::LastOn, "12-31-75 23:59");
  put(carl, field::LastDirDate, dirDate(5, 1, 2));
  put(carl, field::SubscriptionDate, packed(2079, 12, 31));
  PutField(carl, field::OptionFlags, EncodeInt16(0x0002).data());
  PutField(carl, field::BytesDownloadedEver, EncodeSingle(123456789.0f).data());

  UserRecord dora = MakeUser("DORA \"THE\" EXPLORER", 100, "malm\x94");
  put(dora, field::LastOn, std::string(14, ' '));
  put(dora, field::SubscriptionDate, "\x1b\xa3");  // month 13

  UserRecord eve = MakeUser("EVE", 10, "ST. LOUIS, MO");
  put(eve, field::LastOn, "12-25-93 23:59");
  put(eve, field::LastDirDate, dirDate(99, 2, 29));
  put(eve, field::SubscriptionDate, packed(1980, 1, 1));
  PutField(eve, field::OptionFlags, EncodeInt16(0x0003).data());
  put(eve, field::EchoMode, "I");

  UserRecord osten = MakeUser("\x94sten", 0, "");
  level(osten, 32767);
  put(osten, field::LastOn, "ABCDEFGHIJKLMN");
  put(osten, field::LastDirDate, dirDate(93, 1, 2));
  put(osten, field::SubscriptionDate, packed(1994, 2, 28));

  return {anna, bob, carl, DeletedRecord(), dora, eve, UserRecord{}, osten};
}

struct FilterCase {
  std::string text;          // as typed, code-page-437 bytes
  std::vector<int> matches;  // the users of FilterUsers it picks
  std::string reason = {};   // when it is refused: why, in these words
};

inline const std::vector<FilterCase>& FilterCases() {
  static const std::vector<FilterCase> cases = {
      // Plain text: in the name or the city, capitals and small letters
      // alike (o-umlaut and O-umlaut too), blanks at the ends cut.
      {"", {1, 2, 3, 4, 5, 6, 7, 8}},
      {"smith", {2}},
      {"  Anna  ", {1}},
      {"malm\x94", {1, 5}},
      {"MALM\x99, ", {1}},
      {"bo", {2}},
      {"o'n", {3}},
      {"st. louis", {6}},
      {"\"THE\"", {5}},
      {"xyz", {}},
      // Numbers, as numbers; blanks may stand around the operator; a
      // column's name in either case.
      {"security<10", {2, 3, 4, 7}},
      {"security>=10", {1, 5, 6, 8}},
      {"security=-5", {3}},
      {"security!=10", {2, 3, 4, 5, 7, 8}},
      {"security > 99", {5, 8}},
      {"SECURITY<=0", {3, 4, 7}},
      {"record<=2", {1, 2}},
      {"record>7", {8}},
      {"bytes_dl>=10000000", {1, 3}},
      {"bytes_dl=123456792", {3}},
      {"times_on>8000", {4}},
      // Options, and deleted, as 1 or 0.
      {"prompt_bell=1", {1, 6}},
      {"prompt_bell=yes", {1, 6}},
      {"Prompt_Bell=TRUE", {1, 6}},
      {"prompt_bell>0", {1, 6}},
      {"expert_user=no", {1, 2, 4, 5, 7, 8}},
      {"check_bulletins=1", {4}},
      {"deleted=1", {4}},
      {"deleted=false", {1, 2, 3, 5, 6, 7, 8}},
      // Texts as the export prints them, capitals and small letters alike,
      // in code-page-437 order; a value with blanks in quotes or with a
      // backslash before each blank.
      {"name=\"bob smith\"", {2}},
      {"name=BOB\\ SMITH", {2}},
      {"name=\"ANNA LINDQVIST  \"", {1}},
      {"name=\"\"", {4, 7}},
      {"name~an", {1}},
      {"name~\"O'N\"", {3}},
      {"name~\"\\\"THE\\\"\"", {5}},
      {"city~MALM", {1, 5}},
      {"city=\"NEW YORK, NY\"", {3}},
      {"name<B", {1, 4, 7}},
      {"name>=E", {6, 8}},
      {"name>Z", {8}},
      {"password~sec", {2, 3, 5, 6, 8}},
      {"protocol=kermit", {1}},
      {"protocol=None", {4}},
      {"protocol=\"\"", {7}},
      {"echo=intermediate", {6}},
      {"echo!=RBBS", {1, 6}},
      // Dates as dates, in ISO or the export's form; no date is below
      // every date; a last on against a day is compared by its day.
      {"last_on<1994-01-01", {1, 2, 4, 5, 6, 7, 8}},
      {"last_on<12-26-93", {1, 2, 4, 5, 6, 7, 8}},
      {"last_on=1993-12-25", {1, 6}},
      {"last_on>1993-12-25", {3}},
      {"last_on=\"1993-12-25 14:05\"", {1}},
      {"last_on>\"1993-12-25 14:05\"", {3, 6}},
      {"last_on=\"12-25-93 23:59\"", {6}},
      {"last_on>=2075-01-01", {3}},
      {"last_on<=1976-01-01", {2, 4, 5, 7, 8}},
      {"last_on=\"\"", {4, 5, 7, 8}},
      {"last_on!=\"\"", {1, 2, 3, 6}},
      {"last_dir_date=01/02/93", {1, 8}},
      {"last_dir_date<1977-01-01", {2, 4, 5, 6, 7}},
      {"last_dir_date>2000-01-01", {3}},
      {"last_dir_date=00/00/00", {4, 5, 6, 7}},
      {"subscription_date=\"\"", {2, 4, 5, 7}},
      {"subscription_date<1990-01-01", {2, 4, 5, 6, 7}},
      {"subscription_date=02/28/94", {1, 8}},
      {"subscription_date>=2079-12-31", {3}},
      // All of the conditions hold.
      {"security>=10 city~malm last_on<1995-01-01", {1, 5}},
      {"security<10   city~o  ", {2, 3}},
      // Refused, with the reason.
      {"secrity<10", {}, "no column \"secrity\""},
      {"security<10 secrity>1", {}, "no column \"secrity\""},
      {"security<ten", {}, "security takes a whole number"},
      {"security<1.5", {}, "security takes a whole number"},
      {"last_on<yesterday", {}, "last_on takes a date (YYYY-MM-DD or MM-DD-YY)"},
      {"last_on<1993-02-30", {}, "last_on takes a date (YYYY-MM-DD or MM-DD-YY)"},
      {"last_on<\"1993-12-25 24:00\"", {}, "last_on takes a date (YYYY-MM-DD or MM-DD-YY)"},
      {"last_dir_date<12-25-93", {}, "last_dir_date takes a date (YYYY-MM-DD or MM/DD/YY)"},
      {"last_dir_date<\"1993-01-02 10:00\"",
       {},
       "last_dir_date takes a date (YYYY-MM-DD or MM/DD/YY)"},
      {"subscription_date=13/03/93", {}, "subscription_date takes a date (YYYY-MM-DD or MM/DD/YY)"},
      {"prompt_bell=maybe", {}, "prompt_bell takes 1 or 0, true or false, yes or no"},
      {"security<", {}, "\"<\" needs a value"},
      {"security>=  ", {}, "\">=\" needs a value"},
      {"security~5", {}, "\"~\" needs a text column; security is a number"},
      {"last_on~93", {}, "\"~\" needs a text column; last_on is a date"},
      {"deleted~1", {}, "\"~\" needs a text column; deleted is yes or no"},
      {"security==10", {}, "\"==\" is no operator: use \"=\""},
      {"security=>10", {}, "\"=>\" is no operator"},
      {"security<10 smith", {}, "\"smith\" is no condition (column, operator, value)"},
      {"name=\"open", {}, "a quote is not closed"},
  };
  return cases;
}

// The users of FilterUsers in order of a column, ties in record order.
struct SortCase {
  const char* column;
  std::vector<int> order;
};

inline const std::vector<SortCase>& SortCases() {
  static const std::vector<SortCase> cases = {
      {"record", {1, 2, 3, 4, 5, 6, 7, 8}},        {"name", {4, 7, 1, 2, 3, 5, 6, 8}},
      {"city", {4, 7, 8, 2, 5, 1, 3, 6}},          {"security", {4, 3, 7, 2, 1, 6, 5, 8}},
      {"bytes_dl", {2, 4, 5, 6, 7, 8, 1, 3}},      {"prompt_bell", {2, 3, 4, 5, 7, 8, 1, 6}},
      {"protocol", {7, 1, 4, 2, 3, 5, 6, 8}},      {"last_on", {4, 5, 7, 8, 2, 1, 6, 3}},
      {"last_dir_date", {4, 5, 6, 7, 2, 1, 8, 3}}, {"subscription_date", {2, 4, 5, 7, 6, 1, 8, 3}},
  };
  return cases;
}

}  // namespace kalvore::testing
