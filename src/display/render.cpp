// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// The values of one user record at their places on the record screen.
#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>

#include "base/failure.h"
#include "console/console.h"
#include "display/display.h"
#include "userfile/record.h"

namespace kalvore {

// Every value is written at the width of its longest text, so a shorter
// value never leaves characters of a longer one behind.
std::string ValueText(const ScreenField& f, const UserRecord& r) {
  return NumberField(ShownText(f.field, r), f.valueWidth);
}

void ShowRecordNumber(Console& console, int n) {
  console.MoveCursor(kRecordNumberRow, kRecordNumberCol, 0);
  static_assert(kRecordNumberWidth == 6, "a blank and five digits fill the field");
  if (n < 0 || n > 99999) {
    console.WriteText(NumberField(NumberText(n), kRecordNumberWidth));
    return;
  }
  // The same text, built in place: a Scan shows every record's number on
  // its way. A blank, the digits, blanks to the width: their glyphs are the
  // text.
  char text[kRecordNumberWidth];
  std::fill(std::begin(text), std::end(text), ' ');
  const int digits = n < 10 ? 1 : n < 100 ? 2 : n < 1000 ? 3 : n < 10000 ? 4 : 5;
  for (int i = digits, rest = n; i >= 1; --i) {
    text[i] = static_cast<char>('0' + rest % 10);
    rest /= 10;
  }
  console.WriteGlyphs(std::string_view(text, sizeof text));
}

void ShowRecord(Console& console, const Session& session) {
  Region region(region::Shared);
  const UserRecord& r = session.recordCopy;
  console.SetColor(ValueColor(session));
  ShowRecordNumber(console, session.currentRecordNumber);
  for (const ScreenField& f : kFields) {
    console.MoveCursor(f.row, f.valueCol, 0);
    // Bytes from the file are drawn as glyphs, control bytes included.
    console.WriteGlyphs(ValueText(f, r));
  }
  console.SetColor(LabelColor(session));
}

}  // namespace kalvore
