// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// The values of one user record at their places on the record screen.
#include <string>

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
  WriteText(NumberField(NumberText(n), kRecordNumberWidth));
}

void ShowRecord() {
  Region region(region::Shared);
  LoadRecord(CurrentRecordNumber);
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
