// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// The reading routines of the prompt line: one key, a typed line, and
// whole numbers in two sizes, read by the rules of base/number.h.
#include <string>

#include "base/failure.h"
#include "base/number.h"
#include "base/text.h"
#include "console/console.h"
#include "display/display.h"
#include "prompt/prompt.h"

namespace kalvore {

namespace {

// Reads a line at the cursor in the title colour; an empty line gives up
// the command without a tone.
std::string ReadNonEmptyLine(size_t longest = SIZE_MAX) {
  SetColor(TitleColor());
  std::string line = ReadLine(longest);
  if (line.empty()) AbandonCommand();
  return line;
}

[[noreturn]] void RefuseLine(std::string_view reason) {
  LowTone(reason);
  AbandonCommand();
}

}  // namespace

std::string FieldRefusal(const SchemaField& f) {
  for (const ScreenField& entry : kFields) {
    if (&entry.field == &f) return std::string(LabelWords(entry)) + " takes " + RefusalWords(f);
  }
  return std::string(f.name) + " takes " + RefusalWords(f);
}

Key ReadPromptKey() {
  Region region(region::Shared);
  SetColor(TitleColor());
  const Key key = ReadKey().UpperCased();
  if (key.IsEnter()) AbandonCommand();
  WriteText(key.EchoText());
  return key;
}

std::string ReadText(size_t longest) {
  Region region(region::Shared);
  std::string line = ReadNonEmptyLine(longest);
  UpperCase(line);
  return line;
}

int16_t ReadInteger(std::string_view refusal) {
  Region region(region::Shared);
  const std::optional<int16_t> value = IntegerOfLine(ReadNonEmptyLine());
  if (!value) RefuseLine(refusal);
  return *value;
}

double ReadWholeNumber(std::string_view refusal) {
  Region region(region::Shared);
  const std::optional<double> value = WholeNumberOfLine(ReadNonEmptyLine());
  if (!value) RefuseLine(refusal);
  return *value;
}

}  // namespace kalvore
