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
std::string ReadNonEmptyLine() {
  SetColor(TitleColor());
  std::string line = ReadLine();
  if (line.empty()) AbandonCommand();
  return line;
}

[[noreturn]] void RefuseLine() {
  LowTone();
  AbandonCommand();
}

}  // namespace

Key ReadPromptKey() {
  Region region(region::Shared);
  SetColor(TitleColor());
  const Key key = ReadKey().UpperCased();
  if (key.IsEnter()) AbandonCommand();
  WriteText(key.EchoText());
  return key;
}

std::string ReadText() {
  Region region(region::Shared);
  std::string line = ReadNonEmptyLine();
  UpperCase(line);
  return line;
}

int16_t ReadInteger() {
  Region region(region::Shared);
  const std::optional<int16_t> value = IntegerOfLine(ReadNonEmptyLine());
  if (!value) RefuseLine();
  return *value;
}

double ReadWholeNumber() {
  Region region(region::Shared);
  const std::optional<double> value = WholeNumberOfLine(ReadNonEmptyLine());
  if (!value) RefuseLine();
  return *value;
}

}  // namespace kalvore
