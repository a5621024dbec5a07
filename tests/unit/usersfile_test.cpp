// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
#include "userfile/usersfile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/failure.h"
#include "support/compare.h"
#include "support/harness.h"
#include "userfile/filecalls.h"

namespace kalvore {
namespace {

using testing::ReadBytes;
using testing::RecordBytes;
using testing::TempDir;
using testing::WriteBytes;

int CodeOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Failure& f) {
    return f.code;
  }
  return 0;
}

std::string Pattern(size_t size, char first = 'a') {
  std::string bytes(size, ' ');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(first + i % 26);
  return bytes;
}

// A change of all 128 bytes to `c`.
RecordChange Whole(char c) {
  return FieldChange(FieldSpan{1, kRecordSize}, std::string(kRecordSize, c));
}

// Another program's write to the file, through a file description of its own.
void HostWrites(const std::string& path, off_t offset, std::string_view bytes) {
  int fd = open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), offset), static_cast<ssize_t>(bytes.size()));
  close(fd);
}

JournalLocation NoJournal() {
  JournalLocation location;
  location.enabled = false;
  return location;
}

// The user file open, its file calls counted, the record read last and the
// record loaded as the editor holds the one on screen.
class UsersFileTest : public ::testing::Test {
 protected:
  // The stores of these tests keep no journal, but where a test says.
  void UseJournal(const JournalLocation& location, const std::string& program) {
    stores = std::make_unique<Journal>(location, program);
    stores->calls = &calls;
  }
  void Read(int n) { bufferLength = ReadRecord(file, n, buffer); }
  void Load(int n) {
    Read(n);
    copy = buffer;
    copyLength = bufferLength;
  }
  void Pass(int n, int first, int last) {
    const unsigned char* bytes = ReadPassRecord(file, n, first, last, bufferLength);
    std::copy_n(bytes, kRecordSize, buffer.begin());
  }
  std::string BufferText() const {
    return std::string(reinterpret_cast<const char*>(buffer.data()), kRecordSize);
  }
  // A store as the editor makes it: the user expected is the one loaded.
  StoreResult Store(int n, const RecordChange& change) {
    return StoreRecord(file, *stores, n, FieldText(copy, field::UserName), copyLength, change);
  }
  std::string Make(const std::string& bytes) {
    std::string path = dir.Path("USERS");
    WriteBytes(path, bytes);
    return path;
  }
  TempDir dir;
  FileCalls calls;
  UsersFile file{&calls};
  // The journal the stores are written ahead into.
  std::unique_ptr<Journal> stores = MakeJournal(NoJournal(), &calls);
  UserRecord buffer{};
  int bufferLength = 0;
  UserRecord copy{};
  int copyLength = 0;

 private:
  static std::unique_ptr<Journal> MakeJournal(const JournalLocation& location, FileCalls* calls) {
    auto made = std::make_unique<Journal>(location, "test");
    made->calls = calls;
    return made;
  }
};

TEST_F(UsersFileTest, ExistenceCheckCodesAndNothingCreated) {
  WriteBytes(dir.Path("present"), "x");
  mkdir(dir.Path("folder").c_str(), 0755);
  struct Case {
    std::string name;
    int code;
  } cases[] = {
      {dir.Path("present"), 0},
      {dir.Path("missing"), 53},
      {dir.Path("nowhere/USERS"), 76},
      {dir.Path("present/USERS"), 76},  // a file where a directory should be
      {dir.Path(std::string(300, 'n')), 64},
      {dir.Path("folder"), 75},  // a directory is not a user file
      {"", 64},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CodeOf([&] { CheckUserFileExists(c.name, &calls); }), c.code) << c.name;
  }
  struct stat info {};
  EXPECT_NE(stat(dir.Path("missing").c_str(), &info), 0);
  EXPECT_NE(stat(dir.Path("nowhere").c_str(), &info), 0);
}

TEST_F(UsersFileTest, RecordCountRoundsHalvesToEven) {
  struct Case {
    size_t length;
    int count;
    double quotient;
  } cases[] = {
      {0, 0, 0.0},
      {7 * 128 + 64, 8, 7.5},
      {6 * 128 + 64, 6, 6.5},
      {7 * 128 + 63, 7, 7 + 63 / 128.0},
      {7 * 128 + 65, 8, 7 + 65 / 128.0},
      {7 * 128 + 100, 8, 7 + 100 / 128.0},
      {5 * 128, 5, 5.0},
  };
  for (const auto& c : cases) {
    OpenUsersFile(file, Make(std::string(c.length, 'x')));
    EXPECT_EQ(RecordCount(file), c.count) << c.length;
    EXPECT_DOUBLE_EQ(RecordQuotient(file), c.quotient) << c.length;
  }
}

TEST_F(UsersFileTest, FilesBeyond32767RecordsAreTheirFirst32767) {
  std::string path = Make("");
  ASSERT_EQ(truncate(path.c_str(), 40000L * 128 + 64), 0);
  OpenUsersFile(file, path);
  EXPECT_EQ(RecordCount(file), 32767);
  EXPECT_DOUBLE_EQ(RecordQuotient(file), 32767.0);
}

TEST_F(UsersFileTest, ReadsPastTheEndGiveZeroBytes) {
  const std::string bytes = Pattern(7 * 128 + 100);
  OpenUsersFile(file, Make(bytes));
  Read(7);
  EXPECT_EQ(BufferText(), bytes.substr(6 * 128, 128));
  Read(8);
  EXPECT_EQ(BufferText(), bytes.substr(7 * 128) + std::string(28, '\0'));
  Read(20);
  EXPECT_EQ(BufferText(), std::string(128, '\0'));

  OpenUsersFile(file, Make(""));
  EXPECT_EQ(RecordCount(file), 0);
  Read(1);
  EXPECT_EQ(BufferText(), std::string(128, '\0'));
}

// A pass reads ahead in blocks, yet gives every record exactly as a read of
// its own would, a partial last record included; a pass that starts again
// reads the file again, so a change made meanwhile is seen.
TEST_F(UsersFileTest, APassReadsAheadButGivesEachRecordAsItsOwnReadWould) {
  const std::string bytes = Pattern(200 * 128 + 100);
  const std::string path = Make(bytes);
  OpenUsersFile(file, path);
  calls.Reset();
  for (int n = 1; n <= 201; ++n) {
    Pass(n, 1, 201);
    const std::string expected = n <= 200 ? bytes.substr((n - 1) * 128, 128)
                                          : bytes.substr(200 * 128) + std::string(28, '\0');
    ASSERT_EQ(BufferText(), expected) << "record " << n;
  }
  // A read a block of records (256), not one a record: the 201 come in one.
  EXPECT_LE(calls.Made(FileCall::Read), 5) << "a read a block, not a read a record";

  Pass(150, 150, 201);  // the pass stops at a hit on 150
  std::string changed = bytes;
  changed.replace(150 * 128, 128, std::string(128, '#'));  // record 151
  WriteBytes(path, changed);
  Pass(151, 151, 201);  // find-next: a new pass from the record after the hit
  EXPECT_EQ(BufferText(), std::string(128, '#'));
}

TEST_F(UsersFileTest, RecordZeroOrLessIsRefusedWith63) {
  OpenUsersFile(file, Make(Pattern(256)));
  EXPECT_EQ(CodeOf([&] { Read(0); }), 63);
  EXPECT_EQ(CodeOf([&] { Read(-5); }), 63);
  EXPECT_EQ(CodeOf([&] { Store(0, Whole('Z')); }), 63);
}

TEST_F(UsersFileTest, LoadLeavesTheCopyAndStoreWritesOnlyItsRecord) {
  const std::string bytes = Pattern(3 * 128);
  std::string path = Make(bytes);
  OpenUsersFile(file, path);
  Load(2);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(copy.data()), 128), bytes.substr(128, 128));
  Read(3);  // the buffer changes, the copy does not
  EXPECT_EQ(copy[0], static_cast<unsigned char>(bytes[128]));
  StoredBytes stored;
  EXPECT_EQ(StoreRecord(file, *stores, 2, FieldText(copy, field::UserName), copyLength, Whole('Z'),
                        &stored),
            StoreResult::Stored);
  EXPECT_EQ(ReadBytes(path), bytes.substr(0, 128) + std::string(128, 'Z') + bytes.substr(256));
  EXPECT_EQ(testing::RecordBytes(stored.record), std::string(128, 'Z')) << "the record as written";
  EXPECT_EQ(stored.length, kRecordSize);
}

// A store goes into a record the file holds whole, into one it holds in
// part (a partial last record), which it completes to 128 bytes as it was
// shown (the change's bytes where they lie, zero bytes for what the file
// lacks, never the bytes the file holds), or into the record just past the
// end (also past a partial last record), which it adds whole. A record
// further on is refused, and so is one the file holds less of than when it
// was read: the host cut it. A refused store writes nothing.
TEST_F(UsersFileTest, StoresCompleteAPartialRecordAndAddTheOnePastTheEnd) {
  const std::string whole = Pattern(7 * 128);
  const std::string partial = Pattern(7 * 128 + 100);
  const std::string name = EncodeText("NEW", 31);
  const std::string named = name + std::string(97, '\0');
  const std::string zeros28(28, '\0');
  const std::string password = EncodeText("PASS", 15);
  const std::string lastOn = "12-24-26 10:00";
  // The partial record with bytes put in, and completed with zero bytes.
  const auto completed = [&](size_t at, const std::string& bytes) {
    std::string file = partial + zeros28;
    file.replace(7 * 128 + at, bytes.size(), bytes);
    return file;
  };
  const std::string deletedRecord = RecordBytes(testing::DeletedRecord());
  struct Write {
    off_t offset;
    std::string bytes;
  };
  struct Case {
    const char* what;
    const std::string& file;
    int record;
    RecordChange change;
    off_t cutTo;  // the host cuts the file to this length after the read; -1: not
    StoreResult result;
    std::string after;
    std::vector<Write> writes;  // the store's writes, when it stores
  } cases[] = {
      {"the last whole record",
       whole,
       7,
       FieldChange(field::UserName, name),
       -1,
       StoreResult::Stored,
       whole.substr(0, 6 * 128) + name + whole.substr(6 * 128 + 31),
       {{6 * 128, name}}},
      {"just past the end: added whole",
       whole,
       8,
       FieldChange(field::UserName, name),
       -1,
       StoreResult::Stored,
       whole + named,
       {{7 * 128, named}}},
      {"two past the end",
       whole,
       9,
       FieldChange(field::UserName, name),
       -1,
       StoreResult::PastTheEnd,
       whole,
       {}},
      {"a partial record: the name and the missing tail",
       partial,
       8,
       FieldChange(field::UserName, name),
       -1,
       StoreResult::Stored,
       completed(0, name),
       {{7 * 128, name}, {7 * 128 + 100, zeros28}}},
      {"a partial record: a field past its end",
       partial,
       8,
       FieldChange(field::LastOn, lastOn),
       -1,
       StoreResult::Stored,
       completed(105, lastOn),
       {{7 * 128 + 100, std::string(5, '\0') + lastOn + std::string(9, '\0')}}},
      {"a partial record deleted",
       partial,
       8,
       DeletionChange(),
       -1,
       StoreResult::Stored,
       partial.substr(0, 7 * 128) + deletedRecord,
       {{7 * 128, deletedRecord}}},
      {"past a partial record: added whole",
       partial,
       9,
       FieldChange(field::UserName, name),
       -1,
       StoreResult::Stored,
       partial + zeros28 + named,
       {{8 * 128, named}}},
      {"a partial record cut inside it since",
       partial,
       8,
       FieldChange(field::Password, password),
       7 * 128 + 50,
       StoreResult::RecordCut,
       partial.substr(0, 7 * 128 + 50),
       {}},
      {"a partial record cut away since",
       partial,
       8,
       FieldChange(field::Password, password),
       7 * 128,
       StoreResult::RecordCut,
       whole,
       {}},
      {"a whole record cut inside it since",
       whole,
       7,
       FieldChange(field::UserName, name),
       6 * 128 + 127,
       StoreResult::RecordCut,
       whole.substr(0, 6 * 128 + 127),
       {}},
      {"past a partial record cut away since",
       partial,
       9,
       FieldChange(field::UserName, name),
       7 * 128,
       StoreResult::PastTheEnd,
       whole,
       {}},
  };
  for (const auto& c : cases) {
    const std::string path = Make(c.file);
    OpenUsersFile(file, path);
    Load(c.record);
    if (c.cutTo >= 0) {
      ASSERT_EQ(truncate(path.c_str(), c.cutTo), 0);
    }
    calls.KeepWrites(true);
    EXPECT_EQ(Store(c.record, c.change), c.result) << c.what;
    calls.KeepWrites(false);
    EXPECT_EQ(ReadBytes(path), c.after) << c.what;
    const std::vector<FileWrite>& writes = calls.Writes();
    ASSERT_EQ(writes.size(), c.writes.size()) << c.what;
    for (size_t i = 0; i < writes.size(); ++i) {
      EXPECT_EQ(writes[i].offset, c.writes[i].offset) << c.what << ": write " << i;
      EXPECT_EQ(writes[i].bytes, c.writes[i].bytes) << c.what << ": write " << i;
    }
  }
}

// A store cut short by a full disk (here a file-size limit) leaves the
// record on disk as it was and raises 61.
TEST_F(UsersFileTest, ShortWriteLeavesTheFileAsItWasAndRaises61) {
  const std::string bytes = Pattern(7 * 128);
  std::string path = Make(bytes);
  OpenUsersFile(file, path);
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  struct Case {
    int record;
    rlim_t limit;
  } cases[] = {
      {8, 7 * 128 + 10},  // an append stops part-way
      {8, 7 * 128},       // nothing at all can be appended
      {7, 6 * 128 + 20},  // the name's bytes stop part-way
  };
  for (const auto& c : cases) {
    rlimit limit = saved;
    limit.rlim_cur = c.limit;
    Load(c.record);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    int code = CodeOf([&] { Store(c.record, FieldChange(field::UserName, "WRITTEN")); });
    setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_EQ(code, 61) << c.record;
    EXPECT_EQ(ReadBytes(path), bytes) << c.record;
  }
}

// A file that can be opened for reading only is browsed; the first store is
// refused with 75 and changes nothing. Runs in a child without root's
// override of file permissions, so that they hold.
TEST_F(UsersFileTest, ReadOnlyFileIsBrowsedAndItsFirstStoreRefusedWith75) {
  const std::string bytes = Pattern(2 * 128);
  std::string path = Make(bytes);
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (!testing::DropFileOverride()) _exit(10);
    try {
      OpenUsersFile(file, path);
      if (!UsersFileIsReadOnly(file)) _exit(14);
      Load(2);
      if (copy[0] != static_cast<unsigned char>(bytes[128])) _exit(11);
      int code = CodeOf([&] { Store(2, Whole('X')); });
      _exit(code == 75 ? 0 : 12);
    } catch (...) {
      _exit(13);
    }
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadBytes(path), bytes);
}

// Every call on the file goes through the counted wrappers.
TEST_F(UsersFileTest, EveryCallOnTheFileIsCountedByKind) {
  std::string path = Make(Pattern(2 * 128));
  calls.Reset();
  CheckUserFileExists(path, &calls);
  OpenUsersFile(file, path);
  Load(2);
  Store(2, Whole('Z'));
  EXPECT_EQ(calls.Made(FileCall::Open), 1);
  EXPECT_EQ(calls.Made(FileCall::Lock), 2);  // the store's lock, and its release
  EXPECT_EQ(calls.Made(FileCall::Read), 2);  // the read, and the store's read again
  EXPECT_EQ(calls.Made(FileCall::Write), 1);
  EXPECT_EQ(calls.Made(FileCall::Sync), 1);
  EXPECT_GE(calls.Made(FileCall::Stat), 2);  // the existence check and the open file's type
}

// A planned failure of one call: the store raises the code of its errno and
// leaves the file as it was; an interrupted call is made again. The change
// is the password's 15 bytes.
TEST_F(UsersFileTest, PlannedFailuresOfOneCall) {
  struct Case {
    const char* what;
    FileFault fault;
    int code;      // raised by the store
    bool changed;  // the record on disk is the new one
  } cases[] = {
      {"write EIO", {1, false, FileCall::Write, EIO, -1}, 57, false},
      {"write ENOSPC", {1, false, FileCall::Write, ENOSPC, -1}, 61, false},
      {"write EFBIG", {1, false, FileCall::Write, EFBIG, -1}, 61, false},
      {"short write, then disk full", {1, false, FileCall::Write, ENOSPC, 7}, 61, false},
      {"short write, then the rest", {1, false, FileCall::Write, 0, 7}, 0, true},
      {"write EACCES", {1, false, FileCall::Write, EACCES, -1}, 75, false},
      {"write EPERM", {1, false, FileCall::Write, EPERM, -1}, 75, false},
      {"write EROFS", {1, false, FileCall::Write, EROFS, -1}, 75, false},
      {"write interrupted", {1, false, FileCall::Write, EINTR, -1}, 0, true},
      {"read EIO", {1, false, FileCall::Read, EIO, -1}, 57, false},
      {"read interrupted", {1, false, FileCall::Read, EINTR, -1}, 0, true},
      {"sync interrupted", {1, false, FileCall::Sync, EINTR, -1}, 0, true},
      // The change is in the file but cannot be made durable: it is undone.
      {"sync EIO", {1, false, FileCall::Sync, EIO, -1}, 57, false},
      {"sync ENOSPC", {1, false, FileCall::Sync, ENOSPC, -1}, 61, false},
      {"length EIO", {1, false, FileCall::Stat, EIO, -1}, 57, false},
  };
  const std::string bytes = Pattern(2 * 128);
  const std::string password = EncodeText("NEWPASS", 15);
  std::string changed = bytes;
  changed.replace(128 + field::Password.first - 1, 15, password);
  for (const auto& c : cases) {
    std::string path = Make(bytes);
    OpenUsersFile(file, path);
    Load(2);
    calls.Reset();
    calls.Plan(c.fault);
    const int code = CodeOf([&] { Store(2, FieldChange(field::Password, password)); });
    calls.Reset();
    EXPECT_EQ(code, c.code) << c.what;
    EXPECT_EQ(ReadBytes(path), c.changed ? changed : bytes) << c.what;
  }
}

// A store that lengthened the file and then cannot be made durable cuts the
// file back to its old length; but where another program added a record
// after it meanwhile, that record stays and the store's bytes become zero
// bytes again, as the record read before.
TEST_F(UsersFileTest, AFailedSyncAfterAnAppendLeavesTheOldLength) {
  const std::string bytes = Pattern(128);
  const std::string host = Pattern(128, 'k');
  for (const bool hostAdds : {false, true}) {
    std::string path = Make(bytes);
    OpenUsersFile(file, path);
    Load(2);
    calls.Reset();
    FileFault fault{1, false, FileCall::Sync, EIO, -1};
    if (hostAdds) fault.meanwhile = [&] { HostWrites(path, 2 * 128, host); };
    calls.Plan(fault);
    EXPECT_EQ(CodeOf([&] { Store(2, Whole('Z')); }), 57) << hostAdds;
    calls.Reset();
    EXPECT_EQ(ReadBytes(path), hostAdds ? bytes + std::string(128, '\0') + host : bytes)
        << (hostAdds ? "the host's record was lost" : "the file's old length");
  }
}

// Counting every kind together: the n-th call of the whole run fails.
TEST_F(UsersFileTest, APlannedFailureCanCountCallsOfEveryKind) {
  std::string path = Make(Pattern(128));
  calls.Reset();
  calls.Plan({2, true, FileCall::Read, EIO, -1});
  CheckUserFileExists(path, &calls);                          // call 1: stat
  EXPECT_EQ(CodeOf([&] { OpenUsersFile(file, path); }), 57);  // call 2: open
  EXPECT_FALSE((file.fd >= 0));
  EXPECT_EQ(calls.Made(), 2);
  calls.Reset();
}

std::string Bytes(const UserRecord& r) { return RecordBytes(r); }

// A store reads the record again and writes only the bytes it owns: what
// another program wrote meanwhile to the rest of the record stays, and so
// would what it writes there while the store runs.
TEST_F(UsersFileTest, AStoreWritesOnlyItsOwnBytesOfTheRecordAsItIsNow) {
  UserRecord shown = testing::MakeUser("ANNA");
  PutField(shown, field::OptionFlags, EncodeInt16(static_cast<int16_t>(0x0001)).data());
  UserRecord host = shown;  // the host changes the password and sets bits 4 and 12-15
  PutField(host, field::Password, EncodeText("HOSTPASS", 15));
  PutField(host, field::OptionFlags, EncodeInt16(static_cast<int16_t>(0xF011)).data());

  UserRecord named = host;
  PutField(named, field::UserName, EncodeText("BERT", 31));
  UserRecord expert = host;
  PutField(expert, field::OptionFlags, EncodeInt16(static_cast<int16_t>(0xF013)).data());
  UserRecord bellOff = host;
  PutField(bellOff, field::OptionFlags, EncodeInt16(static_cast<int16_t>(0xF010)).data());
  UserRecord paged = host;
  paged[field::PageLength.first - 1] = 60;
  UserRecord deleted = testing::DeletedRecord();
  const unsigned char pageLength = 60;
  struct Case {
    const char* what;
    RecordChange change;
    UserRecord stored;
    FieldSpan written;
  } cases[] = {
      {"name", FieldChange(field::UserName, EncodeText("BERT", 31)), named, field::UserName},
      {"option on", OptionChange(1, true), expert, field::OptionFlags},
      {"option off", OptionChange(0, false), bellOff, field::OptionFlags},
      {"page length", FieldChange(field::PageLength, &pageLength), paged, field::PageLength},
      {"delete", DeletionChange(), deleted, FieldSpan{1, kRecordSize}},
  };
  for (const auto& c : cases) {
    const std::string other = Bytes(testing::MakeUser("CARL"));
    std::string path = Make(Bytes(shown) + other);
    OpenUsersFile(file, path);
    Load(1);
    HostWrites(path, 0, Bytes(host));
    calls.KeepWrites(true);
    StoredBytes stored;
    EXPECT_EQ(StoreRecord(file, *stores, 1, FieldText(copy, field::UserName), kRecordSize, c.change,
                          &stored),
              StoreResult::Stored)
        << c.what;
    calls.KeepWrites(false);
    EXPECT_EQ(ReadBytes(path), Bytes(c.stored) + other) << c.what;
    const auto spanOf = [&](const UserRecord& r) {
      return Bytes(r).substr(static_cast<size_t>(c.written.first - 1),
                             static_cast<size_t>(c.written.width));
    };
    const std::string written = spanOf(c.stored);
    // The caller learns what was written, and what the bytes held as read
    // under the lock: the host's, not what the screen showed.
    EXPECT_EQ(stored.record, c.stored) << c.what;
    EXPECT_EQ(stored.span.first, c.written.first) << c.what;
    EXPECT_EQ(stored.oldBytes, spanOf(host)) << c.what;
    EXPECT_EQ(stored.newBytes, written) << c.what;
    EXPECT_EQ(stored.field, c.change.field) << c.what;
    EXPECT_NE(stored.field, nullptr) << c.what;
    ASSERT_EQ(calls.Writes().size(), 1u) << c.what;
    EXPECT_EQ(calls.Writes()[0].offset, c.written.first - 1) << c.what;
    EXPECT_EQ(calls.Writes()[0].bytes, written) << c.what;
  }
}

// Reads take no lock: a record another program holds locked is read at
// once, alone or in a pass, and nobody's lock is ever refused for a read.
TEST_F(UsersFileTest, ReadsTakeNoLock) {
  const std::string bytes = Pattern(2 * 128);
  std::string path = Make(bytes);
  OpenUsersFile(file, path);
  testing::LockingHost host(path, 128, 128, 60000);
  calls.Reset();
  Read(2);
  EXPECT_EQ(BufferText(), bytes.substr(128));
  Pass(1, 1, 2);
  Pass(2, 1, 2);
  EXPECT_EQ(BufferText(), bytes.substr(128));
  EXPECT_EQ(calls.Made(FileCall::Lock), 0);
}

// Once a check is due (before each command), the next read of the length
// or of a record first checks that the file at the name is the open one, at
// the cost of one stat of the name: the length's fstat serves the check.
TEST_F(UsersFileTest, ADueCheckFindsAFileNoLongerAtItsName) {
  const std::string bytes = Pattern(2 * 128);
  struct Case {
    const char* what;
    std::function<void()> read;
  } cases[] = {
      {"the length", [&] { RecordCount(file); }},
      {"a record", [&] { Read(1); }},
      {"a pass", [&] { Pass(1, 1, 2); }},
  };
  for (const auto& c : cases) {
    const std::string path = Make(bytes);
    OpenUsersFile(file, path);
    WriteBytes(dir.Path("USERS.NEW"), Pattern(128, 'k'));
    ASSERT_EQ(rename(dir.Path("USERS.NEW").c_str(), path.c_str()), 0);
    EXPECT_EQ(CodeOf(c.read), 0) << c.what << ": no check due";
    CheckNameBeforeNextRead(file);
    EXPECT_EQ(CodeOf(c.read), kFileReplaced) << c.what;
  }
  OpenUsersFile(file, Make(bytes));
  calls.Reset();
  CheckNameBeforeNextRead(file);
  RecordCount(file);
  Read(1);
  RecordCount(file);
  EXPECT_EQ(calls.Made(FileCall::Stat), 3) << "a stat of the name and two of the open file";
}

// --- The journal ---

JournalLocation JournalAt(const std::string& path) {
  JournalLocation location;
  location.path = path;
  return location;
}

// Each store is one entry, with what the store wrote and where, appended
// before the store's write: a write that then fails leaves the entry (and
// the record as it was).
TEST_F(UsersFileTest, EveryStoreIsJournaledBeforeItWrites) {
  const std::string anna = Bytes(testing::MakeUser("ANNA"));
  const std::string bert = Bytes(testing::MakeUser("BERT"));
  struct Case {
    const char* what;
    int record;
    RecordChange change;
    FieldSpan written;
    std::string field;
  } cases[] = {
      {"a name", 2, FieldChange(field::UserName, EncodeText("CARL", 31)), field::UserName, "name"},
      {"an option", 1, OptionChange(3, true), field::OptionFlags, "upper_case_only"},
      {"a deletion", 2, DeletionChange(), FieldSpan{1, kRecordSize}, "deleted"},
      {"an append", 3, FieldChange(field::UserName, EncodeText("DORA", 31)),
       FieldSpan{1, kRecordSize}, "name"},
  };
  for (const auto& c : cases) {
    const std::string path = Make(anna + bert);
    const std::string journal = dir.Path("journal");
    unlink(journal.c_str());
    UseJournal(JournalAt(journal), "kalvore");
    OpenUsersFile(file, path);
    Load(c.record);
    const UserRecord before = copy;
    StoredBytes stored;
    ASSERT_EQ(StoreRecord(file, *stores, c.record, FieldText(before, field::UserName), copyLength,
                          c.change, &stored),
              StoreResult::Stored)
        << c.what;
    const std::vector<JournalEntry> entries = testing::JournalEntries(journal);
    ASSERT_EQ(entries.size(), 1u) << c.what;
    const JournalEntry& e = entries[0];
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(e.id, stored.journalId) << c.what;
    EXPECT_EQ(e.program, "kalvore") << c.what;
    EXPECT_EQ(e.file, path) << c.what;
    EXPECT_EQ(e.device, static_cast<uint64_t>(info.st_dev)) << c.what;
    EXPECT_EQ(e.inode, static_cast<uint64_t>(info.st_ino)) << c.what;
    EXPECT_EQ(e.record, c.record) << c.what;
    EXPECT_EQ(e.offset, (c.record - 1) * kRecordSize + c.written.first - 1) << c.what;
    EXPECT_EQ(e.name, FieldText(before, field::UserName)) << c.what;
    EXPECT_EQ(e.fields, std::vector<std::string>{c.field}) << c.what;
    EXPECT_EQ(e.oldBytes, stored.oldBytes) << c.what;
    EXPECT_EQ(e.newBytes, stored.newBytes) << c.what;
    EXPECT_EQ(e.oldBytes.size(), static_cast<size_t>(c.written.width)) << c.what;
    EXPECT_EQ(e.reverts, 0u) << c.what;

    // The same store again, its write failing: the entry is there first,
    // and cut away once the store is rolled back.
    const std::string now = ReadBytes(path);
    Load(c.record);
    calls.Reset();
    size_t entriesAtTheWrite = 0;
    FileFault fault{1, false, FileCall::Write, EIO, -1};
    fault.meanwhile = [&] { entriesAtTheWrite = testing::JournalEntries(journal).size(); };
    calls.Plan(fault);
    EXPECT_EQ(CodeOf([&] { Store(c.record, c.change); }), 57) << c.what;
    calls.Reset();
    EXPECT_EQ(entriesAtTheWrite, 2u) << c.what;
    EXPECT_EQ(ReadBytes(path), now) << c.what;
    EXPECT_EQ(testing::JournalEntries(journal).size(), 1u) << c.what;
  }
}

// A store whose write or sync fails puts back what its bytes held and says
// so in the journal: its entry is cut away while it is the last, and
// marked not written once another program's entry follows it.
TEST_F(UsersFileTest, ARolledBackStoreIsNotLeftInTheJournalAsWritten) {
  const std::string anna = Bytes(testing::MakeUser("ANNA"));
  const std::string password = EncodeText("NEWPASS", 15);
  struct Case {
    const char* what;
    FileFault fault;
    int code;
  } cases[] = {
      {"the disk is full", {1, false, FileCall::Write, ENOSPC, -1}, 61},
      {"the disk fills in the field", {1, false, FileCall::Write, ENOSPC, 7}, 61},
      // The first sync is the journal's.
      {"the sync fails", {2, false, FileCall::Sync, EIO, -1}, 57},
  };
  for (const auto& c : cases) {
    for (const bool another : {false, true}) {
      const std::string what = std::string(c.what) + (another ? ", another entry after" : "");
      const std::string path = Make(anna);
      const std::string journal = dir.Path("journal");
      unlink(journal.c_str());
      UseJournal(JournalAt(journal), "kalvore");
      OpenUsersFile(file, path);
      Load(1);
      calls.Reset();
      FileFault fault = c.fault;
      if (another) {
        fault.meanwhile = [&] {
          Journal import(JournalAt(journal), "kalvore-import");
          JournalEntry entry = testing::JournalEntries(journal).at(0);
          ASSERT_TRUE(AppendJournalEntry(import, entry).ok());
        };
      }
      calls.Plan(fault);
      EXPECT_EQ(CodeOf([&] { Store(1, FieldChange(field::Password, password)); }), c.code) << what;
      calls.Reset();
      EXPECT_EQ(ReadBytes(path), anna) << what;
      const std::vector<JournalEntry> entries = testing::JournalEntries(journal);
      if (!another) {
        EXPECT_TRUE(entries.empty()) << what;
        continue;
      }
      ASSERT_EQ(entries.size(), 3u) << what;
      EXPECT_EQ(entries[0].rolledBack, 0u) << what;
      EXPECT_EQ(entries[1].program, "kalvore-import") << what;
      EXPECT_EQ(entries[2].rolledBack, entries[0].id)
          << what << ": the store is marked not written";
      EXPECT_EQ(entries[2].newBytes, entries[0].oldBytes) << what;
    }
  }
}

// The stores into one journal are one run of this process, until a
// new one is begun (an action on many users that is undone as one).
TEST_F(UsersFileTest, StoresNameTheirRunAndANewRunCanBeBegun) {
  const std::string path = Make(Bytes(testing::MakeUser("ANNA")));
  const std::string journal = dir.Path("journal");
  UseJournal(JournalAt(journal), "kalvore");
  OpenUsersFile(file, path);
  for (int level = 11; level <= 13; ++level) {
    if (level == 13) BeginJournalRun(*stores);
    Load(1);
    ASSERT_EQ(Store(1, FieldChange(field::SecurityLevel,
                                   EncodeInt16(static_cast<int16_t>(level)).data())),
              StoreResult::Stored);
  }
  const std::vector<JournalEntry> entries = testing::JournalEntries(journal);
  ASSERT_EQ(entries.size(), 3u);
  for (const JournalEntry& e : entries) EXPECT_EQ(e.runProcess, static_cast<uint64_t>(getpid()));
  EXPECT_EQ(RunIdOf(entries[0]), RunIdOf(entries[1]));
  EXPECT_NE(RunIdOf(entries[1]), RunIdOf(entries[2]));
}

// A journal that cannot take the entry refuses the store, which writes
// nothing and says why.
TEST_F(UsersFileTest, AJournalThatCannotBeWrittenRefusesTheStore) {
  const std::string bytes = Bytes(testing::MakeUser("ANNA"));
  mkdir(dir.Path("folder").c_str(), 0700);
  struct Case {
    const char* what;
    std::string journal;
    FileFault fault;
    std::string problem;
  } cases[] = {
      {"its folder is missing",
       dir.Path("missing/journal"),
       {},
       "the journal's folder " + dir.Path("missing") + " does not exist"},
      {"it is a folder", dir.Path("folder"), {}, "Is a directory"},
      {"the disk is full",
       dir.Path("journal"),
       {1, false, FileCall::Append, ENOSPC, -1},
       "No space left on device"},
      {"its sync fails",
       dir.Path("journal"),
       {1, false, FileCall::Sync, EIO, -1},
       "Input/output error"},
  };
  for (const auto& c : cases) {
    const std::string path = Make(bytes);
    UseJournal(JournalAt(c.journal), "kalvore");
    OpenUsersFile(file, path);
    Load(1);
    calls.Reset();
    calls.Plan(c.fault);
    StoredBytes stored;
    EXPECT_EQ(StoreRecord(file, *stores, 1, FieldText(copy, field::UserName), kRecordSize,
                          OptionChange(0, true), &stored),
              StoreResult::JournalNotWritten)
        << c.what;
    EXPECT_EQ(calls.Made(FileCall::Write), 0) << c.what;
    calls.Reset();
    EXPECT_EQ(stored.journalProblem, c.problem) << c.what;
    EXPECT_EQ(ReadBytes(path), bytes) << c.what;
    // The record's lock was given back.
    testing::LockingHost host(path, 0, kRecordSize, 0);
    EXPECT_TRUE(host.Finish()) << c.what;
  }
}

// A revert is made only while its span holds what its entry wrote; its
// entry names the entry it takes back.
// A store is made only while the record holds the user expected, all 31
// bytes of the name alike: any other name (one byte apart, another user
// moved in by the host) refuses it, writes nothing, and gives back the
// record as the store found it.
TEST_F(UsersFileTest, AStoreIsRefusedUnlessTheRecordHoldsTheUserExpected) {
  const UserRecord anna = testing::MakeUser("ANNA");
  std::string annaWithZero = FieldText(anna, field::UserName);
  annaWithZero[30] = '\0';
  struct Case {
    const char* what;
    std::string expected;  // the name the store is told
    std::string hostName;  // what the host writes over the name first; empty: nothing
    StoreResult result;
  } cases[] = {
      {"the same user", FieldText(anna, field::UserName), "", StoreResult::Stored},
      {"a name in small letters", EncodeText("anna", 31), "", StoreResult::UserChanged},
      {"a name one byte apart", annaWithZero, "", StoreResult::UserChanged},
      {"another user moved in", FieldText(anna, field::UserName), EncodeText("BERT", 31),
       StoreResult::UserChanged},
  };
  const RecordChange changes[] = {
      FieldChange(field::SecurityLevel, EncodeInt16(55).data()),
      OptionChange(3, true),
      DeletionChange(),
  };
  for (const Case& c : cases) {
    for (const RecordChange& change : changes) {
      const std::string path = Make(testing::RecordBytes(anna));
      OpenUsersFile(file, path);
      if (!c.hostName.empty()) HostWrites(path, field::UserName.first - 1, c.hostName);
      const std::string before = ReadBytes(path);
      StoredBytes stored;
      calls.Reset();
      EXPECT_EQ(StoreRecord(file, *stores, 1, c.expected, kRecordSize, change, &stored), c.result)
          << c.what;
      if (c.result == StoreResult::Stored) {
        EXPECT_NE(ReadBytes(path), before) << c.what << ": the change is written";
        continue;
      }
      EXPECT_EQ(ReadBytes(path), before) << c.what << ": nothing is written";
      EXPECT_EQ(calls.Made(FileCall::Write) + calls.Made(FileCall::Sync), 0)
          << c.what << ": nothing is written or synced";
      EXPECT_EQ(testing::RecordBytes(stored.record), before) << c.what << ": the record as found";
      EXPECT_EQ(stored.length, kRecordSize) << c.what;
    }
  }
}

TEST_F(UsersFileTest, ARevertIsMadeOnlyWhileTheSpanHoldsWhatTheEntryWrote) {
  const std::string journal = dir.Path("journal");
  UseJournal(JournalAt(journal), "kalvore-undo");
  const std::string path = Make(Bytes(testing::MakeUser("ANNA", 20)));
  OpenUsersFile(file, path);
  Load(1);
  const std::string anna = FieldText(copy, field::UserName);
  const RecordChange back = FieldChange(field::SecurityLevel, EncodeInt16(10).data());
  const Revert wrongly{7, std::string("\x1e\x00", 2)};
  StoredBytes stored;
  EXPECT_EQ(StoreRecord(file, *stores, 1, anna, kRecordSize, back, &stored, &wrongly),
            StoreResult::SpanChanged);
  EXPECT_EQ(stored.oldBytes, std::string("\x14\x00", 2)) << "the bytes the span holds";
  EXPECT_TRUE(testing::JournalEntries(journal).empty());
  const Revert rightly{7, std::string("\x14\x00", 2)};
  EXPECT_EQ(StoreRecord(file, *stores, 1, anna, kRecordSize, back, &stored, &rightly),
            StoreResult::Stored);
  EXPECT_EQ(ReadBytes(path), Bytes(testing::MakeUser("ANNA", 10)));
  const std::vector<JournalEntry> entries = testing::JournalEntries(journal);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].reverts, 7u);
  EXPECT_EQ(entries[0].program, "kalvore-undo");
}

// --- A group of stores ---

std::string NameOf(const UserRecord& r) { return FieldText(r, field::UserName); }

RecordChange Level(int level) {
  return FieldChange(field::SecurityLevel, EncodeInt16(static_cast<int16_t>(level)).data());
}

// Whether another program would find record n locked: asked through an
// open file description of its own.
bool LockedForOthers(const std::string& path, int n) {
  const int fd = open(path.c_str(), O_RDWR);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(n - 1) * kRecordSize;
  lock.l_len = kRecordSize;
  const bool asked = fd >= 0 && fcntl(fd, F_OFD_GETLK, &lock) == 0;
  if (fd >= 0) close(fd);
  return asked && lock.l_type != F_UNLCK;
}

// Why the journal does not account for the file, or nothing: replayed over
// the file as it was, each entry not marked rolled back finds the bytes it
// says its span held, and the file is what they all wrote.
std::string JournalMismatch(const std::vector<JournalEntry>& entries, const std::string& initial,
                            const std::string& file) {
  std::vector<uint64_t> rolledBack;
  for (const JournalEntry& e : entries) {
    if (e.rolledBack != 0) rolledBack.push_back(e.rolledBack);
  }
  std::string state = initial;
  for (const JournalEntry& e : entries) {
    if (e.rolledBack != 0 ||
        std::find(rolledBack.begin(), rolledBack.end(), e.id) != rolledBack.end()) {
      continue;
    }
    const auto at = static_cast<size_t>(e.offset);
    if (state.size() < at + e.newBytes.size()) state.resize(at + e.newBytes.size(), '\0');
    if (state.substr(at, e.oldBytes.size()) != e.oldBytes) {
      return "entry " + std::to_string(e.id) + " says record " + std::to_string(e.record) +
             " held other bytes";
    }
    state.replace(at, e.newBytes.size(), e.newBytes);
  }
  if (state == file) return "";
  return "the file is not what the journal's " + std::to_string(entries.size()) + " entries wrote";
}

// A group takes every change (each record locked once), journals all of
// them with one sync before its first write, writes each change's own
// bytes, syncs the file once and only then gives the locks back. A second
// change of a record sees the first's bytes.
TEST_F(UsersFileTest, AGroupIsJournaledWholeThenWrittenAndSyncedOnceUnderItsLocks) {
  const UserRecord anna = testing::MakeUser("ANNA", 10);
  const UserRecord bert = testing::MakeUser("BERT", 20);
  const UserRecord carl = testing::MakeUser("CARL", 30);
  const std::vector<StoreRequest> requests{
      {1, NameOf(anna), kRecordSize, Level(11), std::nullopt},
      {2, NameOf(bert), kRecordSize, Level(21), std::nullopt},
      {1, NameOf(anna), kRecordSize, Level(12), std::nullopt},
      {3, NameOf(carl), kRecordSize, DeletionChange(), std::nullopt},
  };
  const std::string expected = testing::FileOf(
      {testing::MakeUser("ANNA", 12), testing::MakeUser("BERT", 21), testing::DeletedRecord()});
  const std::string journal = dir.Path("journal");
  struct Seen {
    size_t entries = 0;
    long locks = 0;
    long writes = 0;
    long syncs = 0;
    bool locked = false;
  };
  struct Point {
    const char* what;
    FileCall kind;
    long at;
    Seen expected;
  } points[] = {
      // The three records locked, the four entries on disk with one sync.
      {"the first write of the file", FileCall::Write, 1, {4, 3, 1, 1, true}},
      // Every change's bytes written; the locks still held.
      {"the sync of the file", FileCall::Sync, 2, {4, 3, 4, 2, true}},
  };
  for (const Point& point : points) {
    const std::string path = Make(testing::FileOf({anna, bert, carl}));
    unlink(journal.c_str());
    UseJournal(JournalAt(journal), "kalvore-import");
    OpenUsersFile(file, path);
    calls.Reset();
    Seen seen;
    FileFault fault{point.at, false, point.kind, EINTR};  // made again at once: only looked at
    fault.meanwhile = [&] {
      seen.entries = testing::JournalEntries(journal).size();
      seen.locks = calls.Made(FileCall::Lock);
      seen.writes = calls.Made(FileCall::Write);
      seen.syncs = calls.Made(FileCall::Sync);
      seen.locked =
          LockedForOthers(path, 1) && LockedForOthers(path, 2) && LockedForOthers(path, 3);
    };
    calls.Plan(fault);
    const std::vector<StoreOutcome> outcomes = StoreRecords(file, *stores, requests);
    EXPECT_EQ(seen.entries, point.expected.entries) << "journal entries at " << point.what;
    EXPECT_EQ(seen.locks, point.expected.locks) << "records locked at " << point.what;
    EXPECT_EQ(seen.writes, point.expected.writes) << "writes made at " << point.what;
    EXPECT_EQ(seen.syncs, point.expected.syncs) << "syncs made at " << point.what;
    EXPECT_EQ(seen.locked, point.expected.locked) << "the records locked at " << point.what;

    ASSERT_EQ(outcomes.size(), requests.size());
    const std::vector<JournalEntry> entries = testing::JournalEntries(journal);
    ASSERT_EQ(entries.size(), requests.size());
    for (size_t i = 0; i < outcomes.size(); ++i) {
      EXPECT_EQ(outcomes[i].result, StoreResult::Stored) << "change " << i;
      EXPECT_EQ(outcomes[i].stored.journalId, entries[i].id) << "change " << i;
    }
    EXPECT_EQ(entries[2].oldBytes, std::string("\x0b\x00", 2))
        << "the second change of ANNA's record saw the first's level";
    EXPECT_EQ(outcomes[2].stored.oldBytes, std::string("\x0b\x00", 2));
    EXPECT_EQ(JournalMismatch(entries, testing::FileOf({anna, bert, carl}), ReadBytes(path)), "");
    EXPECT_PRED_FORMAT2(testing::SameUserFile, ReadBytes(path), expected);
    // The call looked at is made again, and counted again.
    EXPECT_EQ(calls.Made(FileCall::Sync) - (point.kind == FileCall::Sync ? 1 : 0), 2)
        << "one sync of the journal, one of the file";
    EXPECT_EQ(calls.Made(FileCall::Lock), 6) << "each record locked and given back once";
    for (int n = 1; n <= 3; ++n) EXPECT_FALSE(LockedForOthers(path, n)) << "record " << n;
  }
}

// A group ends at kStoreGroupChanges changes, or after a change that took
// longer than kStoreGroupMilliseconds: a record another program holds past
// the wait refuses its change, and the group closes after it with what it
// took; the rest are stored in the next group, the held record's other
// change among them once it is free.
TEST_F(UsersFileTest, AGroupEndsAtItsSizeOrAfterARecordHeldPastTheWait) {
  std::vector<UserRecord> users;
  for (int i = 0; i < 300; ++i) users.push_back(testing::MakeUser("CALLER " + std::to_string(i)));
  std::string path = Make(testing::FileOf(users));
  OpenUsersFile(file, path);
  std::vector<StoreRequest> requests;
  for (int n = 1; n <= 300; ++n) {
    requests.push_back(
        {n, NameOf(users[static_cast<size_t>(n - 1)]), kRecordSize, Level(n), std::nullopt});
  }
  calls.Reset();
  const std::vector<StoreOutcome> first = StoreRecords(file, *stores, requests);
  EXPECT_EQ(first.size(), kStoreGroupChanges);
  const std::vector<StoreOutcome> rest =
      StoreRecords(file, *stores, std::span(requests).subspan(first.size()));
  EXPECT_EQ(rest.size(), 300 - kStoreGroupChanges);
  EXPECT_EQ(calls.Made(FileCall::Sync), 2) << "one sync a group, the journal off";
  for (int n = 1; n <= 300; ++n)
    users[static_cast<size_t>(n - 1)] = testing::MakeUser("CALLER " + std::to_string(n - 1), n);
  EXPECT_PRED_FORMAT2(testing::SameUserFile, ReadBytes(path), testing::FileOf(users));

  const UserRecord anna = testing::MakeUser("ANNA", 10);
  const UserRecord bert = testing::MakeUser("BERT", 20);
  const UserRecord carl = testing::MakeUser("CARL", 30);
  path = Make(testing::FileOf({anna, bert, carl}));
  OpenUsersFile(file, path);
  const std::vector<StoreRequest> held{
      {1, NameOf(anna), kRecordSize, Level(11), std::nullopt},
      {2, NameOf(bert), kRecordSize, Level(21), std::nullopt},
      {2, NameOf(bert), kRecordSize, FieldChange(field::TimesOn, EncodeInt16(5).data()),
       std::nullopt},
      {3, NameOf(carl), kRecordSize, Level(31), std::nullopt},
  };
  auto host = std::make_unique<testing::LockingHost>(path, kRecordSize, kRecordSize, 60000);
  const std::vector<StoreOutcome> before = StoreRecords(file, *stores, held);
  ASSERT_EQ(before.size(), 2u) << "the group closes after the wait";
  EXPECT_EQ(before[0].result, StoreResult::Stored);
  EXPECT_EQ(before[1].result, StoreResult::RecordLocked);
  EXPECT_PRED_FORMAT2(testing::SameUserFile, ReadBytes(path),
                      testing::FileOf({testing::MakeUser("ANNA", 11), bert, carl}));
  host.reset();  // the host ends, and its lock with it
  const std::vector<StoreOutcome> after =
      StoreRecords(file, *stores, std::span(held).subspan(before.size()));
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[0].result, StoreResult::Stored);
  EXPECT_EQ(after[1].result, StoreResult::Stored);
  UserRecord bertAfter = bert;
  PutField(bertAfter, field::TimesOn, EncodeInt16(5).data());
  EXPECT_PRED_FORMAT2(
      testing::SameUserFile, ReadBytes(path),
      testing::FileOf({testing::MakeUser("ANNA", 11), bertAfter, testing::MakeUser("CARL", 31)}));
}

// Every call of a group failing in turn (EIO, a full disk, each write of
// the file cut in the middle): either no change of the group is in the
// file and the journal says none was made, or all of them are, each with
// its entry; never a part of the group, a torn field or a file longer or
// shorter than either. The group completes a partial last record and adds
// the one after it, so that putting back also gives the file its old
// length.
TEST_F(UsersFileTest, EveryFailingCallOfAGroupLeavesAllOrNoneOfItsChanges) {
  const UserRecord anna = testing::MakeUser("ANNA", 10);
  const UserRecord carl = testing::MakeUser("CARL", 30);
  const std::string initial =
      testing::FileOf({anna, testing::MakeUser("BERT")}) + Bytes(carl).substr(0, 100);
  UserRecord carlAfter = carl;
  std::fill(carlAfter.begin() + 100, carlAfter.end(), 0);
  PutField(carlAfter, field::SecurityLevel, EncodeInt16(31).data());
  UserRecord dora{};
  PutField(dora, field::UserName, EncodeText("DORA", 31));
  const std::string final =
      testing::FileOf({testing::MakeUser("ANNA", 12), testing::MakeUser("BERT"), carlAfter, dora});
  const std::vector<StoreRequest> requests{
      {1, NameOf(anna), kRecordSize, Level(11), std::nullopt},
      {3, NameOf(carl), 100, Level(31), std::nullopt},
      {1, NameOf(anna), kRecordSize, Level(12), std::nullopt},
      {4, NameOf(UserRecord{}), 0, FieldChange(field::UserName, EncodeText("DORA", 31)),
       std::nullopt},
  };
  const std::string journal = dir.Path("journal");
  struct Run {
    std::vector<StoreOutcome> outcomes;
    int code = 0;
    std::string file;
    std::vector<JournalEntry> entries;
    bool locked = false;  // a record left locked for other programs
    int lockKept = 0;
    int nextCode = 0;
    std::string nextFile;
  };
  const auto run = [&](const FileFault* fault) {
    const std::string path = Make(initial);
    unlink(journal.c_str());
    UseJournal(JournalAt(journal), "kalvore-import");
    OpenUsersFile(file, path);
    calls.Reset();
    if (fault != nullptr) calls.Plan(*fault);
    Run r;
    r.code = CodeOf([&] { r.outcomes = StoreRecords(file, *stores, requests); });
    calls.Plan(FileFault{});
    r.file = ReadBytes(path);
    r.entries = testing::JournalEntries(journal);
    for (int n = 1; n <= 4; ++n) r.locked |= LockedForOthers(path, n);
    r.lockKept = file.lockKept;
    if (r.lockKept != 0) {
      // Said by the next store, before it takes anything.
      r.nextCode = CodeOf([&] { StoreRecords(file, *stores, std::span(requests).first(1)); });
      r.nextFile = ReadBytes(path);
    }
    CloseUsersFile(file);
    return r;
  };
  const Run clean = run(nullptr);
  ASSERT_EQ(clean.code, 0);
  ASSERT_PRED_FORMAT2(testing::SameUserFile, clean.file, final);
  ASSERT_EQ(clean.entries.size(), 4u);
  const long total = calls.Made();
  const long writes = calls.Made(FileCall::Write);
  ASSERT_EQ(writes, 5) << "a field each, and the partial record's zero bytes";

  std::vector<std::pair<std::string, FileFault>> faults;
  for (long at = 1; at <= total; ++at) {
    for (const int error : {EIO, ENOSPC}) {
      faults.emplace_back("call " + std::to_string(at) + " failing with " + strerror(error),
                          FileFault{at, true, FileCall::Read, error});
    }
  }
  for (long at = 1; at <= writes; ++at) {
    faults.emplace_back("write " + std::to_string(at) + " cut after its first byte",
                        FileFault{at, false, FileCall::Write, ENOSPC, 1});
  }
  int keptLocks = 0;
  int refusedGroups = 0;
  int failedGroups = 0;
  for (const auto& [what, fault] : faults) {
    const Run r = run(&fault);
    ASSERT_EQ(JournalMismatch(r.entries, initial, r.file), "") << what;
    // A lock the system would not give back is the file's to say, and the
    // next store's.
    EXPECT_EQ(r.locked, r.lockKept != 0) << what << ": a record left locked";
    if (r.lockKept != 0) {
      ++keptLocks;
      EXPECT_EQ(r.nextCode, FailureCodeOf(fault.error)) << what << ": the next store";
      EXPECT_EQ(r.nextFile, r.file) << what << ": the next store took nothing";
    }
    if (r.file == initial) {
      // Refused for the journal, or failed before the group was on disk.
      (r.code == 0 ? refusedGroups : failedGroups) += 1;
      if (r.code == 0) {
        for (const StoreOutcome& o : r.outcomes) {
          EXPECT_EQ(o.result, StoreResult::JournalNotWritten) << what;
        }
      }
      continue;
    }
    ASSERT_PRED_FORMAT2(testing::SameUserFile, r.file, final) << what;
    EXPECT_EQ(r.code, 0) << what << ": the group is on disk";
    for (const StoreOutcome& o : r.outcomes) EXPECT_EQ(o.result, StoreResult::Stored) << what;
  }
  // The walk met each way a group can end.
  EXPECT_GT(refusedGroups, 0);
  EXPECT_GT(failedGroups, 0);
  EXPECT_GT(keptLocks, 0);
}

TEST(FailureCodes, ErrnoValuesMapToTheProgramsCodes) {
  EXPECT_EQ(FailureCodeOf(ENOENT), 53);
  EXPECT_EQ(FailureCodeOf(ENOTDIR), 76);
  EXPECT_EQ(FailureCodeOf(ENAMETOOLONG), 64);
  EXPECT_EQ(FailureCodeOf(EACCES), 75);
  EXPECT_EQ(FailureCodeOf(EROFS), 75);
  EXPECT_EQ(FailureCodeOf(ENOSPC), 61);
  EXPECT_EQ(FailureCodeOf(EIO), 57);
}

}  // namespace
}  // namespace kalvore
