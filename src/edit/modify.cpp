// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// The Modify command: the field letters over the labels, the field question,
// and one editor per kind of field. Every accepted value is written to the
// user file at once.
#include <array>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/failure.h"
#include "console/console.h"
#include "display/display.h"
#include "edit/edit.h"
#include "prompt/prompt.h"
#include "userfile/schema.h"

namespace kalvore {

namespace {

// Pieces of a prompt that alternate between ValueColor (even positions)
// and TitleColor (odd positions).
void WritePromptPieces(Console& console, const Session& session,
                       std::initializer_list<const char*> pieces) {
  bool title = false;
  for (const char* piece : pieces) {
    console.SetColor(title ? TitleColor(session) : ValueColor(session));
    console.WriteText(piece);
    title = !title;
  }
}

void WritePrompt(Console& console, const Session& session, const ScreenField& entry) {
  console.SetColor(ValueColor(session));
  console.WriteText(entry.prompt);
}

// A hint in LabelColor, with the cursor put back onto the hint's column
// `typeAt` so that typing overwrites it.
void WriteHint(Console& console, const Session& session, std::string_view hint, int typeAt) {
  console.SetColor(LabelColor(session));
  console.WriteText(hint);
  console.MoveCursor(session.promptRow, typeAt, 1);
}

// What an editor's question gave: the change its value makes; none, with
// Done, when the value was refused (the low tone has said why); given up
// (Abandoned) by Enter alone or a refused number.
struct Answer {
  Outcome outcome = Outcome::Done;
  std::optional<RecordChange> change;
};

Answer GivenUp() { return {Outcome::Abandoned, std::nullopt}; }

// The change, or the low tone with the field's reason when there is none.
Answer Checked(Console& console, const ScreenField& entry, std::optional<RecordChange> change) {
  if (!change) LowTone(console, FieldRefusal(entry));
  return {Outcome::Done, std::move(change)};
}

// "8", "72" of a field's range, for its prompt.
std::string Least(const ScreenField& entry) { return std::to_string(entry.field.least); }
std::string Most(const ScreenField& entry) { return std::to_string(entry.field.most); }

// --- The editors' questions: each asks for its value after the field
// letter echoed on the prompt row, and checks it ---

// Text (checked by nothing but its width: the line holds no more) and last
// on (a date and time as its hint shows, or blank).
Answer AskText(Session& session, Console& console, const ScreenField& entry) {
  WritePrompt(console, session, entry);
  if (entry.field.kind == FieldKind::LastOn) WriteHint(console, session, kLastOnForm, 57);
  console.SetColor(LabelColor(session));
  const bool text = entry.field.kind == FieldKind::Text;
  const size_t longest = text ? static_cast<size_t>(entry.field.bytes.width) : SIZE_MAX;
  const std::optional<std::string> line = ReadText(console, session, longest);
  if (!line) return GivenUp();
  return Checked(console, entry, LineChange(entry.field, *line));
}

// Levels, counts, the right margin and the page length: a 16-bit number.
Answer AskInteger(Session& session, Console& console, const ScreenField& entry) {
  switch (entry.field.kind) {
    case FieldKind::RightMargin:
      WritePromptPieces(
          console, session,
          {"  Enter NEW right margin <", Least(entry).c_str(), "-", Most(entry).c_str(), "> "});
      break;
    case FieldKind::PageLength:
      WritePromptPieces(
          console, session,
          {"  Enter NEW page length (", Least(entry).c_str(), "-", Most(entry).c_str(), ") "});
      break;
    default:
      WritePrompt(console, session, entry);
  }
  console.SetColor(LabelColor(session));
  const std::optional<int16_t> n = ReadInteger(console, session, FieldRefusal(entry));
  if (!n) return GivenUp();
  return Checked(console, entry, NumberChange(entry.field, *n));
}

Answer AskTotal(Session& session, Console& console, const ScreenField& entry) {
  WritePrompt(console, session, entry);
  console.SetColor(LabelColor(session));
  const std::optional<double> n = ReadWholeNumber(console, session, FieldRefusal(entry));
  if (!n) return GivenUp();
  return Checked(console, entry, NumberChange(entry.field, *n));
}

// The echo and the protocol: one key.
Answer AskKey(Session& session, Console& console, const ScreenField& entry) {
  const std::optional<Key> key = ReadPromptKey(console, session);
  if (!key) return GivenUp();
  return Checked(
      console, entry,
      key->IsCharacter() ? KeyChange(entry.field, static_cast<char>(key->Byte())) : std::nullopt);
}

Answer AskEcho(Session& session, Console& console, const ScreenField& entry) {
  WritePrompt(console, session, entry);
  // Each echo letter over the blank before its name in the prompt.
  constexpr int kLetterCols[] = {30, 37, 50};
  static_assert(std::size(kLetterCols) == kEchoLetters.size());
  console.SetColor(TitleColor(session));
  for (size_t i = 0; i < kEchoLetters.size(); ++i) {
    console.MoveCursor(session.promptRow, kLetterCols[i]);
    console.WriteText(kEchoLetters.substr(i, 1));
  }
  console.MoveCursor(session.promptRow, 57, 1);
  console.SetColor(LabelColor(session));
  return AskKey(session, console, entry);
}

// Both dates: typed as MMDDYY at the hint.
Answer AskDate(Session& session, Console& console, const ScreenField& entry) {
  WritePrompt(console, session, entry);
  std::string hint(" ");
  hint += kDateForm;
  WriteHint(console, session, hint, 45);
  console.SetColor(LabelColor(session));
  const std::optional<std::string> line = ReadText(console, session);
  if (!line) return GivenUp();
  return Checked(console, entry, LineChange(entry.field, *line));
}

Answer AskProtocol(Session& session, Console& console, const ScreenField& entry) {
  std::string letters(1, static_cast<char>(entry.field.least));
  letters += '-';
  letters += static_cast<char>(entry.field.most);
  WritePromptPieces(console, session,
                    {"  Enter NEW protocol <", letters.c_str(), ",", " N", "one> "});
  console.SetColor(LabelColor(session));
  return AskKey(session, console, entry);
}

// The graphics field: a number from the colour chart.
Answer AskGraphics(Session& session, Console& console, const ScreenField& entry) {
  const std::optional<int16_t> n = AskColorChart(session, console, FieldRefusal(entry));
  if (!n) return GivenUp();
  return Checked(console, entry, NumberChange(entry.field, *n));
}

// An option for users who may hold either value: asked yes or no.
Answer AskOption(Session& session, Console& console, const ScreenField& entry) {
  console.SetColor(ValueColor(session));
  console.WriteText("  Set ");
  console.SetColor(LabelColor(session));
  console.WriteText(LabelWords(entry));
  console.SetColor(ValueColor(session));
  console.WriteText(" to ");
  WritePromptPieces(console, session, {"", "Y", "es or ", "N", "o ? "});
  console.SetColor(LabelColor(session));
  const std::optional<Key> key = ReadPromptKey(console, session);
  if (!key) return GivenUp();
  if (!key->IsCharacter('Y') && !key->IsCharacter('N')) {
    LowTone(console, "Answer Y or N");
    return {Outcome::Done, std::nullopt};
  }
  return {Outcome::Done, OptionValueChange(entry.field, key->IsCharacter('Y'))};
}

// The question of every field but the options, whose single-user editor
// asks nothing.
Answer AskValue(Session& session, Console& console, const ScreenField& entry) {
  switch (entry.field.kind) {
    case FieldKind::Text:
    case FieldKind::LastOn:
      return AskText(session, console, entry);
    case FieldKind::Level:
    case FieldKind::Count:
    case FieldKind::RightMargin:
    case FieldKind::PageLength:
      return AskInteger(session, console, entry);
    case FieldKind::Total:
      return AskTotal(session, console, entry);
    case FieldKind::Echo:
      return AskEcho(session, console, entry);
    case FieldKind::DirectoryDate:
    case FieldKind::SubscriptionDate:
      return AskDate(session, console, entry);
    case FieldKind::Option:
      return AskOption(session, console, entry);
    case FieldKind::Graphics:
      return AskGraphics(session, console, entry);
    case FieldKind::Protocol:
      return AskProtocol(session, console, entry);
    case FieldKind::RecordNumber:
    case FieldKind::Deleted:
      break;  // no field letter has them
  }
  return {Outcome::Done, std::nullopt};
}

// Whether the change stores the deleted mark as a level.
bool StoresDeletedMark(const ScreenField& entry, const RecordChange& change) {
  const std::array<unsigned char, 2> mark = EncodeInt16(DeletedLevel);
  return entry.field.kind == FieldKind::Level &&
         std::string_view(change.bytes) ==
             std::string_view(reinterpret_cast<const char*>(mark.data()), mark.size());
}

// Flips one option: its bit alone is written, so the other options and
// bits 12-15 of the option word keep what the file holds.
Outcome ToggleOption(Session& session, Console& console, const ScreenField& entry) {
  Region region(region::Shared);
  const bool shown = OptionFlag(FieldInt16(session.recordCopy, entry.field.bytes), entry.field.bit);
  HighTone(console);
  return StoreChange(session, console, OptionValueChange(entry.field, !shown));
}

// The record screen's editor of the field: its question, then the store
// into the record on screen.
Outcome RunEditor(Session& session, Console& console, const ScreenField& entry) {
  if (entry.field.kind == FieldKind::Option) return ToggleOption(session, console, entry);
  const Answer answer = AskValue(session, console, entry);
  if (answer.outcome == Outcome::Abandoned) {
    // Given up at the chart: the values it covered are painted again; the
    // record screen then brings back the labels.
    if (entry.field.kind == FieldKind::Graphics) ShowRecord(console, session);
    return Outcome::Abandoned;
  }
  if (!answer.change) return Outcome::Done;
  HighTone(console);
  const Outcome outcome = StoreChange(session, console, *answer.change);
  if (outcome != Outcome::Done) return outcome;
  // The deleted mark as a level: the user's data stays, Next and Previous
  // pass over it, and any other level brings it back.
  if (StoresDeletedMark(entry, *answer.change)) {
    ShowNote(console, "User now counts as deleted; a new level brings the user back");
  }
  if (entry.field.kind == FieldKind::Graphics) ClearPromptLine(console);
  return Outcome::Done;
}

// The field question at the start of the prompt row: the entry of the
// letter pressed (echoed after the high tone), or null after the low tone.
const ScreenField* AskFieldLetter(Session& session, Console& console) {
  console.MoveCursor(session.promptRow, kPromptCol, 1);
  WritePromptPieces(console, session, {"Field to modify <", "A", "-", "!", "> ? "});

  console.SetColor(LabelColor(session));
  const Key key = console.ReadKey().UpperCased();
  const ScreenField* entry =
      key.IsCharacter() ? FieldOfLetter(static_cast<char>(key.Byte())) : nullptr;
  HighTone(console);
  console.WriteText(key.EchoText());
  if (entry == nullptr) LowTone(console, "Not a field letter");
  return entry;
}

// The field letters with their labels, in columns on the rows above the
// prompt row, for a screen that does not show the labels (the list).
constexpr int kLegendRows = 11;
constexpr int kLegendColumnWidth = 26;
static_assert(kLegendRows * 3 >= static_cast<int>(kFields.size()), "three columns hold them all");

void EraseFieldLegend(Session& session, Console& console) {
  const int width = console.grid().view.cols - 1;
  for (int row = session.promptRow - kLegendRows; row < session.promptRow; ++row) {
    console.MoveCursor(row, 1, 0);
    console.WriteBlanks(width);
  }
}

void PaintFieldLegend(Session& session, Console& console) {
  const int first = session.promptRow - kLegendRows;
  console.SetColor(ValueColor(session));
  EraseFieldLegend(session, console);
  for (size_t i = 0; i < kFields.size(); ++i) {
    const ScreenField& f = kFields[i];
    console.MoveCursor(first + static_cast<int>(i) % kLegendRows,
                       kPromptCol + static_cast<int>(i) / kLegendRows * kLegendColumnWidth);
    console.SetColor(TitleColor(session));
    console.WriteText(std::string(1, f.letter) + "  ");
    console.SetColor(LabelColor(session));
    console.WriteText(LabelWords(f));
  }
}

}  // namespace

Outcome ModifyCommand(Session& session, Console& console) {
  Region region(region::Modify);
  console.SetColor(TitleColor(session));
  for (const ScreenField& f : kFields) {
    console.MoveCursor(f.row, f.labelCol);
    console.WriteText(std::string(1, f.letter));
  }
  if (const ScreenField* entry = AskFieldLetter(session, console)) {
    const Outcome outcome = RunEditor(session, console, *entry);
    if (outcome == Outcome::Abandoned) return outcome;
    ShowRecord(console, session);
  }
  PaintLabelsAndCommandBar(console, session);
  return Outcome::Done;
}

Outcome ModifyUsers(Session& session, Console& console, const std::vector<UserTarget>& users,
                    StoresMade& made) {
  Region region(region::Modify);
  PaintFieldLegend(session, console);
  console.SetColor(ValueColor(session));
  ClearPromptRow(console, session);
  const ScreenField* entry = AskFieldLetter(session, console);
  if (entry == nullptr) return Outcome::Done;
  // The chart takes the screen's middle.
  if (entry->field.kind == FieldKind::Graphics) EraseFieldLegend(session, console);
  const Answer answer = AskValue(session, console, *entry);
  if (answer.outcome == Outcome::Abandoned) return Outcome::Abandoned;
  if (!answer.change) return Outcome::Done;
  HighTone(console);
  made = StoreEach(session, console, users, *answer.change, "changed");
  if (StoresDeletedMark(*entry, *answer.change)) {
    made.summary += "; with the level -32000 they count as deleted";
  }
  return Outcome::Done;
}

}  // namespace kalvore
