// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// The 33 fields on the record screen: one table of the screen's facts about
// each (its letter, label, places and width, its editor's prompt) that the
// labels, the rendering of a record and the Modify command's letters all
// read; what the field is (its bytes, kind and values) is its schema entry.
#pragma once

#include <array>
#include <string_view>

#include "userfile/schema.h"

namespace kalvore {

struct ScreenField {
  char letter;        // its FieldLetter, shown over the label's first character
  const char* label;  // in the label colour at (row, labelCol)
  int row;
  int labelCol;
  int valueCol;    // the value, on the same row
  int valueWidth;  // columns the value is written in
  const SchemaField& field;
  const char* prompt;  // the editor's prompt, where it is a single text
};

// In the order of the field letters "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234567".
inline constexpr std::array<ScreenField, 33> kFields{{
    {'A', "- User Name -", 4, 3, 17, 31, SchemaFieldNamed("name"), "  Enter NEW Name "},
    {'B', "- City/State -", 5, 3, 18, 24, SchemaFieldNamed("city"), "  Enter NEW City State "},
    {'C', "- Security -", 6, 3, 15, 6, SchemaFieldNamed("security"), "  Enter NEW Security Level "},
    {'D', "- Password -", 7, 3, 16, 15, SchemaFieldNamed("password"), "  Enter NEW Password "},
    {'E', "- Read Msg -", 8, 3, 15, 6, SchemaFieldNamed("read_msg"),
     "  Enter NEW Highest Message Read "},
    {'F', "- Times On -", 9, 3, 15, 6, SchemaFieldNamed("times_on"), "  Enter NEW # of Times On "},
    {'G', "- Last On -", 10, 3, 15, 14, SchemaFieldNamed("last_on"),
     "  Enter NEW Last Date Time On "},
    {'H', "- Files DL Last Day On -", 11, 3, 27, 13, SchemaFieldNamed("files_dl_last_day"),
     "  Enter NEW files DL today "},
    {'I', "- Bytes DL Last Day On -", 12, 3, 27, 13, SchemaFieldNamed("bytes_dl_last_day"),
     "  Enter NEW bytes DL today "},
    {'J', "- Time Used -", 13, 3, 16, 6, SchemaFieldNamed("time_used"), "  Enter NEW Time Used "},
    {'K', "- Echoed by -", 14, 3, 17, 12, SchemaFieldNamed("echo"), "    aller  ntermediate  BBS "},
    {'L', "- Last DIR Date -", 15, 3, 21, 8, SchemaFieldNamed("last_dir_date"),
     "  Enter NEW date "},
    {'M', "- Files DL Ever -", 16, 3, 20, 6, SchemaFieldNamed("files_dl"),
     "  Enter NEW # of Downloads "},
    {'N', "- Files UL Ever -", 17, 3, 20, 6, SchemaFieldNamed("files_ul"),
     "  Enter NEW # of Uploads "},
    {'O', "- Bytes DL Ever -", 18, 3, 20, 13, SchemaFieldNamed("bytes_dl"),
     "  Enter NEW bytes DL ever "},
    {'P', "- Bytes UL Ever -", 19, 3, 20, 13, SchemaFieldNamed("bytes_ul"),
     "  Enter NEW bytes UL ever "},
    {'Q', "- Prompt Bell -", 3, 48, 64, 3, SchemaFieldNamed("prompt_bell"), ""},
    {'R', "- Expert User -", 4, 48, 64, 3, SchemaFieldNamed("expert_user"), ""},
    {'S', "- Nulls On -", 5, 48, 61, 3, SchemaFieldNamed("nulls_on"), ""},
    {'T', "- Upper Case Only -", 6, 48, 68, 3, SchemaFieldNamed("upper_case_only"), ""},
    {'U', "- Line Feeds -", 7, 48, 63, 3, SchemaFieldNamed("line_feeds"), ""},
    {'V', "- Check Bulletins -", 8, 48, 68, 3, SchemaFieldNamed("check_bulletins"), ""},
    {'W', "- Skip Files -", 9, 48, 63, 3, SchemaFieldNamed("skip_files"), ""},
    {'X', "- AutoDownload -", 10, 48, 65, 3, SchemaFieldNamed("auto_download"), ""},
    {'Y', "- Answered Quest. -", 11, 48, 68, 3, SchemaFieldNamed("answered_questionnaire"), ""},
    {'Z', "- Mail Waiting -", 12, 48, 65, 3, SchemaFieldNamed("mail_waiting"), ""},
    {'1', "- Highliting -", 13, 48, 63, 3, SchemaFieldNamed("highlighting"), ""},
    {'2', "- Turbo Key -", 14, 48, 62, 3, SchemaFieldNamed("turbo_key"), ""},
    {'3', "- Right Margin -", 15, 48, 64, 6, SchemaFieldNamed("right_margin"), ""},
    {'4', "- Page Length -", 16, 48, 63, 4, SchemaFieldNamed("page_length"), ""},
    {'5', "- Subscription Date -", 17, 48, 70, 8, SchemaFieldNamed("subscription_date"),
     "  Enter NEW date "},
    {'6', "- Graphics -", 18, 48, 60, 5, SchemaFieldNamed("graphics"), ""},
    {'7', "- Protocol -", 19, 48, 61, 12, SchemaFieldNamed("protocol"), ""},
}};

// A label's words without its dashes: "Right Margin" of "- Right Margin -".
constexpr std::string_view LabelWords(const ScreenField& f) {
  std::string_view label = f.label;
  label.remove_prefix(2);
  label.remove_suffix(2);
  return label;
}

// The entry of a field letter (upper case), or null.
constexpr const ScreenField* FieldOfLetter(char letter) {
  for (const ScreenField& f : kFields) {
    if (f.letter == letter) return &f;
  }
  return nullptr;
}

}  // namespace kalvore
