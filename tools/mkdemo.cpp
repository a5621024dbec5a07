// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// Writes a small demo user file: a dozen plausible callers, one of them
// deleted. An existing file is never touched.
//
//   kalvore-mkdemo [PATH]      (default: USERS)
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "userfile/record.h"

namespace {

using namespace kalvore;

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
constexpr size_t kDeletedIndex = 7;  // OLD ACCOUNT

UserRecord RecordOf(const Caller& c) {
  UserRecord r{};
  PutField(r, field::UserName, EncodeText(c.name, 31));
  PutField(r, field::Password, EncodeText(c.password, 15));
  PutField(r, field::SecurityLevel, EncodeInt16(c.level).data());
  PutField(r, field::TimesOn, EncodeInt16(c.timesOn).data());
  PutField(r, field::HighestMessageRead, EncodeInt16(c.lastMessage).data());
  PutField(r, field::ProtocolCode, std::string(1, c.protocol));
  r[field::GraphicsCode.first - 1] = c.graphics;
  PutField(r, field::RightMargin, EncodeInt16(72).data());
  PutField(r, field::OptionFlags, EncodeInt16(c.options).data());
  PutField(r, field::SubscriptionDate, PackDate(c.subYear, c.subMonth, c.subDay).data());
  r[field::PageLength.first - 1] = 23;
  PutField(r, field::EchoMode, "R");
  PutField(r, field::CityState, EncodeText(c.city, 24));
  PutField(r, field::Reserved, "   ");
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

}  // namespace

int main(int argc, char** argv) {
  const char* path = argc > 1 ? argv[1] : "USERS";
  int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (errno == EEXIST) return 0;  // keep what is there
    std::fprintf(stderr, "kalvore-mkdemo: cannot create %s: %s\n", path, std::strerror(errno));
    return 1;
  }
  std::vector<unsigned char> bytes;
  for (size_t i = 0; i < std::size(kCallers); ++i) {
    UserRecord r = RecordOf(kCallers[i]);
    if (i == kDeletedIndex) {
      r.fill(' ');
      PutField(r, field::SecurityLevel, EncodeInt16(DeletedLevel).data());
    }
    bytes.insert(bytes.end(), r.begin(), r.end());
  }
  bool ok = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  ok = close(fd) == 0 && ok;
  if (!ok) {
    std::fprintf(stderr, "kalvore-mkdemo: cannot write %s\n", path);
    unlink(path);
    return 1;
  }
  std::printf("kalvore-mkdemo: wrote %zu users to %s\n", std::size(kCallers), path);
  return 0;
}
