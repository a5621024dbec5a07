// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// A random key script over a small random user file, run as a whole session
// on the headless console: no crash, every command ends, and every store
// keeps the file's rules: it writes exactly the bytes of one field (one bit
// of the option word for an option) or the deleted pattern over a whole
// record, only into a record the file holds whole, or appends the record
// just past the end whole; the file grows by one record at a time and never
// shrinks, and the three bytes no field owns are never written by an editor.
//
// Input: byte 0 chooses 1-4 records; then the file's bytes (up to that many
// records; fewer bytes make a shorter file); the rest are keys, one a byte,
// the bytes F0-FF standing for cursor and function keys.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "console/console.h"
#include "console/headless.h"
#include "fuzz/fuzz_support.h"
#include "shell/shell.h"
#include "userfile/filecalls.h"
#include "userfile/record.h"

namespace {

using namespace kalvore;

constexpr int kExtendedKeys[16] = {kScanUp,  kScanDown, kScanLeft, kScanRight, kScanHome, kScanEnd,
                                   kScanDel, kScanIns,  kScanPgUp, kScanPgDn,  kScanF1,   kScanF10,
                                   15,       115,       116,       133};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 2048) return -1;
  const size_t records = 1 + data[0] % 4;
  const size_t fileSize = std::min(size - 1, records * kRecordSize);
  const std::string file(reinterpret_cast<const char*>(data + 1), fileSize);
  const std::string path =
      fuzz::ScratchFile("USERS", reinterpret_cast<const uint8_t*>(file.data()), file.size());

  HeadlessDevice headless;
  Console console(headless);
  headless.today = "12-20-2026";
  for (size_t i = 1 + fileSize; i < size; ++i) {
    const uint8_t byte = data[i];
    if (byte >= 0xF0) {
      headless.ScriptKey(Key::Extended(kExtendedKeys[byte - 0xF0]));
    } else {
      headless.ScriptKeys(std::string(1, static_cast<char>(byte)));
    }
  }
  const std::string journal = fuzz::ScratchFile("journal", nullptr, 0);
  setenv("KALVORE_JOURNAL", journal.c_str(), 1);
  FileCalls calls;
  calls.KeepWrites(true);
  RunOptions options;
  options.calls = &calls;
  RunProgram(console, {path}, options);
  if (!fuzz::StoresKeepTheFileRules(file, calls.Writes(), path)) std::abort();
  if (!fuzz::WritesAreJournaled(calls.Writes(), journal)) std::abort();
  return 0;
}
