// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// A damaged journal (any bytes, in the journal and its old generation)
// through the journal reader: no crash; newest first is oldest first
// backwards, with the same lines passed over; every entry read is a sound
// one that writes back as itself, and whose change kalvore-undo can put
// in words. Then one append: refused, the journal untouched, when the
// journal does not begin as one; else it comes back first, with the id
// after the newest entry's, and nothing read before is lost but the
// journal's torn last line, which it cuts away unless it is a whole entry
// (then read as one, and kept).
//
// Input: bytes 0-1 say where the rest is cut into the old generation (the
// bytes before) and the journal (the bytes after).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "tools/undo.h"
#include "userfile/journal.h"
#include "userfile/record.h"

namespace {

using namespace kalvore;

struct Reading {
  std::vector<JournalEntry> entries;
  long passedOver = 0;
  long torn = 0;
};

Reading Read(const std::string& path, JournalOrder order) {
  JournalReader reader;
  if (!OpenJournalReader(reader, path, order).ok()) std::abort();
  Reading r;
  JournalEntry entry;
  while (NextJournalEntry(reader, entry)) r.entries.push_back(entry);
  if (!reader.failure.ok()) std::abort();
  r.passedOver = reader.damaged + reader.torn;
  r.torn = reader.torn;
  return r;
}

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Sound(const JournalEntry& e) {
  const int64_t within = e.offset - int64_t{e.record - 1} * kRecordSize;
  return e.id != 0 && e.record >= 1 && within >= 0 && !e.oldBytes.empty() &&
         e.oldBytes.size() == e.newBytes.size() &&
         within + static_cast<int64_t>(e.oldBytes.size()) <= kRecordSize &&
         e.name.size() == static_cast<size_t>(field::UserName.width) && !e.file.empty() &&
         DecodeJournalEntry(EncodeJournalEntry(e)) == e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 16384) return -1;
  const size_t rest = size - 2;
  const size_t cut = (data[0] | size_t{data[1]} << 8) % (rest + 1);
  const std::string path = fuzz::ScratchFile("journal", data + 2 + cut, rest - cut);
  const std::string_view current(reinterpret_cast<const char*>(data) + 2 + cut, rest - cut);
  fuzz::ScratchFile("journal.1", data + 2, cut);
  // The journal's last line when it has no line feed, and whether it is
  // less than a whole entry (the append then cuts it away).
  const size_t feed = current.rfind('\n');
  const std::string_view tail = feed == std::string_view::npos ? current : current.substr(feed + 1);
  const bool tornPart =
      !tail.empty() && (tail.size() > kJournalLineLimit || !DecodeJournalEntry(tail));

  const Reading oldest = Read(path, JournalOrder::OldestFirst);
  Reading newest = Read(path, JournalOrder::NewestFirst);
  std::reverse(newest.entries.begin(), newest.entries.end());
  if (newest.entries != oldest.entries || newest.passedOver != oldest.passedOver ||
      newest.torn != oldest.torn) {
    std::abort();
  }
  for (const JournalEntry& e : oldest.entries) {
    if (!Sound(e) || ChangeText(e).empty()) std::abort();
    if (RunIdOf(e).size() != (e.runStart > 0 ? 8u : 0u)) std::abort();
  }

  // The journal's ids go on from its newest entry (the old generation's,
  // when the journal holds none): the first one read newest first.
  const uint64_t last = oldest.entries.empty() ? 0 : oldest.entries.back().id;
  JournalLocation location;
  location.path = path;
  Journal journal(location, "kalvore");
  JournalEntry entry;
  entry.record = 2;
  entry.offset = kRecordSize + 46;
  entry.file = "/srv/bbs/USERS";
  entry.name = std::string(static_cast<size_t>(field::UserName.width), ' ');
  entry.fields = {"security"};
  entry.oldBytes = std::string("\x0a\x00", 2);
  entry.newBytes = std::string("\x14\x00", 2);
  const JournalResult appended = AppendJournalEntry(journal, entry);
  if (!current.empty() && !BeginsAsJournal(current)) {
    // Some other file: nothing is written to it.
    if (appended.ok() || FileBytes(path) != current) std::abort();
    return 0;
  }
  if (last == UINT64_MAX) {
    if (appended.ok()) std::abort();
    return 0;
  }
  if (!appended.ok() || entry.id != last + 1) std::abort();
  const Reading after = Read(path, JournalOrder::NewestFirst);
  if (after.entries.size() != oldest.entries.size() + 1 || !(after.entries.front() == entry) ||
      after.passedOver != oldest.passedOver - (tornPart ? 1 : 0)) {
    std::abort();
  }
  return 0;
}
