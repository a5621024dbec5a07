// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
#include "support/compare.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "base/cp437.h"
#include "display/fields.h"
#include "userfile/texts.h"

namespace kalvore::testing {

namespace {

// Compares records, user files and screens, and turns what differs into lines a person can read.
// RecordFields lists the named fields and HeldBits marks the bits they own; RecordDifferences uses
// both, so a differing bit shows up either under a field's name or in a run of bytes that no field
// holds. SameUserFile cuts its two files into records and passes the pairs to RecordDifferences;
// it and SameRecord word their failures through Failure. SameScreen takes another path: TextOf
// turns cells into glyphs and words, and ScreenDifferences compares those. An empty list or string
// means alike, which SameRecord and SameScreen turn into success.
constexpr size_t kMostLines = 24;  // of differences in one message

// --- The record's fields, as the messages name them ---
//
// The one place that knows where the field names come from: the record
// screen's field table, whose labels are the names the sysop sees.

struct NamedField {
  // A field of the record under the name the messages give it; the kind decides both how
  // RecordDifferences compares it and how ValueText prints it.
  std::string name;  // "Security"
  FieldKind kind;
  // Positions count from 1, so code that indexes the record's array subtracts 1 from span.first.
  FieldSpan span;
  // Read for FieldKind::Option alone; several options share one span and differ in this number.
  int bit;  // an option's bit in the option word
};

// Keeps the order of kFields, which is therefore the order of the lines in a failure message.
std::vector<NamedField> RecordFields() {
  std::vector<NamedField> fields;
  for (const ScreenField& f : kFields) {
    fields.push_back({std::string(LabelWords(f)), f.field.kind, f.field.bytes, f.field.bit});
  }
  return fields;
}

// The bits of each byte of the record that a field holds.
std::array<unsigned char, kRecordSize> HeldBits(const std::vector<NamedField>& fields) {
  // Starts with nothing held, then sets bits field by field; what is still 0 at the end is what
  // RecordDifferences checks as raw bytes.
  std::array<unsigned char, kRecordSize> held{};
  for (const NamedField& f : fields) {
    if (f.kind == FieldKind::Option) {
      // The option word is stored low byte first, so bit 9 is in the word's second byte (9 / 8 =
      // 1) under the mask 0x02 (9 % 8 = 1). The bits are or-ed in because options share these
      // bytes.
      held[static_cast<size_t>(f.span.first - 1 + f.bit / 8)] |=
          static_cast<unsigned char>(1u << (f.bit % 8));
    } else {
      // Fields other than options own their bytes whole, even bytes that ValueText does not show
      // plainly, because RecordDifferences compares all of them.
      for (int i = 0; i < f.span.width; ++i) held[static_cast<size_t>(f.span.first - 1 + i)] = 0xFF;
    }
  }
  return held;
}

// Gives bytes as two-digit hex with blanks between, such as "0A FF". The buffer fits exactly: a
// separator, two digits and the closing NUL. The loop variable must stay unsigned, or a byte of
// 0x80 and above could be widened as a negative number and print more than two digits.
std::string Hex(std::string_view bytes) {
  std::string out;
  char two[4];
  for (unsigned char b : bytes) {
    std::snprintf(two, sizeof two, "%s%02X", out.empty() ? "" : " ", b);
    out += two;
  }
  return out;
}

// Bytes as the screen shows them: printable ASCII as itself, any other
// byte as its code-page-437 glyph.
std::string Glyphs(std::string_view bytes) {
  // The result is UTF-8, so it can be longer in bytes than the input; one input byte still gives
  // one glyph.
  std::string out;
  for (unsigned char b : bytes) {
    out += b >= 0x20 && b < 0x7F ? std::string(1, static_cast<char>(b)) : Cp437GlyphUtf8(b);
  }
  return out;
}

// A text field in quotes, its trailing blanks counted rather than shown.
std::string Quoted(std::string_view bytes) {
  // Strips 0x20 alone, so trailing NULs stay visible as glyphs. A 31-byte name holding BERT reads
  // "BERT" + 27 blanks, which shows a wrong fill that plain quotes would hide.
  size_t end = bytes.size();
  while (end > 0 && bytes[end - 1] == ' ') --end;
  std::string out = "\"" + Glyphs(bytes.substr(0, end)) + "\"";
  if (end < bytes.size()) out += " + " + std::to_string(bytes.size() - end) + " blanks";
  return out;
}

// Copies span.width bytes whatever they are, NULs included, so the result can be compared as raw
// storage as well as printed.
std::string FieldBytes(const UserRecord& r, FieldSpan span) {
  return std::string(reinterpret_cast<const char*>(r.data()) + span.first - 1,
                     static_cast<size_t>(span.width));
}

// A field's value as the messages show it: texts quoted, numbers as
// numbers, dates and names as the record screen shows them.
std::string ValueText(const UserRecord& r, const NamedField& f) {
  // Points at the field's first byte for the two date formatters; the other kinds go through
  // helpers that take the record and the span.
  const unsigned char* bytes = r.data() + f.span.first - 1;
  switch (f.kind) {
    case FieldKind::Text:
    case FieldKind::LastOn:
    case FieldKind::Echo:
    case FieldKind::Protocol:
      return Quoted(FieldBytes(r, f.span));
    case FieldKind::Level:
    case FieldKind::Count:
    case FieldKind::RightMargin:
      return std::to_string(FieldInt16(r, f.span));
    case FieldKind::PageLength:
    case FieldKind::Graphics:
      return std::to_string(FieldByte(r, f.span));
    case FieldKind::Total: {
      char text[32];
      // Nine significant digits are enough to tell any two different IEEE single-precision values
      // apart, so rounding in the message does not hide a small difference.
      std::snprintf(text, sizeof text, "%.9g", static_cast<double>(FieldSingle(r, f.span)));
      return text;
    }
    case FieldKind::DirectoryDate:
      return FormatDirDate(bytes);
    case FieldKind::SubscriptionDate:
      return FormatPackedDate(bytes);
    case FieldKind::Option:
      return OptionFlag(FieldInt16(r, f.span), f.bit) ? "Yes" : "No";
    case FieldKind::RecordNumber:
    // These kinds leave the switch and fall to the hex dump below, so a kind without its own
    // wording still prints its bytes. With no default label, a compiler that warns about unhandled
    // enumerators can point out a new kind.
    case FieldKind::Deleted:
      break;  // no field of the screen's table
  }
  return Hex(FieldBytes(r, f.span));
}

// Tests for deletion first, so a deleted record is named by that and not by whatever its name
// field holds. A name of nothing but blanks and NULs leaves just the number, as in "record 2".
std::string RecordName(int number, const UserRecord& r) {
  std::string name = "record " + std::to_string(number);
  if (IsDeleted(r)) return name + " (deleted)";
  std::string user = FieldText(r, field::UserName);
  while (!user.empty() && (user.back() == ' ' || user.back() == '\0')) user.pop_back();
  return user.empty() ? name : name + " (" + Glyphs(user) + ")";
}

// The index counts from 0 and must name a whole record inside the file, since nothing here checks
// the length; SameUserFile keeps to this by comparing the index with the record counts first.
UserRecord RecordAt(std::string_view file, size_t index) {
  UserRecord r{};
  std::copy_n(file.begin() + static_cast<long>(index * kRecordSize), kRecordSize, r.begin());
  return r;
}

::testing::AssertionResult Failure(const char* actualText, const char* expectedText,
                                   const std::string& what, const std::vector<std::string>& lines) {
  ::testing::AssertionResult failure = ::testing::AssertionFailure();
  failure << actualText << " is not the " << what << " " << expectedText << ":";
  // The cap keeps a badly wrong file from flooding the output: 30 differences print as 24 lines
  // and "... and 6 more".
  for (size_t i = 0; i < lines.size() && i < kMostLines; ++i) failure << "\n  " << lines[i];
  if (lines.size() > kMostLines) failure << "\n  ... and " << lines.size() - kMostLines << " more";
  return failure;
}

}  // namespace

std::vector<std::string> RecordDifferences(const UserRecord& actual, const UserRecord& expected) {
  // Both tables are built on the first call and reused after it. The order of the two lines
  // matters, as the second is made from the first.
  static const std::vector<NamedField> fields = RecordFields();
  static const std::array<unsigned char, kRecordSize> held = HeldBits(fields);
  std::vector<std::string> lines;
  for (const NamedField& f : fields) {
    bool differs = false;
    if (f.kind == FieldKind::Option) {
      // Compares the one bit and not the word, or a change to one option would be reported for all
      // options that share the word.
      differs = OptionFlag(FieldInt16(actual, f.span), f.bit) !=
                OptionFlag(FieldInt16(expected, f.span), f.bit);
    } else {
      differs = FieldBytes(actual, f.span) != FieldBytes(expected, f.span);
    }
    if (!differs) continue;
    std::string want = ValueText(expected, f), got = ValueText(actual, f);
    // Different bytes can format to the same text. The hex is added then, so that the line does
    // not claim to expect and get the same thing.
    if (want == got) {  // alike as shown, not as stored
      want += " (bytes " + Hex(FieldBytes(expected, f.span)) + ")";
      got += " (bytes " + Hex(FieldBytes(actual, f.span)) + ")";
    }
    lines.push_back(f.name + ": expected " + want + ", got " + got);
  }
  // Bytes, or bits of the option word, that no field holds: each run of
  // them that differs.
  for (size_t i = 0; i < kRecordSize;) {
    // The exclusive-or leaves the bits that differ, and masking with ~held drops those a field has
    // already accounted for.
    if (((actual[i] ^ expected[i]) & ~held[i]) == 0) {
      ++i;
      continue;
    }
    // Grows the run while the next byte also has a differing bit outside the fields; a byte that
    // is alike, or differs only inside a field, ends it.
    size_t end = i + 1;
    while (end < kRecordSize && ((actual[end] ^ expected[end]) & ~held[end]) != 0) ++end;
    // Here i counts from 0 and end is one past the run, so i = 46 and end = 48 give "bytes 47-48",
    // numbered from 1 like the field spans.
    const std::string where = end - i == 1
                                  ? "byte " + std::to_string(i + 1)
                                  : "bytes " + std::to_string(i + 1) + "-" + std::to_string(end);
    const auto span = [&](const UserRecord& r) {
      return std::string_view(reinterpret_cast<const char*>(r.data()) + i, end - i);
    };
    // A byte that reaches this point has a differing bit that is not held, so if held[i] is not 0
    // the byte is held in part, which only options do. The wording goes by the first byte of the
    // run.
    lines.push_back(where + ", which no field holds" +
                    (held[i] != 0 ? " (the option word's spare bits)" : "") + ": expected " +
                    Hex(span(expected)) + ", got " + Hex(span(actual)));
    i = end;
  }
  return lines;
}

::testing::AssertionResult SameRecord(const char* actualText, const char* expectedText,
                                      const UserRecord& actual, const UserRecord& expected) {
  const std::vector<std::string> lines = RecordDifferences(actual, expected);
  if (lines.empty()) return ::testing::AssertionSuccess();
  return Failure(actualText, expectedText, "record", lines);
}

::testing::AssertionResult SameUserFile(const char* actualText, const char* expectedText,
                                        std::string_view actual, std::string_view expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  std::vector<std::string> lines;
  // The division drops a part record: with 128-byte records, 300 bytes are 2 records and a tail of
  // 44 bytes, which is compared after the loop.
  const size_t haveRecords = actual.size() / kRecordSize;
  const size_t wantRecords = expected.size() / kRecordSize;
  for (size_t i = 0; i < std::max(haveRecords, wantRecords); ++i) {
    const int number = static_cast<int>(i + 1);
    if (i >= haveRecords) {
      lines.push_back(RecordName(number, RecordAt(expected, i)) + ": missing");
      continue;
    }
    if (i >= wantRecords) {
      lines.push_back(RecordName(number, RecordAt(actual, i)) + ": not expected");
      continue;
    }
    // Lines carry the expected record's name, so a record whose user name is itself wrong is still
    // listed under the name the test knows.
    const UserRecord want = RecordAt(expected, i);
    for (const std::string& line : RecordDifferences(RecordAt(actual, i), want)) {
      lines.push_back(RecordName(number, want) + ", " + line);
    }
  }
  // A part record at the end.
  const std::string_view haveTail = actual.substr(haveRecords * kRecordSize);
  const std::string_view wantTail = expected.substr(wantRecords * kRecordSize);
  // Equal tails still count as a difference when the numbers of whole records differ, because the
  // same bytes then stand at different places in the files. With both tails empty, the missing or
  // extra records have already been listed.
  if (haveTail != wantTail || (!haveTail.empty() && haveRecords != wantRecords)) {
    const auto tail = [](std::string_view bytes) {
      return bytes.empty() ? std::string("none")
                           : std::to_string(bytes.size()) + " bytes (" + Hex(bytes) + ")";
    };
    lines.push_back("after the whole records, a part record: expected " + tail(wantTail) +
                    ", got " + tail(haveTail));
  }
  if (lines.empty()) lines.push_back("the bytes differ");  // never left unsaid
  return Failure(actualText, expectedText, "user file", lines);
}

// --- Screens ---

std::string ScreenDifferences(const ScreenText& actual, const ScreenText& expected) {
  // Row pictures are collected here and the notes on looks separately, so that the notes follow
  // all the rows.
  std::string out;
  std::vector<std::string> looks;
  const size_t rows = std::max(actual.size(), expected.size());
  for (size_t row = 0; row < rows; ++row) {
    // Stands in for a row that one screen lacks, so that the cells of the other screen's row all
    // get '^'.
    static const std::vector<CellText> kNoRow;
    const std::vector<CellText>& have = row < actual.size() ? actual[row] : kNoRow;
    const std::vector<CellText>& want = row < expected.size() ? expected[row] : kNoRow;
    std::string marks;
    bool differs = false;
    for (size_t col = 0; col < std::max(have.size(), want.size()); ++col) {
      const bool both = col < have.size() && col < want.size();
      // The test for both cells comes first because it guards the indexing. A cell whose glyph
      // differs gets '^' and no note on its look, even if that differs too.
      if (!both || have[col].glyph != want[col].glyph) {
        marks += '^';
        differs = true;
      } else if (have[col].look != want[col].look) {
        marks += '~';
        differs = true;
        looks.push_back("row " + std::to_string(row + 1) + " col " + std::to_string(col + 1) +
                        " '" + want[col].glyph + "': expected " + want[col].look + ", got " +
                        have[col].look);
      } else {
        marks += ' ';
      }
    }
    if (!differs) continue;
    const auto text = [](const std::vector<CellText>& cells) {
      std::string line;
      for (const CellText& c : cells) line += c.glyph;
      return line;
    };
    while (!marks.empty() && marks.back() == ' ') marks.pop_back();
    // The marks are indented by 12 columns, the width of "  expected |" and "  got      |". There
    // is one mark per cell and not per UTF-8 byte, so they line up where a glyph takes one column.
    out += "row " + std::to_string(row + 1) + "\n  expected |" + text(want) + "|\n  got      |" +
           text(have) + "|\n            " + marks + "\n";
  }
  for (size_t i = 0; i < looks.size() && i < 8; ++i) out += looks[i] + "\n";
  if (looks.size() > 8) out += "... and " + std::to_string(looks.size() - 8) + " more cells\n";
  return out;
}

ScreenText TextOf(const ConsoleCells& cells) {
  ScreenText text;
  for (const auto& row : cells) {
    std::vector<CellText>& line = text.emplace_back();
    for (const Cell& c : row) {
      // The foreground number carries the blink: 16 and above blink, and the colour is the
      // remainder, so 30 reads as colour 14, blinking. Cells are compared by this text and their
      // glyph, not by raw code.
      std::string look = "colour " + std::to_string(c.fg % 16) + " on " + std::to_string(c.bg);
      if (c.fg >= 16) look += ", blinking";
      line.push_back({Cp437GlyphUtf8(c.ch), look});
    }
  }
  return text;
}

::testing::AssertionResult SameScreen(const char* actualText, const char* expectedText,
                                      const ConsoleCells& actual, const ConsoleCells& expected) {
  const std::string differences = ScreenDifferences(TextOf(actual), TextOf(expected));
  if (differences.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << actualText << " is not the screen " << expectedText << ":\n"
         << differences;
}

}  // namespace kalvore::testing
