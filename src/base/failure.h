// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// How a failure and the console's end travel: as exceptions, each caught
// in one place (the error trap and the program's entry respectively).
#pragma once

namespace kalvore {

// A failure with its code and the region of the program it arose in, and
// why: the system's errno when the system refused, else the program's own
// words (a static text), else nothing.
struct Failure {
  int code;
  int lineNumber;
  int error = 0;
  const char* reason = nullptr;
};

// Raised by a key wait when the headless script has run out, or when the
// terminal was hung up or a signal asked the run to end: the run ends where
// it stands. `signal` is that signal (SIGHUP for a hang-up), 0 for none.
// Also raised when the editor cannot start on this terminal at all.
struct ConsoleClosed {
  int signal = 0;
  bool cannotStart = false;
};

// The regions of the program, reported with every failure as its line
// number. A region is fixed by the routine that runs, not by its caller.
namespace region {
// Start-up, the record screen, the command loop and the field accessors.
inline constexpr int StartUp = 0;
inline constexpr int Color = 1;
inline constexpr int Next = 2;
inline constexpr int Previous = 3;
inline constexpr int Beginning = 4;
inline constexpr int End = 5;
inline constexpr int Scan = 6;
// Modify and its field editors, painting the colour chart included.
inline constexpr int Modify = 7;
inline constexpr int Quit = 8;
// Delete, and the routines the commands share: the editing line, the
// prompt line and the tones, the input routines, erasing the colour chart,
// storing an option toggle, ShowRecord and the last-DIR date, the rules of
// the frame.
inline constexpr int Shared = 9;
// The list of users: its reading of the file, its keys and its questions.
inline constexpr int List = 10;
inline constexpr int FormatPackedDate = 11480;
inline constexpr int PackDate = 59200;
inline constexpr int UnpackYear = 59205;
inline constexpr int UnpackMonth = 59210;
inline constexpr int UnpackDay = 59215;
}  // namespace region

// The region that is running now.
inline int& CurrentRegion() {
  static int current = region::StartUp;
  return current;
}

// Marks the routine that declares it as a region for as long as it runs.
class Region {
 public:
  explicit Region(int lineNumber) : saved_(CurrentRegion()) { CurrentRegion() = lineNumber; }
  ~Region() { CurrentRegion() = saved_; }
  Region(const Region&) = delete;
  Region& operator=(const Region&) = delete;

 private:
  int saved_;
};

[[noreturn]] inline void Raise(int code, const char* reason = nullptr) {
  throw Failure{code, CurrentRegion(), 0, reason};
}
// A failure that the system gave as the errno `error`.
[[noreturn]] inline void RaiseSystemError(int code, int error) {
  throw Failure{code, CurrentRegion(), error, nullptr};
}

// Failure codes the program tells apart.
inline constexpr int kOverflow = 6;
// The file at the user file's name is no longer the file that is open: it
// was replaced, moved away or deleted while the program ran.
inline constexpr int kFileReplaced = 52;
inline constexpr int kFileNotFound = 53;
inline constexpr int kDeviceError = 57;
inline constexpr int kDiskFull = 61;
inline constexpr int kBadRecordNumber = 63;
inline constexpr int kBadFileName = 64;
inline constexpr int kAccessError = 75;
inline constexpr int kPathNotFound = 76;

}  // namespace kalvore
