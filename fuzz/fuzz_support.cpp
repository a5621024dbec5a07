// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
#include "fuzz/fuzz_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "display/fields.h"
#include "userfile/journal.h"
#include "userfile/record.h"

namespace kalvore::fuzz {

namespace {
// Made on first use and removed when the process ends; never destroyed
// before that, so the removal can still read it.
const std::string& ScratchFolder() {
  static const std::string* folder = [] {
    auto* path =
        new std::string((std::filesystem::temp_directory_path() / "kalvore-fuzz-XXXXXX").string());
    if (mkdtemp(path->data()) == nullptr) std::abort();
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(ScratchFolder(), ignored);
    });
    return path;
  }();
  return *folder;
}
}  // namespace

std::string ScratchFile(const std::string& name, const uint8_t* data, size_t size) {
  // One descriptor per name, kept open: each input only truncates and
  // rewrites the file.
  static std::map<std::string, int> open;
  const std::string path = ScratchFolder() + "/" + name;
  auto [at, added] = open.emplace(name, -1);
  if (added) at->second = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int fd = at->second;
  if (fd < 0 || ftruncate(fd, 0) != 0) std::abort();
  size_t done = 0;
  while (done < size) {
    const ssize_t n = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
    if (n <= 0) std::abort();
    done += static_cast<size_t>(n);
  }
  return path;
}

bool CellsAre(const Console& console, const CellMask& mask, const Cell& inside,
              const Cell& outside) {
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kCols; ++c) {
      const Cell& cell = console.CellAt(r + 1, c + 1);
      if (mask[static_cast<size_t>(r)][static_cast<size_t>(c)]) {
        if (cell.fg != inside.fg || cell.bg != inside.bg) return false;
      } else if (cell.ch != outside.ch || cell.fg != outside.fg || cell.bg != outside.bg) {
        return false;
      }
    }
  }
  return true;
}

namespace {

// The bytes of the record at `offset` as the file holds them, zero-filled.
std::string RecordAt(const std::string& file, size_t offset) {
  std::string record(kRecordSize, '\0');
  if (offset < file.size()) {
    const size_t present = std::min<size_t>(kRecordSize, file.size() - offset);
    record.replace(0, present, file, offset, present);
  }
  return record;
}

bool IsDeletedPattern(const std::string& record) {
  std::string deleted(kRecordSize, ' ');
  deleted[field::SecurityLevel.first - 1] = '\x00';
  deleted[field::SecurityLevel.first] = '\x83';
  return record == deleted;
}

// True when `after` differs from `before` only inside one field that an
// editor owns; for the option word, in one bit.
bool ChangesOneField(const std::string& before, const std::string& after) {
  int first = -1, last = -1;
  for (int i = 0; i < kRecordSize; ++i) {
    if (before[static_cast<size_t>(i)] != after[static_cast<size_t>(i)]) {
      if (first < 0) first = i;
      last = i;
    }
  }
  if (first < 0) return true;
  for (const ScreenField& f : kFields) {
    const int start = f.field.bytes.first - 1;
    if (first < start || last >= start + f.field.bytes.width) continue;
    if (f.field.kind != FieldKind::Option) return true;
    unsigned bits = 0;
    for (int i = start; i < start + f.field.bytes.width; ++i) {
      bits += static_cast<unsigned>(__builtin_popcount(static_cast<unsigned char>(
          before[static_cast<size_t>(i)] ^ after[static_cast<size_t>(i)])));
    }
    return bits == 1;
  }
  return false;
}

std::string FileAt(const std::string& path) {
  std::string bytes;
  if (FILE* in = std::fopen(path.c_str(), "rb")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) bytes.append(buffer, n);
    std::fclose(in);
  }
  return bytes;
}

// A day the month has in that year (an oracle of its own, not the editor's).
bool RealDate(int year, int month, int day) {
  if (month < 1 || month > 12 || day < 1) return false;
  static const int kLength[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
  return day <= kLength[month - 1] + (month == 2 && leap ? 1 : 0);
}

bool InDomain(const ScreenField& f, const UserRecord& r) {
  const unsigned char* b = r.data() + (f.field.bytes.first - 1);
  switch (f.field.kind) {
    case FieldKind::Text:
      for (int i = 0; i < f.field.bytes.width; ++i) {
        if (b[i] >= 'a' && b[i] <= 'z') return false;  // typed text is stored in capitals
      }
      return true;
    case FieldKind::LastOn: {
      // Fourteen blanks, or MM-DD-YY HH:MM of a real day of 1976-2075.
      const std::string text(reinterpret_cast<const char*>(b), 14);
      if (text == std::string(14, ' ')) return true;
      int month = 0, day = 0, year = 0, hour = 0, minute = 0;
      char tail = 0;
      if (text[2] != '-' || text[5] != '-' || text[8] != ' ' || text[11] != ':') return false;
      for (const int i : {0, 1, 3, 4, 6, 7, 9, 10, 12, 13}) {
        if (text[static_cast<size_t>(i)] < '0' || text[static_cast<size_t>(i)] > '9') return false;
      }
      if (std::sscanf(text.c_str(), "%2d-%2d-%2d %2d:%2d%c", &month, &day, &year, &hour, &minute,
                      &tail) != 5) {
        return false;
      }
      return RealDate(year < 76 ? 2000 + year : 1900 + year, month, day) && hour < 24 &&
             minute < 60;
    }
    case FieldKind::Level:
      return true;  // every int16 is a level, the deleted mark too
    case FieldKind::Count:
      return FieldInt16(r, f.field.bytes) >= 0;
    case FieldKind::Total: {
      const double x = DecodeSingle(b);
      return x >= 0 && x == std::floor(x) && x <= 1e12;
    }
    case FieldKind::Echo:
      return b[0] == 'C' || b[0] == 'I' || b[0] == 'R';
    case FieldKind::DirectoryDate:
      return b[0] >= 76 && b[0] <= 99 && RealDate(1900 + b[0], b[1], b[2]);
    case FieldKind::SubscriptionDate: {
      const CalendarDate d = UnpackDate(b[0], b[1]);
      return d.year >= 1980 && d.year <= 2079 && RealDate(d.year, d.month, d.day);
    }
    case FieldKind::RightMargin: {
      const int n = FieldInt16(r, f.field.bytes);
      return n >= 8 && n <= 72;
    }
    case FieldKind::PageLength:
      return true;  // every byte is a page length
    case FieldKind::Graphics:
      return b[0] >= 30 && b[0] <= 71;
    case FieldKind::Protocol:
      return b[0] == ' ' || (b[0] >= 'A' && b[0] <= 'Z' && b[0] != 'N');
    case FieldKind::Option:
      return true;
    case FieldKind::RecordNumber:
    case FieldKind::Deleted:
      return false;  // no field letter has them
  }
  return false;
}

}  // namespace

bool StoredValueIsInItsDomain(const ScreenField& f, const std::string& before,
                              const std::string& path) {
  const std::string after = FileAt(path);
  if (after == before) return true;  // refused, abandoned, or nothing typed
  if (after.size() != before.size() || after.size() != kRecordSize) return false;
  const int start = f.field.bytes.first - 1;
  for (int i = 0; i < kRecordSize; ++i) {
    const bool inside = i >= start && i < start + f.field.bytes.width;
    if (!inside && after[static_cast<size_t>(i)] != before[static_cast<size_t>(i)]) return false;
  }
  UserRecord r{};
  std::copy(after.begin(), after.end(), r.begin());
  return InDomain(f, r);
}

namespace {

// True when `bytes` written at `at` within a record are exactly one field's
// bytes that an editor owns, and for the option word differ from `old` (the
// bytes there before) in one bit at most.
bool WritesOneField(size_t at, const std::string& bytes, const std::string& old) {
  for (const ScreenField& f : kFields) {
    if (static_cast<size_t>(f.field.bytes.first - 1) != at ||
        static_cast<size_t>(f.field.bytes.width) != bytes.size()) {
      continue;
    }
    if (f.field.kind != FieldKind::Option) return true;
    unsigned bits = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
      bits += static_cast<unsigned>(
          __builtin_popcount(static_cast<unsigned char>(bytes[i] ^ old[at + i])));
    }
    return bits <= 1;
  }
  return false;
}

}  // namespace

bool StoresKeepTheFileRules(const std::string& before, const std::vector<FileWrite>& writes,
                            const std::string& path) {
  std::string file = before;
  for (const FileWrite& w : writes) {
    if (w.truncatedTo >= 0) return false;
    const auto offset = static_cast<size_t>(w.offset);
    const size_t start = offset / kRecordSize * kRecordSize;
    if (offset == file.size() && file.size() % kRecordSize == 0) {
      // The record just past the end, appended whole.
      if (w.bytes.size() != kRecordSize) return false;
      const std::string zeros(kRecordSize, '\0');
      if (!IsDeletedPattern(w.bytes) && !ChangesOneField(zeros, w.bytes)) return false;
      file += w.bytes;
      continue;
    }
    // Otherwise only into a record the file holds whole: the deleted pattern
    // over all of it, or one field's bytes.
    if (start + kRecordSize > file.size()) return false;
    const std::string old = RecordAt(file, start);
    if (offset == start && w.bytes.size() == kRecordSize) {
      if (!IsDeletedPattern(w.bytes)) return false;
    } else if (!WritesOneField(offset - start, w.bytes, old)) {
      return false;
    }
    file.replace(offset, w.bytes.size(), w.bytes);
  }
  return FileAt(path) == file;
}

std::string FileBytes(const std::string& path) { return FileAt(path); }

bool ChangesAreInTheirDomains(const std::string& before, const std::string& path) {
  const std::string after = FileAt(path);
  if (after.size() != before.size() || before.size() % kRecordSize != 0) return false;
  for (size_t start = 0; start < before.size(); start += kRecordSize) {
    const std::string was = before.substr(start, kRecordSize);
    const std::string now = after.substr(start, kRecordSize);
    if (now == was) continue;
    if (IsDeletedPattern(now) && !IsDeletedPattern(was)) continue;
    UserRecord r{};
    std::copy(now.begin(), now.end(), r.begin());
    for (int i = 0; i < kRecordSize; ++i) {
      if (was[static_cast<size_t>(i)] == now[static_cast<size_t>(i)]) continue;
      const ScreenField* owner = nullptr;
      for (const ScreenField& f : kFields) {
        const int first = f.field.bytes.first - 1;
        if (i >= first && i < first + f.field.bytes.width) owner = &f;
      }
      if (owner == nullptr || !InDomain(*owner, r)) return false;
    }
    // Bits 12-15 of the option word are the host's.
    const size_t word = static_cast<size_t>(field::OptionFlags.first - 1);
    if (((static_cast<unsigned char>(was[word + 1]) ^ static_cast<unsigned char>(now[word + 1])) &
         0xF0) != 0) {
      return false;
    }
  }
  return true;
}

bool WritesAreJournaled(const std::vector<FileWrite>& writes, const std::string& journal) {
  JournalReader reader;
  if (!OpenJournalReader(reader, journal, JournalOrder::OldestFirst).ok()) return false;
  size_t matched = 0;
  for (JournalEntry e; NextJournalEntry(reader, e); ++matched) {
    if (matched >= writes.size()) return false;
    const FileWrite& w = writes[matched];
    if (w.offset != e.offset || w.bytes != e.newBytes) return false;
  }
  return matched == writes.size() && reader.failure.ok() && reader.damaged == 0 && reader.torn == 0;
}

}  // namespace kalvore::fuzz
