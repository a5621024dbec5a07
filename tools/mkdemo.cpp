// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// Writes a demo user file: a dozen plausible callers, one of them deleted;
// or, with --records N, N live users made from a fixed seed, the same on
// every run, for benchmarks and tests. An existing file is replaced only
// with --force.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/arguments.h"
#include "userfile/filecalls.h"
#include "userfile/record.h"

namespace {

using namespace kalvore;

// Writes user records to a file, either from the fixed table of callers or from users drawn out of
// a seeded generator. Both ways fill a Caller, a set of readable values, which RecordOf then
// encodes into the bytes of one record. The command line is settled before the file is opened, and
// the records are gathered in a buffer that is written at once or block by block. The generator's
// state runs on from one user to the next, so the order of the draws decides the contents. A file
// that cannot be completed is removed again.
struct Caller {
  const char* name;
  const char* city;
  const char* password;
  int16_t level;
  int16_t timesOn;
  int16_t lastMessage;
  char protocol;
  unsigned char graphics;
  int16_t options;
  int subYear, subMonth, subDay;
  const char* lastOn;
  unsigned char dirYear, dirMonth, dirDay;
  float bytesDown;
  float bytesUp;
  int16_t filesDown;
  int16_t filesUp;
  int16_t timeUsed;
};

// The records go to the file in the order of this table, so an entry's place decides its record
// number: SYSOP is record 1, JOHN SMITH record 2. Names, passwords and cities have to fit the
// widths RecordOf encodes them to: 31, 15 and 24.
const Caller kCallers[] = {
    {"SYSOP",
     "PORTLAND, OR",
     "TOPSECRET",
     10,
     1422,
     3120,
     'Z',
     71,
     0x0DA3,
     1999,
     12,
     31,
     "12-19-93 23:40",
     93,
     12,
     19,
     8126464.0f,
     24117248.0f,
     310,
     512,
     45},
    {"JOHN SMITH", "BOSTON, MA",     "FENWAY", 5,  87, 2988,       'X',      32, 0x0031, 1994, 6,
     30,           "12-18-93 20:05", 93,       12, 18, 1204224.0f, 40960.0f, 41, 3,      12},
    {"MARY JOHNSON",
     "AUSTIN, TX",
     "BLUEBONNET",
     5,
     203,
     3101,
     'Y',
     53,
     0x0133,
     1994,
     3,
     15,
     "12-19-93 08:12",
     93,
     12,
     19,
     5522432.0f,
     913408.0f,
     122,
     17,
     30},
    {"ROBERT SMITHERS", "DENVER, CO", "ROCKIES", 4,  12,       2650, 'C', 30, 0x0011, 1994, 1, 2,
     "11-30-93 19:47",  93,           11,        30, 96256.0f, 0.0f, 4,   0,  0},
    {"LINDA GARCIA",
     "MIAMI, FL",
     "SUNSHINE",
     5,
     56,
     3050,
     'G',
     38,
     0x0431,
     1994,
     9,
     1,
     "12-17-93 22:30",
     93,
     12,
     17,
     2048000.0f,
     131072.0f,
     60,
     5,
     18},
    {"DAVID LEE",
     "SEATTLE, WA",
     "RAINIER",
     6,
     341,
     3115,
     'K',
     50,
     0x0A33,
     1995,
     2,
     28,
     "12-19-93 12:01",
     93,
     12,
     19,
     15269888.0f,
     3276800.0f,
     402,
     88,
     27},
    {"SUSAN MILLER",
     "CHICAGO, IL",
     "WINDY",
     5,
     9,
     2411,
     'A',
     31,
     0x0019,
     1993,
     12,
     1,
     "12-02-93 07:55",
     93,
     12,
     2,
     0.0f,
     0.0f,
     0,
     0,
     3},
    {"OLD ACCOUNT",    "NOWHERE", "GONE", 5, 1,    10,   'X', 30, 0, 1993, 1, 1,
     "01-05-93 10:00", 93,        1,      5, 0.0f, 0.0f, 0,   0,  0},
    {"JAMES WILSON",
     "ATLANTA, GA",
     "PEACHTREE",
     5,
     140,
     3077,
     'W',
     35,
     0x0131,
     1994,
     7,
     4,
     "12-16-93 18:20",
     93,
     12,
     16,
     3670016.0f,
     262144.0f,
     97,
     9,
     22},
    {"PATRICIA BROWN",
     "PHOENIX, AZ",
     "SAGUARO",
     2,
     3,
     1980,
     'N',
     30,
     0x0010,
     1994,
     1,
     31,
     "12-10-93 21:14",
     93,
     12,
     10,
     24576.0f,
     0.0f,
     1,
     0,
     6},
    {"MICHAEL DAVIS",
     "NASHVILLE, TN",
     "GUITAR",
     5,
     77,
     3099,
     'B',
     56,
     0x0833,
     1994,
     11,
     11,
     "12-19-93 16:45",
     93,
     12,
     19,
     4194304.0f,
     1048576.0f,
     140,
     31,
     41},
    {"KAREN TAYLOR",
     "MADISON, WI",
     "CHEESE",
     5,
     25,
     3005,
     'X',
     32,
     0x0131,
     1994,
     4,
     22,
     "12-14-93 09:30",
     93,
     12,
     14,
     655360.0f,
     65536.0f,
     20,
     2,
     15},
};
// Counts from 0, so this caller is record 8 of the file. It must be changed along with any entry
// added or removed before it, or main blanks another caller.
constexpr size_t kDeletedIndex = 7;  // OLD ACCOUNT

// The record starts as zero bytes, so whatever no field below covers stays zero. The encoded
// values are temporaries that live until the end of their own statement, which is long enough for
// PutField to read them.
UserRecord RecordOf(const Caller& c) {
  UserRecord r{};
  PutField(r, field::UserName, EncodeText(c.name, 31));
  PutField(r, field::Password, EncodeText(c.password, 15));
  PutField(r, field::SecurityLevel, EncodeInt16(c.level).data());
  PutField(r, field::TimesOn, EncodeInt16(c.timesOn).data());
  PutField(r, field::HighestMessageRead, EncodeInt16(c.lastMessage).data());
  PutField(r, field::ProtocolCode, std::string(1, c.protocol));
  // A field's first byte is counted from 1 and the array from 0, hence the 1 taken off.
  r[field::GraphicsCode.first - 1] = c.graphics;
  PutField(r, field::RightMargin, EncodeInt16(72).data());
  PutField(r, field::OptionFlags, EncodeInt16(c.options).data());
  PutField(r, field::SubscriptionDate, PackDate(c.subYear, c.subMonth, c.subDay).data());
  r[field::PageLength.first - 1] = 23;
  PutField(r, field::EchoMode, "R");
  PutField(r, field::CityState, EncodeText(c.city, 24));
  PutField(r, field::Reserved, "   ");
  // The last day's figures are made up from the totals to agree with them: 2 files if the caller
  // ever downloaded one, and a fortieth of the bytes. JOHN SMITH with 1204224 bytes gets 30105.6,
  // and a caller with no downloads gets 0 in both.
  PutField(r, field::FilesDownloadedLastDay, EncodeSingle(c.filesDown > 0 ? 2.0f : 0.0f).data());
  PutField(r, field::BytesDownloadedLastDay, EncodeSingle(c.bytesDown / 40.0f).data());
  PutField(r, field::BytesDownloadedEver, EncodeSingle(c.bytesDown).data());
  PutField(r, field::BytesUploadedEver, EncodeSingle(c.bytesUp).data());
  PutField(r, field::LastOn, EncodeText(c.lastOn, 14));
  const unsigned char dir[3] = {c.dirYear, c.dirMonth, c.dirDay};
  PutField(r, field::LastDirDate, dir);
  PutField(r, field::FilesDownloadedEver, EncodeInt16(c.filesDown).data());
  PutField(r, field::FilesUploadedEver, EncodeInt16(c.filesUp).data());
  PutField(r, field::TimeUsed, EncodeInt16(c.timeUsed).data());
  return r;
}

// --- Users from a seed ---

// A small generator whose sequence is the same with every compiler and
// library (splitmix64).
struct Seeded {
  // The fixed start makes each run draw the same sequence; another value here changes every
  // generated file.
  uint64_t state = 0x6B616C766F7265ull;
  uint64_t Next() {
    // The state only steps by a constant, wrapping at 64 bits by the rules of unsigned arithmetic.
    // The shifts and multiplications then mix a copy, so the state itself is never altered by
    // them.
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // From 0 to n - 1. n must be above 0: 0 would divide by zero. The remainder is taken unsigned,
  // so the result is not negative.
  int Below(int n) { return static_cast<int>(Next() % static_cast<uint64_t>(n)); }
  template <size_t N>
  const char* Pick(const char* const (&names)[N]) {
    // The array is taken by reference so that its length N is known here, and lists can grow
    // without a count to keep. Growing one still changes what a given draw picks.
    return names[Below(static_cast<int>(N))];
  }
};

// With the longest first name, the longest last name and the highest number, a name such as
// MICHAEL WILLIAMS 1000000 takes 24 characters of the 31 there are.
const char* const kFirstNames[] = {"JOHN",  "MARY",  "ROBERT", "LINDA",   "MICHAEL", "SUSAN",
                                   "DAVID", "KAREN", "JAMES",  "BARBARA", "PAUL",    "HELEN",
                                   "MARK",  "RUTH",  "GEORGE", "SARAH",   "KEVIN",   "ANGELA"};
const char* const kLastNames[] = {"SMITH",  "JOHNSON", "WILLIAMS", "BROWN",  "JONES",
                                  "MILLER", "DAVIS",   "GARCIA",   "WILSON", "TAYLOR",
                                  "MOORE",  "WHITE",   "HARRIS",   "CLARK",  "LEWIS"};
const char* const kCities[] = {"BOSTON, MA",  "AUSTIN, TX",  "DENVER, CO",   "MIAMI, FL",
                               "SEATTLE, WA", "CHICAGO, IL", "ATLANTA, GA",  "PHOENIX, AZ",
                               "MADISON, WI", "RENO, NV",    "PORTLAND, OR", "ERIE, PA"};
const char kProtocols[] = "ABCGIKNWXYZ";
// Repeated values weight the draw: 5 fills three of the seven places, so about three users in
// seven get it.
const int16_t kLevels[] = {2, 4, 5, 5, 5, 6, 10};

// Takes 0 to 99 and keeps the leading zero, so 7 gives 07. A larger number would give a first
// character that is no digit.
std::string TwoDigits(int n) {
  return {static_cast<char>('0' + n / 10), static_cast<char>('0' + n % 10)};
}

// User `number` (from 1) of a generated file.
UserRecord SeededUser(Seeded& seed, int number) {
  // The number at the end keeps names apart when the same first and last name are drawn again.
  // Each draw below moves the generator on, so one added, dropped or moved changes the values that
  // follow it, in later users too.
  const std::string name = std::string(seed.Pick(kFirstNames)) + " " + seed.Pick(kLastNames) + " " +
                           std::to_string(number);
  std::string password = "PW";
  for (int i = 0; i < 6; ++i) password += static_cast<char>('A' + seed.Below(26));
  // Days stop at 28 so that each is valid in every month, February included.
  const int month = 1 + seed.Below(12), day = 1 + seed.Below(28);
  const int year = 90 + seed.Below(4);
  const int downloads = seed.Below(500);
  Caller c{};
  // The Caller holds only pointers. The strings name, password and lastOn must therefore live
  // until RecordOf has encoded them at the end.
  c.name = name.c_str();
  c.city = seed.Pick(kCities);
  c.password = password.c_str();
  c.level = kLevels[seed.Below(static_cast<int>(std::size(kLevels)))];
  c.timesOn = static_cast<int16_t>(1 + seed.Below(2000));
  c.lastMessage = static_cast<int16_t>(seed.Below(3200));
  // The array's size counts the closing zero byte, 12 for 11 letters; without the 1 taken off,
  // that byte could be drawn as a protocol.
  c.protocol = kProtocols[seed.Below(static_cast<int>(std::size(kProtocols)) - 1)];
  c.graphics = static_cast<unsigned char>(30 + seed.Below(42));
  c.options = static_cast<int16_t>(seed.Below(4096));
  c.subYear = 1994 + seed.Below(6);
  c.subMonth = 1 + seed.Below(12);
  c.subDay = 1 + seed.Below(28);
  const std::string lastOn = TwoDigits(month) + "-" + TwoDigits(day) + "-" + TwoDigits(year) + " " +
                             TwoDigits(seed.Below(24)) + ":" + TwoDigits(seed.Below(60));
  c.lastOn = lastOn.c_str();
  c.dirYear = static_cast<unsigned char>(year);
  c.dirMonth = static_cast<unsigned char>(month);
  c.dirDay = static_cast<unsigned char>(day);
  // At most 499 * 66559 = 33212941, which fits an int. Above 16777216 a float no longer holds
  // every whole number, so large totals may be rounded. No downloads gives 0 bytes, in step with
  // filesDown.
  c.bytesDown = static_cast<float>(downloads * (1024 + seed.Below(64 * 1024)));
  c.bytesUp = static_cast<float>(seed.Below(100) * 4096);
  c.filesDown = static_cast<int16_t>(downloads);
  c.filesUp = static_cast<int16_t>(seed.Below(100));
  c.timeUsed = static_cast<int16_t>(seed.Below(60));
  return RecordOf(c);
}

// --- The command line ---

constexpr const char* kUsage =
    "Usage: kalvore-mkdemo [--records N] [--force] [FILE]\n"
    "Writes a demo user file FILE (default: USERS).\n"
    "\n"
    "  (no option)    a dozen plausible callers, one of them deleted\n"
    "  --records N    N live users (1 to 1000000) made from a fixed seed: the same\n"
    "                 file on every run, for benchmarks and tests\n"
    "  --force        replace FILE if it exists (without it an existing file is\n"
    "                 left alone and nothing is written)\n"
    "  -h, --help     show this help\n"
    "  --version      show the version\n";
constexpr long kMostRecords = 1000000;

struct Options {
  std::string path = "USERS";
  // The command line cannot give 0 itself, since --records refuses anything below 1.
  long records = 0;  // 0: the dozen demo callers
  bool force = false;
};

// The options, or an error text; `shown` is set to the text of --help or
// --version.
std::string ParseOptions(int argc, char** argv, Options& options, std::string& shown) {
  // The branches below tell the options apart by their address in this table, so its order and the
  // indexes used there must change together.
  static constexpr OptionForm kForms[] = {
      {"--help", "-h"}, {"--version"}, {"--force"}, {"--records", {}, true}};
  const std::vector<std::string_view> arguments(argv + 1, argv + argc);
  const CommandWords read = ReadCommandWords(arguments, kForms, false);
  bool pathGiven = false;
  for (const CommandWord& word : read.words) {
    if (word.option == nullptr) {
      if (pathGiven) return "one file only";
      options.path = word.text;
      pathGiven = true;
    } else if (word.option == &kForms[0]) {
      shown = kUsage;
    } else if (word.option == &kForms[1]) {
      shown = std::string("kalvore-mkdemo ") + KALVORE_VERSION + "\n";
    } else if (word.option == &kForms[2]) {
      options.force = true;
    } else {
      if (!word.value) return "--records needs a number";
      const std::string value(*word.value);
      char* end = nullptr;
      // strtol sets errno when a number is out of range but does not clear it, so an older error
      // would otherwise be taken for its own.
      errno = 0;
      const long n = std::strtol(value.c_str(), &end, 10);
      // The end pointer catches trailing text: 12x stops at the x and is refused. An empty value
      // stops at its end like a good number, so it is tested apart.
      if (value.empty() || *end != '\0' || errno != 0 || n < 1 || n > kMostRecords) {
        return "--records takes a number from 1 to " + std::to_string(kMostRecords) + ", not '" +
               value + "'";
      }
      options.records = n;
    }
  }
  if (!read.unknown.empty()) return "unknown option '" + std::string(read.unknown) + "'";
  return "";
}

bool WriteAll(int fd, const std::vector<unsigned char>& bytes) {
  int error = 0;
  // A count short of the whole buffer is a failure, even if some of the bytes were written.
  return FileWriteWhole(nullptr, fd, bytes.data(), bytes.size(), -1, error) == bytes.size();
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  std::string shown;
  const std::string error = ParseOptions(argc, argv, options, shown);
  // Help or version text wins over an error found later on the line, so --help with two files
  // still shows the help and exits with 0.
  if (!shown.empty()) {
    std::fputs(shown.c_str(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (!error.empty()) {
    std::fprintf(stderr, "kalvore-mkdemo: %s\n%s", error.c_str(), kUsage);
    return 2;
  }
  const char* path = options.path.c_str();
  // With O_EXCL the system checks and creates in one step, so a file that appears just before the
  // call is still not overwritten. With --force the old contents are gone as soon as the file is
  // opened.
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (options.force ? O_TRUNC : O_EXCL);
  const int fd = open(path, flags, 0644);
  if (fd < 0) {
    if (errno == EEXIST) {
      std::fprintf(stderr, "kalvore-mkdemo: %s exists; nothing written (--force replaces it)\n",
                   path);
    } else {
      std::fprintf(stderr, "kalvore-mkdemo: cannot create %s: %s\n", path, std::strerror(errno));
    }
    return 1;
  }

  bool ok = true;
  long users = 0;
  std::vector<unsigned char> bytes;
  if (options.records == 0) {
    for (size_t i = 0; i < std::size(kCallers); ++i) {
      UserRecord r = RecordOf(kCallers[i]);
      if (i == kDeletedIndex) {
        // The record is blanked first and the level put in after, since the fill covers every
        // byte. Nothing of the caller's name or password reaches the file.
        r.fill(' ');
        PutField(r, field::SecurityLevel, EncodeInt16(DeletedLevel).data());
      }
      bytes.insert(bytes.end(), r.begin(), r.end());
    }
    users = static_cast<long>(std::size(kCallers));
    ok = WriteAll(fd, bytes);
  } else {
    // One generator serves all blocks, so the block size has no effect on the contents, and a file
    // of 10 users equals the first 10 records of a file of 20.
    Seeded seed;
    constexpr long kBlock = 512;  // records written at a time
    // For 1000 records this writes 512 and then 488. A failed write ends the loop.
    for (long first = 1; ok && first <= options.records; first += kBlock) {
      bytes.clear();
      for (long n = first; n < first + kBlock && n <= options.records; ++n) {
        const UserRecord r = SeededUser(seed, static_cast<int>(n));
        bytes.insert(bytes.end(), r.begin(), r.end());
      }
      ok = WriteAll(fd, bytes);
    }
    users = options.records;
  }
  // close stands first so that it runs even when a write has failed; its own failure counts too,
  // as some write errors are reported only then.
  ok = close(fd) == 0 && ok;
  if (!ok) {
    std::fprintf(stderr, "kalvore-mkdemo: cannot write %s: %s\n", path, std::strerror(errno));
    unlink(path);
    return 1;
  }
  std::printf("kalvore-mkdemo: wrote %ld users to %s\n", users, path);
  return 0;
}
