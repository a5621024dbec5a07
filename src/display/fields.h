// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// The 33 fields of the record screen: one table that the labels, the
// rendering of a record and the Modify command's letters all read.
#pragma once

#include <array>

#include "userfile/record.h"

namespace kalvore {

// How a field is changed, and so also how its value is shown.
enum class EditorKind {
  Text,              // raw text; a typed line, upper-cased
  LastOn,            // raw text; exactly 14 typed characters
  Level,             // int16 number; any typed int16
  Count,             // int16 number; the magnitude of a typed int16
  Total,             // single-precision count; the magnitude of a whole number
  Echo,              // echo name; C, I or R
  DirectoryDate,     // MM/DD/YY from three bytes; typed MMDDYY
  SubscriptionDate,  // MM/DD/YY from a packed date; typed MMDDYY
  Option,            // Yes/No; toggled
  RightMargin,       // int16 number; 8-72
  PageLength,        // byte number; 0-255
  ColorChart,        // graphics number; chosen from the colour chart
  Protocol,          // protocol name; a letter A-Z, N for none
};

struct ScreenField {
  char letter;        // its FieldLetter, shown over the label's first character
  const char* label;  // in the label colour at (row, labelCol)
  int row;
  int labelCol;
  int valueCol;    // the value, on the same row
  int valueWidth;  // columns the value is written in
  EditorKind kind;
  FieldSpan bytes;     // what its editor writes
  int bit;             // an option's bit in the option word
  const char* prompt;  // the editor's prompt, where it is a single text
};

// In the order of the field letters "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234567".
inline constexpr std::array<ScreenField, 33> kFields{{
    {'A', "- User Name -", 4, 3, 17, 31, EditorKind::Text, field::UserName, 0, "  Enter NEW Name "},
    {'B', "- City/State -", 5, 3, 18, 24, EditorKind::Text, field::CityState, 0,
     "  Enter NEW City State "},
    {'C', "- Security -", 6, 3, 15, 6, EditorKind::Level, field::SecurityLevel, 0,
     "  Enter NEW Security Level "},
    {'D', "- Password -", 7, 3, 16, 15, EditorKind::Text, field::Password, 0,
     "  Enter NEW Password "},
    {'E', "- Read Msg -", 8, 3, 15, 6, EditorKind::Count, field::HighestMessageRead, 0,
     "  Enter NEW Highest Message Read "},
    {'F', "- Times On -", 9, 3, 15, 6, EditorKind::Count, field::TimesOn, 0,
     "  Enter NEW # of Times On "},
    {'G', "- Last On -", 10, 3, 15, 14, EditorKind::LastOn, field::LastOn, 0,
     "  Enter NEW Last Date Time On "},
    {'H', "- Files DL Last Day On -", 11, 3, 27, 13, EditorKind::Total,
     field::FilesDownloadedLastDay, 0, "  Enter NEW files DL today "},
    {'I', "- Bytes DL Last Day On -", 12, 3, 27, 13, EditorKind::Total,
     field::BytesDownloadedLastDay, 0, "  Enter NEW bytes DL today "},
    {'J', "- Time Used -", 13, 3, 16, 6, EditorKind::Count, field::TimeUsed, 0,
     "  Enter NEW Time Used "},
    {'K', "- Echoed by -", 14, 3, 17, 12, EditorKind::Echo, field::EchoMode, 0,
     "    aller  ntermediate  BBS "},
    {'L', "- Last DIR Date -", 15, 3, 21, 8, EditorKind::DirectoryDate, field::LastDirDate, 0,
     "  Enter NEW date "},
    {'M', "- Files DL Ever -", 16, 3, 20, 6, EditorKind::Count, field::FilesDownloadedEver, 0,
     "  Enter NEW # of Downloads "},
    {'N', "- Files UL Ever -", 17, 3, 20, 6, EditorKind::Count, field::FilesUploadedEver, 0,
     "  Enter NEW # of Uploads "},
    {'O', "- Bytes DL Ever -", 18, 3, 20, 13, EditorKind::Total, field::BytesDownloadedEver, 0,
     "  Enter NEW bytes DL ever "},
    {'P', "- Bytes UL Ever -", 19, 3, 20, 13, EditorKind::Total, field::BytesUploadedEver, 0,
     "  Enter NEW bytes UL ever "},
    {'Q', "- Prompt Bell -", 3, 48, 64, 3, EditorKind::Option, field::OptionFlags, 0, ""},
    {'R', "- Expert User -", 4, 48, 64, 3, EditorKind::Option, field::OptionFlags, 1, ""},
    {'S', "- Nulls On -", 5, 48, 61, 3, EditorKind::Option, field::OptionFlags, 2, ""},
    {'T', "- Upper Case Only -", 6, 48, 68, 3, EditorKind::Option, field::OptionFlags, 3, ""},
    {'U', "- Line Feeds -", 7, 48, 63, 3, EditorKind::Option, field::OptionFlags, 4, ""},
    {'V', "- Check Bulletins -", 8, 48, 68, 3, EditorKind::Option, field::OptionFlags, 5, ""},
    {'W', "- Skip Files -", 9, 48, 63, 3, EditorKind::Option, field::OptionFlags, 6, ""},
    {'X', "- AutoDownload -", 10, 48, 65, 3, EditorKind::Option, field::OptionFlags, 7, ""},
    {'Y', "- Answered Quest. -", 11, 48, 68, 3, EditorKind::Option, field::OptionFlags, 8, ""},
    {'Z', "- Mail Waiting -", 12, 48, 65, 3, EditorKind::Option, field::OptionFlags, 9, ""},
    {'1', "- Highliting -", 13, 48, 63, 3, EditorKind::Option, field::OptionFlags, 10, ""},
    {'2', "- Turbo Key -", 14, 48, 62, 3, EditorKind::Option, field::OptionFlags, 11, ""},
    {'3', "- Right Margin -", 15, 48, 64, 6, EditorKind::RightMargin, field::RightMargin, 0, ""},
    {'4', "- Page Length -", 16, 48, 63, 4, EditorKind::PageLength, field::PageLength, 0, ""},
    {'5', "- Subscription Date -", 17, 48, 70, 8, EditorKind::SubscriptionDate,
     field::SubscriptionDate, 0, "  Enter NEW date "},
    {'6', "- Graphics -", 18, 48, 60, 5, EditorKind::ColorChart, field::GraphicsCode, 0, ""},
    {'7', "- Protocol -", 19, 48, 61, 12, EditorKind::Protocol, field::ProtocolCode, 0, ""},
}};

// The entry of a field letter (upper case), or null.
constexpr const ScreenField* FieldOfLetter(char letter) {
  for (const ScreenField& f : kFields) {
    if (f.letter == letter) return &f;
  }
  return nullptr;
}

}  // namespace kalvore
