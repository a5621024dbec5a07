// How a failure, a given-up command and the end of the run travel: as
// exceptions, each caught in one place (the error trap, the command loop and
// the program's entry respectively).
#pragma once

namespace kalvore {

// A failure with its code and the region of the program it arose in.
struct Failure {
  int code;
  int lineNumber;
};

// AbandonCommand: the running command is given up.
struct CommandAbandoned {};

// Quit, or the error trap has finished its report: the run is over.
struct ProgramEnded {};

// The region that is running now; reported with every failure.
inline int& CurrentRegion() {
  static int region = 0;
  return region;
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

[[noreturn]] inline void Raise(int code) { throw Failure{code, CurrentRegion()}; }

// Failure codes the program tells apart.
inline constexpr int kOverflow = 6;
inline constexpr int kFileNotFound = 53;
inline constexpr int kDeviceError = 57;
inline constexpr int kDiskFull = 61;
inline constexpr int kBadRecordNumber = 63;
inline constexpr int kBadFileName = 64;
inline constexpr int kAccessError = 75;
inline constexpr int kPathNotFound = 76;

}  // namespace kalvore
