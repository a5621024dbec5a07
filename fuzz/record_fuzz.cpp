// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// Any bytes as a user file of one or two records, rendered by ShowRecord on
// the headless console: no crash, every value cell of the record screen is
// written by its value in the value colour, and nothing outside the value
// places changes.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "console/console.h"
#include "console/headless.h"
#include "display/display.h"
#include "fuzz/fuzz_support.h"
#include "userfile/usersfile.h"

namespace {

using namespace kalvore;

constexpr unsigned char kSentinel = 0xB1;
constexpr unsigned char kSentinelFg = 5;
constexpr unsigned char kSentinelBg = 3;

// The cells a value (or the record number) is written in.
const fuzz::CellMask& ValueCells() {
  static const fuzz::CellMask mask = [] {
    fuzz::CellMask m{};
    for (int c = 0; c < kRecordNumberWidth; ++c) {
      m[kRecordNumberRow - 1][kRecordNumberCol - 1 + c] = true;
    }
    for (const ScreenField& f : kFields) {
      for (int c = 0; c < f.valueWidth; ++c) m[f.row - 1][f.valueCol - 1 + c] = true;
    }
    return m;
  }();
  return mask;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 2 * kRecordSize) return -1;
  const std::string path = fuzz::ScratchFile("USERS", data, size);
  HeadlessDevice headless;
  Console console(headless);
  Session session;
  OpenUsersFile(session.file, path);
  for (int n = 1; n <= 2; ++n) {
    for (Cell& cell : console.grid().cells) cell = Cell{kSentinel, kSentinelFg, kSentinelBg};
    console.SetColor(kColorSchemes[0].value, kSentinelBg);
    session.currentRecordNumber = static_cast<int16_t>(n);
    LoadRecord(session, n);
    ShowRecord(console, session);
    // Value cells are written in the value colour (the background is kept);
    // every other cell is as it was.
    const Cell value{0, static_cast<unsigned char>(kColorSchemes[0].value), kSentinelBg};
    const Cell sentinel{kSentinel, kSentinelFg, kSentinelBg};
    if (!fuzz::CellsAre(console, ValueCells(), value, sentinel)) std::abort();
  }
  return 0;
}
