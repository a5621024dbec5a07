// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// Any text through the filter reader: no crash; a refusal has a reason; a
// filter that is read is written back as a text that reads as a filter
// picking the same users of a small file, written the same way. Each
// condition "<", "<=", ">" or ">=" agrees with the order of its column: a
// user it picks brings every user the order puts before it (after it, for
// ">" and ">="), ties included.
//
// Input: the filter text, up to its first zero byte; the bytes after that
// zero byte make one more user (completed with zero bytes).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "userfile/filter.h"
#include "userfile/record.h"

namespace {

using namespace kalvore;

UserRecord User(const char* name, const char* city, int level, const char* lastOn,
                std::string dirDate, int subYear, int subMonth, int subDay) {
  UserRecord r{};
  r.fill(' ');
  PutField(r, field::UserName, EncodeText(name, 31));
  PutField(r, field::CityState, EncodeText(city, 24));
  PutField(r, field::SecurityLevel, EncodeInt16(static_cast<int16_t>(level)).data());
  PutField(r, field::LastOn, EncodeText(lastOn, 14));
  PutField(r, field::LastDirDate, dirDate);
  if (subYear > 0) PutField(r, field::SubscriptionDate, PackDate(subYear, subMonth, subDay).data());
  PutField(r, field::OptionFlags, EncodeInt16(static_cast<int16_t>(level & 0x0FFF)).data());
  PutField(r, field::BytesDownloadedEver, EncodeSingle(static_cast<float>(level) * 1e5f).data());
  PutField(r, field::ProtocolCode, level % 2 == 0 ? "Z" : "k");
  return r;
}

// A few users with a value of each kind at its edges, and no dates.
std::vector<UserRecord> Users() {
  UserRecord deleted{};
  deleted.fill(' ');
  PutField(deleted, field::SecurityLevel, EncodeInt16(DeletedLevel).data());
  return {
      User("ANNA LINDQVIST", "MALM\x99, SWEDEN", 10, "12-25-93 14:05", {93, 1, 2}, 1994, 2, 28),
      User("bob smith", "Boston, MA", 5, "01-01-76 00:00", {76, 12, 31}, 0, 0, 0),
      User("CARL \"C\" O'NEIL", "new york, ny", -5, "12-31-75 23:59", {5, 1, 2}, 2079, 12, 31),
      User("\x94sten", "", 32767, "ABCDEFGHIJKLMN", {99, 2, 29}, 1980, 1, 1),
      User("EVE", "ST. LOUIS\\MO", -32768, "12-25-93 23:59", {93, 1, 2}, 1994, 2, 28),
      deleted,
      UserRecord{},
  };
}

std::vector<bool> Picked(const Filter& filter, const std::vector<UserRecord>& users) {
  std::vector<bool> picked;
  for (size_t i = 0; i < users.size(); ++i) {
    picked.push_back(FilterMatches(filter, users[i], static_cast<int>(i + 1)));
  }
  return picked;
}

// Whether the condition picks users in the order of its column.
bool FollowsTheOrder(const FilterCondition& c, const std::vector<UserRecord>& users) {
  const bool below = c.op == FilterOp::Less || c.op == FilterOp::LessEqual;
  const bool above = c.op == FilterOp::Greater || c.op == FilterOp::GreaterEqual;
  if (!below && !above) return true;
  Filter alone;
  alone.plain = false;
  alone.conditions = {c};
  const std::vector<bool> picked = Picked(alone, users);
  for (size_t b = 0; b < users.size(); ++b) {
    if (!picked[b]) continue;
    for (size_t a = 0; a < users.size(); ++a) {
      const int order = CompareByColumn(*c.field, users[a], static_cast<int>(a + 1), users[b],
                                        static_cast<int>(b + 1));
      if (((below && order <= 0) || (above && order >= 0)) && !picked[a]) return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 512) return -1;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t end = input.find('\0');
  const std::string_view text = input.substr(0, end);
  static const std::vector<UserRecord> kUsers = Users();
  std::vector<UserRecord> users = kUsers;
  if (end != std::string_view::npos) {
    UserRecord extra{};
    const std::string_view bytes = input.substr(end + 1);
    std::memcpy(extra.data(), bytes.data(), std::min(bytes.size(), extra.size()));
    users.push_back(extra);
  }

  const FilterReading reading = ReadFilter(text);
  if (!reading.filter) {
    if (reading.reason.empty()) std::abort();
    return 0;
  }
  if (!reading.reason.empty()) std::abort();
  const std::string written = FilterText(*reading.filter);
  const FilterReading again = ReadFilter(written);
  if (!again.filter || again.filter->plain != reading.filter->plain) std::abort();
  if (FilterText(*again.filter) != written) std::abort();
  if (Picked(*again.filter, users) != Picked(*reading.filter, users)) std::abort();
  for (const FilterCondition& c : reading.filter->conditions) {
    if (!FollowsTheOrder(c, users)) std::abort();
  }
  return 0;
}
