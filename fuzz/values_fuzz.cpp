// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// Any typed line through the number reading and through the editor of any
// field: no crash; the number reading gives a finite value; what an editor
// stores lies inside its field's domain (or nothing is stored); and a
// number is stored only from a line that is one whole number.
//
// Input: byte 0 chooses the field (a letter of the Modify command other
// than the options); the rest is the line typed, up to its first Enter (for
// the echo and protocol editors, the one key pressed).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/headless.h"
#include "display/fields.h"
#include "fuzz/fuzz_support.h"
#include "prompt/prompt.h"
#include "shell/shell.h"
#include "userfile/record.h"

namespace {

using namespace kalvore;

const std::vector<const ScreenField*>& EditedFields() {
  static const std::vector<const ScreenField*> fields = [] {
    std::vector<const ScreenField*> list;
    for (const ScreenField& f : kFields) {
      if (f.field.kind != FieldKind::Option) list.push_back(&f);
    }
    return list;
  }();
  return fields;
}

// One live user with every field set.
std::string UserFile() {
  UserRecord r{};
  r.fill(' ');
  PutField(r, field::UserName, EncodeText("ANNA", 31));
  PutField(r, field::SecurityLevel, EncodeInt16(10).data());
  PutField(r, field::OptionFlags, EncodeInt16(0x0F0F).data());
  PutField(r, field::SubscriptionDate, PackDate(1993, 1, 2).data());
  const unsigned char dir[3] = {93, 1, 2};
  PutField(r, field::LastDirDate, dir);
  PutField(r, field::RightMargin, EncodeInt16(72).data());
  return std::string(reinterpret_cast<const char*>(r.data()), r.size());
}

// The number fields' editors take a line that is an optional minus sign and
// digits (an oracle of its own, not the editor's).
bool IsNumberKind(FieldKind kind) {
  switch (kind) {
    case FieldKind::Level:
    case FieldKind::Count:
    case FieldKind::Total:
    case FieldKind::RightMargin:
    case FieldKind::PageLength:
    case FieldKind::Graphics:
      return true;
    default:
      return false;
  }
}
// A line of printable ASCII that fits the line editor is the line the
// editor reads, key for key; other keys edit it or are refused.
bool IsTypedAsItStands(const std::string& line) {
  if (line.size() >= 255) return false;
  for (const char c : line) {
    if (c < ' ' || c > '~') return false;
  }
  return true;
}
bool IsOneWholeNumber(const std::string& line) {
  const size_t digitsFrom = !line.empty() && line[0] == '-' ? 1 : 0;
  if (line.size() == digitsFrom) return false;
  for (size_t i = digitsFrom; i < line.size(); ++i) {
    if (line[i] < '0' || line[i] > '9') return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 300) return -1;
  const ScreenField& f = *EditedFields()[data[0] % EditedFields().size()];
  std::string line(reinterpret_cast<const char*>(data + 1), size - 1);
  line = line.substr(0, line.find('\r'));
  // The echo and protocol editors read one key, not a line.
  const bool oneKey = f.field.kind == FieldKind::Echo || f.field.kind == FieldKind::Protocol;
  if (oneKey) line = line.substr(0, 1);

  if (!std::isfinite(TextValue(line))) std::abort();

  const std::string before = UserFile();
  const std::string path =
      fuzz::ScratchFile("USERS", reinterpret_cast<const uint8_t*>(before.data()), before.size());
  HeadlessDevice headless;
  Console console(headless);
  headless.today = "12-20-2026";
  headless.ScriptKeys(std::string("M") + f.letter + line + (oneKey ? "" : "\r"));
  // The stores keep no journal here: the session target checks it.
  RunProgram(console, {"--no-journal", path});
  if (!fuzz::StoredValueIsInItsDomain(f, before, path)) std::abort();
  if (IsNumberKind(f.field.kind) && IsTypedAsItStands(line) && !IsOneWholeNumber(line) &&
      fuzz::FileBytes(path) != before) {
    std::abort();
  }
  return 0;
}
