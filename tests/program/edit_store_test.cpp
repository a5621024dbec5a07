// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// Stores beside a live host: another program's record locks, its changes to
// the record while a prompt is open, a user removed and the file replaced
// while the editor runs. The host is a forked process of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/compare.h"
#include "support/harness.h"
#include "userfile/journal.h"
#include "userfile/record.h"

namespace kalvore {
namespace {

using namespace testing;
using testing::Session;

const std::vector<Sound> kStored{kHighToneSound, kHighToneSound, kHighToneSound};
const std::vector<Sound> kStoreRefused{kHighToneSound, kHighToneSound, kHighToneSound,
                                       kLowToneSound};

UserRecord Anna() { return MakeUser("ANNA", 10, "BOSTON, MA", "OLDPASS"); }

// The host holds a POSIX lock on record 1 and changes its password just
// before it gives the lock up. A store waits for the lock up to two seconds
// and then reads the record again; a lock held longer refuses the store.
// A change is shown from what its store wrote: the store's own read, under
// the lock, is the only read of the record a change makes; nothing reads
// the file again to show it.
TEST(StoredChange, IsShownFromWhatTheStoreWroteWithoutReadingItAgain) {
  const std::string file = FileOf({MakeUser("ANNA"), MakeUser("BERT")});
  auto reads = [&](const std::string& keys) {
    Session s(file);
    s.Keys(keys + "Q");
    s.RunWith({"--no-journal", s.path()});
    return s.calls.Made(FileCall::Read);
  };
  const long alone = reads("");
  for (const char* keys : {"MC55\r", "MQ", "MAbertha\r", "DY", "M645\r"}) {
    EXPECT_EQ(reads(keys) - alone, 1) << keys << ": reads beyond start-up's";
    Session s(file);
    s.Keys(std::string(keys) + "Q");
    s.RunWith({"--no-journal", s.path()});
    EXPECT_EQ(RecordBytes(s.ended.recordCopy), s.FileBytes().substr(0, kRecordSize))
        << keys << ": the record on screen is the one written";
  }
}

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

// A partial last record (the file 7 x 128 + 100 bytes) is shown with zero
// bytes for what the file lacks; a change or a Delete of it completes it to
// 128 bytes as it was shown: the field's bytes, the zero bytes, and the
// bytes the file held where the change does not lie, as they were.
TEST(PartialRecord, AChangeOrADeleteCompletesItAsItWasShown) {
  std::string seven;
  for (const char* name : {"A", "B", "C", "D", "E", "F", "G"}) {
    seven += RecordBytes(MakeUser(name));
  }
  const std::string held = RecordBytes(MakeUser("HELEN")).substr(0, 100);
  const std::string zeros(28, '\0');
  UserRecord renamed{};
  std::copy(held.begin(), held.end(), renamed.begin());
  PutField(renamed, field::UserName, EncodeText("HARRY", 31));
  UserRecord paged{};
  std::copy(held.begin(), held.end(), paged.begin());
  PutField(paged, field::LastOn, "12-24-26 10:00");
  struct Case {
    const char* what;
    const char* keys;
    std::string record;  // record 8 afterwards
  } cases[] = {
      {"the name", "EMAharry\rQ", RecordBytes(renamed)},
      {"a field past the bytes held", "EMG12-24-26 10:00\rQ", RecordBytes(paged)},
      {"Delete", "EDyQ", RecordBytes(DeletedRecord())},
  };
  for (const Case& c : cases) {
    Session s(seven + held);
    s.Keys(c.keys);
    ASSERT_EQ(s.RunWith({"--hints", s.path()}), 0) << c.what;
    EXPECT_TRUE(headless.hints.empty()) << c.what << ": refused: " << headless.hints[0].text;
    EXPECT_EQ(s.FileBytes().size(), 8u * kRecordSize) << c.what;
    EXPECT_PRED_FORMAT2(SameUserFile, s.FileBytes(), seven + c.record) << c.what;
    const std::vector<JournalEntry> entries = JournalEntries(s.journalPath());
    ASSERT_EQ(entries.size(), 1u) << c.what;
    EXPECT_EQ(entries[0].record, 8) << c.what;
    EXPECT_EQ(entries[0].oldBytes.substr(entries[0].oldBytes.size() - 28), zeros)
        << c.what << ": the bytes the file lacked read as zero bytes";
  }
}

}  // namespace
}  // namespace kalvore
