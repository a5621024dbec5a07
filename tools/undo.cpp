// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
#include "tools/undo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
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
#include "base/json.h"
#include "base/text.h"
#include "tools/listing.h"
#include "tools/reader.h"
#include "userfile/filecalls.h"
#include "userfile/record.h"
#include "userfile/schema.h"
#include "userfile/usersfile.h"

namespace kalvore {

namespace {

// Lists the journal's entries for one users file and takes chosen ones back by writing their old
// bytes where their new bytes still stand. The command line becomes an UndoOptions; UndoChanges
// then reads the journal newest first, matches each entry to the file by path, inode and birth
// time, and either prints it or collects it. The collected entries go to DryRun, which judges them
// on copies of the records, or to Apply, which writes through the store. Both need that
// newest-first order, because an older store of a field can be reverted only once the later ones
// are gone. The results are 0 for done, 1 when something was left alone or failed, and 2 when the
// run could not be carried out.
constexpr const char* kProgram = "kalvore-undo";
// Spans count bytes from 1, so a whole record starts at 1 and not at 0. Code that indexes an array
// by a span subtracts 1 first.
constexpr FieldSpan kWholeRecord{1, kRecordSize};

// --- The command line ---

std::optional<uint64_t> WholeNumber(std::string_view text) {
  // The number must fill the whole text: from_chars takes no blank and no plus sign, reports a
  // value beyond 64 bits as an error, and the comparison of `end` refuses trailing characters such
  // as the "x" of "41x".
  uint64_t n = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (error != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return n;
}

// "41", "#41", "41-45", "#41-#45", "41,43-45": false for anything else.
bool ReadEntryRanges(std::string_view text, std::vector<EntryRange>& ranges) {
  // Zero is refused because the entries use id 0 for "none", as in `reverts` and `rolledBack`.
  const auto id = [](std::string_view part) -> std::optional<uint64_t> {
    if (part.starts_with('#')) part.remove_prefix(1);
    const std::optional<uint64_t> n = WholeNumber(part);
    if (!n || *n == 0) return std::nullopt;
    return n;
  };
  // Each turn takes the item before the next comma. "41,43-45" gives {41,41} and then {43,45}.
  // "41," fails on its empty last item, and "41-43-45" fails because "43-45" is no whole number.
  // Ranges read before a failing item stay in `ranges`, so a caller must drop them when this
  // returns false.
  while (true) {
    const size_t comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    const size_t dash = item.find('-');
    const std::optional<uint64_t> first = id(item.substr(0, dash));
    const std::optional<uint64_t> last =
        dash == std::string_view::npos ? first : id(item.substr(dash + 1));
    if (!first || !last || *last < *first) return false;
    ranges.push_back({*first, *last});
    if (comma == std::string_view::npos) return true;
    text.remove_prefix(comma + 1);
  }
}

// "#41" or "#41-45".
std::string RangeText(const EntryRange& range) {
  std::string text = "#" + std::to_string(range.first);
  if (range.last != range.first) text += "-" + std::to_string(range.last);
  return text;
}

// The digits of `text` at [at, at + count) as a number, or -1.
int Digits(std::string_view text, size_t at, size_t count) {
  // The length is tested first, so a caller may ask for digits past the end and gets -1 like for a
  // character that is no digit.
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
  // The lengths 10, 16 and 19 are the three forms, without the Z. Testing them first makes the
  // fixed positions below valid to index. A date alone means its midnight, so a window that ends
  // at 2026-12-21 takes nothing stored later that day.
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
  // Digits gives -1 for a part that is no number, which stays negative after the subtractions: a
  // bad year becomes -1901 and a bad month -2. Years before 1900 and month 00 are refused here
  // too. Day 00 passes, and the comparison further down catches it.
  if (tm.tm_year < 0 || tm.tm_mon < 0 || tm.tm_mday < 0 || tm.tm_hour < 0 || tm.tm_min < 0 ||
      tm.tm_sec < 0) {
    return std::nullopt;
  }
  // The asked fields are copied because mktime and timegm normalise their argument in place. With
  // tm_isdst at -1, mktime works out itself whether summer time holds at that moment.
  const struct tm asked = tm;
  tm.tm_isdst = -1;
  const time_t t = utc ? timegm(&tm) : mktime(&tm);
  // A day or month out of range comes back as another date.
  struct tm back {};
  // The time is turned back into fields and compared with what was asked. 2026-02-30 comes back as
  // March 2 and is refused, and so is a local time skipped when the clocks go forward. Since -1
  // also reports an error, the one second before 1970 in UTC is refused with it.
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
  // The entry holds an offset in the file, and the span is relative to its record. With 128-byte
  // records, record 17 starts at 16 * 128 = 2048, so offset 2050 is 2 bytes within and the span
  // begins at byte 3. The product is computed in 64 bits so that a high record number does not
  // overflow.
  const int64_t within = e.offset - int64_t{e.record - 1} * kRecordSize;
  return {static_cast<int>(within) + 1, static_cast<int>(e.oldBytes.size())};
}

// An entry over the whole record is the form a deletion and its revert take, which is why this is
// tested together with IsDeletedRecordBytes in many places.
bool IsWholeRecord(FieldSpan span) {
  return span.first == kWholeRecord.first && span.width == kWholeRecord.width;
}

// The ends are compared as one past the last byte: bytes 3-4 are {3, 2} and end at 5, which lies
// within a whole record ending at 129.
bool Inside(FieldSpan inner, FieldSpan outer) {
  return inner.first >= outer.first && inner.first + inner.width <= outer.first + outer.width;
}

// The 128 bytes of a deleted user: blanks, and the deleted level.
bool IsDeletedRecordBytes(std::string_view bytes) {
  // The size is checked before the copy, which would otherwise run past the record array. The
  // pattern to compare with is made by applying the deletion itself, so this test follows what a
  // deletion writes.
  if (bytes.size() != static_cast<size_t>(kRecordSize)) return false;
  UserRecord r{};
  std::copy(bytes.begin(), bytes.end(), r.begin());
  UserRecord deleted{};
  ApplyChange(deleted, DeletionChange());
  return r == deleted;
}

// The span must lie within the record: its start is shifted from 1-based to 0-based and nothing is
// checked here.
std::string SpanBytes(const UserRecord& record, FieldSpan span) {
  return std::string(reinterpret_cast<const char*>(record.data()) + (span.first - 1),
                     static_cast<size_t>(span.width));
}

// Every byte outside the span is zero in the result. A field's value may therefore be read from it
// only when the field lies inside the span, which callers make sure of through FieldsOf or Inside.
UserRecord RecordWith(FieldSpan span, std::string_view bytes) {
  UserRecord r{};
  PutField(r, span, bytes);
  return r;
}

// The user's name once the entry's store was made.
std::string NameAfter(const JournalEntry& e) {
  // The entry carries the name from before its store. The new bytes are laid over it, so a store
  // that touched the name gives the new name, and any other store gives the old one unchanged.
  // Judge and Apply use the result to tell whether the record still belongs to the same user.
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

// Gives a placeholder for messages and text lines when the name lists as empty. The JSON listing
// uses ListedNameOf instead, which leaves an empty name empty.
std::string ShownName(std::string_view nameBytes) {
  const std::string name = tool::ListedName(nameBytes);
  return name.empty() ? "(no name)" : name;
}

// The fields the entry names that lie in its span.
std::vector<const SchemaField*> FieldsOf(const JournalEntry& e) {
  std::vector<const SchemaField*> fields;
  for (const std::string& name : e.fields) {
    const SchemaField* f = FindSchemaField(name);
    // A field named by the entry but unknown to the schema, not stored, or only partly covered by
    // the span is dropped, as its value could not be read from the entry's bytes. The result can
    // thus be empty although the entry names fields.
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
  // An entry's name is the one before its store, and before the revert the record holds the name
  // that `e` left. It is computed from `e`, whose bytes are not swapped.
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

// How an entry matched the file, when not by its path and its inode both.
std::string MatchNote(const JournalEntry& e, FileMatch match) {
  switch (match) {
    case FileMatch::SameFile:
      return "  (the same file, then named " + tool::Quoted(e.file) + ")";
    case FileMatch::SameInode:
      return "  (by inode alone, then named " + tool::Quoted(e.file) + ": --force reverts it)";
    case FileMatch::SamePath:
      return "  (by path alone: the file there was replaced since: --force reverts it)";
    case FileMatch::Same:
    case FileMatch::None:
      break;
  }
  return "";
}

// Whether the match is by one witness alone.
bool NeedsForce(FileMatch match) {
  // Covers the two matches that rest on a path or an inode alone. BeforeRevert refuses them
  // without --force, since the file may be a different one from that the entry describes.
  return match == FileMatch::SameInode || match == FileMatch::SamePath;
}

// --- Judging an entry against the record as it is ---

enum class Verdict { Revert, Already, SpanChanged, UserChanged, NotWhole };

// The order of the tests decides the answer. For an entry that changed security from 10 to 20, a
// record with 10 is Already, one with 30 is SpanChanged, and one with 20 under another name is
// UserChanged. Only 20 under the expected name is Revert. An entry whose old and new bytes are
// equal can never come out as Revert, because the first test or the third catches it.
Verdict Judge(const JournalEntry& e, const UserRecord& now, bool whole) {
  // A store that never reached the file finds its old bytes, also where
  // the file still ends inside the record.
  const std::string span = SpanBytes(now, SpanOf(e));
  if (span == e.oldBytes) return Verdict::Already;
  if (!whole) return Verdict::NotWhole;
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
      // For a deletion the old bytes are the user's whole record, so finding them means the user
      // is back, and the name says more than a field's value would.
      if (IsWholeRecord(span) && IsDeletedRecordBytes(e.newBytes)) {
        return record + " holds " + ShownName(FieldText(now, field::UserName)) + " already";
      }
      // The first readable field stands for the entry in the message, even where the entry covers
      // several.
      if (!fields.empty()) {
        return record + " " + fields[0]->name + " is " +
               tool::ListedValue(*fields[0], now, e.record) + " already";
      }
      return record + " holds its old bytes already";
    case Verdict::SpanChanged:
      if (IsWholeRecord(span) && IsDeletedRecordBytes(e.newBytes)) {
        // The span differs from what the deletion wrote. Either the record is still a deleted one
        // with other bytes in it, or it now holds a user, whose name is then given.
        return IsDeleted(now) ? record + " has changed since"
                              : record + " holds " + ShownName(FieldText(now, field::UserName)) +
                                    " now, not the deleted user";
      }
      if (!fields.empty()) {
        const SchemaField& f = *fields[0];
        const std::string is = tool::ListedValue(f, now, e.record);
        const std::string wrote = tool::ListedValue(f, RecordWith(span, e.newBytes), e.record);
        // Different bytes can list as the same value. The message then speaks of the bytes, as "is
        // 20 now, not 20" would make no sense.
        if (is != wrote) return record + " " + f.name + " is " + is + " now, not " + wrote;
        return record + " " + f.name + ": its bytes have changed since";
      }
      // No named field can be read from the span, so the bytes are shown in hex. The last byte is
      // inclusive: a span of {3, 2} prints as "3-4".
      return record + " bytes " + std::to_string(span.first) + "-" +
             std::to_string(span.first + span.width - 1) + " hold " +
             HexText(SpanBytes(now, span)) + " now, not " + HexText(e.newBytes);
    case Verdict::Revert:
      break;
  }
  return {};
}

// --- The dry run and the reverts ---

struct Chosen {
  // The entry is held by value because the reading loop moves it in here and then reuses its own
  // variable for the next one.
  JournalEntry entry;
  FileMatch match;
  uint64_t rolledBackBy = 0;  // the entry that says its store was not written
};

// Why a chosen entry is not reverted before its record is looked at: it is
// no change (needs nothing), it can never be reverted, or it matches the
// file by one witness alone and --force was not given. Empty otherwise.
struct Before {
  std::string needsNothing;
  std::string leftAlone;
};
Before BeforeRevert(const Chosen& c, bool force) {
  const JournalEntry& e = c.entry;
  // The order matters for the exit status. An entry that stands for no change is counted as
  // already settled and does not make the run return 1. The permanent reasons come before the
  // match test, so --force cannot override them.
  if (e.rolledBack != 0) return {"it says " + IdText(e.rolledBack) + " was not written", ""};
  if (c.rolledBackBy != 0) {
    return {"its store was rolled back, never written (" + IdText(c.rolledBackBy) + ")", ""};
  }
  if (const std::string why = WhyNeverReverted(e); !why.empty()) return {"", why};
  if (NeedsForce(c.match) && !force) {
    // NeedsForce lets only two kinds of match through to here, so whatever is not SamePath is
    // SameInode.
    return {"", c.match == FileMatch::SamePath
                    ? "it matches " + tool::Quoted(e.file) +
                          " by its path alone, another file now (--force reverts it)"
                    : "it matches by its inode alone, the file then named " + tool::Quoted(e.file) +
                          " (--force reverts it)"};
  }
  return {};
}

// Reverted and already settled entries leave the exit status at 0. Any entry left alone or failed
// makes it 1.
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
  // When every count is zero, the first one is still printed, so that the line says "0 entries"
  // rather than nothing.
  const bool none = t.reverted + t.already + t.leftAlone + t.failed == 0;
  std::string text = std::string(kProgram) + ": ";
  bool first = true;
  for (size_t i = 0; i < std::size(counts); ++i) {
    const auto& [count, words] = counts[i];
    if (count == 0 && !(none && i == 0)) continue;
    // The noun goes with the first count printed, which need not be the first in the table: with
    // nothing reverted and two left alone the text is "2 entries left alone", and any later counts
    // are bare numbers.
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

// Holds references only, so the options and both outputs must outlive it. Problems go to `err`,
// while results are put on `out` directly.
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
    // A record is read from the file the first time an entry names it, and later entries for it
    // get the same copy, with the reverts made so far. Reading it again would bring back the
    // file's bytes and lose them.
    auto [at, added] = records.try_emplace(e.record);
    if (added) {
      if (const std::string why = ReadUserRecord(reader, e.record, at->second); !why.empty()) {
        run.Problem(path + ": " + why);
        return tool::kFailed;
      }
    }
    UserRecord& now = at->second;
    const std::string id = IdText(e.id);
    if (const Before before = BeforeRevert(c, run.options.force); !before.needsNothing.empty()) {
      run.out.Put(id + " needs no revert: " + before.needsNothing + "\n");
      ++tally.already;
      continue;
    } else if (!before.leftAlone.empty()) {
      run.Said(e, before.leftAlone + ": would be left alone");
      ++tally.leftAlone;
      continue;
    }
    // The record is whole when the file reaches its last byte: record 17 needs a length of at
    // least 17 * 128 = 2176.
    const bool whole = int64_t{e.record} * kRecordSize <= reader.length;
    const Verdict verdict = Judge(e, now, whole);
    switch (verdict) {
      case Verdict::Revert:
        run.out.Put("would revert " + id + "  " + RecordLine(Reversed(e)) + MatchNote(e, c.match) +
                    "\n");
        // Say #41 changed a field from 10 to 20 and #43 from 20 to 30, and the record holds 30.
        // Reverting #43 puts 20 in the copy, and #41 then finds the 20 it wrote. Without this line
        // #41 would be reported as changed since, though --apply would revert it.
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
  UsersFile file(run.options.fileCalls);
  try {
    OpenUsersFile(file, path);
  } catch (const Failure& failure) {
    run.Problem(path + ": " + tool::FailureText(failure));
    return tool::kFailed;
  }
  // Checked once before the loop, so that a file opened read-only gives one message instead of a
  // failure for each entry.
  if (UsersFileIsReadOnly(file)) {
    run.Problem(path + ": cannot be written: nothing reverted");
    return tool::kFailed;
  }
  Journal journal(run.options.journal, kProgram);
  journal.calls = run.options.fileCalls;
  Tally tally;
  size_t done = 0;
  bool stopped = false;
  // `done` is advanced after the body also when `stopped` was set in it or it ended with
  // `continue`. When the loop ends it therefore points at the first entry not yet handled, and the
  // one that stopped the loop is not counted twice.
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
    // Entries refused here never reach the store. The same function serves the dry run, which
    // keeps the two in agreement about them.
    if (const Before before = BeforeRevert(c, run.options.force); !before.needsNothing.empty()) {
      run.out.Put(id + " needs no revert: " + before.needsNothing + "\n");
      ++tally.already;
      continue;
    } else if (!before.leftAlone.empty()) {
      run.Said(e, before.leftAlone + ": left alone");
      ++tally.leftAlone;
      continue;
    }
    try {
      if (e.oldBytes == e.newBytes) {
        // Nothing to write back: the record as it is decides.
        UserRecord now{};
        ReadRecord(file, e.record, now);
        // With equal old and new bytes Judge never answers Revert, so the other branch has a
        // reason to print for every verdict it can get.
        const Verdict verdict = Judge(e, now, FileLength(file) >= int64_t{e.record} * kRecordSize);
        if (verdict == Verdict::Already) {
          already(now);
        } else {
          leftAlone(verdict, now);
        }
        continue;
      }
      RecordChange change = FieldChange(span, e.oldBytes);
      // A field is attached only when the entry names exactly one. For several, or for a name the
      // schema does not know, the change is described by its span and bytes alone.
      change.field = e.fields.size() == 1 ? FindSchemaField(e.fields[0]) : nullptr;
      // Gives the store the id being undone and the bytes that have to be there still. The check
      // is thus made against the record as the store finds it, and not against an earlier reading.
      const Revert revert{e.id, e.newBytes};
      StoredBytes stored;
      // Once its store was made the record was whole: all of its bytes are
      // what the entry knows was there.
      switch (StoreRecord(file, journal, e.record, NameAfter(e), kRecordSize, change, &stored,
                          &revert)) {
        case StoreResult::Stored:
          run.out.Put("reverted " + id + "  " + RecordLine(Reversed(e)) + MatchNote(e, c.match) +
                      "\n");
          ++tally.reverted;
          break;
        case StoreResult::SpanChanged:
          // The store reports that the span does not hold the entry's new bytes. If it holds the
          // old ones, the entry needs no revert. This is the same precedence Judge gives to
          // Already in the dry run.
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
          // As in Judge, old bytes that are still there count before the record being cut short:
          // an entry whose store never reached the file needs nothing.
          if (stored.oldBytes == e.oldBytes) {
            already(stored.record);
          } else {
            leftAlone(Verdict::NotWhole, stored.record);
          }
          break;
        // A lock concerns this one record, so the loop goes on with the next entry. A journal that
        // cannot be written, or a Failure, stops the whole run instead.
        case StoreResult::RecordLocked:
          run.Said(e, what + ": " +
                          StoreRefusalText(StoreResult::RecordLocked, {}, StoreWording::Message) +
                          ": not reverted");
          ++tally.failed;
          break;
        case StoreResult::JournalNotWritten:
          // No revert is made without its entry, and the next one would
          // meet the same journal.
          run.Said(e, StoreRefusalText(StoreResult::JournalNotWritten, stored.journalProblem,
                                       StoreWording::Message) +
                          ": not reverted");
          ++tally.failed;
          stopped = true;
          break;
      }
    } catch (const Failure& failure) {
      run.Said(e, what + ": " + tool::FailureText(failure) + ": not reverted");
      ++tally.failed;
      // After a Failure no further entry is tried. Those that remain are reported one by one
      // below, so each chosen entry ends up in the output and in the tally.
      stopped = true;
    }
  }
  for (size_t i = done; i < chosen.size(); ++i) {
    run.Said(chosen[i].entry, "the reverts stopped: not reverted");
    ++tally.failed;
  }
  run.out.Put(TallyText(tally, false));
  return tally.leftAlone + tally.failed > 0 ? 1 : 0;
}

}  // namespace

// The first list holds the options that take a value, the second those that do not.
// ReadUndoArguments has no final branch for an unknown name, so an option added here without a
// branch there would be accepted and ignored.
tool::ToolArguments ReadUndoCommandLine(int argc, char** argv, const char* usage) {
  return tool::ReadArguments(
      argc, argv, kProgram, usage,
      {"--last", "--since", "--until", "--entry", "--run", "--format", "--journal"},
      {"--list", "--apply", "--force", "--last-run", "--no-journal"});
}

// Returns the message for the first problem found, or an empty text when all is well. The options
// are filled in as they are read, so after a message they may be half set and should not be used.
std::string ReadUndoArguments(const tool::ToolArguments& arguments, UndoOptions& options) {
  JournalOption journal;
  // Only one way of choosing; --entry may come again, --since and --until
  // make one window.
  const auto choose = [&](UndoOptions::Choice choice) {
    // All is the starting value and means that nothing was chosen yet. Repeating the same way is
    // allowed: for --last the later number holds, for --entry the ranges add up, and --since with
    // --until share the Window choice.
    if (options.choice != UndoOptions::Choice::All && options.choice != choice) return false;
    options.choice = choice;
    return true;
  };
  constexpr const char* kOneWay =
      "choose the entries by one of --last, --since/--until, --entry, --run and --last-run";
  constexpr const char* kTimeForm =
      " needs a time: YYYY-MM-DD, or YYYY-MM-DD HH:MM[:SS], local or with Z for UTC";
  for (const tool::ToolOption& option : arguments.options) {
    std::string error;
    if (tool::ReadJournalOption(option, journal, error)) {
      if (!error.empty()) return error;
    } else if (option.name == "--list") {
      options.listOnly = true;
    } else if (option.name == "--apply") {
      options.apply = true;
    } else if (option.name == "--force") {
      options.force = true;
    } else if (option.name == "--format") {
      if (!option.value || (*option.value != "json" && *option.value != "text")) {
        return "--format needs text or json";
      }
      options.json = *option.value == "json";
    } else if (option.name == "--last") {
      const std::optional<uint64_t> n = option.value ? WholeNumber(*option.value) : std::nullopt;
      if (!n || *n == 0 || *n > INT32_MAX) return "--last needs a number of entries, 1 or more";
      if (!choose(UndoOptions::Choice::Last)) return kOneWay;
      options.last = static_cast<int64_t>(*n);
    } else if (option.name == "--since" || option.name == "--until") {
      const std::optional<int64_t> t = option.value ? TimeOfText(*option.value) : std::nullopt;
      if (!t) return std::string(option.name) + kTimeForm;
      if (!choose(UndoOptions::Choice::Window)) return kOneWay;
      (option.name == "--since" ? options.since : options.until) = *t;
    } else if (option.name == "--entry") {
      if (!option.value || !ReadEntryRanges(*option.value, options.entries)) {
        return "--entry needs entry ids: 41, 41,42 or 41-45";
      }
      if (!choose(UndoOptions::Choice::Entries)) return kOneWay;
    } else if (option.name == "--run") {
      // A missing value becomes an empty text, which the length test refuses. Capital A to F are
      // made small by adding 32, since the id is later compared as text with RunIdOf's.
      std::string id(option.value.value_or(""));
      std::transform(id.begin(), id.end(), id.begin(),
                     [](char c) { return c >= 'A' && c <= 'F' ? static_cast<char>(c + 32) : c; });
      if (id.size() != 8 || id.find_first_not_of("0123456789abcdef") != std::string::npos) {
        return "--run needs a run's id as the listing shows it (eight hex digits)";
      }
      if (!choose(UndoOptions::Choice::Run)) return kOneWay;
      options.run = id;
    } else if (option.name == "--last-run") {
      if (!choose(UndoOptions::Choice::LastRun)) return kOneWay;
    }
  }
  if (const std::string why = tool::TooManyOperands(arguments, 1); !why.empty()) return why;
  if (!arguments.operands.empty()) options.usersPath = arguments.operands[0];
  // Tested after the loop because the two options may come in either order. Equal times are
  // allowed and give a window of one second, as both ends are inclusive.
  if (options.since && options.until && *options.until < *options.since) {
    return "--until is before --since: no time is in the window";
  }
  if (options.apply && options.listOnly) return "--list and --apply: one or the other";
  if (options.apply && options.json) return "--format json lists: not with --apply";
  // Without a choice all entries of the file would be taken, so --apply insists on one. Without
  // --apply the same command line simply lists.
  if (options.apply && options.choice == UndoOptions::Choice::All) {
    return "--apply needs the entries to revert: --last N, --since TIME, --entry ID, --run ID "
           "or --last-run";
  }
  // Done last, once the command line itself is known to be good. A journal that is turned off or
  // has no path is not reported here but at the start of UndoChanges.
  options.journal = ResolveJournalLocation(journal, ProcessJournalEnvironment());
  return {};
}

// Decides whether the entry's file is the one at hand. Path and inode together are enough for
// Same, even when a birth time is missing on one side. A renamed file keeps its inode: with equal
// birth times it is SameFile, without them only SameInode, which needs --force. A `born` of 0
// means not known.
FileMatch MatchOfEntry(const JournalEntry& entry, const std::string& absolutePath, uint64_t device,
                       uint64_t inode, int64_t born) {
  const bool samePath = entry.file == absolutePath;
  const bool sameInode = entry.device == device && entry.inode == inode;
  // Where the entry and the file both have a birth time, it tells whether
  // the inode is still the one the entry's file had.
  const bool bornKnown = entry.fileBorn > 0 && born > 0;
  const bool sameBirth = bornKnown && entry.fileBorn == born;
  // The inode number is the same but the birth times differ, so the number was used again for a
  // new file. The inode then counts for nothing, and only the path can still match.
  if (sameInode && bornKnown && !sameBirth) return samePath ? FileMatch::SamePath : FileMatch::None;
  if (sameInode && samePath) return FileMatch::Same;
  if (sameInode) return sameBirth ? FileMatch::SameFile : FileMatch::SameInode;
  return samePath ? FileMatch::SamePath : FileMatch::None;
}

// An empty result means the entry may be reverted as far as its own content goes. The current
// record is not looked at; that is left to Judge or the store.
std::string WhyNeverReverted(const JournalEntry& e) {
  if (e.rolledBack != 0) return "it says " + IdText(e.rolledBack) + " was not written";
  const FieldSpan span = SpanOf(e);
  const bool whole = IsWholeRecord(span);
  if (whole && IsDeletedRecordBytes(e.newBytes)) return {};                    // a Delete
  if (whole && IsDeletedRecordBytes(e.oldBytes) && e.reverts != 0) return {};  // and its revert
  // Every other store changes the bytes of the fields it names, and no
  // others (an added or completed record: zero bytes before and after).
  std::array<bool, kRecordSize> named{};
  for (const std::string& name : e.fields) {
    const SchemaField* f = FindSchemaField(name);
    if (f == nullptr || !IsStoredField(*f)) continue;
    for (int i = f->bytes.first - 1; i < f->bytes.first - 1 + f->bytes.width; ++i) named[i] = true;
  }
  int first = 0;
  int last = 0;
  // Looks for bytes that changed although no named field covers them. With a span starting at byte
  // 3, the first pair of bytes is byte 3 of the record and its flag is named[2]. The old bytes'
  // length bounds the loop for both texts, so they have to be equally long.
  for (size_t i = 0; i < e.oldBytes.size(); ++i) {
    const int at = span.first + static_cast<int>(i);  // from 1
    if (e.oldBytes[i] == e.newBytes[i] || named[static_cast<size_t>(at - 1)]) continue;
    // Positions count from 1, so 0 can mean that none was found yet. The range reported runs from
    // the first stray byte to the last and may include named or unchanged bytes between them.
    if (first == 0) first = at;
    last = at;
  }
  if (first == 0) return {};
  const std::string bytes = "bytes " + std::to_string(first) + "-" + std::to_string(last);
  if (whole) {
    return "a whole-record entry that is neither a Delete nor the revert of one (" + bytes +
           " are no field's it names)";
  }
  return "it changes " + bytes + ", which are no field's it names";
}

// Describes what the entry did, from the most telling form to the plainest: a rollback note, a
// deletion or restoration, then each readable field as "security: 10 -> 20". Only when no field
// can be read does it fall back to naming the whole record, or to the bytes in hex for a smaller
// span.
std::string ChangeText(const JournalEntry& e) {
  const FieldSpan span = SpanOf(e);
  if (e.rolledBack != 0) return "not written: " + IdText(e.rolledBack) + " was rolled back";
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

namespace {

// What later entries said of an entry, found reading newest first.
struct SaidLater {
  // Reading newest first means that by the time an entry is reached, everything written after it
  // has been seen, so its notes here are complete. The first note stored for an id is the newest
  // and is kept.
  std::unordered_map<uint64_t, uint64_t> undoneBy;      // the newest revert's id
  std::unordered_map<uint64_t, uint64_t> rolledBackBy;  // the entry that says it
};

// The text a field's value is listed as, without a text's quotes.
std::string ValueWords(const SchemaField& f, const UserRecord& record, int64_t number) {
  const std::string listed = tool::ListedValue(f, record, number);
  // A text is listed in quotes as a JSON string. Parsing it takes off the quotes and resolves the
  // escapes, which cutting off the first and last character would not. If it does not parse as a
  // string, the listed form is used as it is.
  if (!listed.starts_with('"')) return listed;
  JsonError error;
  const std::optional<JsonValue> text = ParseJson(listed, error);
  return text && text->kind == JsonValue::Kind::String ? text->text : listed;
}

// The entry's name as the listing gives it.
std::string ListedNameOf(const JournalEntry& e) {
  // A restored user has a deleted record as its old bytes, so the name is taken from the start of
  // the new bytes, as in RecordLine.
  const bool restores = IsWholeRecord(SpanOf(e)) && IsDeletedRecordBytes(e.oldBytes) &&
                        !IsDeletedRecordBytes(e.newBytes);
  return tool::ListedName(
      restores ? std::string_view(e.newBytes).substr(0, static_cast<size_t>(field::UserName.width))
               : std::string_view(e.name));
}

// These words are values in the JSON output, so programs that read the listing may depend on them.
const char* MatchWord(FileMatch match) {
  switch (match) {
    case FileMatch::Same:
      return "same";
    case FileMatch::SameFile:
      return "moved";
    case FileMatch::SameInode:
      return "inode";
    case FileMatch::SamePath:
      return "path";
    case FileMatch::None:
      break;
  }
  return "none";
}

// One entry of the JSON listing.
JsonValue EntryJson(const JournalEntry& e, FileMatch match, const SaidLater& said) {
  // Zero stands for "no entry" inside the program and becomes null in the JSON, so a reader never
  // sees 0 as an id.
  const auto idOrNull = [](uint64_t id) { return id != 0 ? JsonUnsigned(id) : JsonNull(); };
  const auto of = [](const std::unordered_map<uint64_t, uint64_t>& by, uint64_t id) {
    const auto found = by.find(id);
    return found == by.end() ? uint64_t{0} : found->second;
  };
  JsonValue object = JsonObject();
  AddJsonMember(object, "id", JsonUnsigned(e.id));
  char time[32];
  const auto t = static_cast<time_t>(e.time);
  struct tm tm {};
  // The JSON gives the time in UTC with a Z, while the text listing gives local time. Both forms
  // can be copied into --since and --until, which read a time without Z as local.
  gmtime_r(&t, &tm);
  std::strftime(time, sizeof time, "%Y-%m-%dT%H:%M:%SZ", &tm);
  AddJsonMember(object, "time", JsonString(time));
  const std::string run = RunIdOf(e);
  AddJsonMember(object, "run", run.empty() ? JsonNull() : JsonString(run));
  AddJsonMember(object, "program", JsonString(e.program));
  AddJsonMember(object, "record", JsonInteger(e.record));
  AddJsonMember(object, "name", JsonString(ListedNameOf(e)));
  JsonValue fields = JsonArray();
  JsonValue before = JsonObject();
  JsonValue after = JsonObject();
  const FieldSpan span = SpanOf(e);
  const UserRecord oldRecord = RecordWith(span, e.oldBytes);
  const UserRecord newRecord = RecordWith(span, e.newBytes);
  for (const std::string& name : e.fields) {
    fields.items.push_back(JsonString(name));
    const SchemaField* f = FindSchemaField(name);
    // Every name goes into "fields", but "old" and "new" get only those whose bytes lie in the
    // span. The records built above are zero outside it, and a value read from there would be made
    // up.
    if (f == nullptr || f->bytes.width == 0 || !Inside(f->bytes, span)) continue;
    AddJsonMember(before, name, JsonString(ValueWords(*f, oldRecord, e.record)));
    AddJsonMember(after, name, JsonString(ValueWords(*f, newRecord, e.record)));
  }
  AddJsonMember(object, "fields", std::move(fields));
  AddJsonMember(object, "old", std::move(before));
  AddJsonMember(object, "new", std::move(after));
  AddJsonMember(object, "change", JsonString(ChangeText(e)));
  AddJsonMember(object, "reverts", idOrNull(e.reverts));
  AddJsonMember(object, "undone_by", idOrNull(of(said.undoneBy, e.id)));
  const uint64_t rolledBackBy = of(said.rolledBackBy, e.id);
  AddJsonMember(object, "not_written", JsonBoolean(rolledBackBy != 0));
  AddJsonMember(object, "not_written_said_by", idOrNull(rolledBackBy));
  AddJsonMember(object, "says_not_written", idOrNull(e.rolledBack));
  AddJsonMember(object, "match", JsonString(MatchWord(match)));
  const std::string never = WhyNeverReverted(e);
  AddJsonMember(object, "never_reverted", never.empty() ? JsonNull() : JsonString(never));
  return object;
}

// One line of the text listing.
std::string EntryLine(const JournalEntry& e, FileMatch match, const SaidLater& said) {
  std::string line = IdText(e.id) + "  " + TimeText(e.time) + "  " + e.program;
  if (const std::string run = RunIdOf(e); !run.empty()) line += "  run " + run;
  line += "  " + RecordLine(e);
  if (e.reverts != 0) line += "  (undoes " + IdText(e.reverts) + ")";
  if (const auto by = said.undoneBy.find(e.id); by != said.undoneBy.end()) {
    line += "  (undone by " + IdText(by->second) + ")";
  }
  // A store that was rolled back gets that note alone. An entry that reports a rollback says so
  // already through ChangeText, so the reason it cannot be reverted is not added a second time.
  if (const auto by = said.rolledBackBy.find(e.id); by != said.rolledBackBy.end()) {
    line += "  (not written: rolled back, " + IdText(by->second) + ")";
  } else if (e.rolledBack == 0) {
    if (const std::string why = WhyNeverReverted(e); !why.empty()) {
      line += "  (never reverted: " + why + ")";
    }
  }
  return line + MatchNote(e, match);
}

}  // namespace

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
  // Made before the file is opened below, so that a directory, a pipe or a device is refused by
  // its type.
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
  // The file's birth time, the third witness of which file it is.
  int64_t born = 0;
  // Failing to open the file is not an error here: the birth time stays 0 and the match rests on
  // path and inode alone. O_NONBLOCK keeps the open from waiting should a pipe stand at the path
  // by now.
  if (const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); fd >= 0) {
    FileBirthTime(nullptr, fd, born);  // 0 when the system gives none
    close(fd);
  }

  JournalReader reader;
  // Newest first is needed by all that follows: the notes in `said`, the counting for --last,
  // finding the last run, and the order in which reverts are made.
  if (const JournalResult opened =
          OpenJournalReader(reader, options.journal, JournalOrder::NewestFirst);
      !opened.ok()) {
    run.Problem(journalPath + ": " + JournalProblem(opened));
    return tool::kFailed;
  }
  using Choice = UndoOptions::Choice;
  // A choice without --list, --apply or JSON is not a listing but a dry run. ReadUndoArguments has
  // refused --apply together with any of the things that make a listing.
  const bool listing = options.choice == Choice::All || options.listOnly || options.json;
  const auto wanted = [&](uint64_t id) {
    return std::any_of(options.entries.begin(), options.entries.end(),
                       [&](const EntryRange& r) { return id >= r.first && id <= r.last; });
  };
  std::set<uint64_t> found;
  SaidLater said;
  std::vector<Chosen> chosen;
  std::string jsonText;
  std::string lastRun;  // the newest run's id, for --last-run
  // The run --run found first (its program, process and start), and
  // another that has the same id, if any.
  std::optional<JournalEntry> runFirst;
  std::string ambiguous;
  int64_t taken = 0;
  for (JournalEntry e; NextJournalEntry(reader, e);) {
    const FileMatch match = MatchOfEntry(e, *absolute, static_cast<uint64_t>(info.st_dev),
                                         static_cast<uint64_t>(info.st_ino), born);
    // Entries of other files are dropped before anything is counted or noted, so --last 5 means
    // the last five changes of this file.
    if (match == FileMatch::None) continue;
    // A store rolled back and the entry that says so are no change: only a
    // listing of all, or ids asked for, take them.
    const auto rolledBack = said.rolledBackBy.find(e.id);
    const bool change = e.rolledBack == 0 && rolledBack == said.rolledBackBy.end();
    bool take = false;
    switch (options.choice) {
      case Choice::All:
        take = true;
        break;
      case Choice::Last:
        take = change && taken < options.last;
        break;
      case Choice::Window:
        take = change && (!options.since || e.time >= *options.since) &&
               (!options.until || e.time <= *options.until);
        break;
      case Choice::Entries:
        // `found` serves two ends: an id that turns up twice in the journal is taken once, and the
        // ranges that matched nothing can be named after the loop.
        take = wanted(e.id) && found.insert(e.id).second;
        break;
      case Choice::Run:
        take = change && RunIdOf(e) == options.run;
        // Eight hex digits can be shared by two runs. The first entry taken fixes the program,
        // process and start time, and a later one that differs in any of them marks the id as
        // ambiguous, which ends the run before anything is reverted.
        if (take && !runFirst) {
          runFirst = e;
        } else if (take &&
                   (e.program != runFirst->program || e.runProcess != runFirst->runProcess ||
                    e.runStart != runFirst->runStart)) {
          ambiguous = e.program + " " + std::to_string(e.runProcess);
        }
        break;
      case Choice::LastRun:
        // The newest change that has a run id settles which run is meant. Changes without an id
        // are passed over, and so are rolled-back entries, so a run that left nothing but those is
        // not chosen.
        if (change && lastRun.empty()) lastRun = RunIdOf(e);
        take = change && !lastRun.empty() && RunIdOf(e) == lastRun;
        break;
    }
    // Copied out because `e` may be moved into `chosen` just below, while the notes on it are
    // still to be made.
    const uint64_t id = e.id;
    const uint64_t reverts = e.reverts;
    const uint64_t rollsBack = e.rolledBack;
    if (take) {
      ++taken;
      if (listing && options.json) {
        // The JSON is gathered and put out only after the journal was read to its end, so a
        // failure on the way leaves no unfinished array in the output. Text lines need no closing
        // and go out at once.
        jsonText += (jsonText.empty() ? "[\n" : ",\n") + WriteJson(EntryJson(e, match, said));
      } else if (listing) {
        out.Put(EntryLine(e, match, said) + "\n");
      } else {
        const uint64_t by = rolledBack == said.rolledBackBy.end() ? 0 : rolledBack->second;
        chosen.push_back({std::move(e), match, by});
      }
    }
    // Noted for every entry of this file, taken or not: an older entry that is taken still has to
    // show that a newer one undid it or reported it as not written.
    if (reverts != 0) said.undoneBy.try_emplace(reverts, id);
    if (rollsBack != 0) said.rolledBackBy.try_emplace(rollsBack, id);
    // Nothing older can be taken, and what later entries say is already known, so the rest of the
    // journal is not read. Damaged lines further back are then not counted either.
    if (options.choice == Choice::Last && taken >= options.last) break;
  }
  if (!reader.failure.ok()) {
    run.Problem(journalPath + ": " + JournalProblem(reader.failure));
    return tool::kFailed;
  }
  // Lines that could not be read as entries are reported but do not change the exit status.
  if (const long passed = reader.damaged + reader.torn; passed > 0) {
    run.Problem(journalPath + ": " + tool::Counted(passed, "line") + " that " +
                (passed == 1 ? "is" : "are") + " no entry passed over");
  }
  bool missing = false;
  for (const EntryRange& range : options.entries) {
    // A range is met by any one id in it: for 41-45 with only 43 found, lower_bound gives 43,
    // which is not above 45. Only a range with no entry at all is reported.
    const auto inRange = found.lower_bound(range.first);
    if (inRange != found.end() && *inRange <= range.last) continue;
    run.Problem("no entry " + RangeText(range) + " of " + path + " in " + journalPath);
    missing = true;
  }
  if (options.choice == Choice::Run && taken == 0) {
    run.Problem("no run " + options.run + " of " + path + " in " + journalPath);
    missing = true;
  }
  if (!ambiguous.empty()) {
    run.Problem("run " + options.run + " is the id of two runs (" + runFirst->program + " " +
                std::to_string(runFirst->runProcess) + ", " + ambiguous +
                "): choose them by --entry or --since and --until");
    missing = true;
  }
  // A choice that was not met in full stops the run here, before Apply or DryRun, so a mistyped id
  // never leads to reverting just the others.
  if (missing) return tool::kFailed;
  if (listing) {
    if (options.json) {
      out.Put(jsonText.empty() ? "[]\n" : jsonText + "\n]\n");
    } else if (taken == 0) {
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
