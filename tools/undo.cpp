// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
#include "tools/undo.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>

#include "base/failure.h"
#include "base/text.h"
#include "tools/listing.h"
#include "tools/reader.h"
#include "userfile/record.h"
#include "userfile/schema.h"
#include "userfile/usersfile.h"

namespace kalvore {

namespace {

constexpr const char* kProgram = "kalvore-undo";
constexpr FieldSpan kWholeRecord{1, kRecordSize};

// --- The command line ---

std::optional<uint64_t> WholeNumber(std::string_view text) {
  uint64_t n = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (error != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return n;
}

// "41", "#41", "41,42": false for anything else.
bool ReadIds(std::string_view text, std::vector<uint64_t>& ids) {
  while (true) {
    const size_t comma = text.find(',');
    std::string_view id = text.substr(0, comma);
    if (id.starts_with('#')) id.remove_prefix(1);
    const std::optional<uint64_t> n = WholeNumber(id);
    if (!n || *n == 0) return false;
    ids.push_back(*n);
    if (comma == std::string_view::npos) return true;
    text.remove_prefix(comma + 1);
  }
}

// The digits of `text` at [at, at + count) as a number, or -1.
int Digits(std::string_view text, size_t at, size_t count) {
  if (at + count > text.size()) return -1;
  int value = 0;
  for (size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// YYYY-MM-DD, with " HH:MM" or " HH:MM:SS" (or T for the blank); local
// time, or UTC with a Z at the end. Nothing for a time that does not exist.
std::optional<int64_t> TimeOfText(std::string_view text) {
  const bool utc = text.ends_with('Z');
  if (utc) text.remove_suffix(1);
  if (text.size() != 10 && text.size() != 16 && text.size() != 19) return std::nullopt;
  if (text[4] != '-' || text[7] != '-') return std::nullopt;
  struct tm tm {};
  tm.tm_year = Digits(text, 0, 4) - 1900;
  tm.tm_mon = Digits(text, 5, 2) - 1;
  tm.tm_mday = Digits(text, 8, 2);
  if (text.size() > 10) {
    if ((text[10] != ' ' && text[10] != 'T') || text[13] != ':') return std::nullopt;
    tm.tm_hour = Digits(text, 11, 2);
    tm.tm_min = Digits(text, 14, 2);
  }
  if (text.size() > 16) {
    if (text[16] != ':') return std::nullopt;
    tm.tm_sec = Digits(text, 17, 2);
  }
  if (tm.tm_year < 0 || tm.tm_mon < 0 || tm.tm_mday < 0 || tm.tm_hour < 0 || tm.tm_min < 0 ||
      tm.tm_sec < 0) {
    return std::nullopt;
  }
  const struct tm asked = tm;
  tm.tm_isdst = -1;
  const time_t t = utc ? timegm(&tm) : mktime(&tm);
  // A day or month out of range comes back as another date.
  struct tm back {};
  if (t == static_cast<time_t>(-1) ||
      (utc ? gmtime_r(&t, &back) : localtime_r(&t, &back)) == nullptr ||
      back.tm_year != asked.tm_year || back.tm_mon != asked.tm_mon ||
      back.tm_mday != asked.tm_mday || back.tm_hour != asked.tm_hour ||
      back.tm_min != asked.tm_min || back.tm_sec != asked.tm_sec) {
    return std::nullopt;
  }
  return static_cast<int64_t>(t);
}

// --- An entry's bytes ---

FieldSpan SpanOf(const JournalEntry& e) {
  const int64_t within = e.offset - int64_t{e.record - 1} * kRecordSize;
  return {static_cast<int>(within) + 1, static_cast<int>(e.oldBytes.size())};
}

bool IsWholeRecord(FieldSpan span) {
  return span.first == kWholeRecord.first && span.width == kWholeRecord.width;
}

bool Inside(FieldSpan inner, FieldSpan outer) {
  return inner.first >= outer.first && inner.first + inner.width <= outer.first + outer.width;
}

// The 128 bytes of a deleted user: blanks, and the deleted level.
bool IsDeletedRecordBytes(std::string_view bytes) {
  if (bytes.size() != static_cast<size_t>(kRecordSize)) return false;
  UserRecord r{};
  std::copy(bytes.begin(), bytes.end(), r.begin());
  UserRecord deleted{};
  ApplyChange(deleted, DeletionChange());
  return r == deleted;
}

std::string SpanBytes(const UserRecord& record, FieldSpan span) {
  return std::string(reinterpret_cast<const char*>(record.data()) + (span.first - 1),
                     static_cast<size_t>(span.width));
}

UserRecord RecordWith(FieldSpan span, std::string_view bytes) {
  UserRecord r{};
  PutField(r, span, bytes);
  return r;
}

// The user's name once the entry's store was made.
std::string NameAfter(const JournalEntry& e) {
  UserRecord r{};
  PutField(r, field::UserName, e.name);
  PutField(r, SpanOf(e), e.newBytes);
  return FieldText(r, field::UserName);
}

// "#41". Made by appending: GCC 12 takes "#" + std::to_string(id), in a
// Release build, for an overlapping copy.
std::string IdText(uint64_t id) {
  std::string text = "#";
  text += std::to_string(id);
  return text;
}

std::string ShownName(std::string_view nameBytes) {
  const std::string name = tool::ListedName(nameBytes);
  return name.empty() ? "(no name)" : name;
}

// The fields the entry names that lie in its span.
std::vector<const SchemaField*> FieldsOf(const JournalEntry& e) {
  std::vector<const SchemaField*> fields;
  for (const std::string& name : e.fields) {
    const SchemaField* f = FindSchemaField(name);
    if (f != nullptr && IsStoredField(*f) && Inside(f->bytes, SpanOf(e))) fields.push_back(f);
  }
  return fields;
}

// "record 17  JOHN SMITH  security: 10 -> 20", the name as it was (the
// name restored, for a deleted user brought back).
std::string RecordLine(const JournalEntry& e) {
  const bool restores = IsWholeRecord(SpanOf(e)) && IsDeletedRecordBytes(e.oldBytes) &&
                        !IsDeletedRecordBytes(e.newBytes);
  const std::string_view name =
      restores ? std::string_view(e.newBytes).substr(0, static_cast<size_t>(field::UserName.width))
               : std::string_view(e.name);
  return "record " + std::to_string(e.record) + "  " + ShownName(name) + "  " + ChangeText(e);
}

// The entry that takes `e` back: its old and new bytes swapped.
JournalEntry Reversed(const JournalEntry& e) {
  JournalEntry back = e;
  std::swap(back.oldBytes, back.newBytes);
  back.name = NameAfter(e);
  return back;
}

// 2026-12-21 05:12, local time.
std::string TimeText(int64_t seconds) {
  const auto t = static_cast<time_t>(seconds);
  struct tm tm {};
  localtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &tm);
  return text;
}

// How an entry matched the file, when not by both device and inode and path.
std::string MatchNote(const JournalEntry& e, FileMatch match) {
  switch (match) {
    case FileMatch::SameFile:
      return "  (the same file, then named " + tool::Quoted(e.file) + ")";
    case FileMatch::SamePath:
      return "  (by path: the file there was replaced since)";
    default:
      return "";
  }
}

// --- Judging an entry against the record as it is ---

enum class Verdict { Revert, Already, SpanChanged, UserChanged, NotWhole };

Verdict Judge(const JournalEntry& e, const UserRecord& now, bool whole) {
  if (!whole) return Verdict::NotWhole;
  const std::string span = SpanBytes(now, SpanOf(e));
  if (span == e.oldBytes) return Verdict::Already;
  if (span != e.newBytes) return Verdict::SpanChanged;
  if (FieldText(now, field::UserName) != NameAfter(e)) return Verdict::UserChanged;
  return Verdict::Revert;
}

// Why the entry is left alone, or why it needs nothing, in words:
// "record 17 security is 30 now, not 20".
std::string VerdictText(const JournalEntry& e, Verdict verdict, const UserRecord& now,
                        const std::string& usersPath) {
  const std::string record = "record " + std::to_string(e.record);
  const FieldSpan span = SpanOf(e);
  const std::vector<const SchemaField*> fields = FieldsOf(e);
  switch (verdict) {
    case Verdict::NotWhole:
      return record + " is no longer whole in " + usersPath;
    case Verdict::UserChanged:
      return record + " holds " + ShownName(FieldText(now, field::UserName)) + " now, not " +
             ShownName(NameAfter(e));
    case Verdict::Already:
      if (IsWholeRecord(span) && IsDeletedRecordBytes(e.newBytes)) {
        return record + " holds " + ShownName(FieldText(now, field::UserName)) + " already";
      }
      if (!fields.empty()) {
        return record + " " + fields[0]->name + " is " +
               tool::ListedValue(*fields[0], now, e.record) + " already";
      }
      return record + " holds its old bytes already";
    case Verdict::SpanChanged:
      if (IsWholeRecord(span) && IsDeletedRecordBytes(e.newBytes)) {
        return IsDeleted(now) ? record + " has changed since"
                              : record + " holds " + ShownName(FieldText(now, field::UserName)) +
                                    " now, not the deleted user";
      }
      if (!fields.empty()) {
        const SchemaField& f = *fields[0];
        const std::string is = tool::ListedValue(f, now, e.record);
        const std::string wrote = tool::ListedValue(f, RecordWith(span, e.newBytes), e.record);
        if (is != wrote) return record + " " + f.name + " is " + is + " now, not " + wrote;
        return record + " " + f.name + ": its bytes have changed since";
      }
      return record + " bytes " + std::to_string(span.first) + "-" +
             std::to_string(span.first + span.width - 1) + " hold " +
             HexText(SpanBytes(now, span)) + " now, not " + HexText(e.newBytes);
    case Verdict::Revert:
      break;
  }
  return {};
}

// --- The runs ---

struct Chosen {
  JournalEntry entry;
  FileMatch match;
};

struct Tally {
  int64_t reverted = 0;
  int64_t already = 0;
  int64_t leftAlone = 0;
  int64_t failed = 0;
};

// "1 entry reverted, 1 left alone"
std::string TallyText(const Tally& t, bool dry) {
  const std::pair<int64_t, const char*> counts[] = {
      {t.reverted, dry ? "to revert" : "reverted"},
      {t.already, "already as before"},
      {t.leftAlone, "left alone"},
      {t.failed, "not reverted"},
  };
  const bool none = t.reverted + t.already + t.leftAlone + t.failed == 0;
  std::string text = std::string(kProgram) + ": ";
  bool first = true;
  for (size_t i = 0; i < std::size(counts); ++i) {
    const auto& [count, words] = counts[i];
    if (count == 0 && !(none && i == 0)) continue;
    text += first ? tool::Counted(count, "entry", "entries") : ", " + std::to_string(count);
    text += std::string(" ") + words;
    first = false;
  }
  if (dry) {
    text += "; a dry run: nothing written";
    if (t.reverted > 0)
      text += t.reverted == 1 ? " (--apply reverts it)" : " (--apply reverts them)";
  }
  return text + "\n";
}

struct Run {
  const UndoOptions& options;
  tool::Output& out;
  tool::Output& err;

  void Problem(const std::string& words) const {
    err.Put(std::string(kProgram) + ": " + words + "\n");
  }
  void Said(const JournalEntry& e, const std::string& words) const {
    Problem(IdText(e.id) + ": " + words);
  }
};

// What --apply would do, the file only read; each revert is made in a copy
// of its record, so that the older entries of a field are judged as they
// would find it.
int DryRun(const Run& run, const std::vector<Chosen>& chosen) {
  const std::string& path = run.options.usersPath;
  UserFileReader reader;
  if (const std::string why = OpenUserFileReader(reader, path); !why.empty()) {
    run.Problem(path + ": " + why);
    return tool::kFailed;
  }
  std::map<int, UserRecord> records;
  Tally tally;
  for (const Chosen& c : chosen) {
    const JournalEntry& e = c.entry;
    auto [at, added] = records.try_emplace(e.record);
    if (added) {
      if (const std::string why = ReadUserRecord(reader, e.record, at->second); !why.empty()) {
        run.Problem(path + ": " + why);
        return tool::kFailed;
      }
    }
    UserRecord& now = at->second;
    const bool whole = int64_t{e.record} * kRecordSize <= reader.length;
    const Verdict verdict = Judge(e, now, whole);
    const std::string id = IdText(e.id);
    switch (verdict) {
      case Verdict::Revert:
        run.out.Put("would revert " + id + "  " + RecordLine(Reversed(e)) + MatchNote(e, c.match) +
                    "\n");
        PutField(now, SpanOf(e), e.oldBytes);
        ++tally.reverted;
        break;
      case Verdict::Already:
        run.out.Put(id + " needs no revert: " + VerdictText(e, verdict, now, path) + "\n");
        ++tally.already;
        break;
      default:
        run.Said(e, VerdictText(e, verdict, now, path) + ": would be left alone");
        ++tally.leftAlone;
        break;
    }
  }
  run.out.Put(TallyText(tally, true));
  return tally.leftAlone > 0 ? 1 : 0;
}

// The chosen entries reverted, newest first, each through the store with
// the conflict rule: only while its span holds what it wrote.
int Apply(const Run& run, const std::vector<Chosen>& chosen) {
  const std::string& path = run.options.usersPath;
  try {
    OpenUsersFile(path);
  } catch (const Failure& failure) {
    run.Problem(path + ": " + tool::FailureText(failure));
    return tool::kFailed;
  }
  if (UsersFileIsReadOnly()) {
    run.Problem(path + ": cannot be written: nothing reverted");
    CloseUsersFile();
    return tool::kFailed;
  }
  SetStoreJournal(run.options.journal, kProgram);
  Tally tally;
  size_t done = 0;
  bool stopped = false;
  for (; done < chosen.size() && !stopped; ++done) {
    const Chosen& c = chosen[done];
    const JournalEntry& e = c.entry;
    const std::string id = IdText(e.id);
    const FieldSpan span = SpanOf(e);
    const std::vector<const SchemaField*> fields = FieldsOf(e);
    const std::string what = "record " + std::to_string(e.record) +
                             (fields.empty() ? "" : std::string(" ") + fields[0]->name);
    const auto leftAlone = [&](Verdict verdict, const UserRecord& now) {
      run.Said(e, VerdictText(e, verdict, now, path) + ": left alone");
      ++tally.leftAlone;
    };
    const auto already = [&](const UserRecord& now) {
      run.out.Put(id + " needs no revert: " + VerdictText(e, Verdict::Already, now, path) + "\n");
      ++tally.already;
    };
    try {
      if (e.oldBytes == e.newBytes) {
        // Nothing to write back: the record as it is decides.
        ReadRecord(e.record);
        const Verdict verdict =
            Judge(e, RecordBuffer, FileLength() >= int64_t{e.record} * kRecordSize);
        if (verdict == Verdict::Already) {
          already(RecordBuffer);
        } else {
          leftAlone(verdict, RecordBuffer);
        }
        continue;
      }
      RecordChange change = FieldChange(span, e.oldBytes);
      change.field = e.fields.size() == 1 ? FindSchemaField(e.fields[0]) : nullptr;
      const Revert revert{e.id, e.newBytes};
      StoredBytes stored;
      // Once its store was made the record was whole: all of its bytes are
      // what the entry knows was there.
      switch (StoreRecord(e.record, NameAfter(e), kRecordSize, change, &stored, &revert)) {
        case StoreResult::Stored:
          run.out.Put("reverted " + id + "  " + RecordLine(Reversed(e)) + MatchNote(e, c.match) +
                      "\n");
          ++tally.reverted;
          break;
        case StoreResult::SpanChanged:
          if (stored.oldBytes == e.oldBytes) {
            already(stored.record);
          } else {
            leftAlone(Verdict::SpanChanged, stored.record);
          }
          break;
        case StoreResult::UserChanged:
          leftAlone(Verdict::UserChanged, stored.record);
          break;
        case StoreResult::RecordCut:
        case StoreResult::PastTheEnd:
          if (stored.oldBytes == e.oldBytes) {
            already(stored.record);
          } else {
            leftAlone(Verdict::NotWhole, stored.record);
          }
          break;
        case StoreResult::RecordLocked:
          run.Said(e, what + ": another program held the record past " +
                          std::to_string(kLockWaitMilliseconds / 1000) + " seconds: not reverted");
          ++tally.failed;
          break;
        case StoreResult::JournalNotWritten:
          // No revert is made without its entry, and the next one would
          // meet the same journal.
          run.Said(e,
                   "the journal cannot be written (" + stored.journalProblem + "): not reverted");
          ++tally.failed;
          stopped = true;
          break;
      }
    } catch (const Failure& failure) {
      run.Said(e, what + ": " + tool::FailureText(failure) + ": not reverted");
      ++tally.failed;
      stopped = true;
    }
  }
  for (size_t i = done; i < chosen.size(); ++i) {
    run.Said(chosen[i].entry, "the reverts stopped: not reverted");
    ++tally.failed;
  }
  CloseUsersFile();
  CloseJournal(StoreJournal());
  run.out.Put(TallyText(tally, false));
  return tally.leftAlone + tally.failed > 0 ? 1 : 0;
}

}  // namespace

tool::ToolArguments ReadUndoCommandLine(int argc, char** argv, const char* usage) {
  return tool::ReadArguments(argc, argv, kProgram, usage,
                             {"--last", "--since", "--entry", "--journal"},
                             {"--list", "--apply", "--no-journal"});
}

std::string ReadUndoArguments(const tool::ToolArguments& arguments, UndoOptions& options) {
  JournalOption journal;
  // Only one way of choosing; --entry may come again.
  const auto choose = [&](UndoOptions::Choice choice) {
    if (options.choice != UndoOptions::Choice::All && options.choice != choice) return false;
    options.choice = choice;
    return true;
  };
  constexpr const char* kOneWay = "choose the entries by one of --last, --since and --entry";
  for (const tool::ToolOption& option : arguments.options) {
    std::string error;
    if (tool::ReadJournalOption(option, journal, error)) {
      if (!error.empty()) return error;
    } else if (option.name == "--list") {
      options.listOnly = true;
    } else if (option.name == "--apply") {
      options.apply = true;
    } else if (option.name == "--last") {
      const std::optional<uint64_t> n = option.value ? WholeNumber(*option.value) : std::nullopt;
      if (!n || *n == 0 || *n > INT32_MAX) return "--last needs a number of entries, 1 or more";
      if (!choose(UndoOptions::Choice::Last)) return kOneWay;
      options.last = static_cast<int64_t>(*n);
    } else if (option.name == "--since") {
      const std::optional<int64_t> t = option.value ? TimeOfText(*option.value) : std::nullopt;
      if (!t) {
        return "--since needs a time: YYYY-MM-DD, or YYYY-MM-DD HH:MM[:SS], local or with Z for "
               "UTC";
      }
      if (!choose(UndoOptions::Choice::Since)) return kOneWay;
      options.since = *t;
    } else if (option.name == "--entry") {
      if (!option.value || !ReadIds(*option.value, options.entries)) {
        return "--entry needs entry ids: 41, or 41,42";
      }
      if (!choose(UndoOptions::Choice::Entries)) return kOneWay;
    }
  }
  if (const std::string why = tool::TooManyOperands(arguments, 1); !why.empty()) return why;
  if (!arguments.operands.empty()) options.usersPath = arguments.operands[0];
  if (options.apply && options.listOnly) return "--list and --apply: one or the other";
  if (options.apply && options.choice == UndoOptions::Choice::All) {
    return "--apply needs the entries to revert: --last N, --since TIME or --entry ID";
  }
  options.journal = ResolveJournalLocation(journal, ProcessJournalEnvironment());
  return {};
}

FileMatch MatchOfEntry(const JournalEntry& entry, const std::string& absolutePath, uint64_t device,
                       uint64_t inode) {
  const bool sameFile = entry.device == device && entry.inode == inode;
  const bool samePath = entry.file == absolutePath;
  if (sameFile) return samePath ? FileMatch::Same : FileMatch::SameFile;
  return samePath ? FileMatch::SamePath : FileMatch::None;
}

std::string ChangeText(const JournalEntry& e) {
  const FieldSpan span = SpanOf(e);
  if (IsWholeRecord(span) && IsDeletedRecordBytes(e.newBytes)) return "deleted";
  if (IsWholeRecord(span) && IsDeletedRecordBytes(e.oldBytes)) return "restored";
  const UserRecord before = RecordWith(span, e.oldBytes);
  const UserRecord after = RecordWith(span, e.newBytes);
  std::string text;
  for (const SchemaField* f : FieldsOf(e)) {
    if (!text.empty()) text += ", ";
    text += std::string(f->name) + ": " + tool::ListedValue(*f, before, e.record) + " -> " +
            tool::ListedValue(*f, after, e.record);
  }
  if (!text.empty()) return text;
  if (IsWholeRecord(span)) return "the whole record";
  return "bytes " + std::to_string(span.first) + "-" + std::to_string(span.first + span.width - 1) +
         ": " + HexText(e.oldBytes) + " -> " + HexText(e.newBytes);
}

int UndoChanges(const UndoOptions& options, tool::Output& out, tool::Output& err) {
  const Run run{options, out, err};
  if (!options.journal.enabled) {
    run.Problem("the journal is off (--no-journal or KALVORE_JOURNAL=off): nothing to undo from");
    return tool::kFailed;
  }
  const std::string& journalPath = options.journal.path;
  if (journalPath.empty()) {
    run.Problem(!options.journal.problem.empty() ? options.journal.problem : "no journal is named");
    return tool::kFailed;
  }
  const std::string& path = options.usersPath;
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) {
    run.Problem(path + ": " + std::strerror(errno));
    return tool::kFailed;
  }
  if (!S_ISREG(info.st_mode)) {
    run.Problem(path + ": " +
                (S_ISDIR(info.st_mode) ? std::strerror(EISDIR) : "not a regular file"));
    return tool::kFailed;
  }
  const std::optional<std::string> absolute = AbsolutePath(path);
  if (!absolute) {
    run.Problem(path + ": its path cannot be made absolute");
    return tool::kFailed;
  }

  JournalReader reader;
  if (const JournalResult opened =
          OpenJournalReader(reader, journalPath, JournalOrder::NewestFirst);
      !opened.ok()) {
    run.Problem(journalPath + ": " + JournalProblem(opened));
    return tool::kFailed;
  }
  const bool listing = options.choice == UndoOptions::Choice::All || options.listOnly;
  const std::set<uint64_t> wanted(options.entries.begin(), options.entries.end());
  std::set<uint64_t> found;
  std::unordered_map<uint64_t, uint64_t> undoneBy;  // an entry's id, the newest revert's
  std::vector<Chosen> chosen;
  int64_t taken = 0;
  for (JournalEntry e; NextJournalEntry(reader, e);) {
    const FileMatch match = MatchOfEntry(e, *absolute, static_cast<uint64_t>(info.st_dev),
                                         static_cast<uint64_t>(info.st_ino));
    if (match == FileMatch::None) continue;
    bool take = false;
    switch (options.choice) {
      case UndoOptions::Choice::All:
        take = true;
        break;
      case UndoOptions::Choice::Last:
        take = taken < options.last;
        break;
      case UndoOptions::Choice::Since:
        take = e.time >= options.since;
        break;
      case UndoOptions::Choice::Entries:
        take = wanted.contains(e.id) && found.insert(e.id).second;
        break;
    }
    const uint64_t id = e.id;
    const uint64_t reverts = e.reverts;
    if (take) {
      ++taken;
      if (listing) {
        std::string line =
            IdText(e.id) + "  " + TimeText(e.time) + "  " + e.program + "  " + RecordLine(e);
        if (e.reverts != 0) line += "  (undoes #" + std::to_string(e.reverts) + ")";
        if (const auto by = undoneBy.find(e.id); by != undoneBy.end()) {
          line += "  (undone by #" + std::to_string(by->second) + ")";
        }
        out.Put(line + MatchNote(e, match) + "\n");
      } else {
        chosen.push_back({std::move(e), match});
      }
    }
    if (reverts != 0) undoneBy.try_emplace(reverts, id);
    if (options.choice == UndoOptions::Choice::Last && taken >= options.last) break;
  }
  if (!reader.failure.ok()) {
    run.Problem(journalPath + ": " + JournalProblem(reader.failure));
    return tool::kFailed;
  }
  if (const long passed = reader.damaged + reader.torn; passed > 0) {
    run.Problem(journalPath + ": " + tool::Counted(passed, "line") + " that " +
                (passed == 1 ? "is" : "are") + " no entry passed over");
  }
  bool missing = false;
  for (uint64_t id : options.entries) {
    if (found.contains(id)) continue;
    run.Problem("no entry #" + std::to_string(id) + " of " + path + " in " + journalPath);
    missing = true;
    found.insert(id);  // said once
  }
  if (missing) return tool::kFailed;
  if (listing) {
    if (taken == 0) {
      out.Put(std::string(kProgram) + ": no entries of " + path + " in " + journalPath + "\n");
    } else {
      out.Put(std::string(kProgram) + ": " + tool::Counted(taken, "entry", "entries") + " of " +
              path + "\n");
    }
    return 0;
  }
  if (chosen.empty()) {
    out.Put(std::string(kProgram) + ": no entries of " + path + " chosen: nothing to revert\n");
    return 0;
  }
  return options.apply ? Apply(run, chosen) : DryRun(run, chosen);
}

}  // namespace kalvore
