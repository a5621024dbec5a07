// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// A full Scan pass against its floor: one 128-byte pread per record over the
// same file. Runs both in turn, several times, and prints the median time
// per record of each:
//
//   kalvore-scan-pass FILE [PASSES]
//   pread_ns_per_record 812.4 scan_ns_per_record 845.1 ratio 1.04
//
// The Scan runs the whole program on the headless console: start-up, a name
// search that matches no record (every record is read), the not-found steps.
// Start-up and those steps count against the Scan, so the ratio is if
// anything too high.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/headless.h"
#include "shell/shell.h"

namespace {

using Clock = std::chrono::steady_clock;

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// One pread of 128 bytes per record; nanoseconds per record.
double PreadPass(int fd, long records) {
  unsigned char record[128];
  unsigned sum = 0;
  const auto start = Clock::now();
  for (long n = 0; n < records; ++n) {
    if (pread(fd, record, sizeof record, static_cast<off_t>(n) * 128) <= 0) break;
    sum += record[0];
  }
  const auto end = Clock::now();
  if (sum == 0xFFFFFFFFu) std::puts("");  // keeps the reads
  return std::chrono::duration<double, std::nano>(end - start).count() /
         static_cast<double>(records);
}

double ScanPass(const std::string& path, long records) {
  kalvore::HeadlessDevice headless;
  kalvore::Console console(headless);
  headless.ScriptKeys("SNZZZQQQ\r");  // a name search that matches no record
  const auto start = Clock::now();
  kalvore::RunProgram(console, {path});
  const auto end = Clock::now();
  return std::chrono::duration<double, std::nano>(end - start).count() /
         static_cast<double>(records);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE [PASSES]\n", argv[0]);
    return 2;
  }
  const std::string path = argv[1];
  const int passes = argc > 2 ? std::max(1, std::atoi(argv[2])) : 21;
  const int fd = open(path.c_str(), O_RDONLY);
  struct stat info {};
  if (fd < 0 || fstat(fd, &info) != 0) {
    std::perror(path.c_str());
    return 1;
  }
  const long records = (static_cast<long>(info.st_size) + 127) / 128;
  if (records == 0) return 1;
  PreadPass(fd, records);  // warms the page cache
  ScanPass(path, records);
  std::vector<double> pread, scan;
  for (int i = 0; i < passes; ++i) {
    pread.push_back(PreadPass(fd, records));
    scan.push_back(ScanPass(path, records));
  }
  const double p = Median(pread), s = Median(scan);
  std::printf("pread_ns_per_record %.1f scan_ns_per_record %.1f ratio %.2f\n", p, s, s / p);
  return 0;
}
