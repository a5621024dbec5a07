// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
#include "userfile/journal.h"

#include <fcntl.h>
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

// --- The journal's file ---

std::string OldGeneration(const std::string& path) { return path + ".1"; }

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// mkdir -p, each folder made 0700; folders already there are left as they
// are.
int MakeFolders(const std::string& folder) {
  if (FileMakeDirectory(folder.c_str(), 0700) == 0 || errno == EEXIST) return 0;
  if (errno != ENOENT) return errno;
  const std::string parent = FolderOf(folder);
  if (parent == folder || parent == ".") return ENOENT;
  if (const int error = MakeFolders(parent); error != 0) return error;
  if (FileMakeDirectory(folder.c_str(), 0700) == 0 || errno == EEXIST) return 0;
  return errno;
}

void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// Whether an open journal may be used: a regular file of this user that no
// one else can write (an undo puts its bytes back into the user file).
JournalResult CheckJournalFile(int fd, struct stat& info) {
  if (FileStatOpen(fd, &info) != 0) return {errno};
  if (!S_ISREG(info.st_mode)) return {EINVAL, "the journal is not a regular file"};
  if (info.st_uid != geteuid()) return {EPERM, "the journal belongs to another user"};
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return {EPERM, "the journal can be written by other users"};
  }
  return {};
}

// Opens a journal file with `flags` (never following a symbolic link at
// the name) and checks it; on failure `fd` is -1.
JournalResult OpenJournalFile(const std::string& path, int flags, int& fd, struct stat& info) {
  fd = FileOpen(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600);
  if (fd < 0) {
    const int error = errno;
    if (error == ELOOP) return {ELOOP, "the journal is a symbolic link"};
    return {error};
  }
  const JournalResult checked = CheckJournalFile(fd, info);
  if (!checked.ok()) CloseFd(fd);
  return checked;
}

enum class Locking { Locked, NotLocked, Failed };

// A whole-file lock, tried again every few milliseconds while another
// program holds it. Where the file system has no such locks, the journal
// goes on without. `failure` is set for Failed.
Locking LockJournal(int fd, int type, int waitMilliseconds, bool mustWait, JournalResult& failure) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(waitMilliseconds);
  for (;;) {
    if (FileFlock(fd, type | LOCK_NB) == 0) return Locking::Locked;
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

void Unlock(int fd, Locking locking) {
  if (locking == Locking::Locked) FileFlock(fd, LOCK_UN);
}

// Whether the open file is still the one at the name: another program may
// have rotated it away.
bool StillAtName(const std::string& path, const struct stat& open) {
  struct stat named {};
  return FileStatName(path.c_str(), &named) == 0 && named.st_dev == open.st_dev &&
         named.st_ino == open.st_ino;
}

// --- Lines, read a chunk at a time ---

constexpr size_t kChunkBytes = size_t{64} << 10;

// Reads bytes [from, from + size) of the source into `out`; fewer at the
// end of the file. False, with errno, when a read fails.
bool ReadSpan(const JournalSource& source, off_t from, size_t size, std::string& out) {
  out.resize(size);
  size_t done = 0;
  while (done < size) {
    const ssize_t n =
        FileReadAt(source.fd, out.data() + done, size - done, from + static_cast<off_t>(done));
    if (n < 0) return false;
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  out.resize(done);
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
      return start < source.size ? LineStep::Torn : LineStep::End;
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
      return LineStep::Torn;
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

// The id of the last entry of a generation that can be read, 0 for none.
JournalResult LastIdIn(JournalSource& source, uint64_t& id) {
  std::string line;
  for (;;) {
    switch (NextLine(source, JournalOrder::NewestFirst, line)) {
      case LineStep::End:
        id = 0;
        return {};
      case LineStep::Failed:
        return {errno};
      case LineStep::Line:
        if (const auto entry = DecodeJournalEntry(line)) {
          id = entry->id;
          return {};
        }
        break;
      case LineStep::Torn:
      case LineStep::TooLong:
        break;
    }
  }
}

// The id of the journal's last entry (the old generation's, when the journal
// holds none), and where its last whole line ends.
JournalResult LastEntry(const Journal& journal, off_t size, uint64_t& id, off_t& wholeEnd) {
  JournalSource current;
  current.fd = journal.fd;
  current.size = size;
  wholeEnd = size;
  if (size > 0) {
    const off_t feed = FindBackward(current, size);
    if (feed == -2) return {errno};
    wholeEnd = feed + 1;
  }
  if (const JournalResult read = LastIdIn(current, id); !read.ok() || id != 0) return read;
  // Just after a rotation: the ids go on from the old generation's. One that
  // is missing has none to give; one that cannot be read fails the append,
  // which would otherwise give its ids again.
  JournalSource old;
  struct stat info {};
  const JournalResult opened =
      OpenJournalFile(OldGeneration(journal.location.path), O_RDONLY, old.fd, info);
  if (opened.error == ENOENT) return {};
  if (!opened.ok()) return opened;
  old.size = info.st_size;
  const JournalResult read = LastIdIn(old, id);
  CloseFd(old.fd);
  return read;
}

// Cuts a failed append back to the length before it, so that the journal
// never holds part of a line.
void CutBack(int fd, off_t length) {
  struct stat info {};
  if (FileStatOpen(fd, &info) == 0 && info.st_size == length) return;
  FileTruncate(fd, length);
}

// Appends the whole line (one write, unless the system takes it in parts)
// and has it on disk; on any failure cuts the journal back to `size`.
JournalResult WriteLine(int fd, const std::string& line, off_t size) {
  size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = FileAppend(fd, line.data() + done, line.size() - done);
    if (n <= 0) {
      const int error = n < 0 ? errno : ENOSPC;
      CutBack(fd, size);
      return {error};
    }
    done += static_cast<size_t>(n);
  }
  if (FileSync(fd) != 0) {
    const int error = errno;
    CutBack(fd, size);
    return {error};
  }
  return {};
}

// How often an append opens the journal again because another program
// rotated it meanwhile, before it gives up.
constexpr int kAppendAttempts = 8;

}  // namespace

std::string EncodeJournalEntry(const JournalEntry& entry) {
  JsonValue object = JsonObject();
  AddJsonMember(object, "id", JsonUnsigned(entry.id));
  AddJsonMember(object, "time", JsonString(IsoTime(entry.time)));
  AddJsonMember(object, "program", JsonString(entry.program));
  AddJsonMember(object, "file", JsonString(entry.file));
  if (!IsUtf8(entry.file)) AddJsonMember(object, "file_hex", JsonString(HexText(entry.file)));
  AddJsonMember(object, "device", JsonUnsigned(entry.device));
  AddJsonMember(object, "inode", JsonUnsigned(entry.inode));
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
  return entry;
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
  // The base folder, without trailing slashes.
  const auto base = [](const std::string& folder) {
    const size_t end = folder.find_last_not_of('/');
    return end == std::string::npos ? std::string{} : folder.substr(0, end + 1);
  };
  location.makeFolders = true;
  if (environment.stateHome && !environment.stateHome->empty() &&
      (*environment.stateHome)[0] == '/') {
    location.path = base(*environment.stateHome) + "/kalvore/journal";
  } else if (environment.home && !environment.home->empty() && (*environment.home)[0] == '/') {
    location.path = base(*environment.home) + "/.local/state/kalvore/journal";
  } else {
    location.makeFolders = false;
    location.problem = "there is no home folder for the journal (HOME is not set)";
  }
  return location;
}

std::string JournalProblem(const JournalResult& result) {
  if (result.reason != nullptr) return result.reason;
  if (result.error == 0) return "";
  return std::strerror(result.error);
}

Journal::~Journal() { CloseJournal(*this); }

void CloseJournal(Journal& journal) { CloseFd(journal.fd); }

JournalResult AppendJournalEntry(Journal& journal, JournalEntry& entry) {
  if (!journal.location.enabled) return {};
  const std::string& path = journal.location.path;
  if (path.empty()) return {ENOENT, journal.location.problem};
  entry.program = journal.program;
  entry.time = static_cast<int64_t>(std::time(nullptr));

  for (int attempt = 0; attempt < kAppendAttempts; ++attempt) {
    struct stat info {};
    if (journal.fd < 0) {
      constexpr int kFlags = O_RDWR | O_APPEND | O_CREAT;
      JournalResult opened = OpenJournalFile(path, kFlags, journal.fd, info);
      if (opened.error == ENOENT && journal.location.makeFolders) {
        if (const int error = MakeFolders(FolderOf(path)); error != 0) return {error};
        opened = OpenJournalFile(path, kFlags, journal.fd, info);
      }
      if (!opened.ok()) return opened;
    }
    JournalResult result;
    const Locking locking =
        LockJournal(journal.fd, LOCK_EX, journal.lockWaitMilliseconds, true, result);
    if (locking == Locking::Failed) {
      CloseJournal(journal);
      return result;
    }
    // Under the lock, the journal at the name stays where it is, and the
    // append goes to the end of the file as it stands.
    if (FileStatOpen(journal.fd, &info) != 0) {
      result = {errno};
      Unlock(journal.fd, locking);
      CloseJournal(journal);
      return result;
    }
    if (!StillAtName(path, info)) {
      // Rotated by another program: the journal is the new file at the name.
      CloseJournal(journal);
      continue;
    }
    off_t size = info.st_size;
    uint64_t lastId = 0;
    off_t wholeEnd = size;
    result = LastEntry(journal, size, lastId, wholeEnd);
    if (result.ok() && wholeEnd < size) {
      // A last line without its line feed is an append that never
      // finished, so its store never happened: it is cut away, and cannot
      // become a line of its own when this one follows it.
      if (FileTruncate(journal.fd, wholeEnd) == 0) {
        size = wholeEnd;
      } else {
        result = {errno};
      }
    }
    if (!result.ok()) {
      Unlock(journal.fd, locking);
      return result;
    }
    if (lastId == UINT64_MAX) {
      Unlock(journal.fd, locking);
      return {EOVERFLOW, "the journal has no entry id left: move it away"};
    }
    entry.id = lastId + 1;
    std::string line;
    line += EncodeJournalEntry(entry);
    line += '\n';
    if (line.size() > kJournalLineLimit) {
      Unlock(journal.fd, locking);
      return {E2BIG, "the entry is too long for the journal"};
    }
    if (size > 0 && size + static_cast<off_t>(line.size()) > journal.rotateBytes) {
      if (FileRename(path.c_str(), OldGeneration(path).c_str()) != 0) {
        result = {errno};
        Unlock(journal.fd, locking);
        return result;
      }
      CloseJournal(journal);  // which gives up the lock
      continue;
    }
    result = WriteLine(journal.fd, line, size);
    Unlock(journal.fd, locking);
    return result;
  }
  return {EAGAIN, "the journal was replaced too often while it was written"};
}

JournalReader::~JournalReader() {
  for (JournalSource& source : sources) CloseFd(source.fd);
}

JournalResult OpenJournalReader(JournalReader& reader, const std::string& path,
                                JournalOrder order) {
  for (JournalSource& source : reader.sources) {
    CloseFd(source.fd);
    source = JournalSource{};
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
  struct stat info {};
  Locking locking = Locking::NotLocked;
  for (int attempt = 0;; ++attempt) {
    JournalResult opened = OpenJournalFile(path, O_RDONLY, current.fd, info);
    if (opened.error == ENOENT) break;
    if (!opened.ok()) return opened;
    locking = LockJournal(current.fd, LOCK_SH, kJournalLockWaitMilliseconds, false, opened);
    if (locking == Locking::Failed) {
      CloseFd(current.fd);
      return opened;
    }
    if (FileStatOpen(current.fd, &info) != 0) {
      opened = {errno};
      CloseFd(current.fd);
      return opened;
    }
    if (StillAtName(path, info) || attempt + 1 == kAppendAttempts) break;
    CloseFd(current.fd);
  }
  if (current.fd >= 0) current.size = info.st_size;
  const struct stat currentInfo = info;
  const JournalResult opened = OpenJournalFile(OldGeneration(path), O_RDONLY, old.fd, info);
  if (current.fd >= 0) Unlock(current.fd, locking);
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
    switch (NextLine(source, reader.order, line)) {
      case LineStep::End:
        ++reader.current;
        break;
      case LineStep::Failed:
        reader.failure = {errno};
        break;
      case LineStep::Torn:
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
