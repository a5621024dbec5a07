// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// Any text of changes through kalvore-import with --apply on a small user
// file: no crash; either it is refused, with a message and nothing
// written, or what it stores lies inside the fields' domains (or is a
// deletion), every other byte of the file as it was. Read a few bytes at a
// time from a descriptor, a dry run says what it says of the text held
// whole.
//
// Input: byte 0 chooses the format (CSV, TSV or JSON) and how many bytes
// are read at a time (1 to 16); the rest is the text of the changes.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "tools/import.h"
#include "userfile/record.h"

namespace {

using namespace kalvore;

// Two live users with every field set, and a deleted one.
std::string UserFile() {
  std::string file;
  for (const char* name : {"ANNA", "BERT"}) {
    UserRecord r{};
    r.fill(' ');
    PutField(r, field::UserName, EncodeText(name, 31));
    PutField(r, field::SecurityLevel, EncodeInt16(10).data());
    PutField(r, field::OptionFlags, EncodeInt16(static_cast<int16_t>(0xF0F0)).data());
    PutField(r, field::SubscriptionDate, PackDate(1993, 1, 2).data());
    const unsigned char dir[3] = {93, 1, 2};
    PutField(r, field::LastDirDate, dir);
    PutField(r, field::RightMargin, EncodeInt16(72).data());
    PutField(r, field::EchoMode, "R");
    file.append(reinterpret_cast<const char*>(r.data()), r.size());
  }
  UserRecord deleted{};
  deleted.fill(' ');
  PutField(deleted, field::SecurityLevel, EncodeInt16(DeletedLevel).data());
  file.append(reinterpret_cast<const char*>(deleted.data()), deleted.size());
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4096) return -1;
  static const std::string before = UserFile();
  const std::string path =
      fuzz::ScratchFile("USERS", reinterpret_cast<const uint8_t*>(before.data()), before.size());
  ImportOptions options;
  options.apply = true;
  options.format = static_cast<ChangesFormat>(data[0] % 3);
  options.changesName = "CHANGES";
  options.usersPath = path;
  options.journal.enabled = false;  // the journal has a target of its own
  tool::Output out;
  tool::Output err;
  ImportCounts counts;
  const std::string_view changes(reinterpret_cast<const char*>(data + 1), size - 1);

  // The dry runs, whole and in blocks.
  ImportOptions dry = options;
  dry.apply = false;
  dry.blockBytes = 1 + data[0] / 3 % 16;
  tool::Output wholeOut;
  tool::Output wholeErr;
  const int wholeStatus = ImportChanges(changes, dry, wholeOut, wholeErr, counts);
  const int fd = memfd_create("changes", MFD_CLOEXEC);
  if (fd < 0 || write(fd, changes.data(), changes.size()) != static_cast<ssize_t>(changes.size()) ||
      lseek(fd, 0, SEEK_SET) != 0) {
    std::abort();
  }
  tool::Output blockOut;
  tool::Output blockErr;
  const int blockStatus = ImportChangesFrom(fd, dry, blockOut, blockErr, counts);
  close(fd);
  if (blockStatus != wholeStatus || blockOut.text != wholeOut.text ||
      blockErr.text != wholeErr.text) {
    std::abort();
  }

  const int status = ImportChanges(changes, options, out, err, counts);
  switch (status) {
    case 0:
      if (counts.problems != 0 || counts.notStored != 0) std::abort();
      if (!fuzz::ChangesAreInTheirDomains(before, path)) std::abort();
      break;
    case 1:
      // Refused, and said: a refused row or cell leaves the file as it was.
      if (err.text.empty() || counts.problems == 0) std::abort();
      if (counts.stored != 0 || fuzz::FileBytes(path) != before) std::abort();
      break;
    default:
      std::abort();  // the file is there and can be read and written
  }
  return 0;
}
