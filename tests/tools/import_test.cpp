// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// kalvore-import: an export imported back writes nothing; each changed
// cell changes exactly its field, as the field's editor would; refused rows
// mean nothing is written; and the changes are stored beside a host that
// holds a lock or moves users meanwhile.
#include "tools/import.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "command.h"
#include "display/fields.h"
#include "gtest/gtest.h"
#include "import_run.h"
#include "support/compare.h"
#include "support/harness.h"
#include "support/value_cases.h"
#include "tools/export.h"
#include "userfile/export_value.h"
#include "userfile/filecalls.h"
#include "userfile/journal.h"
#include "userfile/schema.h"

namespace kalvore::testing {
namespace {

// --- In-process runs ---

// The stores are journaled beside the user file, in USERS-journal.
ImportRun Import(std::string_view changes, const std::string& users, bool apply,
                 ChangesFormat format = ChangesFormat::Csv, int progressFd = -1) {
  ImportOptions options;
  options.journal.path = users + "-journal";
  options.apply = apply;
  options.format = format;
  options.changesName = "CHANGES";
  options.usersPath = users;
  options.progressFd = progressFd;
  return RunImport(changes, options);
}

// A CSV value, quoted when it must be.
std::string Csv(const std::string& value) {
  // Only a comma, a quote, a CR or an LF forces quotes, so an empty value comes back bare and
  // makes an empty cell.
  if (value.find_first_of(",\"\r\n") == std::string::npos) return value;
  std::string quoted = "\"";
  // A quote inside the value is written twice: A"B becomes "A""B". Without the doubling the reader
  // would take the inner quote for the closing one.
  for (char c : value) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

// Builds the expected file: a copy in which one field of one record holds other bytes. The file is
// taken by value, so the caller's starting text stays as it was for the next comparison.
std::string Patched(std::string file, size_t record, FieldSpan span, const std::string& bytes) {
  // Records and a span's first byte both count from 1, hence the two subtractions: record 3 starts
  // at 2 * kRecordSize, and a field whose first is 1 is at that very offset. The bytes replace as
  // many as they are themselves, so they must be the field's full width; the span's own length is
  // not consulted.
  file.replace((record - 1) * kRecordSize + static_cast<size_t>(span.first - 1), bytes.size(),
               bytes);
  return file;
}

// The first user: a value of its own in every field.
UserRecord John() {
  // The listings expected below quote these values: security 20 -> 30, times_on 7 -> 11,
  // last_dir_date "12/31/93" -> "01/02/94". A value changed here changes those texts, and can turn
  // a cell meant as a change into none.
  UserRecord r = MakeUser("JOHN SMITH", 20, "BOSTON, MA", "SECRET");
  PutField(r, field::TimesOn, EncodeInt16(7).data());
  PutField(r, field::BytesDownloadedEver, EncodeSingle(100.0f).data());
  // Three bytes in the order year, month, day: 93, 12, 31 is what the dry run lists as "12/31/93".
  PutField(r, field::LastDirDate, ByteString({93, 12, 31}));
  PutField(r, field::SubscriptionDate, PackDate(1993, 1, 2).data());
  PutField(r, field::OptionFlags, EncodeInt16(0x0005).data());
  // Bytes that are no text. The tests compare whole files, so a store that rewrote the record from
  // its exported columns and lost these would fail them.
  PutField(r, field::Reserved, "\x01\xFE\x7F");
  return r;
}

// Record 1 is John, record 2 a user with MakeUser's defaults. Tests count on those too: city
// BOSTON, MA, security 10 and last_dir_date "00/00/00" are her values before a change.
std::string TwoUsers() { return FileOf({John(), MakeUser("MARY JONES")}); }

// --- An export imported back ---

// A file with what the host may leave in it: control bytes in texts, codes
// the screen has no name for, dates that cannot exist, a deleted user, a
// record of zero bytes and a last record cut short that the editor shows.
std::string OddFile() {
  UserRecord odd = MakeUser("");
  // The length 7 is given because the text holds a zero byte: built from the literal alone, the
  // string would end after the B and lose the blank and the last byte.
  PutField(odd, field::UserName, EncodeText(std::string("A\x01\tB\x00 \x9b", 7), 31));
  PutField(odd, field::CityState, EncodeText("MALM\x99, \"Q\"", 24));
  PutField(odd, field::ProtocolCode, "\x1b");
  PutField(odd, field::EchoMode, "c");
  PutField(odd, field::SubscriptionDate, "\x1b\xa3");
  PutField(odd, field::LastDirDate, ByteString({100, 12, 31}));
  // Outside the 8 to 72 that the import takes for a changed right_margin. The round trip still has
  // to pass, so a value the record already holds must not be held to that range.
  PutField(odd, field::RightMargin, EncodeInt16(90).data());
  PutField(odd, field::TimesOn, EncodeInt16(-5).data());
  PutField(odd, field::BytesUploadedEver, ByteString({0xFF, 0xFF, 0x7F, 0xFF}));
  // Sets bits 12 to 15 along with the option bits 0, 2, 5, 7, 8 and 10. The cast is needed because
  // 0xF5A5 is past the largest int16_t.
  PutField(odd, field::OptionFlags, EncodeInt16(static_cast<int16_t>(0xF5A5)).data());
  // Six records in all, the last only its first 100 bytes; the round trip's row count of 6 rests
  // on this. The file's length is therefore no multiple of kRecordSize.
  return FileOf({John(), odd, DeletedRecord(), UserRecord{}, MakeUser("MARY JONES")}) +
         RecordBytes(MakeUser("CUT SHORT")).substr(0, 100);
}

TEST(ImportRoundTrip, AnExportImportedBackWritesNothingAtAll) {
  TempDir dir;
  const std::string file = OddFile();
  WriteBytes(dir.Path("USERS"), file);
  struct Case {
    ExportFormat exported;
    ChangesFormat imported;
  } cases[] = {{ExportFormat::Csv, ChangesFormat::Csv},
               {ExportFormat::Tsv, ChangesFormat::Tsv},
               {ExportFormat::Json, ChangesFormat::Json}};
  for (const Case& c : cases) {
    const std::string changes = ExportRecords(file, c.exported, true);
    const ImportRun run = Import(changes, dir.Path("USERS"), true, c.imported);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "kalvore-import: no changes: nothing to write\n");
    EXPECT_EQ(run.counts.rows, 6);
    // Not opened for writing, not locked, not written: no file call at all.
    EXPECT_EQ(run.calls.Made(), 0);
    EXPECT_EQ(ReadBytes(dir.Path("USERS")), file);
  }
}

// The same with the dates as --iso-dates prints them: Last On and the
// directory date that hold a date in ISO, those that hold none as ever; a
// directory date of 2005 that the host wrote, which the editor would not
// take typed, is the one the file holds.
TEST(ImportRoundTrip, AnExportWithIsoDatesImportedBackWritesNothingAtAll) {
  TempDir dir;
  UserRecord host = MakeUser("HOST DATES");
  PutField(host, field::LastDirDate, ByteString({5, 1, 2}));
  PutField(host, field::LastOn, "12-31-75 23:59");
  const std::string file = FileOf({host}) + OddFile();
  WriteBytes(dir.Path("USERS"), file);
  ExportChoices iso;
  iso.isoDates = true;
  for (ExportFormat format : {ExportFormat::Csv, ExportFormat::Json}) {
    const std::string changes = ExportRecords(file, format, true, iso);
    ASSERT_NE(changes.find("2005-01-02"), std::string::npos) << "the host's directory date";
    ASSERT_NE(changes.find("2075-12-31 23:59"), std::string::npos) << "the host's last on";
    ASSERT_NE(changes.find("1993-12-01 10:15"), std::string::npos) << "John's last on";
    const ImportRun run =
        Import(changes, dir.Path("USERS"), true,
               format == ExportFormat::Csv ? ChangesFormat::Csv : ChangesFormat::Json);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "kalvore-import: no changes: nothing to write\n");
    EXPECT_EQ(run.calls.Made(), 0);
    EXPECT_EQ(ReadBytes(dir.Path("USERS")), file);
  }
}

// The program itself, on a file it may only read, while a host holds a
// write lock on all of it: nothing to write, so it neither waits nor fails.
TEST(ImportRoundTrip, TheProgramNeedsNoWritingNorALockForNoChange) {
  TempDir dir;
  const std::string file = TwoUsers();
  WriteBytes(dir.Path("USERS"), file);
  WriteBytes(dir.Path("users.json"), ExportRecords(file, ExportFormat::Json, false));
  // A start and length of 0 lock the whole file, for 20 seconds. The host is set up before the
  // chmod, since a write lock needs the file open for writing, which mode 0444 would then refuse.
  LockingHost host(dir.Path("USERS"), 0, 0, 20000);
  ASSERT_EQ(chmod(dir.Path("USERS").c_str(), 0444), 0);
  // Taken after the chmod, right before the run. The time of the last write shows what comparing
  // the bytes cannot: a rewrite of the file with the same content.
  struct stat before {};
  ASSERT_EQ(stat(dir.Path("USERS").c_str(), &before), 0);
  CommandOptions options;
  // The command names no users file; it finds USERS, and users.json too, through its working
  // directory.
  options.workDir = dir.dir();
  // Mode 0444 does not bind a process that may override file permissions, as root may. Without
  // this the read-only file would prove nothing in a run as root.
  options.withoutFileOverride = true;
  // Shorter than the 2 seconds a store waits for a lock, and far shorter than the host's 20. A run
  // that asked for the lock would still be waiting when this ends, and shows up as timed out.
  options.timeoutMs = 1500;
  const CommandResult result = RunCommand({KALVORE_IMPORT, "--apply", "users.json"}, options);
  EXPECT_FALSE(result.timedOut) << "kalvore-import waited for the host's lock";
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "kalvore-import: no changes: nothing to write\n");
  struct stat after {};
  ASSERT_EQ(stat(dir.Path("USERS").c_str(), &after), 0);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(ReadBytes(dir.Path("USERS")), file);
}

// --- One cell changed ---

// Every value of the shared table as the one changed cell of a row: the
// field's bytes become what its editor stores, or the row is refused and
// nothing is written.
TEST(ImportCells, OneChangedCellChangesExactlyItsFieldAsItsEditorWould) {
  TempDir dir;
  const std::string start = TwoUsers();
  for (const TypedValueCase& c : TypedValueCases()) {
    // Written again for each case: a value stored by the case before would otherwise be part of
    // this one's file, and the comparison with start would fail.
    WriteBytes(dir.Path("USERS"), start);
    const std::string changes =
        std::string("record,name,") + c.field + "\n1,JOHN SMITH," + Csv(c.typed) + "\n";
    const ImportRun run = Import(changes, dir.Path("USERS"), true);
    const std::string what = std::string(c.field) + " \"" + c.typed + "\"";
    // The pointer is followed at once, so each field named in the shared table must be a name in
    // the schema.
    const SchemaField& f = *FindSchemaField(c.field);
    // In the table, empty stored bytes mean the value is refused: status 1, the file as it was,
    // and a message that names the line and the field.
    if (c.stored.empty()) {
      EXPECT_EQ(run.status, 1) << what;
      EXPECT_EQ(ReadBytes(dir.Path("USERS")), start) << what;
      EXPECT_NE(run.err.find(std::string("line 2: ") + c.field + " "), std::string::npos)
          << what << ": " << run.err;
    } else {
      EXPECT_EQ(run.status, 0) << what << ": " << run.err;
      // The whole file is compared, not the field alone, so a byte changed elsewhere in the record
      // or in the second user's fails the case.
      EXPECT_EQ(ReadBytes(dir.Path("USERS")), Patched(start, 1, f.bytes, c.stored)) << what;
    }
  }
}

// The forms the import takes besides what is typed at the editor's
// prompts, and the texts it refuses where the editor would cut or could
// not be typed at all.
TEST(ImportCells, TheExportsFormsNamesAndYesOrNoAreTakenToo) {
  TempDir dir;
  const std::string start = TwoUsers();
  // An empty city is taken and stores 24 blanks. It has to be spelled out, because an empty stored
  // text in the cases below means the cell is refused.
  const std::string blankCity(24, ' ');
  // The city row shows the steps a text goes through: "Malmö, Åre" is 10 characters, becomes MALM,
  // byte 94, comma, blank, byte 8F, RE in code page 437, and is filled with 14 blanks to 24. The
  // two date fields differ in range: last_dir_date takes 1976 but not 2000, subscription_date
  // takes 2079 but not 2080.
  struct Case {
    const char* field;
    std::string cell;
    std::string stored;  // the field's bytes after; empty: refused
  } cases[] = {
      {"echo", "Caller", "C"},
      {"echo", "intermediate", "I"},
      {"echo", "callers", ""},
      {"protocol", "Kermit", "K"},
      {"protocol", "none", " "},
      {"protocol", "YMODEM/G", "G"},
      {"protocol", "Gopher", ""},
      {"last_dir_date", "01/02/93", ByteString({93, 1, 2})},
      {"last_dir_date", "1976-01-02", ByteString({76, 1, 2})},
      {"last_dir_date", "2000-01-02", ""},
      {"subscription_date", "2079-12-31", ByteString({0xC7, 0x9F})},
      {"subscription_date", "02/29/24", ByteString({0x58, 0x5D})},
      {"subscription_date", "2080-01-01", ""},
      {"subscription_date", "1993-02-29", ""},
      {"subscription_date", "", ""},
      {"city", "Malm\u00f6, \u00c5re", "MALM\x94, \x8FRE" + std::string(14, ' ')},
      {"city", "", blankCity},
      {"city", "New York, NY and Boston!!", ""},  // 24 characters and one more
      {"city", "\u20ac", ""},
      {"city", "A\x01", ""},
      {"city", "A\u263aB", ""},
      {"last_on", "", ""},
      {"security", "", ""},
  };
  for (const Case& c : cases) {
    WriteBytes(dir.Path("USERS"), start);
    const std::string changes =
        std::string("record,name,") + c.field + "\n1,JOHN SMITH," + Csv(c.cell) + "\n";
    const ImportRun run = Import(changes, dir.Path("USERS"), true);
    const std::string what = std::string(c.field) + " \"" + c.cell + "\"";
    // A refused cell must leave the starting file, an accepted one that file with only this
    // field's bytes replaced; both are then checked by the same comparison.
    const std::string expected =
        c.stored.empty() ? start : Patched(start, 1, FindSchemaField(c.field)->bytes, c.stored);
    EXPECT_EQ(run.status, c.stored.empty() ? 1 : 0) << what << ": " << run.err;
    EXPECT_EQ(ReadBytes(dir.Path("USERS")), expected) << what;
  }
}

// An ISO date other than the one the field holds is stored as the editor
// stores the typed date it stands for, and refused where the editor would
// refuse that; an ISO text that stands for no typed date (a year outside
// Last On's window, a day that does not exist) is refused.
TEST(ImportCells, AnEditedIsoDateIsStoredAsTheEditorStoresTheTypedDate) {
  TempDir dir;
  const std::string start = TwoUsers();
  struct Case {
    const char* field;
    const char* cell;
    const char* typed;  // what the editor is typed for the same; "": nothing
  } cases[] = {
      {"last_on", "1994-01-02 03:04", "01-02-94 03:04"},
      {"last_on", "1976-01-01 00:00", "01-01-76 00:00"},
      {"last_on", "2075-12-31 23:59", "12-31-75 23:59"},
      {"last_on", "1975-12-31 23:59", ""},
      {"last_on", "2076-01-01 00:00", ""},
      {"last_on", "1994-02-30 03:04", ""},
      {"last_on", "1994-01-02 24:00", ""},
      {"last_on", "1994-01-02", ""},
      {"last_dir_date", "1994-01-02", "010294"},
      {"last_dir_date", "1999-12-31", "123199"},
      {"last_dir_date", "2005-01-02", "010205"},
      {"last_dir_date", "1994-02-30", ""},
  };
  for (const Case& c : cases) {
    const std::string what = std::string(c.field) + " \"" + c.cell + "\"";
    const SchemaField& f = *FindSchemaField(c.field);
    const std::optional<RecordChange> typed =
        *c.typed == '\0' ? std::nullopt : TypedChange(f, c.typed);
    WriteBytes(dir.Path("USERS"), start);
    const ImportRun run =
        Import(std::string("record,name,") + c.field + "\n1,JOHN SMITH," + c.cell + "\n",
               dir.Path("USERS"), true);
    if (!typed) {
      EXPECT_EQ(run.status, 1) << what << ": " << run.out;
      EXPECT_NE(run.err.find(std::string("line 2: ") + c.field + " "), std::string::npos)
          << what << ": " << run.err;
      EXPECT_EQ(ReadBytes(dir.Path("USERS")), start) << what;
      continue;
    }
    EXPECT_EQ(run.status, 0) << what << ": " << run.err;
    UserRecord john = John();
    ApplyChange(john, *typed);
    EXPECT_EQ(ReadBytes(dir.Path("USERS")), FileOf({john, MakeUser("MARY JONES")})) << what;
  }
}

// Each option by 1/0, true/false or yes/no: exactly its bit changes, and the
// host's bits 12-15 stay; a cell equal to the option as it is changes
// nothing.
TEST(ImportCells, AnOptionChangesItsOneBit) {
  TempDir dir;
  UserRecord john = John();
  // 0xF005 has options 0 and 2 on and the other options off, so the loop sees both directions: on
  // to off for those two, off to on for the others. Bits 12 to 15 are set to show if a store
  // clears them.
  PutField(john, field::OptionFlags, EncodeInt16(static_cast<int16_t>(0xF005)).data());
  const std::string start = FileOf({john, MakeUser("MARY JONES")});
  // The two lists are matched by index, one spelling per form, and the mixed capitals check that
  // case does not matter.
  const char* yes[] = {"1", "true", "Yes"};
  const char* no[] = {"0", "FALSE", "no"};
  for (const SchemaField& f : kSchema) {
    if (f.kind != FieldKind::Option) continue;
    const bool set = OptionFlag(static_cast<int16_t>(0xF005), f.bit);
    for (int form = 0; form < 3; ++form) {
      WriteBytes(dir.Path("USERS"), start);
      // The opposite of what the record holds, so every form is a real change: for bit 0, which is
      // set, the cells are 0, FALSE and no.
      const std::string cell = set ? no[form] : yes[form];
      // The row has no line end: the last line of the changes counts as a row without one.
      const ImportRun run = Import(std::string("record,name,") + f.name + "\n1,JOHN SMITH," + cell,
                                   dir.Path("USERS"), true);
      UserRecord expected = john;
      ApplyChange(expected, OptionChange(f.bit, !set));
      EXPECT_EQ(run.status, 0) << f.name << " " << cell << ": " << run.err;
      EXPECT_EQ(ReadBytes(dir.Path("USERS")), FileOf({expected, MakeUser("MARY JONES")}))
          << f.name << " " << cell;
    }
    // The last form above left the option flipped. Back at the start, the cell chosen below equals
    // the option as it is, and has to count as no change.
    WriteBytes(dir.Path("USERS"), start);
    const ImportRun same =
        Import(std::string("record,name,") + f.name + "\n1,JOHN SMITH," + (set ? "yes" : "false"),
               dir.Path("USERS"), true);
    EXPECT_EQ(same.counts.changes, 0) << f.name;
    const ImportRun maybe = Import(std::string("record,name,") + f.name + "\n1,JOHN SMITH,maybe",
                                   dir.Path("USERS"), true);
    EXPECT_EQ(maybe.status, 1) << f.name;
  }
  // The last option's two final runs, the equal cell and "maybe", must both have left the file
  // alone. Earlier options' files were overwritten by the next round, so this looks at the last
  // one only.
  EXPECT_EQ(ReadBytes(dir.Path("USERS")), start);
}

// JSON rows need not have the same columns: each row's keys are its own.
TEST(ImportCells, EachJsonRowNamesItsOwnColumns) {
  TempDir dir;
  WriteBytes(dir.Path("USERS"), TwoUsers());
  const ImportRun run = Import(
      "[\n{\"record\":1,\"name\":\"JOHN SMITH\",\"city\":\"ROME\"},\n"
      "{\"record\":2,\"name\":\"MARY JONES\",\"echo\":\"C\"},\n"
      "{\"name\":\"\",\"record\":3}\n]\n",
      dir.Path("USERS"), false, ChangesFormat::Json);
  EXPECT_EQ(Lines(run.err), (std::vector<std::string>{
                                "kalvore-import: CHANGES line 4: record 3 is past the end of " +
                                    dir.Path("USERS") + ", which holds 2 records",
                                "kalvore-import: 1 problem in CHANGES: nothing written"}));
  // The same two good rows without the third: now there is no problem, and their changes are
  // listed, one from each row's own column.
  const ImportRun fixed = Import(
      "[\n{\"record\":1,\"name\":\"JOHN SMITH\",\"city\":\"ROME\"},\n"
      "{\"record\":2,\"name\":\"MARY JONES\",\"echo\":\"C\"}\n]\n",
      dir.Path("USERS"), false, ChangesFormat::Json);
  // Codes are listed by their names. The old echo is looked up as the name of code R, which
  // MakeUser's record holds; the new one was given as the code C and is shown as "Caller".
  EXPECT_EQ(Lines(fixed.out),
            (std::vector<std::string>{"record 1  JOHN SMITH  city: \"BOSTON, MA\" -> \"ROME\"",
                                      "record 2  MARY JONES  echo: \"" +
                                          export_value::EchoNames()['R'] + "\" -> \"Caller\"",
                                      "kalvore-import: 2 changes to 2 users; a dry run: nothing "
                                      "written (--apply stores them)"}));
}

TEST(ImportCells, SettingDeletedDeletesTheUserAsDeleteDoes) {
  TempDir dir;
  WriteBytes(dir.Path("USERS"), TwoUsers());
  // One key does what a deletion does: the whole record becomes a deleted one, not just a flag in
  // it. The row must still name the user, and the listing still shows her name with the single
  // change 0 -> 1.
  const ImportRun run = Import("[\n{\"record\":2,\"name\":\"MARY JONES\",\"deleted\":true}\n]\n",
                               dir.Path("USERS"), true, ChangesFormat::Json);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadBytes(dir.Path("USERS")), FileOf({John(), DeletedRecord()}));
  EXPECT_EQ(Lines(run.out)[0], "record 2  MARY JONES  deleted: 0 -> 1");
}

// A last record the file holds in part, as the editor shows it (its 100
// bytes, then zeros): a change completes it to 128 bytes, the field's bytes
// where they lie and zeros after the file's old end, as the editor's store
// does; a deletion writes it whole.
TEST(ImportCells, AChangeToAPartialLastRecordCompletesItAsShown) {
  TempDir dir;
  const std::string shown = RecordBytes(MakeUser("CUT SHORT")).substr(0, 100);
  const std::string start = FileOf({John()}) + shown;
  const std::string completed = FileOf({John()}) + shown + std::string(28, '\0');
  struct Case {
    const char* row;
    std::string file;
  } cases[] = {
      {"2,CUT SHORT,20,0", Patched(completed, 2, field::SecurityLevel, ByteString({20, 0}))},
      {"2,CUT SHORT,10,1", FileOf({John(), DeletedRecord()})},
  };
  for (const Case& c : cases) {
    WriteBytes(dir.Path("USERS"), start);
    const ImportRun run = Import(std::string("record,name,security,deleted\n") + c.row + "\n",
                                 dir.Path("USERS"), true);
    EXPECT_EQ(run.status, 0) << c.row << ": " << run.err;
    EXPECT_PRED_FORMAT2(SameUserFile, ReadBytes(dir.Path("USERS")), c.file) << c.row;
  }
}

// --- Refusals ---

TEST(ImportRefusals, EachRefusedRowIsSaidAndNothingIsWritten) {
  TempDir dir;
  const std::string start = FileOf({John(), MakeUser("MARY JONES"), DeletedRecord()});
  struct Case {
    std::string rows;  // after the header record,name,times_on,deleted
    std::string said;  // what the line on standard error holds
  } cases[] = {
      {"1,JON SMITH,9,0",
       "line 2: record 1 holds JOHN SMITH, the row says \"JON SMITH\"; renames are made in the "
       "editor (M, then A)\n"},
      {"2,JOHN SMITH,9,0", "line 2: record 2 holds MARY JONES, the row says \"JOHN SMITH\""},
      {"3,NOBODY,9,0", "line 2: record 3 holds a deleted user, the row says \"NOBODY\"\n"},
      {"3,,9,1", "line 2: record 3 holds a deleted user, whose times_on cannot be changed"},
      {"3,,8224,0", "line 2: record 3 holds a deleted user: clearing deleted is refused"},
      {"2,MARY JONES,9,1", "line 2: the row deletes record 2 and changes other fields too"},
      {"4,NOBODY,9,0", "line 2: record 4 is past the end of "},
      {"0,JOHN SMITH,9,0", "line 2: record \"0\" is no record number"},
      {"1x,JOHN SMITH,9,0", "line 2: record \"1x\" is no record number"},
      {"1,JOHN SMITH,9,0\n1,JOHN SMITH,8,0", "line 3: record 1 is on line 2 too"},
      {"1,JOHN SMITH,9", "line 2: the row has 3 values, the header 4"},
      {"1,JOHN SMITH,\"9\"x,0", "line 2: a closing quote is followed"},
      {"1,JOHN SMITH,9\",0", "line 2: a quote inside a value"},
      {"1,JOHN SMITH,\"9,0", "line 2: a quote is never closed"},
  };
  for (const Case& c : cases) {
    WriteBytes(dir.Path("USERS"), start);
    const ImportRun run =
        Import("record,name,times_on,deleted\n" + c.rows + "\n", dir.Path("USERS"), true);
    EXPECT_EQ(run.status, 1) << c.rows;
    EXPECT_EQ(run.out, "") << c.rows;
    EXPECT_NE(run.err.find("kalvore-import: CHANGES " + c.said), std::string::npos)
        << c.rows << "\n"
        << run.err;
    EXPECT_NE(run.err.find("nothing written"), std::string::npos) << run.err;
    EXPECT_EQ(ReadBytes(dir.Path("USERS")), start) << c.rows;
  }
}

// One bad row among good ones, and every problem of every row is said, one
// line each, before anything would be written.
TEST(ImportRefusals, OneBadRowMeansNothingIsWrittenAndEveryProblemIsSaid) {
  TempDir dir;
  const std::string start = TwoUsers();
  WriteBytes(dir.Path("USERS"), start);
  const std::string changes =
      "record,name,security,right_margin,page_length,nosuch\n"
      "1,JOHN SMITH,30,60,20,x\n"
      "2,MARY JONES,31,90,256,y\n";
  const ImportRun run = Import(changes, dir.Path("USERS"), true);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(Lines(run.err),
            (std::vector<std::string>{
                "kalvore-import: CHANGES line 1: no field is called \"nosuch\"",
                "kalvore-import: CHANGES line 3: right_margin \"90\": takes 8 to 72",
                "kalvore-import: CHANGES line 3: page_length \"256\": takes 0 to 255",
                "kalvore-import: 3 problems in CHANGES: nothing written",
            }));
  EXPECT_EQ(ReadBytes(dir.Path("USERS")), start);
}

TEST(ImportRefusals, RowsThatCannotBeReadAreSaidWithTheirPlace) {
  TempDir dir;
  WriteBytes(dir.Path("USERS"), TwoUsers());
  struct Case {
    ChangesFormat format;
    std::string changes;
    std::string said;
  } cases[] = {
      {ChangesFormat::Csv, "record,times_on\n1,5\n", "CHANGES line 1: no name column"},
      // A quoted line break: the next row starts two lines on.
      {ChangesFormat::Csv,
       "record,name,city\r\n1,JOHN SMITH,\"A\r\nB\"\r\n2,MARY JONES,\"\u20ac\"\r\n",
       "CHANGES line 4: city \"\u20ac\": holds \"\u20ac\", which code page 437 lacks"},
      {ChangesFormat::Tsv, "name\ttimes_on\nJOHN SMITH\t5\n", "CHANGES line 1: no record column"},
      {ChangesFormat::Json, "[\n{\"record\":1,\"name\":\"JOHN SMITH\",\"times_on\":5}\n",
       "CHANGES line 3, column 1: unexpected end of text"},
      {ChangesFormat::Json, "[\n[1]\n]", "CHANGES line 2: the row is not an object"},
      {ChangesFormat::Json, "[{\"record\":1,\"name\":\"JOHN SMITH\",\"times_on\":null}]",
       "CHANGES line 1: times_on null: takes"},
      {ChangesFormat::Json, "[{\"record\":1,\"name\":\"JOHN SMITH\",\"city\":5}]",
       "CHANGES line 1: city 5: takes up to 24 characters"},
      {ChangesFormat::Json,
       "[{\"record\":\"1\",\"name\":\"JOHN SMITH\",\"times_on\":\"5\"},\n"
       "{\"record\":2,\"name\":\"MARY JONES\",\"times_on\":[5]}]",
       "CHANGES line 2: times_on (an array or an object): takes"},
  };
  for (const Case& c : cases) {
    const ImportRun run = Import(c.changes, dir.Path("USERS"), true, c.format);
    EXPECT_EQ(run.status, 1) << c.changes;
    EXPECT_NE(run.err.find("kalvore-import: " + c.said), std::string::npos) << c.changes << "\n"
                                                                            << run.err;
    EXPECT_EQ(ReadBytes(dir.Path("USERS")), TwoUsers()) << c.changes;
  }
}

// A rename is no change the import makes: the row is refused, and the
// message says where it is made, in the keys the editor has for it.
TEST(ImportRefusals, ARenameSaysItIsMadeInTheEditor) {
  const CommandResult help = RunCommand({std::string(KALVORE_BUILD_DIR) + "/kalvore", "--help"});
  std::string modifyKey;
  for (const std::string& line : Lines(help.out)) {
    if (line.find("  modify a field") != std::string::npos) modifyKey = line.substr(2, 1);
  }
  const ScreenField* name = nullptr;
  for (const ScreenField& f : kFields) {
    if (&f.field == &SchemaFieldNamed("name")) name = &f;
  }
  ASSERT_NE(name, nullptr);
  EXPECT_EQ("(" + modifyKey + ", then " + std::string(1, name->letter) + ")", "(M, then A)")
      << "the editor's keys for a rename";
  TempDir dir;
  WriteBytes(dir.Path("USERS"), TwoUsers());
  const ImportRun run =
      Import("record,name\n2,MARY SMITH\n", dir.Path("USERS"), true, ChangesFormat::Csv);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(Lines(run.err).at(0),
            "kalvore-import: CHANGES line 2: record 2 holds MARY JONES, the row says \"MARY "
            "SMITH\"; renames are made in the editor (M, then A)");
  EXPECT_EQ(ReadBytes(dir.Path("USERS")), TwoUsers());
}

// A message quotes a cell, or a column's name, to its 60th character at
// most: a longer one is cut to 59 and "\u2026".
TEST(ImportRefusals, ACellInAMessageIsCutToSixtyCharacters) {
  TempDir dir;
  WriteBytes(dir.Path("USERS"), TwoUsers());
  const std::string o = "\u00f6";
  const auto times = [](const std::string& piece, size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) text += piece;
    return text;
  };
  struct Case {
    ChangesFormat format;
    std::string changes;
    std::string said;
  } cases[] = {
      {ChangesFormat::Csv, "record,name,city\n1,JOHN SMITH," + std::string(60, 'C') + "\n",
       "city \"" + std::string(60, 'C') + "\": takes up to 24 characters"},
      {ChangesFormat::Csv, "record,name,city\n1,JOHN SMITH," + std::string(61, 'C') + "\n",
       "city \"" + std::string(59, 'C') + "\u2026\": takes up to 24 characters"},
      {ChangesFormat::Csv, "record,name\n1," + times(o, 5000) + "\n",
       "record 1 holds JOHN SMITH, the row says \"" + times(o, 59) + "\u2026\"; renames"},
      {ChangesFormat::Csv, "record,name," + std::string(100, 'k') + "\n",
       "no field is called \"" + std::string(59, 'k') + "\u2026\""},
      {ChangesFormat::Json,
       "[{\"record\":1,\"name\":\"JOHN SMITH\",\"security\":" + std::string(300, '9') + "}]",
       "security " + std::string(59, '9') + "\u2026: takes"},
  };
  for (const Case& c : cases) {
    const ImportRun run = Import(c.changes, dir.Path("USERS"), false, c.format);
    EXPECT_EQ(run.status, 1) << c.said;
    EXPECT_NE(run.err.find("kalvore-import: CHANGES line "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
    EXPECT_LT(run.err.size(), 300u) << run.err;
  }
}

// --- A dry run ---

TEST(ImportDryRun, ListsEachChangeAndWritesNothing) {
  TempDir dir;
  const std::string start = TwoUsers();
  WriteBytes(dir.Path("USERS"), start);
  const std::string changes =
      "record\tname\tsecurity\tcity\tlast_dir_date\n"
      "1\tJOHN SMITH\t30\tBoston, MA\t010294\n"
      "2\tMARY JONES\t10\tNEW YORK\t123193\n";
  const ImportRun fixed = Import(changes, dir.Path("USERS"), false, ChangesFormat::Tsv);
  EXPECT_EQ(fixed.status, 0) << fixed.err;
  EXPECT_EQ(fixed.err, "");
  EXPECT_EQ(Lines(fixed.out),
            (std::vector<std::string>{
                "record 1  JOHN SMITH  security: 20 -> 30",
                "record 1  JOHN SMITH  last_dir_date: \"12/31/93\" -> \"01/02/94\"",
                "record 2  MARY JONES  city: \"BOSTON, MA\" -> \"NEW YORK\"",
                "record 2  MARY JONES  last_dir_date: \"00/00/00\" -> \"12/31/93\"",
                "kalvore-import: 4 changes to 2 users; a dry run: nothing written (--apply "
                "stores them)",
            }));
  EXPECT_EQ(fixed.calls.Made(), 0);
  EXPECT_EQ(ReadBytes(dir.Path("USERS")), start);
}

// --- Beside a host ---

std::string ThreeUsers() {
  return FileOf({John(), MakeUser("MARY JONES"), MakeUser("CARL NIELSEN")});
}
// One change per user, so a failed store for one can be told apart from the others: John goes from
// 7 to 11, the other two from 0 to 12 and 13.
const std::string kThreeChanges =
    "record,name,times_on\n1,JOHN SMITH,11\n2,MARY JONES,12\n3,CARL NIELSEN,13\n";

// A host that holds record 2 locked through the store's wait: that change
// is said and not stored; the others are. On a terminal the run, which
// takes more than a second, shows how far it has come.
TEST(ImportBesideAHost, ALockHeldThroughTheWaitRefusesThatChangeAlone) {
  TempDir dir;
  WriteBytes(dir.Path("USERS"), ThreeUsers());
  // Locks record 2 only: it starts one record in and is one record long. The 3000 ms outlast the
  // store's wait of 2 seconds, so that change is given up while records 1 and 3 stay free to be
  // stored.
  LockingHost host(dir.Path("USERS"), kRecordSize, kRecordSize, 3000);
  int progress[2];
  ASSERT_EQ(pipe(progress), 0);
  const ImportRun run =
      Import(kThreeChanges, dir.Path("USERS"), true, ChangesFormat::Csv, progress[1]);
  // The writing end must be closed before the loop below: read reports the end of the pipe only
  // when no writer is left, and would otherwise block. Nothing is read during the run, so the
  // progress text has to fit in the pipe's buffer.
  close(progress[1]);
  std::string shown;
  char buffer[4096];
  for (ssize_t n; (n = read(progress[0], buffer, sizeof buffer)) > 0;) shown.append(buffer, n);
  close(progress[0]);
  EXPECT_TRUE(host.Finish());

  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "kalvore-import: record 2 times_on: another program held the record past 2 seconds: "
            "not stored\n");
  EXPECT_EQ(Lines(run.out), (std::vector<std::string>{
                                "record 1  JOHN SMITH  times_on: 7 -> 11",
                                "record 3  CARL NIELSEN  times_on: 0 -> 13",
                                "kalvore-import: 2 of 3 changes stored; 1 not stored",
                            }));
  // Record 2 is left out on purpose: its times_on must still be 0. The pair 11, 0 is the number 11
  // with its low byte first.
  std::string expected = Patched(ThreeUsers(), 1, field::TimesOn, ByteString({11, 0}));
  expected = Patched(expected, 3, field::TimesOn, ByteString({13, 0}));
  EXPECT_EQ(ReadBytes(dir.Path("USERS")), expected);
  EXPECT_NE(shown.find("\rkalvore-import: stored 2 of 3 changes"), std::string::npos) << shown;
  EXPECT_EQ(shown.back(), '\r') << "the progress line is cleared at the end";
}

// A host that compacts the file while the import waits for its lock on
// record 1: MARY JONES is gone and CARL NIELSEN is in her place. Her change
// is refused; nobody else's change lands on the wrong user.
TEST(ImportBesideAHost, AUserMovedMeanwhileIsNotChanged) {
  TempDir dir;
  WriteBytes(dir.Path("USERS"), ThreeUsers());
  const std::string compacted = FileOf({John(), MakeUser("CARL NIELSEN")});
  // The host holds record 1 for 500 ms, well within the store's 2 seconds, and meanwhile writes
  // the compacted file's second record over record 2. The import, having planned its changes for
  // the old places, waits on record 1 and then finds Carl where Mary was.
  LockingHost host(dir.Path("USERS"), 0, kRecordSize, 500, compacted.substr(kRecordSize),
                   kRecordSize);
  // The function written in the argument list is called on the spot, so changes.csv exists before
  // the program starts; "-" has it read from standard input.
  const CommandResult result = RunCommand({KALVORE_IMPORT, "--apply", "-", dir.Path("USERS")}, [&] {
    WriteBytes(dir.Path("changes.csv"), kThreeChanges);
    CommandOptions options;
    options.stdinPath = dir.Path("changes.csv");
    return options;
  }());
  EXPECT_TRUE(host.Finish());
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            "kalvore-import: record 2 times_on: the record no longer holds MARY JONES: not "
            "stored\n");
  // The host writes over record 2 but does not shorten the file, so Carl is in records 2 and 3.
  // Record 3 still holds the name its row gives and gets 13; the copy in record 2 keeps its 0,
  // which shows that Mary's 12 did not land there.
  std::string expected = Patched(compacted + RecordBytes(MakeUser("CARL NIELSEN")), 1,
                                 field::TimesOn, ByteString({11, 0}));
  expected = Patched(expected, 3, field::TimesOn, ByteString({13, 0}));
  EXPECT_EQ(ReadBytes(dir.Path("USERS")), expected);
}

// --- The journal ---

// Each stored field is one entry of kalvore-import, written ahead of it.
TEST(ImportJournal, EachStoredFieldIsOneEntry) {
  TempDir dir;
  WriteBytes(dir.Path("USERS"), ThreeUsers());
  // Four cells but three stores: Carl's security is 10 already, and a cell that changes nothing
  // makes no journal entry.
  const ImportRun run =
      Import("record,name,times_on,security\n1,JOHN SMITH,11,30\n3,CARL NIELSEN,13,10\n",
             dir.Path("USERS"), true);
  EXPECT_EQ(run.status, 0) << run.err;
  const std::vector<JournalEntry> entries = JournalEntries(dir.Path("USERS-journal"));
  // Must stop the test when it fails: the loop below uses each entry's index in the expected list,
  // which has three elements.
  ASSERT_EQ(entries.size(), 3u);
  const struct {
    int record;
    const char* field;
    std::string before;
    std::string after;
  } expected[] = {
      {1, "times_on", ByteString({7, 0}), ByteString({11, 0})},
      {1, "security", ByteString({20, 0}), ByteString({30, 0})},
      {3, "times_on", ByteString({0, 0}), ByteString({13, 0})},
  };
  for (size_t i = 0; i < entries.size(); ++i) {
    const JournalEntry& e = entries[i];
    EXPECT_EQ(e.program, "kalvore-import");
    EXPECT_EQ(e.record, expected[i].record) << i;
    EXPECT_EQ(e.fields, std::vector<std::string>{expected[i].field}) << i;
    EXPECT_EQ(e.oldBytes, expected[i].before) << i;
    EXPECT_EQ(e.newBytes, expected[i].after) << i;
  }
}

// More changes than a group takes: stored a group at a time, each group's
// entries and its fields with a sync each, every change listed and
// journaled in the order of the rows.
TEST(ImportJournal, ManyChangesAreStoredAGroupAtATimeInTheOrderOfTheRows) {
  TempDir dir;
  constexpr int kUsers = 300;
  std::vector<UserRecord> users;
  std::vector<UserRecord> raised;
  std::string changes = "record,name,security\n";
  std::vector<std::string> listed;
  for (int n = 1; n <= kUsers; ++n) {
    const std::string name = "CALLER " + std::to_string(n);
    users.push_back(MakeUser(name, 10));
    raised.push_back(MakeUser(name, static_cast<int16_t>(10 + n)));
    changes += std::to_string(n) + "," + name + "," + std::to_string(10 + n) + "\n";
    listed.push_back("record " + std::to_string(n) + "  " + name + "  security: 10 -> " +
                     std::to_string(10 + n));
  }
  listed.push_back("kalvore-import: 300 changes stored in 300 users, one field at a time");
  WriteBytes(dir.Path("USERS"), FileOf(users));
  const ImportRun run = Import(changes, dir.Path("USERS"), true);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Lines(run.out), listed);
  EXPECT_PRED_FORMAT2(SameUserFile, ReadBytes(dir.Path("USERS")), FileOf(raised));
  // Two groups (256 changes, then 44): the journal's sync and the file's for each.
  EXPECT_EQ(run.calls.Made(FileCall::Sync), 4);
  const std::vector<JournalEntry> entries = JournalEntries(dir.Path("USERS-journal"));
  ASSERT_EQ(entries.size(), static_cast<size_t>(kUsers));
  for (int n = 1; n <= kUsers; ++n) {
    EXPECT_EQ(entries[static_cast<size_t>(n - 1)].record, n) << "entry " << n;
  }
}

// A crash in the middle of a group (the process killed at its fourth
// write of the user file, after the group's six entries are on disk): the
// journal holds changes that were not all written, and kalvore-undo takes
// back the run, reverting those that were and leaving those that were not,
// which are already as they were.
TEST(ImportJournal, ACrashInTheMiddleOfAGroupLeavesEachChangeUndoableOrAsItWas) {
  TempDir dir;
  WriteBytes(dir.Path("USERS"), ThreeUsers());
  const std::string changes =
      "record,name,times_on,security\n"
      "1,JOHN SMITH,11,30\n2,MARY JONES,12,40\n3,CARL NIELSEN,13,50\n";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ImportOptions options;
    options.journal.path = dir.Path("USERS-journal");
    options.apply = true;
    options.changesName = "CHANGES";
    options.usersPath = dir.Path("USERS");
    FileCalls calls;
    calls.Plan({4, false, FileCall::Write, 0, -1, true});
    options.fileCalls = &calls;
    tool::Output out;
    tool::Output err;
    ImportCounts counts;
    ImportChanges(changes, options, out, err, counts);
    _exit(0);  // not reached
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the import ended with " << WEXITSTATUS(status);
  std::string written = Patched(ThreeUsers(), 1, field::TimesOn, ByteString({11, 0}));
  written = Patched(written, 1, field::SecurityLevel, ByteString({30, 0}));
  written = Patched(written, 2, field::TimesOn, ByteString({12, 0}));
  ASSERT_PRED_FORMAT2(SameUserFile, ReadBytes(dir.Path("USERS")), written)
      << "three of the six changes written";
  ASSERT_EQ(JournalEntries(dir.Path("USERS-journal")).size(), 6u) << "all six journaled";

  CommandOptions options;
  options.workDir = dir.dir();
  const CommandResult undo = RunCommand(
      {KALVORE_UNDO, "--last-run", "--apply", "--journal", "USERS-journal", "USERS"}, options);
  EXPECT_EQ(undo.status, 0) << undo.err;
  const std::vector<std::string> lines = Lines(undo.out);
  const auto said = [&](const std::string& words) {
    return std::count_if(lines.begin(), lines.end(),
                         [&](const std::string& l) { return l.find(words) != std::string::npos; });
  };
  EXPECT_EQ(said("reverted #"), 3) << undo.out;
  EXPECT_EQ(said(" needs no revert: "), 3) << "the changes never written: " << undo.out;
  EXPECT_PRED_FORMAT2(SameUserFile, ReadBytes(dir.Path("USERS")), ThreeUsers());
}

// A journal that cannot take an entry refuses that store and ends the
// stores, each change not stored said; nothing reaches the file.
TEST(ImportJournal, AJournalThatCannotBeWrittenStopsTheStores) {
  TempDir dir;
  WriteBytes(dir.Path("USERS"), ThreeUsers());
  // A directory in the journal's place makes opening it for writing fail, for root as well, with
  // the system's text "Is a directory". The first store meets this and is refused with the cause;
  // the two after it are not tried and say only that the stores stopped.
  mkdir(dir.Path("USERS-journal").c_str(), 0700);  // where Import keeps it
  const ImportRun run = Import(kThreeChanges, dir.Path("USERS"), true);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(Lines(run.err),
            (std::vector<std::string>{
                "kalvore-import: record 1 times_on: the journal cannot be written (Is a "
                "directory): not stored",
                "kalvore-import: record 2 times_on: the stores stopped: not stored",
                "kalvore-import: record 3 times_on: the stores stopped: not stored",
            }));
  EXPECT_EQ(Lines(run.out).back(), "kalvore-import: 0 of 3 changes stored; 3 not stored");
  EXPECT_EQ(ReadBytes(dir.Path("USERS")), ThreeUsers());
}

// The journal named as the user file (kalvore-import --apply --journal
// USERS changes.csv USERS), or as the changes themselves: the first store
// is refused before a byte is written to either, with the reason, and the
// stores stop.
TEST(ImportJournal, AJournalThatIsTheUserFileOrNoJournalIsRefused) {
  TempDir dir;
  const std::string changes = "record,name,times_on\n1,JOHN SMITH,9\n";
  WriteBytes(dir.Path("c.csv"), changes);
  chmod(dir.Path("c.csv").c_str(), 0600);
  const struct {
    const char* journal;
    const char* reason;
  } cases[] = {
      {"USERS", "the journal is the user file itself"},
      {"c.csv", "the journal is some other file: it does not begin as a journal"},
  };
  for (const auto& c : cases) {
    WriteBytes(dir.Path("USERS"), TwoUsers());
    CommandOptions options;
    options.workDir = dir.dir();
    const CommandResult result =
        RunCommand({KALVORE_IMPORT, "--apply", "--journal", c.journal, "c.csv", "USERS"}, options);
    EXPECT_EQ(result.status, 1) << c.journal;
    EXPECT_EQ(result.err, std::string("kalvore-import: record 1 times_on: the journal cannot be "
                                      "written (") +
                              c.reason + "): not stored\n")
        << c.journal;
    EXPECT_PRED_FORMAT2(SameUserFile, ReadBytes(dir.Path("USERS")), TwoUsers()) << c.journal;
    EXPECT_EQ(ReadBytes(dir.Path("c.csv")), changes) << c.journal;
  }
}

// Root with another user's HOME (sudo -E, a cron job that keeps it): the
// default journal would be that user's, so the store is refused with the
// reason and nothing is made in that home.
TEST(ImportJournal, RootWithAnotherUsersHomeStoresNothingAndMakesNothingThere) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can run with another user's home";
  TempDir dir;
  WriteBytes(dir.Path("USERS"), TwoUsers());
  WriteBytes(dir.Path("c.csv"), "record,name,times_on\n1,JOHN SMITH,9\n");
  const std::string home = dir.Path("bob");
  ASSERT_EQ(mkdir(home.c_str(), 0755), 0);
  ASSERT_EQ(chown(home.c_str(), 54321, 54321), 0);  // a user the system does not have
  CommandOptions options;
  options.workDir = dir.dir();
  options.env = {"HOME=" + home};
  const CommandResult result =
      RunCommand({"/usr/bin/env", "-u", "KALVORE_JOURNAL", "-u", "XDG_STATE_HOME", KALVORE_IMPORT,
                  "--apply", "c.csv", "USERS"},
                 options);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            "kalvore-import: record 1 times_on: the journal cannot be written (the "
            "journal's folder " +
                home +
                " belongs to user 54321: give --journal or --no-journal): not "
                "stored\n");
  EXPECT_PRED_FORMAT2(SameUserFile, ReadBytes(dir.Path("USERS")), TwoUsers());
  EXPECT_TRUE(std::filesystem::is_empty(home));
}

// --journal FILE and --no-journal, as the editor takes them.
TEST(ImportJournal, TheProgramTakesTheJournalsOptions) {
  TempDir dir;
  // One change, so a journal that is used holds exactly one entry.
  WriteBytes(dir.Path("c.csv"), "record,name,times_on\n1,JOHN SMITH,9\n");
  // With no option the journal is the one KALVORE_JOURNAL names; --journal takes its place, and
  // --no-journal turns off both, even after a --journal. A --journal without a file name is a
  // mistake in the command, status 2.
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string journal;  // the file that holds the entry; empty: none
  } cases[] = {
      {{"--journal", "j.log"}, 0, "j.log"},
      {{"--journal=j.log"}, 0, "j.log"},
      {{}, 0, "variable.log"},
      {{"--no-journal"}, 0, ""},
      {{"--journal", "j.log", "--no-journal"}, 0, ""},
      {{"--journal"}, 2, ""},
      {{"--journal="}, 2, ""},
  };
  for (const Case& c : cases) {
    // Without a fresh file, times_on would be 9 already from the case before, and the run would
    // have no change and so no entry.
    WriteBytes(dir.Path("USERS"), TwoUsers());
    // A journal left by an earlier case would pass for one made by this run. The result is
    // ignored, as the file often is not there.
    unlink(dir.Path("j.log").c_str());
    unlink(dir.Path("variable.log").c_str());
    std::vector<std::string> argv{KALVORE_IMPORT, "--apply"};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    // The operands are left off for the failing cases: after a bare --journal, c.csv would be
    // taken as the journal's name and the missing value would go unnoticed.
    if (c.status == 0) argv.insert(argv.end(), {"c.csv", "USERS"});
    CommandOptions options;
    options.workDir = dir.dir();
    options.env = {"KALVORE_JOURNAL=variable.log"};
    const CommandResult result = RunCommand(argv, options);
    const std::string what = ::testing::PrintToString(c.arguments);
    EXPECT_EQ(result.status, c.status) << what << ": " << result.err;
    // Both names are checked in every case, so an entry written to the wrong journal is found too.
    // An empty expected name equals neither, which means neither file may exist.
    for (const char* journal : {"j.log", "variable.log"}) {
      const bool made = access(dir.Path(journal).c_str(), F_OK) == 0;
      EXPECT_EQ(made, c.journal == journal) << what << ": " << journal;
      if (made) {
        EXPECT_EQ(JournalEntries(dir.Path(journal)).size(), 1u) << what;
      }
    }
  }
}

// --- The program ---

TEST(ImportProgram, TheFormatComesFromTheOptionOrTheNameAndMistakesGiveStatus2) {
  TempDir dir;
  WriteBytes(dir.Path("USERS"), TwoUsers());
  WriteBytes(dir.Path("c.json"), "[{\"record\":1,\"name\":\"JOHN SMITH\",\"times_on\":9}]");
  WriteBytes(dir.Path("c.txt"), "record,name,times_on\n1,JOHN SMITH,9\n");
  // Status 1 is for changes that were read and refused, 2 for a command that cannot be carried
  // out. A name ending in .json is read as JSON and c.txt as CSV, but --format goes before the
  // name: c.json read as CSV fails at the first quote, which comes after the bracket and brace of
  // an unquoted value.
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string said;  // on standard error, or the last line on standard output
  } cases[] = {
      {{"c.json"}, 0, "kalvore-import: 1 change to 1 user; a dry run"},
      {{"c.txt"}, 0, "kalvore-import: 1 change to 1 user; a dry run"},
      {{"--format", "json", "c.txt"}, 1, "CHANGES"},
      {{"--format=csv", "c.json", "USERS"}, 1, "c.json line 1: a quote inside a value"},
      {{}, 2, "kalvore-import: which changes?"},
      {{"nosuch.csv"}, 2, "kalvore-import: nosuch.csv: No such file or directory"},
      {{"c.txt", "NOSUCH"}, 2, "kalvore-import: NOSUCH: No such file or directory"},
      {{"c.txt", dir.dir()}, 2, "Is a directory"},
      {{"--format", "xml", "c.txt"}, 2, "unknown format 'xml'"},
      {{"--force", "c.txt"}, 2, "unknown option '--force'"},
      {{"c.txt", "USERS", "MORE"}, 2, "not also 'MORE'"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv{KALVORE_IMPORT};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    CommandOptions options;
    options.workDir = dir.dir();
    const CommandResult result = RunCommand(argv, options);
    const std::string said = c.status == 0 ? Lines(result.out).back() : result.err;
    EXPECT_EQ(result.status, c.status) << said;
    // The bare word CHANGES marks a case of which only the status is checked; the text is not
    // looked for, since the program's messages name the real file.
    if (c.said != "CHANGES") {
      EXPECT_NE(said.find(c.said), std::string::npos) << said;
    }
  }
  // None of the commands above has --apply, so after all of them, the successful ones included,
  // the file must be as it was.
  EXPECT_EQ(ReadBytes(dir.Path("USERS")), TwoUsers());
  // Standard input has no name to tell the format from, so the JSON is announced by --format. This
  // run does apply, and record 1's times_on becomes 9.
  CommandOptions fromStdin;
  fromStdin.workDir = dir.dir();
  fromStdin.stdinPath = dir.Path("c.json");
  const CommandResult piped =
      RunCommand({KALVORE_IMPORT, "--format", "json", "--apply", "-"}, fromStdin);
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(ReadBytes(dir.Path("USERS")),
            Patched(TwoUsers(), 1, field::TimesOn, ByteString({9, 0})));
  const CommandResult help = RunCommand({KALVORE_IMPORT, "--help"});
  EXPECT_EQ(help.status, 0);
  // Searching backwards from position 0 can match only at the start, so this asks that the help
  // begin with the usage line.
  EXPECT_EQ(
      help.out.rfind("Usage: kalvore-import [--apply] [--format csv|tsv|json] CHANGES [FILE]", 0),
      0u);
}

}  // namespace
}  // namespace kalvore::testing
