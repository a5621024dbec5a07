// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
#include "console/console.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/cp437.h"
#include "console/headless.h"
#include "console/tune.h"
#include "support/harness.h"

namespace kalvore {
namespace {

using namespace testing;

class ConsoleModel : public ::testing::Test {
 protected:
  void SetUp() override { ResetConsole(); }
};

// The grid takes a size of at least 25 x 80 (the headless console's is the
// test's, a terminal's the window's); the record screen's view stays its
// top-left 25 x 80, where text wraps and the cursor goes. A grid made
// larger or smaller keeps what it held in its top-left.
TEST(ConsoleGrid, TakesItsSizeAndKeepsTheViewOfTheRecordScreen) {
  const struct {
    GridSize asked;
    GridSize made;
  } sizes[] = {
      {{25, 80}, {25, 80}}, {{50, 132}, {50, 132}},    {{24, 79}, {25, 80}},
      {{1, 1}, {25, 80}},   {{30, 40000}, {30, 1024}}, {{5000, 100}, {1024, 100}},
  };
  for (const auto& c : sizes) {
    const std::string what = std::to_string(c.asked.rows) + "x" + std::to_string(c.asked.cols);
    ResetConsole(c.asked);
    EXPECT_EQ(console.grid().size, c.made) << what;
    EXPECT_EQ(console.grid().cells.size(), static_cast<size_t>(c.made.rows * c.made.cols)) << what;
    EXPECT_EQ(console.grid().view, (GridSize{kRows, kCols})) << what;
    EXPECT_EQ(console.grid().window, c.asked) << what;
    console.MoveCursor(kRows, kCols);
    console.MoveCursor(kRows + 1, kCols + 1);  // outside the view: the cursor stays
    EXPECT_EQ(console.grid().row, kRows) << what;
    EXPECT_EQ(console.grid().col, kCols) << what;
    console.MoveCursor(5, 79);
    console.WriteText("abc");
    EXPECT_EQ(console.RowText(5, 79, 80), "ab") << what;
    EXPECT_EQ(console.RowText(6, 1, 1), "c") << what << ": wrapped at column 80";
  }
  ResetConsole({30, 100});
  console.MoveCursor(25, 70);
  console.WriteText("kept");
  console.grid().At(30, 100).ch = 'z';
  console.grid().Resize({40, 120});
  EXPECT_EQ(console.RowText(25, 70, 73), "kept");
  EXPECT_EQ(console.CellAt(30, 100).ch, 'z');
  EXPECT_EQ(console.CellAt(40, 120).ch, ' ');
  console.grid().Resize({25, 80});
  EXPECT_EQ(console.grid().size, (GridSize{25, 80}));
  EXPECT_EQ(console.RowText(25, 70, 73), "kept");
  ResetConsole();
}

TEST_F(ConsoleModel, TextWrapsPastColumn80ToTheNextRow) {
  console.MoveCursor(5, 78);
  console.SetColor(12, 1);
  console.WriteText("abcd");
  EXPECT_EQ(console.RowText(5, 78, 80), "abc");
  EXPECT_EQ(console.RowText(6, 1, 1), "d");
  EXPECT_EQ(console.CellAt(6, 1).fg, 12);
  EXPECT_EQ(console.CellAt(6, 1).bg, 1);
  EXPECT_EQ(console.grid().row, 6);
  EXPECT_EQ(console.grid().col, 2);
}

TEST_F(ConsoleModel, LineEndMovesToColumnOneOfTheNextRow) {
  console.MoveCursor(3, 40);
  console.WriteLine("x");
  EXPECT_EQ(console.grid().row, 4);
  EXPECT_EQ(console.grid().col, 1);
  console.WriteText("a\rb");
  EXPECT_EQ(console.RowText(4, 1, 1), "a");
  EXPECT_EQ(console.RowText(5, 1, 1), "b");
}

// On rows 24 and 25 a line end scrolls rows 1-24; row 25 never moves.
TEST_F(ConsoleModel, LineEndOnTheLastTwoRowsScrollsTheTextWindowOnly) {
  for (int row : {24, 25}) {
    ResetConsole();
    console.MoveCursor(1, 1);
    console.WriteText("top");
    console.MoveCursor(2, 1);
    console.WriteText("second");
    console.MoveCursor(24, 1);
    console.WriteText("bottom");
    console.MoveCursor(25, 1);
    console.WriteText("status");
    console.MoveCursor(row, 10);
    console.WriteLine("");
    EXPECT_EQ(console.RowText(1, 1, 6), "second") << "row " << row;
    EXPECT_EQ(console.RowText(23, 1, 6), "bottom") << "row " << row;
    EXPECT_EQ(console.RowText(24, 1, 6), "      ") << "row " << row;
    EXPECT_EQ(console.RowText(25, 1, 6), "status") << "row " << row;
    EXPECT_EQ(console.grid().row, 24);
    EXPECT_EQ(console.grid().col, 1);
  }
}

TEST_F(ConsoleModel, WriteIntegerUsesTheConsoleNumberFormat) {
  struct Case {
    long value;
    const char* text;
  } cases[] = {{0, " 0 "},         {5, " 5 "},          {-3, "-3 "},
               {32767, " 32767 "}, {-32768, "-32768 "}, {-2147483648L, "-2147483648 "}};
  for (const auto& c : cases) {
    ResetConsole();
    console.WriteInteger(c.value);
    EXPECT_EQ(console.RowText(1, 1, static_cast<int>(std::string(c.text).size())), c.text);
    EXPECT_EQ(console.grid().col, 1 + static_cast<int>(std::string(c.text).size()));
  }
}

TEST_F(ConsoleModel, BlinkingIsTheColourPlus16AndSetColorKeepsAnOmittedBackground) {
  console.SetColor(14 + 16, 3);
  console.WriteText("a");
  console.SetColor(14);
  console.WriteText("b");
  EXPECT_EQ(console.CellAt(1, 1).fg, 30);
  EXPECT_EQ(console.CellAt(1, 2).fg, 14);
  EXPECT_EQ(console.CellAt(1, 2).bg, 3);
}

TEST_F(ConsoleModel, BellCharacterSoundsAndPaintsNothing) {
  console.WriteText("a\ab");
  EXPECT_EQ(console.RowText(1, 1, 2), "ab");
  ASSERT_EQ(headless.sounds.size(), 1u);
  EXPECT_EQ(headless.sounds[0], (Sound{SoundKind::Bell}));
}

TEST_F(ConsoleModel, WriteGlyphsDrawsControlBytesInsteadOfObeyingThem) {
  console.MoveCursor(4, 10);
  console.SetColor(10);
  console.WriteGlyphs(std::string("A\rB\aC\0D", 7));
  EXPECT_EQ(console.RowText(4, 10, 16), std::string("A\rB\aC\0D", 7));
  for (int col = 10; col <= 16; ++col) EXPECT_EQ(console.CellAt(4, col).fg, 10) << col;
  EXPECT_EQ(console.grid().row, 4);
  EXPECT_EQ(console.grid().col, 17);
  EXPECT_TRUE(headless.sounds.empty());
  EXPECT_EQ(console.RowText(5), std::string(80, ' '));
}

TEST_F(ConsoleModel, KeysComeFromTheScriptAndAnEmptyQueueGivesNothing) {
  EXPECT_EQ(console.ReadKeyNoWait(), std::nullopt);
  headless.ScriptKeys("a");
  headless.ScriptKey(Key::Extended(kScanUp));
  EXPECT_EQ(console.ReadKeyNoWait(), Key::Character('a'));
  const std::optional<Key> up = console.ReadKeyNoWait();
  ASSERT_TRUE(up.has_value());
  EXPECT_TRUE(up->IsExtended());
  EXPECT_EQ(up->ScanCode(), 72);
  EXPECT_THROW(console.ReadKey(), ConsoleClosed);
  EXPECT_TRUE(headless.scriptEnded);
}

TEST_F(ConsoleModel, ToneIsRecordedByNameAndTheQuitTunePlaysThreeCs) {
  console.PlayTone(Tone::High);
  console.PlayTune("L32o5C<C<C");
  ASSERT_EQ(headless.sounds.size(), 4u);
  EXPECT_EQ(headless.sounds[0], (Sound{SoundKind::HighTone}));
  // A thirty-second note at tempo 120 lasts 62.5 ms and sounds for 7/8 of it.
  EXPECT_EQ(headless.sounds[1], (Sound{SoundKind::TuneNote, 2093, 55}));
  EXPECT_EQ(headless.sounds[2], (Sound{SoundKind::TuneNote, 1047, 55}));
  EXPECT_EQ(headless.sounds[3], (Sound{SoundKind::TuneNote, 523, 55}));
}

// The tune notation: each note's pitch from its octave and letter, its
// length from L, T or its own number, seven eighths of it sounding.
TEST(TuneNotes, FollowTheNotation) {
  struct Case {
    const char* tune;
    std::vector<Note> notes;
  } cases[] = {
      {"C", {{1047, 438, 62}}},  // octave 4, a quarter note at tempo 120: 500 ms
      {"o2a", {{440, 438, 62}}},
      {"O2A#O2A+O2B-", {{466, 438, 62}, {466, 438, 62}, {466, 438, 62}}},
      {"T60C", {{1047, 875, 125}}},
      {"L8CC16", {{1047, 219, 31}, {1047, 109, 16}}},
      {"O6>CO0<C", {{4186, 438, 62}, {65, 438, 62}}},  // octaves stop at 0 and 6
      {"L99O9T10 XC", {{1047, 438, 62}}},              // out of range, or no item: nothing
      {"L32o5C<C<C", {{2093, 55, 8}, {1047, 55, 8}, {523, 55, 8}}},
  };
  auto shown = [](const std::vector<Note>& notes) {
    std::string text;
    for (const Note& n : notes) {
      text += std::to_string(n.frequency) + " Hz " + std::to_string(n.soundMilliseconds) + "+" +
              std::to_string(n.silentMilliseconds) + " ms; ";
    }
    return text;
  };
  for (const Case& c : cases) EXPECT_EQ(shown(TuneNotes(c.tune)), shown(c.notes)) << c.tune;
}

// Every note of every octave, sharp and flat, at the pitch 4186 Hz /
// 2^(6 - octave) x 2^(semitones from C / 12) gives, rounded to the nearest.
TEST(TuneNotes, EveryNoteOfEveryOctaveHasItsPitch) {
  const char* letters = "CDEFGAB";
  const int fromC[] = {0, 2, 4, 5, 7, 9, 11};
  const struct {
    const char* mark;
    int step;
  } accidentals[] = {{"", 0}, {"#", 1}, {"-", -1}};
  for (int octave = 0; octave <= 6; ++octave) {
    for (int k = 0; k < 7; ++k) {
      for (const auto& a : accidentals) {
        const std::string tune = "O" + std::to_string(octave) + letters[k] + a.mark;
        const double hz =
            4186.0 / std::pow(2.0, 6 - octave) * std::pow(2.0, (fromC[k] + a.step) / 12.0);
        const std::vector<Note> notes = TuneNotes(tune);
        ASSERT_EQ(notes.size(), 1u) << tune;
        EXPECT_EQ(notes[0].frequency, std::lround(hz)) << tune;
      }
    }
  }
}

TEST_F(ConsoleModel, DateTextIsMonthDayYear) {
  headless.today.clear();
  std::string date = console.DateText();
  ASSERT_EQ(date.size(), 10u);
  EXPECT_EQ(date[2], '-');
  EXPECT_EQ(date[5], '-');
}

// The line editor, driven by keys.
class LineEditor : public ConsoleModel {
 protected:
  // Each text is typed as it stands, a byte a key; each extended key between
  // them; a paste as the terminal's decoder gives it.
  struct Paste {
    std::string text;
  };
  using Typed = std::variant<std::string, Key, Paste>;
  std::string Read(int col, const std::vector<Typed>& keys) {
    console.MoveCursor(23, col);
    for (const Typed& k : keys) {
      if (const Key* key = std::get_if<Key>(&k)) {
        headless.ScriptKey(*key);
      } else if (const Paste* paste = std::get_if<Paste>(&k)) {
        headless.ScriptPaste(paste->text);
      } else {
        headless.ScriptKeys(std::get<std::string>(k));
      }
    }
    return console.ReadLine();
  }
  static constexpr Key kLeft = Key::Extended(kScanLeft), kHome = Key::Extended(kScanHome),
                       kEnd = Key::Extended(kScanEnd), kDel = Key::Extended(kScanDel);
};

TEST_F(LineEditor, EditsInPlaceWithTheCursorKeys) {
  std::string line = Read(10, {"ac", kLeft, "b", kHome, "x", kDel, kEnd, "d\be\r"});
  EXPECT_EQ(line, "xbce");
  EXPECT_EQ(console.RowText(23, 10, 14), "xbce ");
  EXPECT_EQ(console.grid().row, 23);
  EXPECT_EQ(console.grid().col, 14);
}

// A hint written where the line is read stays until typing covers it.
TEST_F(LineEditor, TypingOverwritesAHintInsteadOfClearingIt) {
  console.MoveCursor(23, 57);
  console.SetColor(14);
  console.WriteText("MM-DD-YY HH:MM");
  console.SetColor(15);
  EXPECT_THROW(Read(57, {"12-\b"}), ConsoleClosed);  // stop mid-line
  EXPECT_EQ(console.RowText(23, 57, 70), "12 DD-YY HH:MM");
  EXPECT_EQ(console.CellAt(23, 57).fg, 15);
  EXPECT_EQ(console.CellAt(23, 60).fg, 14);
  EXPECT_EQ(console.grid().col, 59);
}

TEST_F(LineEditor, EscapeEmptiesTheLineAndEnterAloneGivesAnEmptyText) {
  EXPECT_EQ(Read(5, {"ab\x1b\r"}), "");
  EXPECT_EQ(console.RowText(23, 5, 6), "  ");
}

// A character the code page lacks (or a key without a PC code) is refused
// with the low tone and leaves the line as it was.
TEST_F(LineEditor, RefusesAKeyWithoutACodeWithTheLowTone) {
  EXPECT_EQ(Read(10, {"a", Key::Other(), "b\r"}), "ab");
  EXPECT_EQ(console.RowText(23, 10, 12), "ab ");
  EXPECT_EQ(headless.sounds, std::vector<Sound>{Sound{SoundKind::LowTone}});
}

// A line holds what its space shows: from the cursor to column 77, the
// caret after it on 78. Once it is full, each further character is refused
// with the low tone, at the end or inside it, and the line stays as shown;
// column 79 (the frame) and the rows around are never touched. A caller's
// limit (a field's width) makes it full sooner.
TEST_F(LineEditor, AFullLineRefusesEachFurtherCharacter) {
  console.MoveCursor(23, 79);
  console.WriteText("|");
  EXPECT_EQ(Read(70, {"abcdefghijklmnopqrst", kHome, "x\r"}), "abcdefgh");
  EXPECT_EQ(headless.sounds, std::vector<Sound>(13, Sound{SoundKind::LowTone}));
  EXPECT_EQ(console.RowText(23, 70, 79), "abcdefgh |");
  EXPECT_EQ(console.RowText(24, 1, 5), "     ");
  EXPECT_EQ(console.grid().col, 78) << "the caret after the text";

  ResetConsole();
  console.MoveCursor(23, 10);
  headless.ScriptKeys("abcdefg\r");
  EXPECT_EQ(console.ReadLine(5), "abcde");
  EXPECT_EQ(headless.sounds, std::vector<Sound>(2, Sound{SoundKind::LowTone}));
  EXPECT_EQ(console.RowText(23, 10, 16), "abcde  ");
}

// Editing keys at the ends of the line change nothing, silently. Every key
// that cannot be typed (control characters other than the editing ones,
// Tab, function, cursor-up and page keys, Alt keys, Insert) is refused with
// the low tone and changes nothing.
TEST_F(LineEditor, KeysThatCannotBeTypedAreRefusedAndChangeNothing) {
  const Key kRight = Key::Extended(kScanRight);
  struct Case {
    const char* what;
    std::vector<Typed> keys;
    std::string line;
    size_t lowTones;
  } cases[] = {
      {"Left and Backspace at the start",
       {kLeft, "\b", "ab", kHome, "\b\x7f", kLeft, "\r"},
       "ab",
       0},
      {"Right and Delete at the end", {"ab", kRight, kDel, kEnd, kDel, "\r"}, "ab", 0},
      {"control characters and Tab", {"a\x01\t\nb\r"}, "ab", 3},
      {"extended keys",
       {"a", Key::Extended(kScanF1), Key::Extended(kScanUp), Key::Extended(kScanPgDn),
        Key::Extended(16), Key::Extended(kScanIns), Key::Extended(kScanNul), "b\r"},
       "ab",
       6},
  };
  for (const Case& c : cases) {
    ResetConsole();
    EXPECT_EQ(Read(10, c.keys), c.line) << c.what;
    EXPECT_EQ(headless.sounds, std::vector<Sound>(c.lowTones, Sound{SoundKind::LowTone})) << c.what;
  }
}

// A paste is typed at the caret as its characters would be typed; an Enter
// or other control byte in it is dropped, never obeyed. What cannot go in
// (a character the code page lacks, the rest of it once the line is full)
// sounds one low tone for the whole paste; a key typed after it is refused
// on its own.
TEST_F(LineEditor, TakesAPasteAsTypedCharactersAndRefusesItsOverflowOnce) {
  const Key kPasteEnd = Key::PasteEnd();
  struct Case {
    const char* what;
    std::vector<Typed> keys;
    std::string line;
    size_t lowTones;
  } cases[] = {
      {"at the caret", {"ad", kLeft, Paste{"bc"}, "e\r"}, "abced", 0},
      {"a line end inside it",
       {Key::Pasted('a'), Key::Pasted('\r'), Key::Pasted('\n'), Key::Pasted('b'), kPasteEnd, "\r"},
       "ab",
       0},
      {"characters the code page lacks",
       {Key::Pasted('a'), Key::PastedOther(), Key::Pasted('b'), Key::PastedOther(), kPasteEnd,
        "\r"},
       "ab",
       1},
      {"more than the line holds",
       {Paste{std::string(300, 'x')}, "y", Paste{"zz"}, "\r"},
       std::string(68, 'x'),
       3},
  };
  for (const Case& c : cases) {
    ResetConsole();
    EXPECT_EQ(Read(10, c.keys), c.line) << c.what;
    EXPECT_EQ(headless.sounds, std::vector<Sound>(c.lowTones, Sound{SoundKind::LowTone})) << c.what;
  }
}

// Escape leaves the whole space the text covered blank (the hint that
// stood there is gone), the caret at its start. The read is stopped there
// to look.
TEST_F(LineEditor, EscapeBlanksWhatTheTextCovered) {
  console.MoveCursor(23, 70);
  console.WriteText("MM-DD-YY |");
  EXPECT_THROW(Read(70, {"abcdef", "\x1b"}), ConsoleClosed);
  EXPECT_EQ(console.RowText(23, 70, 79), "      YY |");
  EXPECT_EQ(console.grid().col, 70);
}

TEST(Cp437, GlyphsOfBoxDrawingControlAndHighBytes) {
  EXPECT_EQ(Cp437Glyph(0), U' ');
  EXPECT_EQ(Cp437Glyph(1), U'\u263A');
  EXPECT_EQ(Cp437Glyph('A'), U'A');
  EXPECT_EQ(Cp437Glyph(179), U'\u2502');
  EXPECT_EQ(Cp437Glyph(196), U'\u2500');
  EXPECT_EQ(Cp437Glyph(218), U'\u250C');
  EXPECT_EQ(Cp437Glyph(217), U'\u2518');
  EXPECT_EQ(Cp437Glyph(0x9A), U'\u00DC');
  EXPECT_EQ(Cp437Glyph(127), U'\u2302');
  for (int b = 128; b < 256; ++b) {
    auto back = Cp437Byte(Cp437Glyph(static_cast<unsigned char>(b)));
    ASSERT_TRUE(back.has_value()) << b;
    EXPECT_EQ(*back, b);
  }
  EXPECT_FALSE(Cp437Byte(U'\u20AC').has_value());  // the euro sign is not in the code page
  EXPECT_FALSE(Cp437Byte(U'\x1b').has_value());
}

// Names from the command line are text in the user's locale.
TEST(Cp437, TextOfTheLocaleBecomesCodePageBytes) {
  const std::string saved = std::setlocale(LC_CTYPE, nullptr);
  struct Case {
    const char* locale;
    std::string text;
    std::string bytes;
  } cases[] = {
      {"C.UTF-8",
       "\xC3\xBC"
       "ber/USERS",
       "\x81"
       "ber/USERS"},
      {"C.UTF-8",
       "a\xE2\x94\x82"
       "b",
       "a\xB3"
       "b"},
      {"C.UTF-8",
       "\xE2\x82\xAC"
       "1",
       "?1"},                          // no euro sign in the code page
      {"C.UTF-8", "x\xE9y", "x?y"},    // a byte that is no UTF-8 character
      {"C.UTF-8", "cut\xC3", "cut?"},  // a character cut short
      {"C",
       "\xC3\xBC"
       "ber",
       "??ber"},  // ASCII only
      {"C", "plain", "plain"},
  };
  for (const Case& c : cases) {
    ASSERT_NE(std::setlocale(LC_CTYPE, c.locale), nullptr) << c.locale;
    EXPECT_EQ(Cp437FromLocale(c.text), c.bytes) << c.locale << " " << c.text;
  }
  std::setlocale(LC_CTYPE, saved.c_str());
}

}  // namespace
}  // namespace kalvore
