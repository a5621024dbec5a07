// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// The values of one user record at their places on the record screen.
#include <algorithm>
#include <string>
#include <string_view>

#include "base/failure.h"
#include "console/console.h"
#include "display/display.h"
#include "userfile/record.h"
#include "userfile/usersfile.h"

namespace kalvore {

std::array<bool, 12> ShownFlags{};

// Every value is written at the width of its longest text, so a shorter
// value never leaves characters of a longer one behind.
std::string ValueText(const ScreenField& f, const UserRecord& r) {
  return NumberField(ShownText(f.field, r), f.valueWidth);
}

void ShowRecordNumber(int n) {
  MoveCursor(kRecordNumberRow, kRecordNumberCol, 0);
  // As NumberField(NumberText(n), kRecordNumberWidth), built in place: a
  // Scan shows every record's number on its way. Digits and blanks only,
  // so their glyphs are the text.
  char digits[12];
  char* first = digits + sizeof digits;
  unsigned magnitude = n < 0 ? 0u - static_cast<unsigned>(n) : static_cast<unsigned>(n);
  do {
    *--first = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  char text[kRecordNumberWidth + sizeof digits];
  char* end = text;
  *end++ = n < 0 ? '-' : ' ';
  end = std::copy(first, digits + sizeof digits, end);
  while (end < text + kRecordNumberWidth) *end++ = ' ';
  WriteGlyphs(std::string_view(text, static_cast<size_t>(end - text)));
}

void ShowRecord() {
  Region region(region::Shared);
  LoadRecord(CurrentRecordNumber);
  ShowLoadedRecord();
}

void ShowLoadedRecord() {
  Region region(region::Shared);
  const UserRecord& r = RecordCopy;
  SetColor(ValueColor());
  ShowRecordNumber(CurrentRecordNumber);
  for (const ScreenField& f : kFields) {
    if (f.field.kind == FieldKind::Option) {
      ShownFlags[static_cast<size_t>(f.field.bit)] =
          OptionFlag(FieldInt16(r, f.field.bytes), f.field.bit);
    }
    MoveCursor(f.row, f.valueCol, 0);
    // Bytes from the file are drawn as glyphs, control bytes included.
    WriteGlyphs(ValueText(f, r));
  }
  SetColor(LabelColor());
}

}  // namespace kalvore
