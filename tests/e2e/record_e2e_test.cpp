// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// The record screen on a real terminal emulator: a record with every field
// populated, each value in its place and colour, bytes of the user file
// drawn as their code-page-437 glyphs, and every cell of the screen in the
// colour of its role through the seven colour schemes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pty_harness.h"
#include "support/harness.h"
#include "userfile/record.h"

namespace kalvore::e2e {
namespace {

using kalvore::testing::FileOf;
using kalvore::testing::MakeUser;
using kalvore::testing::TempDir;
using kalvore::testing::WriteBytes;

// A name and a password with control bytes (1, 13 and 7) and a high byte
// (0x9A) among their characters.
const std::string kName = std::string("ZO\x01 M") + "\x9A" + "LLER" + "\x0D" + "JR";
// The literal is split after \x07 because a hex escape takes in every hex digit that follows:
// "\x07FISH" would read the F as part of the byte.
const std::string kPassword = std::string("SWORD") + "\x07" + "FISH";

// Builds the stored record whose drawn form FullRecordValues lists, so the two must be changed
// together. Fields without a line here stay zero from the `{}`.
UserRecord FullRecord() {
  UserRecord r{};
  PutField(r, field::UserName, EncodeText(kName, 31));
  PutField(r, field::Password, EncodeText(kPassword, 15));
  PutField(r, field::SecurityLevel, EncodeInt16(-250).data());
  // The largest 16-bit value: with its leading blank, " 32767" fills all six cells of the field.
  PutField(r, field::TimesOn, EncodeInt16(32767).data());
  PutField(r, field::HighestMessageRead, EncodeInt16(4821).data());
  PutField(r, field::ProtocolCode, "Z");
  // `first` counts the record's bytes from 1 and the index from 0, hence the - 1. The byte is
  // shown as a number, " 53 ", although 53 is also the character '5'.
  r[field::GraphicsCode.first - 1] = 53;
  PutField(r, field::RightMargin, EncodeInt16(64).data());
  // Prompt Bell, Upper Case Only, Check Bulletins, Mail Waiting and Turbo
  // Key, and bit 14, which is not shown.
  PutField(r, field::OptionFlags, EncodeInt16(0x4A29).data());
  PutField(r, field::SubscriptionDate, PackDate(1999, 12, 31).data());
  r[field::PageLength.first - 1] = 23;
  PutField(r, field::EchoMode, "I");
  PutField(r, field::CityState, EncodeText("TORONTO, ON", 24));
  // These bytes have no entry in FullRecordValues. If they were drawn on a cell the map expects
  // blank, the comparison would fail.
  PutField(r, field::Reserved, "XYZ");
  PutField(r, field::FilesDownloadedLastDay, EncodeSingle(7.0f).data());
  // Eight digits, more than the seven the screen shows, so the expected text is rounded and in
  // exponent form: " 1.234568E+07".
  PutField(r, field::BytesDownloadedLastDay, EncodeSingle(12345678.0f).data());
  // This value and the next lie on either side of the change of notation: 10000000 is expected as
  // " 1E+07", 9999999 still as plain digits.
  PutField(r, field::BytesDownloadedEver, EncodeSingle(1.0e7f).data());
  PutField(r, field::BytesUploadedEver, EncodeSingle(9999999.0f).data());
  PutField(r, field::LastOn, EncodeText("12-25-93 14:05", 14));
  // Year, month, day, one byte each; expected on the screen as 05/07/91.
  const unsigned char dirDate[3] = {91, 5, 7};
  PutField(r, field::LastDirDate, dirDate);
  PutField(r, field::FilesDownloadedEver, EncodeInt16(120).data());
  PutField(r, field::FilesUploadedEver, EncodeInt16(8).data());
  PutField(r, field::TimeUsed, EncodeInt16(45).data());
  return r;
}

// Fills with blanks up to `width` but never shortens: a text already longer keeps its length,
// because the new size is the larger of the two.
std::u32string Padded(std::u32string text, size_t width) {
  text.resize(std::max(width, text.size()), U' ');
  return text;
}

// Widens each char to one code point, so it suits only ASCII. Bytes of a UTF-8 sequence would
// become separate, wrong characters.
std::u32string Wide(std::string_view ascii) { return std::u32string(ascii.begin(), ascii.end()); }

// The position is the value's first cell, counted from 1. Blanks in the text count too: their
// cells must also carry the value colour.
struct ShownValue {
  const char* what;
  int row;
  int col;
  std::u32string text;  // every cell the value covers
};

// FullRecord as record 1 on the record screen.
const std::vector<ShownValue>& FullRecordValues() {
  // Numbers that are not negative begin with a blank where -250 has its sign. The twelve Yes/No
  // values on rows 3 to 14 follow bits 0 to 11 of the option word: 0x4A29 has bits 0, 3, 5, 9 and
  // 11 set, giving Yes on rows 3, 6, 8, 12 and 14.
  static const std::vector<ShownValue> values = {
      {"User Number", 3, 18, U" 1   "},
      {"User Name", 4, 17, Padded(U"ZO\u263A M\u00DCLLER\u266AJR", 31)},
      {"City/State", 5, 18, Padded(U"TORONTO, ON", 24)},
      {"Security", 6, 15, U"-250  "},
      {"Password", 7, 16, Padded(U"SWORD\u2022FISH", 15)},
      {"Read Msg", 8, 15, U" 4821 "},
      {"Times On", 9, 15, U" 32767"},
      {"Last On", 10, 15, U"12-25-93 14:05"},
      {"Files DL Last Day On", 11, 27, Padded(U" 7", 12)},
      {"Bytes DL Last Day On", 12, 27, U" 1.234568E+07"},
      {"Time Used", 13, 16, U" 45   "},
      {"Echoed by", 14, 17, U"Intermediate"},
      {"Last DIR Date", 15, 21, U"05/07/91"},
      {"Files DL Ever", 16, 20, U" 120  "},
      {"Files UL Ever", 17, 20, U" 8    "},
      {"Bytes DL Ever", 18, 20, Padded(U" 1E+07", 12)},
      {"Bytes UL Ever", 19, 20, Padded(U" 9999999", 12)},
      {"Graphics", 18, 60, U" 53 "},
      {"Protocol", 19, 61, U"Zmodem      "},
      {"Prompt Bell", 3, 64, U"Yes"},
      {"Expert User", 4, 64, U"No "},
      {"Nulls On", 5, 61, U"No "},
      {"Upper Case Only", 6, 68, U"Yes"},
      {"Line Feeds", 7, 63, U"No "},
      {"Check Bulletins", 8, 68, U"Yes"},
      {"Skip Files", 9, 63, U"No "},
      {"AutoDownload", 10, 65, U"No "},
      {"Answered Quest.", 11, 68, U"No "},
      {"Mail Waiting", 12, 65, U"Yes"},
      {"Highliting", 13, 63, U"No "},
      {"Turbo Key", 14, 62, U"Yes"},
      {"Right Margin", 15, 64, U" 64   "},
      {"Page Length", 16, 63, U" 23"},
      {"Subscription Date", 17, 70, U"12/31/99"},
  };
  return values;
}

// The position in the array decides the row: entry i is expected on row 3 + i, so the 17 entries
// cover rows 3 to 19.
const char* const kLeftLabels[17] = {
    "- User Number -",
    "- User Name -",
    "- City/State -",
    "- Security -",
    "- Password -",
    "- Read Msg -",
    "- Times On -",
    "- Last On -",
    "- Files DL Last Day On -",
    "- Bytes DL Last Day On -",
    "- Time Used -",
    "- Echoed by -",
    "- Last DIR Date -",
    "- Files DL Ever -",
    "- Files UL Ever -",
    "- Bytes DL Ever -",
    "- Bytes UL Ever -",
};
const char* const kRightLabels[17] = {
    "- Prompt Bell -",     "- Expert User -",     "- Nulls On -",          "- Upper Case Only -",
    "- Line Feeds -",      "- Check Bulletins -", "- Skip Files -",        "- AutoDownload -",
    "- Answered Quest. -", "- Mail Waiting -",    "- Highliting -",        "- Turbo Key -",
    "- Right Margin -",    "- Page Length -",     "- Subscription Date -", "- Graphics -",
    "- Protocol -",
};
// Each letter with its column on row 21. The columns must match the gaps left in the command text
// of RecordScreenMap.
const std::pair<char32_t, int> kCommandLetters[9] = {
    {U'C', 2},  {U'N', 9},  {U'P', 15}, {U'B', 25}, {U'E', 36},
    {U'S', 41}, {U'M', 47}, {U'Q', 55}, {U'D', 61},
};

// --- The expected screen: a character and a colour role for every cell ---

enum class Role {
  Free,  // a blank on the black background, in no particular colour
  Frame,
  Banner,
  Label,
  Value,
  CommandWord,
  CommandLetter,
  Marker,
  EditingLine,
};

// The switch has no default, so a compiler can warn when a new role lacks a name; the final return
// only serves values outside the enumeration.
const char* RoleName(Role role) {
  switch (role) {
    case Role::Free:
      return "blank";
    case Role::Frame:
      return "frame";
    case Role::Banner:
      return "banner";
    case Role::Label:
      return "label";
    case Role::Value:
      return "value";
    case Role::CommandWord:
      return "command word";
    case Role::CommandLetter:
      return "command letter";
    case Role::Marker:
      return "marker";
    case Role::EditingLine:
      return "editing line";
  }
  return "?";
}

// The defaults describe an empty cell, so whatever RecordScreenMap does not paint is still
// checked, as a blank.
struct ExpectedCell {
  char32_t ch = U' ';
  Role role = Role::Free;
  bool anyChar = false;  // the date of the editing line
};

struct ScreenMap {
  // Row 0 and column 0 are unused; the extra row and column let 25 and 80 be valid indexes.
  ExpectedCell cells[26][81];  // [row][col], counted from 1

  // Later calls overwrite earlier ones, and `anyChar` is reset with them. There is no bounds
  // check: the text has to end by column 80.
  void Put(int row, int col, std::u32string_view text, Role role) {
    for (char32_t ch : text) cells[row][col++] = {ch, role, false};
  }
};

// Paints the expected screen in layers, the order mattering wherever two layers share a cell.
// Colours are left as roles, so one map serves all the schemes.
ScreenMap RecordScreenMap(const std::vector<ShownValue>& values) {
  ScreenMap map;
  // 77 line cells and two corners make a frame 79 columns wide; column 80 stays blank.
  const std::u32string rule(77, U'\u2500');
  map.Put(2, 1, U"\u250C" + rule + U"\u2510", Role::Frame);
  map.Put(24, 1, U"\u2514" + rule + U"\u2518", Role::Frame);
  for (int row : {20, 22}) map.Put(row, 2, rule, Role::Frame);
  for (int row = 3; row <= 23; ++row) {
    map.Put(row, 1, U"\u2502", Role::Frame);
    map.Put(row, 79, U"\u2502", Role::Frame);
  }
  map.Put(1, 1, U" K A L V O R E v17-1A.1", Role::Banner);
  for (int i = 0; i < 17; ++i) {
    map.Put(3 + i, 3, Wide(kLeftLabels[i]), Role::Label);
    map.Put(3 + i, 48, Wide(kRightLabels[i]), Role::Label);
  }
  for (const ShownValue& v : values) map.Put(v.row, v.col, v.text, Role::Value);
  // The first letter of each command is left blank here and filled in by the loop below, since
  // letters and words differ in colour. Painting this text afterwards would erase the letters and
  // the question mark.
  map.Put(21, 2, U" olor   ext   revious   eginning   nd   can   odify   uit   elete       [ ]",
          Role::CommandWord);
  for (const auto& [letter, col] : kCommandLetters) {
    map.Put(21, col, std::u32string(1, letter), Role::CommandLetter);
  }
  map.Put(21, 75, U"?", Role::Marker);
  map.Put(25, 1, Padded(std::u32string(11, U' ') + U"   EDITING: USERS", 79), Role::EditingLine);
  // Must follow the Put above, which clears the flag. The ten cells change with the day, so only
  // their colours are compared.
  for (int col = 2; col <= 11; ++col) map.cells[25][col].anyChar = true;
  return map;
}

// PC colour numbers for the roles that change with the scheme; the frame, the banner and the
// editing line do not use them.
struct Scheme {
  int index;
  int title;
  int label;
  int value;
};
// In the order in which the C key steps through them. Neighbours differ in their value colour, the
// last and the first included, so a screen not yet repainted cannot pass for the next scheme.
const Scheme kSchemes[7] = {
    {1, 15, 14, 10}, {2, 10, 14, 2}, {3, 14, 11, 15}, {4, 10, 14, 12},
    {5, 15, 10, 2},  {6, 15, 14, 6}, {7, 15, 15, 7},
};

std::string Describe(const ScreenCell& cell) {
  char text[96];
  std::snprintf(text, sizeof text, "U+%04X fg %d bg %d%s%s%s", static_cast<unsigned>(cell.ch),
                cell.fg, cell.bg, cell.bold ? " bold" : "", cell.blink ? " blink" : "",
                cell.reverse ? " reverse" : "");
  return text;
}

// What is wrong with the cell, or nothing.
std::string CellProblem(const ScreenCell& cell, const ExpectedCell& want, const Scheme& scheme,
                        bool sixteenColours) {
  // The emulator reports 0 for a cell never written, which looks the same as a blank.
  const char32_t ch = cell.ch == 0 ? U' ' : cell.ch;
  if (!want.anyChar && ch != want.ch) return "character";
  if (want.role == Role::Free) {
    // A blank shows no foreground, so only the background counts. The terminal's default (-1) is
    // accepted as well as black, for cells the program never painted.
    return cell.reverse || (cell.bg != 0 && cell.bg != -1) ? "background" : "";
  }
  if (want.role == Role::EditingLine) {
    // Black on colour 7 may arrive as those two colours or as 7 on black with reverse set; both
    // look alike.
    const bool zeroOnSeven = (!cell.reverse && cell.fg == 0 && cell.bg == 7) ||
                             (cell.reverse && cell.fg == 7 && cell.bg == 0);
    return zeroOnSeven && !cell.bold && !cell.blink ? "" : "colours";
  }
  int pc = 0;
  switch (want.role) {
    case Role::Frame:
      pc = 7;
      break;
    case Role::Banner:
      pc = 15;  // painted once, in the title colour of the first scheme
      break;
    case Role::Label:
    case Role::CommandLetter:
      pc = scheme.label;
      break;
    case Role::Value:
    case Role::CommandWord:
      pc = scheme.value;
      break;
    case Role::Marker:
      // Adding 16 asks for blinking: title colour 15 of the first scheme becomes 31.
      pc = scheme.title + 16;
      break;
    // Free and EditingLine have already returned above.
    default:
      break;
  }
  if (!ShowsPcColour(cell, pc, sixteenColours)) return "colour " + std::to_string(pc);
  // Stricter than for blanks: a painted cell must have black set explicitly, and the default
  // background fails.
  return cell.bg == 0 && !cell.reverse ? "" : "background";
}

// Every cell that differs from the map, described (at most a screenful).
std::vector<std::string> Problems(const PtyRun& run, const ScreenMap& map, const Scheme& scheme,
                                  bool sixteenColours) {
  std::vector<std::string> problems;
  for (int row = 1; row <= 25; ++row) {
    for (int col = 1; col <= 80; ++col) {
      const ExpectedCell& want = map.cells[row][col];
      const ScreenCell cell = CellAt(run, row, col);
      const std::string problem = CellProblem(cell, want, scheme, sixteenColours);
      if (problem.empty()) continue;
      // The list stops at 24 lines. From the 25th problem on, the last line is replaced, leaving
      // 23 descriptions and the "... and more".
      if (problems.size() < 24) {
        problems.push_back("(" + std::to_string(row) + "," + std::to_string(col) + ") " +
                           RoleName(want.role) + ": wrong " + problem + ", seen " + Describe(cell));
      } else {
        problems.back() = "... and more";
      }
    }
  }
  return problems;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  return text;
}

// FullRecord and one more user in a fresh folder, the editor started on it.
struct Editor {
  // Declared before `run`, so it is destroyed after it: the program is killed while its folder
  // object still exists.
  TempDir dir;
  PtyRun run;

  // The user file has to be written before the launch, as the program starts on it. FullRecord
  // comes first because the expected screen shows user number 1.
  explicit Editor(const std::string& term) {
    WriteBytes(dir.Path("USERS"), FileOf({FullRecord(), MakeUser("SECOND USER")}));
    LaunchOptions options;
    options.workDir = dir.dir();
    options.term = term;
    Launch(run, options);
  }

  // The screen matches the map in the scheme and the program waits at the
  // command prompt.
  bool Settled(const ScreenMap& map, const Scheme& scheme, bool sixteenColours) {
    // Polls instead of sleeping, so a half-drawn screen is simply looked at again until the
    // deadline. The cheap cursor checks come first and spare the comparison of 2000 cells while
    // drawing goes on.
    return WaitUntil(run, [&] {
      return CursorAt(run) == std::make_pair(21, 75) && !run.cursorVisible &&
             Problems(run, map, scheme, sixteenColours).empty();
    });
  }
};

// --- The record as drawn ---

TEST(FullRecord, EveryValueInItsPlaceAndTheFileBytesAsGlyphs) {
  Editor editor("xterm-256color");
  PtyRun& run = editor.run;
  const ScreenMap map = RecordScreenMap(FullRecordValues());
  // Stops the test on failure, as the checks below would only repeat the same mismatch cell by
  // cell.
  ASSERT_TRUE(editor.Settled(map, kSchemes[0], true))
      << Joined(Problems(run, map, kSchemes[0], true)) << ScreenDump(run);

  // Value colour 10 (light green) is index 10, label colour 14 (yellow) is 11.
  for (const ShownValue& v : FullRecordValues()) {
    const int last = v.col + static_cast<int>(v.text.size()) - 1;
    EXPECT_EQ(RowText(run, v.row, v.col, last), v.text) << v.what;
    for (int col = v.col; col <= last; ++col) {
      const ScreenCell cell = CellAt(run, v.row, col);
      EXPECT_EQ(cell.fg, 10) << v.what << " column " << col;
      EXPECT_EQ(cell.bg, 0) << v.what << " column " << col;
      EXPECT_FALSE(cell.bold || cell.blink || cell.reverse) << v.what << " column " << col;
    }
  }
  for (int i = 0; i < 17; ++i) {
    for (auto [col, label] : {std::pair{3, kLeftLabels[i]}, std::pair{48, kRightLabels[i]}}) {
      const int last = col + static_cast<int>(std::string(label).size()) - 1;
      EXPECT_EQ(RowUtf8(run, 3 + i, col, last), label);
      // PC and terminal numbering swap the red and blue bits: 14 is 8+4+2 and becomes 8+1+2 = 11,
      // while 10 is 8+2 and stays as it is.
      EXPECT_EQ(CellAt(run, 3 + i, col).fg, 11) << label;
      EXPECT_EQ(CellAt(run, 3 + i, last).fg, 11) << label;
    }
  }

  // Bytes 1, 13 and 7 and the high byte 0x9A as their pictures, one cell
  // each: the name and the password keep their places and nothing moved.
  EXPECT_EQ(CellAt(run, 4, 19).ch, U'\u263A');
  // The name starts in column 17, so its sixth character, byte 0x9A, belongs in column 22.
  EXPECT_EQ(CellAt(run, 4, 22).ch, U'\u00DC');
  EXPECT_EQ(CellAt(run, 4, 27).ch, U'\u266A');
  // Byte 13 sent raw would return the cursor to column 1, and the J would not follow the note in
  // column 28.
  EXPECT_EQ(CellAt(run, 4, 28).ch, U'J');
  EXPECT_EQ(CellAt(run, 7, 21).ch, U'\u2022');
  EXPECT_EQ(CellAt(run, 7, 22).ch, U'F');
  // The rest of the name's row and the start of the row below would show any shift caused by the
  // control bytes.
  EXPECT_EQ(RowUtf8(run, 4, 48, 79), "- Expert User - No             \u2502");
  EXPECT_EQ(RowUtf8(run, 5, 3, 20), "- City/State - TOR");
  EXPECT_EQ(run.bells, 0) << "byte 7 of the password rang the bell";
  EXPECT_EQ(run.output.find('\x01'), std::string::npos) << "byte 1 reached the terminal raw";
}

// --- The seven colour schemes ---

struct CycleCase {
  const char* term;
  bool sixteenColours;
  int presses;  // of C, after the first screen
};

class ColorCycle : public ::testing::TestWithParam<CycleCase> {};

TEST_P(ColorCycle, EveryCellTakesTheColourOfItsRole) {
  const CycleCase& c = GetParam();
  Editor editor(c.term);
  PtyRun& run = editor.run;
  const ScreenMap map = RecordScreenMap(FullRecordValues());
  // Round 0 checks the opening screen before any key. Seven presses therefore check eight screens,
  // the last being the first scheme again (7 % 7 = 0), which proves that the cycle wraps.
  for (int press = 0; press <= c.presses; ++press) {
    const Scheme& scheme = kSchemes[press % 7];
    if (press > 0) SendBytes(run, "C");
    // A failed scheme does not end the loop, so one run reports on each of them.
    EXPECT_TRUE(editor.Settled(map, scheme, c.sixteenColours))
        << "scheme " << scheme.index << " after " << press << " presses of C\n"
        << Joined(Problems(run, map, scheme, c.sixteenColours)) << ScreenDump(run);
  }
  EXPECT_EQ(run.bells, 0);
  EXPECT_FALSE(run.exited);
}

// The first terminal goes through the whole cycle. The second covers eight colours, where bright
// ones appear as bold, and stops at the fourth scheme.
INSTANTIATE_TEST_SUITE_P(Terminals, ColorCycle,
                         ::testing::Values(CycleCase{"xterm-256color", true, 7},
                                           CycleCase{"xterm", false, 3}),
                         [](const ::testing::TestParamInfo<CycleCase>& info) {
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names, so "xterm-256color" becomes "xterm_256color".
                           std::string name = info.param.term;
                           for (char& ch : name) {
                             if (ch == '-') ch = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace kalvore::e2e
