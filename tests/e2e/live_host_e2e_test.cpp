// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// The built editor beside a host that never stops: a second process keeps
// changing its own fields of the users (under POSIX record locks, writing
// whole records, as a host does) and appending users, while random commands
// and changes are typed into the editor; in one variant the host at last
// renames a new file over the open one. Afterwards every byte the editor did
// not own is the host's, and every change the editor showed as stored is in
// the file it was made in. And hosts of three kinds (POSIX record locks,
// flock(), no lock at all) each rewriting a field of the record on screen
// as fast as they can while the editor stores another field of it: neither
// loses a value.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "pty_harness.h"
#include "support/compare.h"
#include "support/harness.h"
#include "userfile/record.h"

namespace kalvore::e2e {
namespace {

using kalvore::testing::FileOf;
using kalvore::testing::MakeUser;
using kalvore::testing::ReadBytes;
using kalvore::testing::RecordBytes;
using kalvore::testing::SameUserFile;
using kalvore::testing::TempDir;

constexpr int kFirstUsers = 6;
constexpr int kMostUsers = 12;

// The host's own fields: times on, read message and last on.
constexpr FieldSpan kHostFields[] = {field::TimesOn, field::HighestMessageRead, field::LastOn};

std::string HostUser(int n) {
  return RecordBytes(MakeUser("HOST USER " + std::to_string(n), 5, "NOWHERE", "NEW"));
}

bool LockRecord(int fd, int record, short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(record - 1) * kRecordSize;
  lock.l_len = kRecordSize;
  while (fcntl(fd, F_SETLKW, &lock) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// What the host did, as it reports it at its end: for each record it knows,
// the record as the host first had it (its own first version for an
// appended user) and its own fields as it last wrote them; and, when it
// renamed a new file over the open one, that file's bytes.
struct HostReport {
  std::vector<std::string> first;         // [record - 1]
  std::map<int, std::string> hostFields;  // record -> bytes of kHostFields, joined
  std::string renamedFile;                // empty when no rename
  std::string Serialise() const {
    std::string out = std::to_string(first.size()) + "\n";
    for (const auto& r : first) out += r;
    out += std::to_string(hostFields.size()) + "\n";
    for (const auto& [record, bytes] : hostFields) out += std::to_string(record) + "\n" + bytes;
    out += std::to_string(renamedFile.size()) + "\n" + renamedFile;
    return out;
  }
  static HostReport Parse(const std::string& in) {
    HostReport r;
    size_t at = 0;
    auto number = [&] {
      const size_t end = in.find('\n', at);
      const long n = std::stol(in.substr(at, end - at));
      at = end + 1;
      return n;
    };
    auto bytes = [&](size_t n) {
      std::string b = in.substr(at, n);
      at += n;
      return b;
    };
    const long records = number();
    for (long i = 0; i < records; ++i) r.first.push_back(bytes(kRecordSize));
    const long touched = number();
    for (long i = 0; i < touched; ++i) {
      const int record = static_cast<int>(number());
      r.hostFields[record] = bytes(2 + 2 + 14);
    }
    r.renamedFile = bytes(static_cast<size_t>(number()));
    return r;
  }
};

void PutHostFields(std::string& record, const std::string& joined) {
  size_t at = 0;
  for (const FieldSpan& f : kHostFields) {
    record.replace(f.first - 1, f.width, joined.substr(at, f.width));
    at += f.width;
  }
}

// The host, in a forked child: works on the file until `stop` is closed,
// then writes its report to `report`. With `renameAfter` > 0 it renames a
// copy over the file after that many changes (keeping the old one as
// USERS.old) and stops changing anything.
[[noreturn]] void RunHost(const std::string& dir, unsigned seed, int renameAfter, int stop,
                          int report, int renamed) {
  const std::string path = dir + "/USERS";
  std::mt19937 random(seed);
  HostReport r;
  const std::string start = ReadBytes(path);
  for (size_t at = 0; at + kRecordSize <= start.size(); at += kRecordSize) {
    r.first.push_back(start.substr(at, kRecordSize));
  }
  const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) _exit(10);
  int changes = 0;
  for (;;) {
    pollfd wait{stop, POLLIN, 0};
    if (poll(&wait, 1, static_cast<int>(1 + random() % 3)) > 0) break;  // the test is done
    if (renameAfter > 0 && changes == renameAfter) {
      if (!r.renamedFile.empty()) continue;
      // A new file with one more change, renamed over the open one.
      std::string copy = ReadBytes(path);
      std::string first = copy.substr(0, kRecordSize);
      PutHostFields(first, std::string(4, '\x07') + "RENAMED 00:00 ");
      copy.replace(0, kRecordSize, first);
      const std::string fresh = dir + "/USERS.new";
      const int out = open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (out < 0 || !WriteAll(out, copy) || close(out) != 0) _exit(11);
      if (link(path.c_str(), (dir + "/USERS.old").c_str()) != 0) _exit(12);
      if (rename(fresh.c_str(), path.c_str()) != 0) _exit(13);
      r.renamedFile = copy;
      if (write(renamed, "r", 1) != 1) _exit(14);
      continue;
    }
    const int records = static_cast<int>(r.first.size());
    if (records < kMostUsers && random() % 8 == 0) {
      // A new user at the end.
      const int record = records + 1;
      if (!LockRecord(fd, record, F_WRLCK)) _exit(15);
      const std::string user = HostUser(record);
      if (pwrite(fd, user.data(), kRecordSize, static_cast<off_t>(records) * kRecordSize) !=
          kRecordSize) {
        _exit(16);
      }
      LockRecord(fd, record, F_UNLCK);
      r.first.push_back(user);
    } else {
      // The host's fields of a user: the record read and written whole.
      const int record = static_cast<int>(1 + random() % static_cast<unsigned>(records));
      const off_t offset = static_cast<off_t>(record - 1) * kRecordSize;
      if (!LockRecord(fd, record, F_WRLCK)) _exit(17);
      std::string bytes(kRecordSize, '\0');
      if (pread(fd, bytes.data(), kRecordSize, offset) != kRecordSize) _exit(18);
      char lastOn[15];
      std::snprintf(lastOn, sizeof lastOn, "HOST %09u",
                    static_cast<unsigned>(random() % 1000000000));
      std::string joined(4, '\0');
      for (char& c : joined) c = static_cast<char>(random() % 128);
      joined += lastOn;
      PutHostFields(bytes, joined);
      if (pwrite(fd, bytes.data(), kRecordSize, offset) != kRecordSize) _exit(19);
      LockRecord(fd, record, F_UNLCK);
      r.hostFields[record] = joined;
    }
    ++changes;
  }
  const std::string out = r.Serialise();
  _exit(WriteAll(report, out) ? 0 : 20);
}

struct Host {
  pid_t pid = -1;
  int stop = -1;     // closed to end the host
  int report = -1;   // its report
  int renamed = -1;  // a byte once it has renamed the file
};

Host StartHost(const std::string& dir, unsigned seed, int renameAfter) {
  int stop[2], report[2], renamed[2];
  if (pipe(stop) != 0 || pipe(report) != 0 || pipe(renamed) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    close(stop[1]);
    close(report[0]);
    close(renamed[0]);
    RunHost(dir, seed, renameAfter, stop[0], report[1], renamed[1]);
  }
  close(stop[0]);
  close(report[1]);
  close(renamed[1]);
  return Host{pid, stop[1], report[0], renamed[0]};
}

// Ends the host and reads its report; false if it failed.
bool FinishHost(Host& host, HostReport& report) {
  close(host.stop);
  std::string in;
  char buffer[4096];
  ssize_t n;
  while ((n = read(host.report, buffer, sizeof buffer)) > 0)
    in.append(buffer, static_cast<size_t>(n));
  close(host.report);
  close(host.renamed);
  int status = 0;
  waitpid(host.pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
  report = HostReport::Parse(in);
  return true;
}

bool HostRenamed(const Host& host) {
  pollfd fd{host.renamed, POLLIN, 0};
  return poll(&fd, 1, 0) > 0;
}

// Types the keys and then X, which the editor refuses with the low tone (the
// terminal's bell): once the bell has rung, every key before it has been
// dealt with. False when the run ended instead.
bool Answered(PtyRun& run, const std::string& keys) {
  const int bells = run.bells;
  SendBytes(run, keys + "X");
  return WaitUntil(run, [&] { return run.bells > bells || run.exited; }) && !run.exited;
}

std::string Trimmed(std::string text) {
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// Checks a file against what the host and the editor did: the editor's
// passwords where it stored one, the host's fields where it wrote them, and
// the host's first version of every record everywhere else.
void ExpectOwnedBytes(const std::string& file, const HostReport& host,
                      const std::map<int, std::string>& passwords, const std::string& what) {
  ASSERT_EQ(file.size(), host.first.size() * kRecordSize) << what;
  for (size_t i = 0; i < host.first.size(); ++i) {
    const int record = static_cast<int>(i + 1);
    std::string expected = host.first[i];
    const auto fields = host.hostFields.find(record);
    if (fields != host.hostFields.end()) PutHostFields(expected, fields->second);
    const auto password = passwords.find(record);
    if (password != passwords.end()) {
      expected.replace(field::Password.first - 1, field::Password.width,
                       EncodeText(password->second, field::Password.width));
    }
    EXPECT_EQ(file.substr(i * kRecordSize, kRecordSize), expected) << what << ": record " << record;
  }
}

struct Race {
  unsigned seed;
  int renameAfter;  // 0: no rename
};

class LiveHostRace : public ::testing::TestWithParam<Race> {};

TEST_P(LiveHostRace, EveryByteTheEditorDidNotOwnIsTheHostsAndNoStoredChangeIsMissing) {
  const Race race = GetParam();
  TempDir dir;
  std::vector<UserRecord> users;
  for (int i = 1; i <= kFirstUsers; ++i) users.push_back(MakeUser("USER " + std::to_string(i)));
  testing::WriteBytes(dir.Path("USERS"), FileOf(users));

  PtyRun run;
  LaunchOptions options;
  options.workDir = dir.dir();
  Launch(run, options);
  ASSERT_TRUE(WaitUntil(run, [&] { return RowUtf8(run, 4, 17, 22) == "USER 1"; }));
  Host host = StartHost(dir.dir(), race.seed, race.renameAfter);
  ASSERT_GT(host.pid, 0);

  std::mt19937 random(race.seed);
  std::map<int, std::string> passwords;  // what the editor showed as stored, by record
  bool replaced = false;
  int stores = 0;
  for (int command = 0; command < 40 && !run.exited; ++command) {
    if (random() % 3 == 0) {
      const std::string password = "PW" + std::to_string(race.seed) + "X" + std::to_string(command);
      Answered(run, "MD" + password + "\r");
      const std::string shown = Trimmed(RowUtf8(run, 7, 16, 30));
      const int record = std::atoi(RowUtf8(run, 3, 18, 23).c_str());
      if (shown == password) {
        passwords[record] = password;
        ++stores;
      } else {
        // The only store the editor may refuse here is one into a file no
        // longer at its name; that ends the run with the report.
        ASSERT_GT(race.renameAfter, 0) << ScreenDump(run);
        ASSERT_TRUE(WaitForExit(run)) << ScreenDump(run);
        replaced = true;
        break;
      }
    } else {
      if (!Answered(run, std::string(1, "NPBEC"[random() % 5]))) break;
    }
    if (race.renameAfter > 0 && HostRenamed(host)) {
      // The next change must not go into the file nobody reads any more.
      SendBytes(run, "MDLOST\r");
      ASSERT_TRUE(WaitForExit(run)) << ScreenDump(run);
      replaced = true;
      break;
    }
  }
  if (!replaced) {
    SendBytes(run, "Q");
    ASSERT_TRUE(WaitForExit(run)) << ScreenDump(run);
  }
  HostReport report;
  ASSERT_TRUE(FinishHost(host, report));
  ASSERT_TRUE(run.exited);
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_GT(stores, 0) << "the race needs stores";

  if (race.renameAfter == 0) {
    EXPECT_EQ(WEXITSTATUS(run.status), 0) << ScreenDump(run);
    ExpectOwnedBytes(ReadBytes(dir.Path("USERS")), report, passwords, "the file");
    return;
  }
  // Renamed over: the run ended with the report and its reason, the new file
  // is the host's alone, and the old one holds every change the editor made.
  ASSERT_FALSE(report.renamedFile.empty());
  EXPECT_EQ(WEXITSTATUS(run.status), 1) << ScreenDump(run);
  EXPECT_NE(ScreenDump(run).find("File has been replaced"), std::string::npos) << ScreenDump(run);
  EXPECT_PRED_FORMAT2(SameUserFile, ReadBytes(dir.Path("USERS")), report.renamedFile);
  ExpectOwnedBytes(ReadBytes(dir.Path("USERS.old")), report, passwords, "the old file");
}

INSTANTIATE_TEST_SUITE_P(Sessions, LiveHostRace,
                         ::testing::Values(Race{1, 0}, Race{2, 0}, Race{3, 0}, Race{4, 0},
                                           Race{5, 0}, Race{6, 0}, Race{7, 60}, Race{8, 90}),
                         [](const ::testing::TestParamInfo<Race>& info) {
                           return std::string(info.param.renameAfter > 0 ? "RenamedOver" : "Host") +
                                  std::to_string(info.param.seed);
                         });

// --- A host of each kind rewriting its own field of the record on screen ---

enum class HostLocking { PosixRecordLock, Flock, None };

// The host's field: Times On of record 1, a counter it steps on every
// round. Each round first reads the field back: a value other than the one
// it wrote last means another program's write took it away.
struct CounterHost {
  HostLocking locking;
  bool started = false;
  unsigned char last[2] = {0, 0};
  uint16_t counter = 0;
  long rounds = 0, lost = 0;

  bool Round(int fd) {
    constexpr off_t kAt = field::TimesOn.first - 1;
    if (locking == HostLocking::PosixRecordLock && !LockRecord(fd, 1, F_WRLCK)) return false;
    if (locking == HostLocking::Flock && flock(fd, LOCK_EX) != 0) return false;
    unsigned char now[2];
    if (pread(fd, now, 2, kAt) != 2) return false;
    if (started && (now[0] != last[0] || now[1] != last[1])) ++lost;
    started = true;
    counter = static_cast<uint16_t>(counter % 30000 + 1);
    last[0] = static_cast<unsigned char>(counter & 0xFF);
    last[1] = static_cast<unsigned char>(counter >> 8);
    if (pwrite(fd, last, 2, kAt) != 2) return false;
    if (locking == HostLocking::PosixRecordLock) LockRecord(fd, 1, F_UNLCK);
    if (locking == HostLocking::Flock) flock(fd, LOCK_UN);
    ++rounds;
    return true;
  }
  std::string Report() const {
    return std::to_string(rounds) + " " + std::to_string(lost) + " " +
           std::to_string(last[0] | last[1] << 8);
  }
};

struct CounterHostCase {
  const char* name;
  HostLocking locking;
  int stores;  // a store that meets the host's lock waits for it: fewer
};

class HostOfEachKind : public ::testing::TestWithParam<CounterHostCase> {};

TEST_P(HostOfEachKind, NeitherTheHostsFieldNorTheEditorsIsLost) {
  const int kStores = GetParam().stores;
  constexpr int kBatch = 50;
  TempDir dir;
  const UserRecord anna = MakeUser("ANNA");
  testing::WriteBytes(dir.Path("USERS"), FileOf({anna, MakeUser("BERT")}));
  PtyRun run;
  LaunchOptions options;
  options.workDir = dir.dir();
  Launch(run, options);
  ASSERT_TRUE(WaitUntil(run, [&] { return RowUtf8(run, 4, 17, 20) == "ANNA"; }));

  CounterHost counter{GetParam().locking};
  testing::RacingHost host(
      dir.Path("USERS"), [&](int fd) { return counter.Round(fd); },
      [&] { return counter.Report(); });

  // The editor stores the password again and again while the host counts,
  // the stores typed ahead in batches so that they follow each other fast.
  // A refused store would ring the low tone.
  std::string password;
  for (int batch = 0; batch < kStores / kBatch; ++batch) {
    std::string keys;
    for (int i = 0; i < kBatch; ++i) {
      password = "PASS" + std::to_string(batch * kBatch + i);
      keys += "MD" + password + "\r";
    }
    const int bells = run.bells;
    ASSERT_TRUE(Answered(run, keys)) << ScreenDump(run);
    ASSERT_EQ(run.bells, bells + 1) << "a store was refused in batch " << batch;
    ASSERT_EQ(Trimmed(RowUtf8(run, 7, 16, 30)), password) << ScreenDump(run);
  }
  SendBytes(run, "Q");
  ASSERT_TRUE(WaitForExit(run)) << ScreenDump(run);

  const std::string counts = host.Finish();
  long rounds = 0, lost = 0;
  int last = 0;
  ASSERT_EQ(std::sscanf(counts.c_str(), "%ld %ld %d", &rounds, &lost, &last), 3)
      << "the host failed";

  EXPECT_GT(rounds, kStores) << "the host must race the stores";
  EXPECT_EQ(lost, 0) << "the host's Times On was lost " << lost << " times in " << rounds
                     << " rounds beside " << kStores << " stores of the password";
  UserRecord expected = anna;
  PutField(expected, field::Password, EncodeText(password, field::Password.width));
  PutField(expected, field::TimesOn, EncodeInt16(static_cast<int16_t>(last)).data());
  EXPECT_EQ(ReadBytes(dir.Path("USERS")).substr(0, kRecordSize), RecordBytes(expected))
      << "record 1: the editor's last password and the host's last Times On";
  std::printf("%s host: %ld rounds beside %d stores, %ld lost\n", GetParam().name, rounds, kStores,
              lost);
}

INSTANTIATE_TEST_SUITE_P(Hosts, HostOfEachKind,
                         ::testing::Values(CounterHostCase{"PosixRecordLocks",
                                                           HostLocking::PosixRecordLock, 200},
                                           CounterHostCase{"Flock", HostLocking::Flock, 1000},
                                           CounterHostCase{"NoLock", HostLocking::None, 1000}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kalvore::e2e
