// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
#include "userfile/journal.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <span>
#include <thread>

#include "base/cp437.h"
#include "base/json.h"
#include "base/text.h"
#include "base/utf8.h"
#include "userfile/filecalls.h"
#include "userfile/record.h"
#include "userfile/usersfile.h"

namespace kalvore {

namespace {

// --- The entry's encodings ---

std::optional<std::string> Unhex(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  std::string bytes(text.size() / 2, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) {
    const int high = HexDigitValue(text[2 * i]);
    const int low = HexDigitValue(text[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes[i] = static_cast<char>(high << 4 | low);
  }
  return bytes;
}

// 2026-12-21T05:12:07Z
std::string IsoTime(int64_t seconds) {
  const auto t = static_cast<time_t>(seconds);
  struct tm tm {};
  gmtime_r(&t, &tm);
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return text;
}

// 2026-12-21T05:12:07.120417Z, from microseconds.
std::string IsoTimeMicroseconds(int64_t microseconds) {
  const int64_t seconds = microseconds / 1000000;
  std::string text = IsoTime(seconds);
  char fraction[16];
  std::snprintf(fraction, sizeof fraction, ".%06dZ", static_cast<int>(microseconds % 1000000));
  text.pop_back();
  return text + fraction;
}

std::optional<int64_t> ParseIsoTime(std::string_view text);

std::optional<int64_t> ParseIsoTimeMicroseconds(std::string_view text) {
  constexpr size_t kSeconds = 19;  // 2026-12-21T05:12:07
  if (text.size() != kSeconds + 8 || text[kSeconds] != '.' || text.back() != 'Z') {
    return std::nullopt;
  }
  int64_t fraction = 0;
  for (size_t i = kSeconds + 1; i < kSeconds + 7; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    fraction = fraction * 10 + (text[i] - '0');
  }
  const auto seconds = ParseIsoTime(std::string(text.substr(0, kSeconds)) + "Z");
  if (!seconds || *seconds < 0) return std::nullopt;
  return *seconds * 1000000 + fraction;
}

std::optional<int64_t> ParseIsoTime(std::string_view text) {
  constexpr std::string_view kShape = "dddd-dd-ddTdd:dd:ddZ";
  if (text.size() != kShape.size()) return std::nullopt;
  for (size_t i = 0; i < kShape.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (kShape[i] == 'd' ? !digit : text[i] != kShape[i]) return std::nullopt;
  }
  const auto number = [&](size_t at, size_t width) {
    int value = 0;
    for (size_t i = at; i < at + width; ++i) value = value * 10 + (text[i] - '0');
    return value;
  };
  struct tm tm {};
  tm.tm_year = number(0, 4) - 1900;
  tm.tm_mon = number(5, 2) - 1;
  tm.tm_mday = number(8, 2);
  tm.tm_hour = number(11, 2);
  tm.tm_min = number(14, 2);
  tm.tm_sec = number(17, 2);
  const struct tm asked = tm;
  const time_t t = timegm(&tm);
  // timegm carries a day or month out of range into the next; a time that
  // does not exist does not come back as it was written.
  struct tm back {};
  if (gmtime_r(&t, &back) == nullptr || back.tm_year != asked.tm_year ||
      back.tm_mon != asked.tm_mon || back.tm_mday != asked.tm_mday ||
      back.tm_hour != asked.tm_hour || back.tm_min != asked.tm_min || back.tm_sec != asked.tm_sec) {
    return std::nullopt;
  }
  return static_cast<int64_t>(t);
}

// The name's glyphs as UTF-8, trailing blanks (and zero bytes) cut.
std::string NameText(std::string_view name) {
  size_t end = name.size();
  while (end > 0 && (name[end - 1] == ' ' || name[end - 1] == '\0')) --end;
  std::string text;
  for (size_t i = 0; i < end; ++i) text += Cp437GlyphUtf8(static_cast<unsigned char>(name[i]));
  return text;
}

const std::string* StringMember(const JsonValue& object, std::string_view key) {
  const JsonValue* value = JsonMember(object, key);
  if (value == nullptr || value->kind != JsonValue::Kind::String) return nullptr;
  return &value->text;
}

std::optional<uint64_t> UnsignedMember(const JsonValue& object, std::string_view key) {
  const JsonValue* value = JsonMember(object, key);
  if (value == nullptr) return std::nullopt;
  return JsonUint64(*value);
}

std::optional<std::string> HexMember(const JsonValue& object, std::string_view key) {
  const std::string* text = StringMember(object, key);
  if (text == nullptr) return std::nullopt;
  return Unhex(*text);
}

// An entry is small and flat: no deeper than its list of fields.
constexpr JsonLimits kEntryLimits{4, 1000, kJournalLineLimit, 40};

// --- The journal's folder ---

std::string OldGenerationName(const std::string& name) { return name + ".1"; }

void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// A user's name for messages, or the number where it has none.
std::string UserNameOf(uid_t uid) {
  struct passwd entry {};
  struct passwd* found = nullptr;
  std::string room(4096, '\0');
  if (getpwuid_r(uid, &entry, room.data(), room.size(), &found) == 0 && found != nullptr &&
      found->pw_name != nullptr) {
    return found->pw_name;
  }
  return "user " + std::to_string(uid);
}

// What a refusal of the default place adds: how to go on.
constexpr const char* kGiveJournal = ": give --journal or --no-journal";

// Whether the open folder `fd`, at `shown`, may hold the journal or lead to
// it: a real folder of this user or of root that nobody else can write (a
// root-owned folder with the sticky bit, as /tmp, lets others make only
// their own names in it). `base`: the folder the default place lies below
// (the home), which need only be a folder of this user's own.
JournalResult CheckFolder(FileCalls* calls, int fd, const std::string& shown, bool base,
                          const char* advice) {
  struct stat info {};
  if (FileStatOpen(calls, fd, &info) != 0)
    return {errno, "the journal's folder " + shown + ": " + std::strerror(errno)};
  const std::string folder = "the journal's folder " + shown;
  if (S_ISLNK(info.st_mode)) return {ELOOP, folder + " is a symbolic link" + advice};
  if (!S_ISDIR(info.st_mode)) return {ENOTDIR, folder + " is not a folder" + advice};
  const uid_t self = geteuid();
  if (info.st_uid != self && (base || info.st_uid != 0)) {
    return {EPERM, folder + " belongs to " + UserNameOf(info.st_uid) + advice};
  }
  if (base) return {};
  const bool sticky = info.st_uid == 0 && (info.st_mode & S_ISVTX) != 0;
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0 && !sticky) {
    return {EPERM, folder + " can be written by other users" + advice};
  }
  return {};
}

// Opens the folder the journal is in, one folder at a time from where its
// path starts (the root, or for the default place the folder it lies
// below), never following a symbolic link, each folder checked; with
// `make`, the default place's missing folders are made 0700. On success
// `folder` is open (O_PATH) and `name` is the journal's name in it.
JournalResult OpenJournalFolder(FileCalls* calls, const JournalLocation& location, bool make,
                                int& folder, std::string& name) {
  folder = -1;
  const bool underBase = !location.base.empty();
  std::string start;
  std::string rest;
  const char* advice = underBase ? kGiveJournal : "";
  if (underBase) {
    start = location.base;
    const size_t after = start == "/" ? 1 : start.size() + 1;  // the path's part below it
    rest = location.path.substr(std::min(location.path.size(), after));
  } else {
    const std::optional<std::string> absolute = AbsolutePath(location.path);
    if (!absolute) return {ENOENT, "the journal's path cannot be made absolute"};
    start = "/";
    rest = absolute->substr(1);
  }
  std::vector<std::string> parts;
  for (size_t at = 0; at <= rest.size();) {
    const size_t slash = std::min(rest.find('/', at), rest.size());
    if (slash > at) parts.push_back(rest.substr(at, slash - at));
    at = slash + 1;
  }
  if (parts.empty()) return {EISDIR, "the journal's name is a folder's"};
  name = parts.back();
  parts.pop_back();

  int fd = FileOpenAt(calls, AT_FDCWD, start.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    if (underBase && (error == ENOENT || error == ENOTDIR)) {
      return {error, std::string("the journal's place ") + location.baseVariable + "=" + start +
                         (error == ENOENT ? " does not exist" : " is not a folder") + kGiveJournal};
    }
    return {error, "the journal's folder " + start + ": " + std::strerror(error)};
  }
  // The folder the default place lies below must be this user's own.
  if (JournalResult checked = CheckFolder(calls, fd, start, underBase, advice); !checked.ok()) {
    CloseFd(fd);
    return checked;
  }
  std::string shown = start == "/" ? "" : start;
  for (const std::string& part : parts) {
    shown += "/" + part;
    int next = FileOpenAt(calls, fd, part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0 && errno == ENOENT && make && underBase) {
      if (FileMakeDirectoryAt(calls, fd, part.c_str(), 0700) != 0 && errno != EEXIST) {
        const int error = errno;
        CloseFd(fd);
        return {error,
                "the journal's folder " + shown + " cannot be made (" + std::strerror(error) + ")"};
      }
      next = FileOpenAt(calls, fd, part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    }
    if (next < 0) {
      const int error = errno;
      CloseFd(fd);
      if (error == ENOENT) return {ENOENT, "the journal's folder " + shown + " does not exist"};
      if (error == ENOTDIR) return {ENOTDIR, "the journal's folder " + shown + " is not a folder"};
      return {error, "the journal's folder " + shown + ": " + std::strerror(error)};
    }
    CloseFd(fd);
    fd = next;
    if (JournalResult checked = CheckFolder(calls, fd, shown, false, advice); !checked.ok()) {
      CloseFd(fd);
      return checked;
    }
  }
  folder = fd;
  return {};
}

// --- The journal's file ---

// Whether an open journal may be used: a regular file of this user that
// no one else can read or write (its entries hold passwords; an undo puts
// its bytes back into the user file), and not the user file itself.
JournalResult CheckJournalFile(FileCalls* calls, int fd, struct stat& info,
                               const JournalEntry* of) {
  if (FileStatOpen(calls, fd, &info) != 0) return {errno};
  if (!S_ISREG(info.st_mode)) return {EINVAL, "the journal is not a regular file"};
  if (of != nullptr && static_cast<uint64_t>(info.st_dev) == of->device &&
      static_cast<uint64_t>(info.st_ino) == of->inode) {
    return {EINVAL, "the journal is the user file itself"};
  }
  if (info.st_uid != geteuid()) return {EPERM, "the journal belongs to another user"};
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return {EPERM, "the journal can be written by other users"};
  }
  if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    return {EPERM, "the journal can be read by other users: make it 0600 (chmod 600)"};
  }
  return {};
}

// A journal that is not empty must begin as a journal does: anything else
// is some other file named as the journal, which an append would damage.
JournalResult CheckBeginsAsJournal(FileCalls* calls, int fd, off_t size) {
  if (size == 0) return {};
  char head[8] = {};
  const ssize_t n = FileReadAt(calls, fd, head, sizeof head, 0);
  if (n < 0) return {errno};
  if (!BeginsAsJournal(std::string_view(head, static_cast<size_t>(n)))) {
    return {EINVAL, "the journal is some other file: it does not begin as a journal"};
  }
  return {};
}

// Opens a journal file by its name in the open folder with `flags` (never
// following a symbolic link there) and checks it; on failure `fd` is -1.
// `of`: the entry about to be appended, whose user file it must not be,
// and which it must not be appended to unless it is a journal.
JournalResult OpenJournalFile(FileCalls* calls, int folder, const std::string& name, int flags,
                              int& fd, struct stat& info, const JournalEntry* of = nullptr) {
  fd = FileOpenAt(calls, folder, name.c_str(),
                  flags | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600);
  if (fd < 0) {
    const int error = errno;
    if (error == ELOOP) return {ELOOP, "the journal is a symbolic link"};
    return {error};
  }
  JournalResult checked = CheckJournalFile(calls, fd, info, of);
  // Only what is about to be written or replaced must be a journal: a
  // reader passes over what is none, line by line.
  if (checked.ok() && of != nullptr) checked = CheckBeginsAsJournal(calls, fd, info.st_size);
  if (!checked.ok()) CloseFd(fd);
  return checked;
}

enum class Locking { Locked, NotLocked, Failed };

// A whole-file lock, tried again every few milliseconds while another
// program holds it. Where the file system has no such locks, the journal
// goes on without. `failure` is set for Failed.
Locking LockJournal(FileCalls* calls, int fd, int type, int waitMilliseconds, bool mustWait,
                    JournalResult& failure) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(waitMilliseconds);
  for (;;) {
    if (FileFlock(calls, fd, type | LOCK_NB) == 0) return Locking::Locked;
    const int error = errno;
    if (error == ENOLCK || error == EINVAL || error == EOPNOTSUPP) return Locking::NotLocked;
    if (error != EWOULDBLOCK) {
      failure = {error};
      return Locking::Failed;
    }
    if (Clock::now() >= deadline) {
      if (!mustWait) return Locking::NotLocked;
      failure = {EWOULDBLOCK, "another program holds the journal locked"};
      return Locking::Failed;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void Unlock(FileCalls* calls, int fd, Locking locking) {
  if (locking == Locking::Locked) FileFlock(calls, fd, LOCK_UN);
}

// Whether the open file is still the one at its name in the folder:
// another program may have rotated it away.
bool StillAtName(FileCalls* calls, int folder, const std::string& name, const struct stat& open) {
  struct stat named {};
  return FileStatAt(calls, folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

// --- Lines, read a chunk at a time ---

constexpr size_t kChunkBytes = size_t{64} << 10;

// Reads bytes [from, from + size) of the source into `out`; fewer at the
// end of the file. False, with errno, when a read fails.
bool ReadSpan(const JournalSource& source, off_t from, size_t size, std::string& out) {
  out.resize(size);
  const ssize_t done = FileReadWhole(source.calls, source.fd, out.data(), size, from);
  if (done < 0) return false;
  out.resize(static_cast<size_t>(done));
  return true;
}

// Makes the chunk hold bytes [from, to); a file found shorter than its
// recorded size is read as the shorter file.
bool LoadChunk(JournalSource& source, off_t from, off_t to) {
  if (!ReadSpan(source, from, static_cast<size_t>(to - from), source.chunk)) {
    source.chunk.clear();
    return false;
  }
  source.chunkAt = from;
  if (source.chunk.size() < static_cast<size_t>(to - from)) {
    source.size = from + static_cast<off_t>(source.chunk.size());
  }
  return true;
}

bool InChunk(const JournalSource& source, off_t at) {
  return at >= source.chunkAt && at < source.chunkAt + static_cast<off_t>(source.chunk.size());
}

// The position of the first line feed at or after `from`, or -1; -2 when a
// read fails.
off_t FindForward(JournalSource& source, off_t from) {
  while (from < source.size) {
    if (!InChunk(source, from)) {
      if (!LoadChunk(source, from,
                     std::min<off_t>(source.size, from + static_cast<off_t>(kChunkBytes)))) {
        return -2;
      }
      if (!InChunk(source, from)) return -1;
    }
    const char* base = source.chunk.data();
    const auto at = static_cast<size_t>(from - source.chunkAt);
    if (const void* found = std::memchr(base + at, '\n', source.chunk.size() - at)) {
      return source.chunkAt + (static_cast<const char*>(found) - base);
    }
    from = source.chunkAt + static_cast<off_t>(source.chunk.size());
  }
  return -1;
}

// The position of the last line feed before `before`, or -1; -2 when a
// read fails.
off_t FindBackward(JournalSource& source, off_t before) {
  before = std::min(before, source.size);
  while (before > 0) {
    if (!InChunk(source, before - 1)) {
      if (!LoadChunk(source, std::max<off_t>(0, before - static_cast<off_t>(kChunkBytes)),
                     before)) {
        return -2;
      }
      if (!InChunk(source, before - 1)) {
        before = source.size;
        continue;
      }
    }
    const char* base = source.chunk.data();
    const auto end = static_cast<size_t>(before - source.chunkAt);
    if (const void* found = memrchr(base, '\n', end)) {
      return source.chunkAt + (static_cast<const char*>(found) - base);
    }
    before = source.chunkAt;
  }
  return -1;
}

enum class LineStep { Line, Torn, TooLong, End, Failed };

LineStep LineOf(JournalSource& source, off_t start, off_t end, std::string& line) {
  if (static_cast<size_t>(end - start) > kJournalLineLimit) return LineStep::TooLong;
  if (InChunk(source, start) && InChunk(source, end - 1)) {
    line.assign(source.chunk, static_cast<size_t>(start - source.chunkAt),
                static_cast<size_t>(end - start));
    return LineStep::Line;
  }
  if (end == start) {
    line.clear();
    return LineStep::Line;
  }
  return ReadSpan(source, start, static_cast<size_t>(end - start), line) ? LineStep::Line
                                                                         : LineStep::Failed;
}

// The last line of the source when it has no line feed: Torn, with the
// line read when it is no longer than the limit (else left empty).
LineStep TornLine(JournalSource& source, off_t start, std::string& line) {
  line.clear();
  if (static_cast<size_t>(source.size - start) > kJournalLineLimit) return LineStep::Torn;
  return LineOf(source, start, source.size, line) == LineStep::Failed ? LineStep::Failed
                                                                      : LineStep::Torn;
}

// The next line of the source in the order asked: a last line without its
// line feed is Torn (whichever order), a line longer than the limit is
// TooLong and not read.
LineStep NextLine(JournalSource& source, JournalOrder order, std::string& line) {
  if (order == JournalOrder::OldestFirst) {
    if (source.next >= source.size) return LineStep::End;
    const off_t feed = FindForward(source, source.next);
    if (feed == -2) return LineStep::Failed;
    const off_t start = source.next;
    if (feed < 0) {
      source.next = source.size;
      return start < source.size ? TornLine(source, start, line) : LineStep::End;
    }
    source.next = feed + 1;
    return LineOf(source, start, feed, line);
  }
  if (!source.begun) {
    source.begun = true;
    source.next = source.size;
    const off_t feed = FindBackward(source, source.size);
    if (feed == -2) return LineStep::Failed;
    if (source.size > 0 && feed != source.size - 1) {
      source.next = feed + 1;
      return TornLine(source, feed + 1, line);
    }
  }
  if (source.next <= 0) return LineStep::End;
  // The byte before `next` is a line feed: the line ends there.
  const off_t feed = FindBackward(source, source.next - 1);
  if (feed == -2) return LineStep::Failed;
  const off_t start = feed + 1;
  const off_t end = source.next - 1;
  source.next = start;
  return LineOf(source, start, end, line);
}

// The entry of a line, or of a torn last line that is a whole entry.
std::optional<JournalEntry> EntryOfLine(LineStep step, const std::string& line) {
  if (step != LineStep::Line && (step != LineStep::Torn || line.empty())) return std::nullopt;
  return DecodeJournalEntry(line);
}

// The id of the last entry of a generation that can be read, 0 for none.
JournalResult LastIdIn(JournalSource& source, uint64_t& id) {
  std::string line;
  for (;;) {
    const LineStep step = NextLine(source, JournalOrder::NewestFirst, line);
    if (step == LineStep::End) {
      id = 0;
      return {};
    }
    if (step == LineStep::Failed) return {errno};
    if (const auto entry = EntryOfLine(step, line)) {
      id = entry->id;
      return {};
    }
  }
}

// The id of the journal's last entry (the old generation's, when the journal
// holds none); `current` reads the journal.
JournalResult LastEntryId(const Journal& journal, JournalSource& current, uint64_t& id) {
  current.begun = false;
  if (const JournalResult read = LastIdIn(current, id); !read.ok() || id != 0) return read;
  // Just after a rotation: the ids go on from the old generation's. One that
  // is missing has none to give; one that cannot be read fails the append,
  // which would otherwise give its ids again.
  JournalSource old;
  old.calls = journal.calls;
  struct stat info {};
  const JournalResult opened = OpenJournalFile(
      journal.calls, journal.folder, OldGenerationName(journal.name), O_RDONLY, old.fd, info);
  if (opened.error == ENOENT) return {};
  if (!opened.ok()) return opened;
  old.size = info.st_size;
  const JournalResult read = LastIdIn(old, id);
  CloseFd(old.fd);
  return read;
}

// Cuts a failed append back to the length before it, so that the journal
// never holds part of a line.
void CutBack(FileCalls* calls, int fd, off_t length) {
  struct stat info {};
  if (FileStatOpen(calls, fd, &info) == 0 && info.st_size == length) return;
  FileTruncate(calls, fd, length);
}

// Appends the whole lines (one write, unless the system takes it in parts)
// and has them on disk; on any failure cuts the journal back to `size`.
JournalResult WriteLine(FileCalls* calls, int fd, const std::string& line, off_t size) {
  int error = 0;
  if (FileWriteWhole(calls, fd, line.data(), line.size(), -1, error) < line.size()) {
    CutBack(calls, fd, size);
    return {error};
  }
  if (FileSync(calls, fd) != 0) {
    error = errno;
    CutBack(calls, fd, size);
    return {error};
  }
  return {};
}

// How often an append opens the journal again because another program
// rotated it meanwhile, before it gives up.
constexpr int kAppendAttempts = 8;

// Opens the journal for appending, its folders first (made where the
// default place lacks them); `of`: the entry about to be appended.
JournalResult OpenForAppend(Journal& journal, const JournalEntry& of) {
  CloseJournal(journal);
  if (JournalResult walked =
          OpenJournalFolder(journal.calls, journal.location, journal.location.makeFolders,
                            journal.folder, journal.name);
      !walked.ok()) {
    return walked;
  }
  struct stat info {};
  const JournalResult opened = OpenJournalFile(journal.calls, journal.folder, journal.name,
                                               O_RDWR | O_APPEND | O_CREAT, journal.fd, info, &of);
  if (!opened.ok()) {
    CloseJournal(journal);
    return opened;
  }
  journal.device = static_cast<uint64_t>(info.st_dev);
  journal.inode = static_cast<uint64_t>(info.st_ino);
  return {};
}

// The journal open and locked for an append at its end, as it stands at
// its name: opened again when another program rotated it away meanwhile.
// `size` is its length under the lock. `of`: the entries about to be
// appended (at least one).
JournalResult LockForAppend(Journal& journal, std::span<const JournalEntry> of, Locking& locking,
                            off_t& size) {
  for (int attempt = 0; attempt < kAppendAttempts; ++attempt) {
    if (journal.fd < 0) {
      if (JournalResult opened = OpenForAppend(journal, of.front()); !opened.ok()) return opened;
    }
    // The journal opened before is checked against these entries' user files.
    for (const JournalEntry& entry : of) {
      if (journal.device == entry.device && journal.inode == entry.inode) {
        return {EINVAL, "the journal is the user file itself"};
      }
    }
    JournalResult result;
    locking =
        LockJournal(journal.calls, journal.fd, LOCK_EX, journal.lockWaitMilliseconds, true, result);
    if (locking == Locking::Failed) {
      CloseJournal(journal);
      return result;
    }
    // Under the lock, the journal at the name stays where it is, and the
    // append goes to the end of the file as it stands.
    struct stat info {};
    if (FileStatOpen(journal.calls, journal.fd, &info) != 0) {
      result = {errno};
      Unlock(journal.calls, journal.fd, locking);
      CloseJournal(journal);
      return result;
    }
    if (StillAtName(journal.calls, journal.folder, journal.name, info)) {
      size = info.st_size;
      return {};
    }
    // Rotated by another program: the journal is the new file at the name.
    CloseJournal(journal);
  }
  return {EAGAIN, "the journal was replaced too often while it was written"};
}

// A last line without its line feed is an append that never finished. A
// whole entry gets its line feed: the store may have been made after all,
// and its id is taken. Anything less is cut away: it cannot become a line
// of its own when the next follows it.
JournalResult MendTornLine(Journal& journal, JournalSource& current) {
  const off_t size = current.size;
  if (size == 0) return {};
  const off_t feed = FindBackward(current, size);
  if (feed == -2) return {errno};
  const off_t wholeEnd = feed + 1;
  if (wholeEnd == size) return {};
  std::string line;
  const LineStep step = TornLine(current, wholeEnd, line);
  if (step == LineStep::Failed) return {errno};
  if (EntryOfLine(step, line)) {
    if (JournalResult fed = WriteLine(journal.calls, journal.fd, "\n", size); !fed.ok()) return fed;
    ++current.size;
    return {};
  }
  if (FileTruncate(journal.calls, journal.fd, wholeEnd) != 0) return {errno};
  current.size = wholeEnd;
  return {};
}

// Before a rotation replaces the old generation: it must be one (or be
// missing), never the user file or another file that happens to have its
// name.
JournalResult CheckOldGeneration(const Journal& journal, const JournalEntry& of) {
  int fd = -1;
  struct stat info {};
  JournalResult checked = OpenJournalFile(journal.calls, journal.folder,
                                          OldGenerationName(journal.name), O_RDONLY, fd, info, &of);
  CloseFd(fd);
  if (checked.error == ENOENT) return {};
  if (!checked.ok()) {
    checked.reason = "its old generation " + OldGenerationName(journal.name) +
                     " is not replaced: " + JournalProblem(checked);
  }
  return checked;
}

// Appends a line for each of `entries`, in order, to the journal locked and
// read by `current`: their ids the last one's plus one, two, ..., rotating
// first when the lines would take it past its size (a group's lines stay
// together in one generation). True in `rotated` when it rotated instead
// (the journal closed, to be opened again).
JournalResult AppendLocked(Journal& journal, std::span<JournalEntry> entries,
                           JournalSource& current, bool& rotated) {
  rotated = false;
  uint64_t lastId = 0;
  if (JournalResult read = LastEntryId(journal, current, lastId); !read.ok()) return read;
  const off_t size = current.size;
  if (UINT64_MAX - lastId < entries.size()) {
    return {EOVERFLOW, "the journal has no entry id left: move it away"};
  }
  std::string lines;
  for (JournalEntry& entry : entries) {
    entry.id = ++lastId;
    const size_t start = lines.size();
    lines += EncodeJournalEntry(entry);
    lines += '\n';
    if (lines.size() - start > kJournalLineLimit) {
      return {E2BIG, "the entry is too long for the journal"};
    }
  }
  if (size > 0 && size + static_cast<off_t>(lines.size()) > journal.rotateBytes) {
    if (JournalResult old = CheckOldGeneration(journal, entries.front()); !old.ok()) return old;
    const std::string oldName = OldGenerationName(journal.name);
    if (FileRenameAt(journal.calls, journal.folder, journal.name.c_str(), oldName.c_str()) != 0)
      return {errno};
    rotated = true;
    return {};
  }
  return WriteLine(journal.calls, journal.fd, lines, size);
}

// Appends the entries as AppendJournalEntries does, their ids, time,
// program and run already filled in.
JournalResult AppendFilled(Journal& journal, std::span<JournalEntry> entries) {
  for (int attempt = 0; attempt < kAppendAttempts; ++attempt) {
    Locking locking = Locking::NotLocked;
    off_t size = 0;
    if (JournalResult locked = LockForAppend(journal, entries, locking, size); !locked.ok()) {
      return locked;
    }
    // One reader of the journal's end serves the mending and the last id.
    JournalSource current;
    current.fd = journal.fd;
    current.calls = journal.calls;
    current.size = size;
    JournalResult result = MendTornLine(journal, current);
    bool rotated = false;
    if (result.ok()) result = AppendLocked(journal, entries, current, rotated);
    Unlock(journal.calls, journal.fd, locking);
    if (!rotated) return result;
    CloseJournal(journal);
  }
  return {EAGAIN, "the journal was replaced too often while it was written"};
}

}  // namespace

std::string EncodeJournalEntry(const JournalEntry& entry) {
  JsonValue object = JsonObject();
  AddJsonMember(object, "id", JsonUnsigned(entry.id));
  AddJsonMember(object, "time", JsonString(IsoTime(entry.time)));
  AddJsonMember(object, "program", JsonString(entry.program));
  if (entry.runStart > 0) {
    JsonValue run = JsonObject();
    AddJsonMember(run, "process", JsonUnsigned(entry.runProcess));
    AddJsonMember(run, "start", JsonString(IsoTimeMicroseconds(entry.runStart)));
    AddJsonMember(object, "run", std::move(run));
  }
  AddJsonMember(object, "file", JsonString(entry.file));
  if (!IsUtf8(entry.file)) AddJsonMember(object, "file_hex", JsonString(HexText(entry.file)));
  AddJsonMember(object, "device", JsonUnsigned(entry.device));
  AddJsonMember(object, "inode", JsonUnsigned(entry.inode));
  if (entry.fileBorn > 0) AddJsonMember(object, "file_born", JsonInteger(entry.fileBorn));
  AddJsonMember(object, "record", JsonInteger(entry.record));
  AddJsonMember(object, "offset", JsonInteger(entry.offset));
  AddJsonMember(object, "name", JsonString(NameText(entry.name)));
  AddJsonMember(object, "name_hex", JsonString(HexText(entry.name)));
  JsonValue fields = JsonArray();
  for (const std::string& field : entry.fields) fields.items.push_back(JsonString(field));
  AddJsonMember(object, "fields", std::move(fields));
  AddJsonMember(object, "old", JsonString(HexText(entry.oldBytes)));
  AddJsonMember(object, "new", JsonString(HexText(entry.newBytes)));
  if (entry.reverts != 0) AddJsonMember(object, "reverts", JsonUnsigned(entry.reverts));
  if (entry.rolledBack != 0) AddJsonMember(object, "rolled_back", JsonUnsigned(entry.rolledBack));
  return WriteJson(object);
}

std::optional<JournalEntry> DecodeJournalEntry(std::string_view line) {
  JsonError error;
  const std::optional<JsonValue> object = ParseJson(line, error, kEntryLimits);
  if (!object || object->kind != JsonValue::Kind::Object) return std::nullopt;
  JournalEntry entry;

  const auto id = UnsignedMember(*object, "id");
  const std::string* time = StringMember(*object, "time");
  const std::string* program = StringMember(*object, "program");
  const std::string* file = StringMember(*object, "file");
  const auto device = UnsignedMember(*object, "device");
  const auto inode = UnsignedMember(*object, "inode");
  const JsonValue* record = JsonMember(*object, "record");
  const JsonValue* offset = JsonMember(*object, "offset");
  const std::string* name = StringMember(*object, "name");
  const auto nameBytes = HexMember(*object, "name_hex");
  const JsonValue* fields = JsonMember(*object, "fields");
  const auto oldBytes = HexMember(*object, "old");
  const auto newBytes = HexMember(*object, "new");
  if (!id || *id == 0 || time == nullptr || program == nullptr || program->empty() ||
      file == nullptr || !device || !inode || record == nullptr || offset == nullptr ||
      name == nullptr || !nameBytes || fields == nullptr ||
      fields->kind != JsonValue::Kind::Array || !oldBytes || !newBytes) {
    return std::nullopt;
  }
  const auto when = ParseIsoTime(*time);
  const auto number = JsonInt64(*record);
  const auto at = JsonInt64(*offset);
  if (!when || !number || !at) return std::nullopt;

  entry.id = *id;
  entry.time = *when;
  entry.program = *program;
  entry.file = *file;
  if (JsonMember(*object, "file_hex") != nullptr) {
    const auto fileBytes = HexMember(*object, "file_hex");
    if (!fileBytes) return std::nullopt;
    entry.file = *fileBytes;
  }
  if (entry.file.empty()) return std::nullopt;
  entry.device = *device;
  entry.inode = *inode;
  if (const JsonValue* run = JsonMember(*object, "run"); run != nullptr) {
    if (run->kind != JsonValue::Kind::Object) return std::nullopt;
    const auto process = UnsignedMember(*run, "process");
    const std::string* start = StringMember(*run, "start");
    const auto began = start != nullptr ? ParseIsoTimeMicroseconds(*start) : std::nullopt;
    if (!process || !began || *began <= 0) return std::nullopt;
    entry.runProcess = *process;
    entry.runStart = *began;
  }
  if (const JsonValue* born = JsonMember(*object, "file_born"); born != nullptr) {
    const auto nanoseconds = JsonInt64(*born);
    if (!nanoseconds || *nanoseconds <= 0) return std::nullopt;
    entry.fileBorn = *nanoseconds;
  }

  // The span lies inside its record, and the record inside the file.
  if (*number < 1 || *number > kMaxRecords) return std::nullopt;
  entry.record = static_cast<int>(*number);
  entry.offset = *at;
  const int64_t within = entry.offset - int64_t{entry.record - 1} * kRecordSize;
  if (oldBytes->empty() || oldBytes->size() != newBytes->size() || within < 0 ||
      within > kRecordSize || static_cast<int64_t>(oldBytes->size()) > kRecordSize - within) {
    return std::nullopt;
  }
  entry.oldBytes = *oldBytes;
  entry.newBytes = *newBytes;

  if (nameBytes->size() != static_cast<size_t>(field::UserName.width)) return std::nullopt;
  entry.name = *nameBytes;
  for (const JsonValue& item : fields->items) {
    if (item.kind != JsonValue::Kind::String) return std::nullopt;
    entry.fields.push_back(item.text);
  }
  if (JsonMember(*object, "reverts") != nullptr) {
    const auto reverts = UnsignedMember(*object, "reverts");
    if (!reverts || *reverts == 0) return std::nullopt;
    entry.reverts = *reverts;
  }
  if (JsonMember(*object, "rolled_back") != nullptr) {
    const auto rolledBack = UnsignedMember(*object, "rolled_back");
    if (!rolledBack || *rolledBack == 0 || entry.reverts != 0) return std::nullopt;
    entry.rolledBack = *rolledBack;
  }
  return entry;
}

bool BeginsAsJournal(std::string_view bytes) {
  constexpr std::string_view kStart = "{\"id\":";
  return bytes.size() > kStart.size() && bytes.substr(0, kStart.size()) == kStart &&
         bytes[kStart.size()] >= '1' && bytes[kStart.size()] <= '9';
}

std::string RunIdOf(const JournalEntry& entry) {
  if (entry.runStart <= 0) return {};
  // FNV-1a over the program, the process and the start.
  uint32_t hash = 2166136261u;
  const auto mix = [&](std::string_view bytes) {
    for (const char c : bytes) {
      hash ^= static_cast<unsigned char>(c);
      hash *= 16777619u;
    }
    hash ^= 0xFFu;
    hash *= 16777619u;
  };
  mix(entry.program);
  mix(std::to_string(entry.runProcess));
  mix(std::to_string(entry.runStart));
  char text[9];
  std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(hash));
  return text;
}

std::optional<std::string> AbsolutePath(const std::string& name) {
  if (name.empty()) return std::nullopt;
  std::string path;
  if (name[0] != '/') {
    std::string folder(256, '\0');
    while (getcwd(folder.data(), folder.size()) == nullptr) {
      if (errno != ERANGE) return std::nullopt;
      folder.resize(folder.size() * 2);
    }
    path = folder.c_str();
  }
  // The name's components after the folder's, without "." or empty ones.
  std::string_view rest = name;
  while (!rest.empty()) {
    const size_t slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (path.empty() || path.back() != '/') path += '/';
    path += part;
  }
  if (path.empty()) path.push_back('/');
  return path;
}

JournalEnvironment ProcessJournalEnvironment() {
  const auto variable = [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
  return JournalEnvironment{variable("KALVORE_JOURNAL"), variable("XDG_STATE_HOME"),
                            variable("HOME")};
}

JournalLocation ResolveJournalLocation(const JournalOption& option,
                                       const JournalEnvironment& environment) {
  JournalLocation location;
  switch (option.kind) {
    case JournalOption::Kind::Off:
      location.enabled = false;
      return location;
    case JournalOption::Kind::File:
      location.path = option.file;
      if (location.path.empty()) location.problem = "the journal's file name is empty";
      return location;
    case JournalOption::Kind::Unset:
      break;
  }
  if (environment.journal && !environment.journal->empty()) {
    if (*environment.journal == "off") {
      location.enabled = false;
    } else {
      location.path = *environment.journal;
    }
    return location;
  }
  // The folder the place lies below, without trailing slashes, and the
  // journal's path under it.
  const auto below = [&](const std::string& folder, const char* variable, const char* rest) {
    const size_t end = folder.find_last_not_of('/');
    location.base = end == std::string::npos ? "/" : folder.substr(0, end + 1);
    location.baseVariable = variable;
    location.path = (location.base == "/" ? "" : location.base) + rest;
    location.makeFolders = true;
  };
  if (environment.stateHome && !environment.stateHome->empty() &&
      (*environment.stateHome)[0] == '/') {
    below(*environment.stateHome, "XDG_STATE_HOME", "/kalvore/journal");
  } else if (environment.home && !environment.home->empty() && (*environment.home)[0] == '/') {
    below(*environment.home, "HOME", "/.local/state/kalvore/journal");
  } else {
    location.problem = "there is no home folder for the journal (HOME is not set)";
  }
  return location;
}

std::string JournalProblem(const JournalResult& result) {
  if (!result.reason.empty()) return result.reason;
  if (result.error == 0) return "";
  return std::strerror(result.error);
}

Journal::Journal(JournalLocation where, std::string programName)
    : location(std::move(where)), program(std::move(programName)) {
  BeginJournalRun(*this);
}

Journal::~Journal() { CloseJournal(*this); }

void CloseJournal(Journal& journal) {
  CloseFd(journal.fd);
  CloseFd(journal.folder);
  journal.device = 0;
  journal.inode = 0;
}

void BeginJournalRun(Journal& journal) {
  // A run begins later than the journal's run before it, by a microsecond
  // at least: two of its runs never share a start.
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  int64_t start = static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
  if (start <= journal.runStart) start = journal.runStart + 1;
  journal.runProcess = static_cast<uint64_t>(getpid());
  journal.runStart = start;
}

JournalResult AppendJournalEntry(Journal& journal, JournalEntry& entry) {
  return AppendJournalEntries(journal, std::span<JournalEntry>(&entry, 1));
}

JournalResult AppendJournalEntries(Journal& journal, std::span<JournalEntry> entries) {
  if (!journal.location.enabled || entries.empty()) return {};
  if (journal.location.path.empty()) return {ENOENT, journal.location.problem};
  const auto time = static_cast<int64_t>(std::time(nullptr));
  for (JournalEntry& entry : entries) {
    entry.program = journal.program;
    entry.runProcess = journal.runProcess;
    entry.runStart = journal.runStart;
    entry.time = time;
    entry.rolledBack = 0;
  }
  return AppendFilled(journal, entries);
}

JournalResult RetractJournalEntry(Journal& journal, const JournalEntry& written) {
  return RetractJournalEntries(journal, std::span<const JournalEntry>(&written, 1));
}

JournalResult RetractJournalEntries(Journal& journal, std::span<const JournalEntry> written) {
  std::vector<const JournalEntry*> appended;
  for (const JournalEntry& entry : written) {
    if (entry.id != 0) appended.push_back(&entry);
  }
  if (!journal.location.enabled || appended.empty()) return {};
  if (journal.fd >= 0) {
    JournalResult result;
    const Locking locking =
        LockJournal(journal.calls, journal.fd, LOCK_EX, journal.lockWaitMilliseconds, true, result);
    if (locking == Locking::Failed) return result;
    struct stat info {};
    if (FileStatOpen(journal.calls, journal.fd, &info) == 0 &&
        StillAtName(journal.calls, journal.folder, journal.name, info)) {
      // Still the last lines, in their order: cut away, as if they had
      // never been appended.
      JournalSource current;
      current.fd = journal.fd;
      current.calls = journal.calls;
      current.size = info.st_size;
      bool last = true;
      for (size_t i = appended.size(); i-- > 0 && last;) {
        std::string line;
        const LineStep step = NextLine(current, JournalOrder::NewestFirst, line);
        const auto entry = EntryOfLine(step, line);
        last = step == LineStep::Line && entry && *entry == *appended[i];
      }
      if (last) {
        const off_t start = current.next;
        if (FileTruncate(journal.calls, journal.fd, start) == 0 &&
            FileSync(journal.calls, journal.fd) == 0) {
          Unlock(journal.calls, journal.fd, locking);
          return {};
        }
      }
    }
    Unlock(journal.calls, journal.fd, locking);
  }
  // Another entry after them, or the journal rotated: an entry says it of
  // each.
  std::vector<JournalEntry> markers;
  markers.reserve(appended.size());
  const auto time = static_cast<int64_t>(std::time(nullptr));
  for (const JournalEntry* entry : appended) {
    JournalEntry& marker = markers.emplace_back(*entry);
    marker.id = 0;
    marker.time = time;
    std::swap(marker.oldBytes, marker.newBytes);
    marker.reverts = 0;
    marker.rolledBack = entry->id;
  }
  return AppendFilled(journal, markers);
}

JournalReader::~JournalReader() {
  for (JournalSource& source : sources) CloseFd(source.fd);
}

JournalResult OpenJournalReader(JournalReader& reader, const std::string& path,
                                JournalOrder order) {
  JournalLocation location;
  location.path = path;
  return OpenJournalReader(reader, location, order);
}

JournalResult OpenJournalReader(JournalReader& reader, const JournalLocation& location,
                                JournalOrder order) {
  FileCalls* const calls = reader.calls;
  for (JournalSource& source : reader.sources) {
    CloseFd(source.fd);
    source = JournalSource{};
    source.calls = calls;
  }
  reader.order = order;
  reader.current = 0;
  reader.damaged = 0;
  reader.torn = 0;
  reader.failure = {};
  JournalSource& current = reader.sources[order == JournalOrder::NewestFirst ? 0 : 1];
  JournalSource& old = reader.sources[order == JournalOrder::NewestFirst ? 1 : 0];

  // The journal and its old generation are taken together under the
  // journal's lock, so that a rotation meanwhile neither hides a generation
  // nor shows one twice. A lock held past the wait is read past.
  // A folder on the way that does not exist holds no journal.
  int folder = -1;
  std::string name;
  if (JournalResult walked = OpenJournalFolder(calls, location, false, folder, name);
      !walked.ok()) {
    return walked.error == ENOENT ? JournalResult{} : walked;
  }
  struct stat info {};
  Locking locking = Locking::NotLocked;
  for (int attempt = 0;; ++attempt) {
    JournalResult opened = OpenJournalFile(calls, folder, name, O_RDONLY, current.fd, info);
    if (opened.error == ENOENT) break;
    if (!opened.ok()) {
      CloseFd(folder);
      return opened;
    }
    locking = LockJournal(calls, current.fd, LOCK_SH, kJournalLockWaitMilliseconds, false, opened);
    if (locking == Locking::Failed) {
      CloseFd(current.fd);
      CloseFd(folder);
      return opened;
    }
    if (FileStatOpen(calls, current.fd, &info) != 0) {
      opened = {errno};
      CloseFd(current.fd);
      CloseFd(folder);
      return opened;
    }
    if (StillAtName(calls, folder, name, info) || attempt + 1 == kAppendAttempts) break;
    CloseFd(current.fd);
  }
  if (current.fd >= 0) current.size = info.st_size;
  const struct stat currentInfo = info;
  const JournalResult opened =
      OpenJournalFile(calls, folder, OldGenerationName(name), O_RDONLY, old.fd, info);
  if (current.fd >= 0) Unlock(calls, current.fd, locking);
  CloseFd(folder);
  if (opened.error == ENOENT) return {};
  if (!opened.ok()) {
    CloseFd(current.fd);
    return opened;
  }
  if (current.fd >= 0 && info.st_dev == currentInfo.st_dev && info.st_ino == currentInfo.st_ino) {
    CloseFd(old.fd);  // the same file twice
  } else {
    old.size = info.st_size;
  }
  return {};
}

bool NextJournalEntry(JournalReader& reader, JournalEntry& entry) {
  std::string line;
  while (reader.current < 2 && reader.failure.ok()) {
    JournalSource& source = reader.sources[reader.current];
    if (source.fd < 0) {
      ++reader.current;
      continue;
    }
    const LineStep step = NextLine(source, reader.order, line);
    switch (step) {
      case LineStep::End:
        ++reader.current;
        break;
      case LineStep::Failed:
        reader.failure = {errno};
        break;
      case LineStep::Torn:
        if (auto whole = EntryOfLine(step, line)) {
          entry = std::move(*whole);
          return true;
        }
        ++reader.torn;
        break;
      case LineStep::TooLong:
        ++reader.damaged;
        break;
      case LineStep::Line:
        if (auto decoded = DecodeJournalEntry(line)) {
          entry = std::move(*decoded);
          return true;
        }
        ++reader.damaged;
        break;
    }
  }
  return false;
}

}  // namespace kalvore
