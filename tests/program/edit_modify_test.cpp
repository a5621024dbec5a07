// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// The Modify command and its field editors, run whole on the headless
// console: what each answer writes into the user file, byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "display/display.h"
#include "support/compare.h"
#include "support/harness.h"
#include "userfile/record.h"

namespace kalvore {
namespace {

using namespace testing;
using testing::Session;

// Record 1, edited by the tests: every byte a known value, bytes 87-89 odd
// ones that no editor may touch, no option set.
UserRecord Edited() {
  // The arrays made in the calls below are temporaries; each lives until its statement ends, long
  // enough for PutField to read the pointer.
  UserRecord r = MakeUser("JOHN SMITH", 20, "BOSTON, MA", "SECRET");
  PutField(r, field::Reserved, std::string_view("\x01\xFE\x00", 3));
  PutField(r, field::TimesOn, EncodeInt16(7).data());
  PutField(r, field::HighestMessageRead, EncodeInt16(99).data());
  PutField(r, field::TimeUsed, EncodeInt16(30).data());
  PutField(r, field::FilesDownloadedEver, EncodeInt16(4).data());
  PutField(r, field::FilesUploadedEver, EncodeInt16(3).data());
  PutField(r, field::FilesDownloadedLastDay, EncodeSingle(2.0f).data());
  PutField(r, field::BytesDownloadedLastDay, EncodeSingle(2048.0f).data());
  PutField(r, field::BytesDownloadedEver, EncodeSingle(100.0f).data());
  PutField(r, field::BytesUploadedEver, EncodeSingle(50.0f).data());
  PutField(r, field::LastDirDate, "\x5D\x0C\x1F");
  PutField(r, field::SubscriptionDate, PackDate(1993, 1, 2).data());
  PutField(r, field::OptionFlags, EncodeInt16(0).data());
  return r;
}

// The second record is never the one edited with this file, and since whole files are compared, a
// write that strays into it fails the test.
std::string StartFile() { return FileOf({Edited(), MakeUser("MARY JONES")}); }

// The session ends when this returns, but the headless console keeps its tones and screen, so
// callers can still check them until the next run.
std::string FileAfter(const std::string& file, const std::string& keys) {
  Session s(file);
  s.Keys(keys);
  s.Run();
  return s.FileBytes();
}

// Counts from the start of the file, so a plain field span means record 1; for a later record the
// caller adds 128 for each record before it. The bytes must be exactly as long as the span, or
// everything behind it would shift.
std::string Patched(std::string file, FieldSpan span, const std::string& bytes) {
  file.replace(static_cast<size_t>(span.first - 1), static_cast<size_t>(span.width), bytes);
  return file;
}

// Takes numbers rather than a literal so that zero bytes are kept.
std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s += static_cast<char>(v);
  return s;
}
template <size_t N>
std::string Bytes(const std::array<unsigned char, N>& a) {
  // Built from the whole array by its ends, so a zero byte, such as the high byte of a small
  // number, does not cut it short.
  return std::string(a.begin(), a.end());
}

// The first two tones are for M and the field letter. The third gives the outcome: high for a
// store, low for a refusal, and none when Enter alone gives the field up.
const std::vector<Sound> kStored{kHighToneSound, kHighToneSound, kHighToneSound};
const std::vector<Sound> kRefused{kHighToneSound, kHighToneSound, kLowToneSound};
const std::vector<Sound> kAbandoned{kHighToneSound, kHighToneSound};

struct StoreCase {
  std::string keys;
  FieldSpan span;
  std::string bytes;
};

// The name's editor: upper-cased, blank-filled to the width, and the line
// holds no more than the field (every other field's typed values are the
// shared table's, edit_value_cases_test.cpp).
TEST(ModifyEditors, StoreTheTypedNameInItsBytesAlone) {
  const std::string thirtyOne = "abcdefghijklmnopqrstuvwxyzabcde";
  // The long names are 26 + 5 = 31 letters, the width of the field, and the "xyz" typed after them
  // is dropped. In the last case the leading blanks are kept as part of the name.
  const StoreCase cases[] = {
      {"MAsmith\r", field::UserName, EncodeText("SMITH", 31)},
      {"Ma" + thirtyOne + "\r", field::UserName, "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDE"},
      {"Ma" + thirtyOne + "xyz\r", field::UserName, "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDE"},
      {"MA  x \r", field::UserName, EncodeText("  X ", 31)},
  };
  for (const auto& c : cases) {
    std::string file = StartFile();
    EXPECT_PRED_FORMAT2(SameUserFile, FileAfter(file, c.keys), Patched(file, c.span, c.bytes))
        << c.keys;
    // The third high tone is that of the store, so a correct file without it would still fail.
    EXPECT_EQ(Count(kHighToneSound), 3) << c.keys;
  }
}

// A key that is no field letter is refused; Enter alone gives up any
// editor without a tone. Neither writes anything.
TEST(ModifyEditors, RefusalsAndAbandonsWriteNothing) {
  struct Case {
    std::string keys;
    std::vector<Sound> sounds;
  } cases[] = {
      // Not a field letter.
      {"M8", kRefused},
      {"M!", kRefused},
      {"M\x1b", kRefused},
      {"M\r", kRefused},
      // Enter alone.
      {"MA\r", kAbandoned},
      {"MC\r", kAbandoned},
      {"ME\r", kAbandoned},
      {"MO\r", kAbandoned},
      {"MG\r", kAbandoned},
      {"MK\r", kAbandoned},
      {"ML\r", kAbandoned},
      {"M5\r", kAbandoned},
      {"M7\r", kAbandoned},
      {"M6\r", kAbandoned},
  };
  const std::string file = StartFile();
  // Each case is checked twice over: the file must equal its start byte for byte, and the tones
  // must tell a refusal from a field given up.
  for (const auto& c : cases) {
    EXPECT_PRED_FORMAT2(SameUserFile, FileAfter(file, c.keys), file) << c.keys;
    EXPECT_EQ(headless.sounds, c.sounds) << c.keys;
  }
}

TEST(ModifyEditors, AnExtendedKeyIsNoFieldLetter) {
  const std::string file = StartFile();
  Session s(file);
  s.Keys("M");
  // A function key arrives as a scan code and not as a character, so it is sent by Key and cannot
  // be written in a key string.
  s.Key(Key::Extended(kScanF1));
  s.Run();
  EXPECT_PRED_FORMAT2(SameUserFile, s.FileBytes(), file);
  EXPECT_EQ(headless.sounds, kRefused);
}

TEST(ModifyEditors, EachOptionLetterFlipsItsBitAndTwoFlipsRestoreIt) {
  // The position of a letter is the number of its bit: Q flips bit 0, Z bit 9, and "1" and "2"
  // bits 10 and 11. The start file has no option set, so one flip leaves exactly 1 << k, which is
  // 2048 for "2".
  const std::string options = "QRSTUVWXYZ12";
  for (int k = 0; k < 12; ++k) {
    const std::string file = StartFile();
    const std::string letter = options.substr(static_cast<size_t>(k), 1);
    EXPECT_PRED_FORMAT2(
        SameUserFile, FileAfter(file, "M" + letter),
        Patched(file, field::OptionFlags, Bytes(EncodeInt16(static_cast<int16_t>(1 << k)))))
        << letter;
    // This has to stand before the second run, which makes tones of its own.
    EXPECT_EQ(headless.sounds, kStored);
    EXPECT_PRED_FORMAT2(SameUserFile, FileAfter(file, "M" + letter + "M" + letter), file) << letter;
  }
}

// The host's bits 12-15 of the option word survive every toggle.
TEST(ModifyEditors, AnOptionToggleKeepsBits12To15) {
  UserRecord r = Edited();
  // The word is stored low byte first, so these bytes are 0xF001: bit 0 and the four top bits.
  PutField(r, field::OptionFlags, Bytes({0x01, 0xF0}).data());
  const std::string file = FileOf({r});
  // R adds bit 1, making the low byte 3; Q below clears bit 0 and leaves it 0; "2" sets bit 11,
  // which turns the high byte from 0xF0 into 0xF8.
  EXPECT_PRED_FORMAT2(SameUserFile, FileAfter(file, "MR"),
                      Patched(file, field::OptionFlags, Bytes({0x03, 0xF0})));
  EXPECT_PRED_FORMAT2(SameUserFile, FileAfter(file, "MQ"),
                      Patched(file, field::OptionFlags, Bytes({0x00, 0xF0})));
  EXPECT_PRED_FORMAT2(SameUserFile, FileAfter(file, "M2"),
                      Patched(file, field::OptionFlags, Bytes({0x01, 0xF8})));
  EXPECT_PRED_FORMAT2(SameUserFile, FileAfter(file, "MQMQ"), file);
}

TEST(ModifyScreen, AfterEveryEndingTheLabelsAndTheRecordAsStoredAreShown) {
  struct Case {
    std::string keys;
    std::string nameShown;  // row 4 from column 17
    std::string flagShown;  // Expert User, row 4 from column 64
  } cases[] = {
      {"MAsmith\r", EncodeText("SMITH", 31), "No "},  {"MR", EncodeText("JOHN SMITH", 31), "Yes"},
      {"MG1\r", EncodeText("JOHN SMITH", 31), "No "},  // refused
      {"MA\r", EncodeText("JOHN SMITH", 31), "No "},   // abandoned
      {"M9", EncodeText("JOHN SMITH", 31), "No "},     // no field letter
  };
  for (const auto& c : cases) {
    Session s(StartFile());
    s.Keys(c.keys);
    s.Run();
    EXPECT_EQ(ScreenRow(4, 17, 47), c.nameShown) << c.keys;
    EXPECT_EQ(ScreenRow(4, 64, 66), c.flagShown) << c.keys;
    // While the field question is open, columns 3 and 48 hold the field letters in place of the
    // dashes that begin the labels. A letter left behind would show here; row 3 on the left has
    // none, so this loop starts at row 4.
    for (int row = 4; row <= 19; ++row) EXPECT_EQ(ScreenRow(row, 3, 3), "-") << c.keys << row;
    for (int row = 3; row <= 19; ++row) EXPECT_EQ(ScreenRow(row, 48, 48), "-") << c.keys << row;
  }
}

// Security -32000 is the deleted mark: stored as typed, it makes the user
// count as deleted with all its data kept, which the prompt line says; Next
// and Previous pass over it; a new level typed for it (found by Scan)
// brings the user back as it was.
TEST(ModifyEditors, TheDeletedMarkAsALevelIsASoftDeleteThatANewLevelUndoes) {
  const std::string file = FileOf({MakeUser("ANNA", 10), MakeUser("BERT", 20), MakeUser("CARL")});
  const std::string note = "User now counts as deleted; a new level brings the user back";
  // BERT is record 2, so the span of the level is moved on by one record of 128 bytes.
  const std::string softDeleted =
      Patched(file, {128 + field::SecurityLevel.first, 2}, Bytes(EncodeInt16(DeletedLevel)));
  {
    Session s(file);
    s.Keys("NMC-32000\r");
    s.Run();
    EXPECT_PRED_FORMAT2(SameUserFile, s.FileBytes(), softDeleted);
    EXPECT_EQ(ScreenRow(4, 17, 20), "BERT") << "the record screen keeps the user";
    EXPECT_EQ(ScreenRow(6, 15, 20), "-32000");
    // The note stands at row 23, column 2, in the label colour, and comparing the whole list shows
    // that it is the only hint given.
    const std::vector<ShownHint> shown{{note, 23, 2, kColorSchemes[0].label}};
    EXPECT_EQ(headless.hints, shown) << "the note on the prompt line, until the next key";
    EXPECT_EQ(Count(kLowToneSound), 0) << "a note, not a refusal";
  }
  {
    Session s(file);
    // P first leaves the record, so that the N after it has to step from ANNA over BERT to CARL.
    s.Keys("NMC-32000\rPN");
    s.Run();
    EXPECT_EQ(ScreenRow(4, 17, 20), "CARL") << "Next passes over the user counted as deleted";
  }
  {
    Session s(softDeleted);
    // The N after the name belongs to the search, not to Next, since the level typed afterwards
    // lands on BERT. Then B and N walk from the first record to show that BERT is found in passing
    // again.
    s.Keys("SNBERT\rNMC20\rBN");
    s.Run();
    // The whole file matches the start because 20 was BERT's level before and the deletion mark
    // had changed nothing but those two bytes.
    EXPECT_PRED_FORMAT2(SameUserFile, s.FileBytes(), file) << "brought back by a new level";
    EXPECT_EQ(ScreenRow(4, 17, 20), "BERT") << "Next stops at the user again";
    EXPECT_TRUE(headless.hints.empty());
  }
}

TEST(ModifyEditors, SuccessiveEditsEachWriteTheRecordAgain) {
  const std::string file = StartFile();
  // The expected file is built up edit by edit. The "x" typed for the times on is refused and
  // leaves the 9 stored just before it, and the protocol letter is stored as a capital without an
  // Enter.
  std::string expected = Patched(file, field::UserName, EncodeText("ANN", 31));
  expected = Patched(expected, field::TimesOn, Bytes({9, 0}));
  expected = Patched(expected, field::ProtocolCode, "K");
  EXPECT_PRED_FORMAT2(SameUserFile, FileAfter(file, "MAann\rMF9\rMFx\rM7k"), expected);
}

TEST(ModifyScreen, FieldLettersAndTheFieldQuestion) {
  Session s(StartFile());
  s.Keys("M");
  s.Run();  // the script ends while the question waits
  // The 33 characters run down the left half first: A to P on rows 4 to 19, then Q to Z and 1 to 7
  // on rows 3 to 19 of the right half. The user number on row 3 gets no letter.
  const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234567";
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(console.CellAt(4 + i, 3).ch, letters[static_cast<size_t>(i)]);
    EXPECT_EQ(Fg(4 + i, 3), kColorSchemes[0].title);
  }
  for (int i = 0; i < 17; ++i) {
    EXPECT_EQ(console.CellAt(3 + i, 48).ch, letters[static_cast<size_t>(16 + i)]);
    EXPECT_EQ(Fg(3 + i, 48), kColorSchemes[0].title);
  }
  EXPECT_EQ(ScreenRow(23, 2, 25), "Field to modify <A-!> ? ");
  const int colors[] = {kColorSchemes[0].value, kColorSchemes[0].title, kColorSchemes[0].value,
                        kColorSchemes[0].title, kColorSchemes[0].value};
  // Each column begins a stretch of one colour: the text from 2, "A" at 19, the dash at 20, "!" at
  // 21 and the closing bracket at 22. Only the two ends of the range are in the title colour.
  const int starts[] = {2, 19, 20, 21, 22};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Fg(23, starts[i]), colors[i]) << starts[i];
  EXPECT_EQ(Fg(23, 25), kColorSchemes[0].value);
  EXPECT_EQ(console.grid().row, 23);
  EXPECT_EQ(console.grid().col, 26);
  EXPECT_TRUE(console.grid().cursorVisible);
}

struct PromptCase {
  std::string keys;  // the script ends while the editor waits
  std::string text;  // row 23 from column 26
  // Screen columns, not offsets in the text: the offset plus 26. In the K prompt the "C" of
  // "Caller" has offset 4 and so stands at column 30.
  std::vector<int> titleColumns;
  // Given on its own because it does not always follow the text: the K prompt ends at column 54,
  // yet the cursor waits at 57.
  int cursorCol;
};

TEST(ModifyScreen, EditorPromptsFollowTheEchoedLetter) {
  // The coloured columns differ in their rule: the K prompt marks the three initials, the number
  // ranges mark their digits but not the dash, and the protocol range marks the dash too, and of
  // "None" only the blank before it and its "N".
  const PromptCase cases[] = {
      {"Ma", "A  Enter NEW Name ", {}, 44},
      {"MF", "F  Enter NEW # of Times On ", {}, 53},
      {"MK", "K   Caller Intermediate RBBS ", {30, 37, 50}, 57},
      {"M3", "3  Enter NEW right margin <8-72> ", {53, 55, 56}, 59},
      {"M4", "4  Enter NEW page length (0-255) ", {52, 54, 55, 56}, 59},
      {"M7", "7  Enter NEW protocol <A-Z, None> ", {49, 50, 51, 53, 54}, 60},
  };
  for (const auto& c : cases) {
    Session s(StartFile());
    s.Keys(c.keys);
    s.Run();
    // Prompts start at column 26, right behind the field question, so a text of 18 characters ends
    // at 26 + 18 - 1 = 43.
    const int last = 26 + static_cast<int>(c.text.size()) - 1;
    EXPECT_EQ(ScreenRow(23, 26, last), c.text) << c.keys;
    EXPECT_EQ(Fg(23, 26), kColorSchemes[0].label) << c.keys;  // the echoed letter
    for (int col = 27; col <= last; ++col) {
      bool title =
          std::find(c.titleColumns.begin(), c.titleColumns.end(), col) != c.titleColumns.end();
      EXPECT_EQ(Fg(23, col), title ? kColorSchemes[0].title : kColorSchemes[0].value)
          << c.keys << " column " << col;
    }
    EXPECT_EQ(console.grid().col, c.cursorCol) << c.keys;
    EXPECT_TRUE(console.grid().cursorVisible) << c.keys;
  }
}

TEST(ModifyScreen, TypedTextShowsInTitleColor) {
  Session s(StartFile());
  s.Keys("MAsmi");
  s.Run();
  // The letters are shown as typed; they become capitals only in the stored name. Typing starts at
  // column 44, so three letters leave the cursor at 47.
  EXPECT_EQ(ScreenRow(23, 44, 46), "smi");
  EXPECT_EQ(Fg(23, 44), kColorSchemes[0].title);
  EXPECT_EQ(console.grid().col, 47);
}

}  // namespace
}  // namespace kalvore
