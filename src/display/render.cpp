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

namespace {
const unsigned char* BytesOf(const UserRecord& r, FieldSpan span) {
  return r.data() + (span.first - 1);
}
}  // namespace

// Every value is written at the width of its longest text, so a shorter
// value never leaves characters of a longer one behind.
std::string ValueText(const ScreenField& f, const UserRecord& r) {
  switch (f.kind) {
    case EditorKind::Text:
    case EditorKind::LastOn:
      return FieldText(r, f.bytes);
    case EditorKind::Level:
    case EditorKind::Count:
    case EditorKind::RightMargin:
      return NumberField(NumberText(FieldInt16(r, f.bytes)), f.valueWidth);
    case EditorKind::Total:
      return NumberField(SingleText(FieldSingle(r, f.bytes)), f.valueWidth);
    case EditorKind::Echo:
      return EchoName(static_cast<unsigned char>(FieldByte(r, f.bytes)));
    case EditorKind::DirectoryDate:
      return FormatDirDate(BytesOf(r, f.bytes));
    case EditorKind::SubscriptionDate:
      return FormatPackedDate(BytesOf(r, f.bytes));
    case EditorKind::Option:
      return OptionFlag(FieldInt16(r, f.bytes), f.bit) ? "Yes" : "No ";
    case EditorKind::PageLength:
      return NumberField(NumberText(FieldByte(r, f.bytes)), f.valueWidth);
    case EditorKind::ColorChart:
      return NumberField(NumberText(FieldByte(r, f.bytes)) + " ", f.valueWidth);
    case EditorKind::Protocol:
      return ProtocolName(static_cast<unsigned char>(FieldByte(r, f.bytes)));
  }
  return {};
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
    if (f.kind == EditorKind::Option) {
      ShownFlags[static_cast<size_t>(f.bit)] = OptionFlag(FieldInt16(r, f.bytes), f.bit);
    }
    MoveCursor(f.row, f.valueCol, 0);
    // Bytes from the file are drawn as glyphs, control bytes included.
    WriteGlyphs(ValueText(f, r));
  }
  SetColor(LabelColor());
}

}  // namespace kalvore
