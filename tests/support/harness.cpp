// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
#include "support/harness.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "shell/shell.h"
#include "userfile/filecalls.h"

namespace kalvore::testing {

// Gives the tests a headless run of the whole program and the data to run it on. A Session writes
// a user file into its own temporary folder, points the journal there, resets the console, and
// then passes scripted keys to the device and the run to RunProgram. One device and one console
// serve the whole test process, so keys, sounds and cells belong to the latest reset. The record
// builders make the file's bytes, and forked children play another program that locks or changes
// the file meanwhile.
HeadlessDevice headless;
// Defined after the device it is built on: globals of one source file are constructed in the order
// of their definitions.
Console console(headless);

void ResetConsole(GridSize size) {
  headless.Reset();
  console.Reset(size);
}

std::array<std::array<Cell, kCols>, kRows> Cells() {
  std::array<std::array<Cell, kCols>, kRows> cells{};
  for (int r = 1; r <= kRows; ++r) {
    // Grid rows count from 1 and the array from 0, so row 25 lands in cells[24]. Only kCols cells
    // are copied, which crops a wider grid.
    std::copy_n(console.grid().Row(r), kCols, cells[static_cast<size_t>(r - 1)].begin());
  }
  return cells;
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kalvore-test-XXXXXX").string();
  // mkdtemp writes the folder's name over the X's, so it needs a writable buffer ending in a zero
  // byte.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  dir_ = buffer.data();
}

TempDir::~TempDir() {
  std::error_code ignored;
  // A test may have taken the owner's rights off the folder, and without them its entries could
  // not be removed. The error_code forms keep failures from throwing out of a destructor.
  std::filesystem::permissions(dir_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(dir_, ignored);
}

void WriteBytes(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A missing file reads as an empty string, just like an empty one.
std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

// Takes characters up to U+FFFF. U+00F6 becomes C3 B6 (0xF6 >> 6 is 3, the low six bits are 0x36);
// U+2588 takes the three-byte branch and becomes E2 96 88.
void AppendUtf8(std::string& out, char32_t ch) {
  if (ch < 0x80) {
    out += static_cast<char>(ch);
  } else if (ch < 0x800) {
    out += static_cast<char>(0xC0 | (ch >> 6));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (ch >> 12));
    out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  }
}

UserRecord MakeUser(const std::string& name, int16_t level, const std::string& city,
                    const std::string& password) {
  UserRecord r{};
  PutField(r, field::UserName, EncodeText(name, 31));
  PutField(r, field::Password, EncodeText(password, 15));
  PutField(r, field::SecurityLevel, EncodeInt16(level).data());
  PutField(r, field::ProtocolCode, "X");
  // Field spans count bytes from 1 and the array from 0. The value is stored as a raw byte, not as
  // digits.
  r[field::GraphicsCode.first - 1] = 30;
  PutField(r, field::RightMargin, EncodeInt16(72).data());
  r[field::PageLength.first - 1] = 23;
  PutField(r, field::EchoMode, "R");
  PutField(r, field::CityState, EncodeText(city, 24));
  PutField(r, field::Reserved, "   ");
  PutField(r, field::LastOn, EncodeText("12-01-93 10:15", 14));
  return r;
}

UserRecord DeletedRecord() {
  UserRecord r{};
  // Blanks go in before the level, which they would otherwise overwrite. A number field left blank
  // holds 0x2020 and reads as 8224.
  r.fill(' ');
  PutField(r, field::SecurityLevel, EncodeInt16(DeletedLevel).data());
  return r;
}

std::string RecordBytes(const UserRecord& record) {
  return std::string(reinterpret_cast<const char*>(record.data()), record.size());
}

// Records follow each other with no header or separator: record n starts at byte (n - 1) * 128.
std::string FileOf(const std::vector<UserRecord>& records) {
  std::string bytes;
  for (const auto& r : records) bytes += RecordBytes(r);
  return bytes;
}

namespace {

// Keeps an unset variable apart from one set to empty, so that either can be restored. The value
// is copied because a later setenv may invalidate getenv's pointer.
std::optional<std::string> Environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

void SetEnvironment(const char* name, const std::optional<std::string>& value) {
  if (value) {
    setenv(name, value->c_str(), 1);
  } else {
    unsetenv(name);
  }
}

}  // namespace

// The old value is saved before the body replaces it. Objects for the same name must end in
// reverse order, or an inner value is left behind.
ScopedEnvironment::ScopedEnvironment(const char* name, const std::optional<std::string>& value)
    : name_(name), saved_(Environment(name)) {
  SetEnvironment(name, value);
}

ScopedEnvironment::~ScopedEnvironment() { SetEnvironment(name_.c_str(), saved_); }

std::vector<JournalEntry> JournalEntries(const std::string& path) {
  JournalReader reader;
  const JournalResult opened = OpenJournalReader(reader, path, JournalOrder::OldestFirst);
  EXPECT_TRUE(opened.ok()) << path << ": " << JournalProblem(opened);
  std::vector<JournalEntry> entries;
  for (JournalEntry e; NextJournalEntry(reader, e);) entries.push_back(e);
  // The loop's end alone does not say whether reading failed, so the reader's failure and counts
  // are checked after it. EXPECT lets the entries read so far still be returned.
  EXPECT_TRUE(reader.failure.ok()) << path << ": " << JournalProblem(reader.failure);
  EXPECT_EQ(reader.damaged + reader.torn, 0) << path << ": lines that are no entry";
  return entries;
}

// Relies on the order of the members: dir_ exists before the two paths made from it, and on
// destruction the variable is restored before the folder is removed.
Session::Session(std::string_view fileBytes, const std::string& fileName)
    : path_(dir_.Path(fileName)), journal_("KALVORE_JOURNAL", dir_.Path("journal")) {
  WriteBytes(path_, fileBytes);
  ResetConsole();
  // Set after the reset, which would put the device's own start value back.
  headless.today = "12-20-2026";
}

void Session::Keys(std::string_view typed) { headless.ScriptKeys(typed); }
void Session::Key(kalvore::Key key) { headless.ScriptKey(key); }
// The options point at this session's `calls` and the callback writes to its `ended`, so they must
// not outlive it. A second run overwrites what the first left in `ended`.
RunOptions Session::Options() {
  RunOptions options;
  options.calls = &calls;
  options.ended = [this](const kalvore::Session& session) {
    ended = Ended{true, session.userFileName, session.currentRecordNumber, session.recordCopy,
                  session.colorSchemeIndex};
  };
  return options;
}

int Session::Run() { return RunProgram(console, {path_}, Options()); }
int Session::RunWith(const std::vector<std::string>& arguments) {
  return RunProgram(console, arguments, Options());
}

LockingHost::LockingHost(const std::string& path, off_t offset, off_t length, int holdMs,
                         std::string bytes, off_t writeAt) {
  int ready[2];
  if (pipe(ready) != 0) throw std::runtime_error("pipe failed");
  // The child takes the lock itself, since POSIX record locks belong to a process and are not
  // inherited through fork.
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    close(ready[0]);
    const int fd = open(path.c_str(), O_RDWR);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = offset;
    lock.l_len = length;
    // F_SETLK does not wait: if another process holds a conflicting lock, the child exits with 2
    // and the constructor throws.
    if (fd < 0 || fcntl(fd, F_SETLK, &lock) != 0) _exit(2);
    if (write(ready[1], "L", 1) != 1) _exit(3);
    usleep(static_cast<useconds_t>(holdMs) * 1000);
    // Written while the lock is still held; the lock goes only when the process ends.
    if (!bytes.empty() &&
        pwrite(fd, bytes.data(), bytes.size(), writeAt) != static_cast<ssize_t>(bytes.size())) {
      _exit(4);
    }
    _exit(0);
  }
  // With the parent's write end closed, a child that dies early gives the read below an end of
  // file instead of a wait without end.
  close(ready[1]);
  char byte = 0;
  const bool locked = read(ready[0], &byte, 1) == 1;
  close(ready[0]);
  if (!locked) {
    // Reaps the child here, because the destructor does not run for a constructor that throws.
    Finish();
    throw std::runtime_error("the host could not lock the file");
  }
}

LockingHost::~LockingHost() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

bool LockingHost::Finish() {
  if (pid_ <= 0) return false;
  int status = 0;
  const bool waited = waitpid(pid_, &status, 0) == pid_;
  // Keeps the destructor from killing a process that has since been given the same number; a
  // second Finish returns false.
  pid_ = -1;
  return waited && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

RacingHost::RacingHost(const std::string& path, std::function<bool(int fd)> round,
                       std::function<std::string()> report) {
  int ready[2], stop[2], out[2];
  // Close-on-exec keeps a program started by the test from holding a copy of the stop pipe's write
  // end, which would hide its closing from the child.
  if (pipe2(ready, O_CLOEXEC) != 0 || pipe2(stop, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    close(ready[0]);
    // The child's own copy of the write end must go too, or it would never see the parent close
    // the pipe.
    close(stop[1]);
    close(out[0]);
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0 || write(ready[1], "r", 1) != 1) _exit(2);
    for (long rounds = 0;; ++rounds) {
      // Looks for the stop at rounds 0, 256, 512 and so on, without waiting, so that the system
      // call hardly slows the race. No byte is sent: closing the write end is enough to make poll
      // return.
      if (rounds % 256 == 0) {
        pollfd done{stop[0], POLLIN, 0};
        if (poll(&done, 1, 0) > 0) break;
      }
      if (!round(fd)) _exit(3);
    }
    const std::string text = report();
    _exit(write(out[1], text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0 : 4);
  }
  close(ready[1]);
  close(stop[0]);
  close(out[1]);
  stop_ = stop[1];
  report_ = out[0];
  char byte = 0;
  const bool started = read(ready[0], &byte, 1) == 1;
  close(ready[0]);
  if (!started) {
    Finish();
    throw std::runtime_error("the host could not open the file");
  }
}

RacingHost::~RacingHost() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (stop_ >= 0) close(stop_);
  if (report_ >= 0) close(report_);
}

std::string RacingHost::Finish() {
  if (pid_ <= 0) return {};
  close(stop_);
  stop_ = -1;
  std::string text;
  char buffer[256];
  ssize_t n;
  // Reads to the end before waiting for the child. The other way round, a report larger than the
  // pipe holds would block the child's write and the wait would never return.
  while ((n = read(report_, buffer, sizeof buffer)) > 0)
    text.append(buffer, static_cast<size_t>(n));
  close(report_);
  report_ = -1;
  int status = 0;
  const bool waited = waitpid(pid_, &status, 0) == pid_;
  pid_ = -1;
  return waited && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? text : std::string{};
}

bool DropFileOverride() {
  if (geteuid() != 0) return true;
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  // Out of the bounding set too, so that a program the child runs does not
  // get them back.
  for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
    if (prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0) return false;
  }
  // The three capabilities are numbers 1, 2 and 3, so the mask is 2 + 4 + 8 = 14 and lies wholly
  // in data[0], which holds capabilities 0 to 31.
  const unsigned drop = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER);
  data[0].effective &= ~drop;
  data[0].permitted &= ~drop;
  data[0].inheritable &= ~drop;
  return syscall(SYS_capset, &header, data) == 0;
}

bool OpenInProcess(const std::string& path) {
  std::error_code error;
  // The links in /proc/self/fd show resolved absolute paths, so the wanted path is resolved too
  // before they are compared.
  const std::filesystem::path wanted = std::filesystem::weakly_canonical(path, error);
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    std::error_code unreadable;
    const std::filesystem::path target = std::filesystem::read_symlink(fd.path(), unreadable);
    if (!unreadable && target == wanted) return true;
  }
  return false;
}

std::string ScreenRow(int row, int firstCol, int lastCol) {
  return console.RowText(row, firstCol, lastCol);
}
int Fg(int row, int col) { return console.CellAt(row, col).fg; }
int Bg(int row, int col) { return console.CellAt(row, col).bg; }
int Count(const Sound& sound) {
  return static_cast<int>(std::count(headless.sounds.begin(), headless.sounds.end(), sound));
}

}  // namespace kalvore::testing
