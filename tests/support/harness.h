// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// Test support: temporary folders, user-file fixtures and headless runs of
// the whole program.
#pragma once

#include <sys/types.h>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/headless.h"
#include "shell/shell.h"
#include "userfile/filecalls.h"
#include "userfile/journal.h"
#include "userfile/record.h"

namespace kalvore::testing {

// The headless console the tests run the program on, and its device: put
// back into their start state by ResetConsole, the grid `size` large.
extern HeadlessDevice headless;
extern Console console;
void ResetConsole(GridSize size = {});

// The record screen's cells (the grid's top-left 25 x 80), as the
// comparisons take them.
std::array<std::array<Cell, kCols>, kRows> Cells();

inline const Sound kHighToneSound{SoundKind::HighTone};
inline const Sound kLowToneSound{SoundKind::LowTone};
inline const Sound kBellSound{SoundKind::Bell};

// A fresh folder, removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
};

void WriteBytes(const std::string& path, std::string_view bytes);
std::string ReadBytes(const std::string& path);
// The UTF-8 form of a character of the Basic Multilingual Plane, written
// apart from the program's own encoder so that tests can check it.
void AppendUtf8(std::string& out, char32_t ch);

// A live user: texts blank-filled, right margin 72, page length 23, echo R,
// protocol X, graphics 30, other numbers 0.
UserRecord MakeUser(const std::string& name, int16_t level = 10,
                    const std::string& city = "BOSTON, MA", const std::string& password = "SECRET");
// 128 blanks with the deleted level in bytes 47-48.
UserRecord DeletedRecord();
std::string RecordBytes(const UserRecord& record);
std::string FileOf(const std::vector<UserRecord>& records);

// The entries of the journal at `path` (and its old generation), oldest
// first; a failure of the test when it cannot be read or holds a line that
// is no entry.
std::vector<JournalEntry> JournalEntries(const std::string& path);

// The environment variable set to `value` (unset for nothing) while the
// object lives, then put back as it was.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const std::optional<std::string>& value);
  ~ScopedEnvironment();
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::string name_;
  std::optional<std::string> saved_;
};

// One headless run of the program on a user file in a temporary folder.
// The console is reset (headless, today fixed as 12-20-2026) when the
// session is made; script keys (and plan a failure of a file call in
// `calls`, where the run's file calls are counted), then Run. While the session lives, the journal
// is the file "journal" in its folder (KALVORE_JOURNAL), never one under
// the real home folder.
class Session {
 public:
  explicit Session(std::string_view fileBytes, const std::string& fileName = "USERS");
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  void Keys(std::string_view typed);  // one key per byte
  void Key(kalvore::Key key);         // one key, e.g. Key::Extended(kScanUp)
  int Run();                          // runs with the file's path as argument
  int RunWith(const std::vector<std::string>& arguments);
  std::string FileBytes() const { return ReadBytes(path_); }
  const std::string& path() const { return path_; }
  std::string journalPath() const { return dir_.Path("journal"); }
  TempDir& dir() { return dir_; }

  FileCalls calls;
  // The session as the last run ended: the record on screen, its file's
  // shown name, the scheme in force.
  struct Ended {
    bool ran = false;
    std::string userFileName;
    int16_t currentRecordNumber = 0;
    UserRecord recordCopy{};
    int colorSchemeIndex = 0;
  } ended;

 private:
  RunOptions Options();
  TempDir dir_;
  std::string path_;
  ScopedEnvironment journal_;
};

// Another program holding a POSIX write lock on bytes [offset, offset +
// length) of a file: a forked child that has the lock when the constructor
// returns, keeps it for `holdMs`, then writes `bytes` at `writeAt` (when
// there are any) and ends, which gives the lock up.
class LockingHost {
 public:
  LockingHost(const std::string& path, off_t offset, off_t length, int holdMs,
              std::string bytes = "", off_t writeAt = 0);
  ~LockingHost();  // ends the child at once if it still runs
  LockingHost(const LockingHost&) = delete;
  LockingHost& operator=(const LockingHost&) = delete;
  bool Finish();  // waits for the child's end; true when all went as planned

 private:
  pid_t pid_ = -1;
};

// Another program racing the test on a file: a forked child that opens
// `path` for reading and writing and calls `round` with the descriptor
// again and again, as fast as it can, until Finish; then it reports the text
// `report` gives (made from the state its rounds kept: the child's own
// copy). The child has the file open when the constructor returns. A round
// that returns false ends the child as failed.
class RacingHost {
 public:
  RacingHost(const std::string& path, std::function<bool(int fd)> round,
             std::function<std::string()> report);
  ~RacingHost();  // ends the child at once if it still runs
  RacingHost(const RacingHost&) = delete;
  RacingHost& operator=(const RacingHost&) = delete;
  // Stops the child and gives its report; empty when it failed.
  std::string Finish();

 private:
  pid_t pid_ = -1;
  int stop_ = -1;    // closed to stop the child
  int report_ = -1;  // the child's report
};

// In a forked child: gives up root's power to override file permissions,
// for the child and the programs it runs, so that a read-only file is
// read-only even when the suite runs as root. False if that could not be
// done.
bool DropFileOverride();

// Whether this process has a descriptor open on the file at `path`.
bool OpenInProcess(const std::string& path);

// Screen reading.
std::string ScreenRow(int row, int firstCol = 1, int lastCol = kCols);
int Fg(int row, int col);
int Bg(int row, int col);
// Number of times a sound occurs in the record.
int Count(const Sound& sound);

}  // namespace kalvore::testing
