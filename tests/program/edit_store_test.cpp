// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// Stores beside a live host: another program's record locks, its changes to
// the record while a prompt is open, a user removed and the file replaced
// while the editor runs. The host is a forked process of its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/compare.h"
#include "support/harness.h"
#include "userfile/record.h"

namespace kalvore {
namespace {

using namespace testing;

const std::vector<Sound> kStored{kHighToneSound, kHighToneSound, kHighToneSound};
const std::vector<Sound> kStoreRefused{kHighToneSound, kHighToneSound, kHighToneSound,
                                       kLowToneSound};

UserRecord Anna() { return MakeUser("ANNA", 10, "BOSTON, MA", "OLDPASS"); }

// The host holds a POSIX lock on record 1 and changes its password just
// before it gives the lock up. A store waits for the lock up to two seconds
// and then reads the record again; a lock held longer refuses the store.
TEST(LockedRecord, AStoreWaitsTwoSecondsForAnotherProgramsLock) {
  struct Case {
    const char* what;
    int holdMs;
    bool stored;
  } cases[] = {
      {"released after half a second", 500, true},
      {"held four seconds", 4000, false},
  };
  const std::string bert = RecordBytes(MakeUser("BERT"));
  UserRecord host = Anna();
  PutField(host, field::Password, EncodeText("HOSTPASS", 15));
  UserRecord renamed = host;
  PutField(renamed, field::UserName, EncodeText("SMITH", 31));
  for (const auto& c : cases) {
    Session s(RecordBytes(Anna()) + bert);
    LockingHost lock(s.path(), 0, kRecordSize, c.holdMs, RecordBytes(host), 0);
    s.Keys("MAsmith\r");
    s.Run();
    EXPECT_TRUE(lock.Finish()) << c.what;
    // Nothing of a refused store reaches the file, also once the lock is gone.
    EXPECT_PRED_FORMAT2(SameUserFile, s.FileBytes(), RecordBytes(c.stored ? renamed : host) + bert)
        << c.what;
    EXPECT_EQ(headless.sounds, c.stored ? kStored : kStoreRefused) << c.what;
    EXPECT_EQ(ScreenRow(4, 17, 21), c.stored ? "SMITH" : "ANNA ") << c.what;
    EXPECT_EQ(ScreenRow(4, 3, 3), "-") << c.what << ": back at the record screen";
  }
}

}  // namespace
}  // namespace kalvore
