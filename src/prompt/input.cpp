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

// Reads a key, a line or a whole number at the prompt, giving back an empty optional when there is
// nothing to use. ReadTypedLine reads every line: ReadText upper-cases its result, and the two
// number readers convert it and refuse a bad number through LowTone.
std::string FieldRefusal(const ScreenField& entry) {
  return std::string(LabelWords(entry)) + " takes " + RefusalWords(entry.field);
}

std::optional<Key> ReadPromptKey(Console& console, const Session& session) {
  Region region(region::Shared);
  console.SetColor(TitleColor(session));
  const Key key = console.ReadKey().UpperCased();
  // Enter returns before the echo, so nothing is written for it; another key is echoed
  // upper-cased, m as M.
  if (key.IsEnter()) return std::nullopt;
  console.WriteText(key.EchoText());
  return key;
}

std::optional<std::string> ReadTypedLine(Console& console, const Session& session, size_t longest) {
  Region region(region::Shared);
  console.SetColor(TitleColor(session));
  std::string line = console.ReadLine(longest);
  if (line.empty()) return std::nullopt;
  return line;
}

std::optional<std::string> ReadText(Console& console, const Session& session, size_t longest) {
  std::optional<std::string> line = ReadTypedLine(console, session, longest);
  // Enter alone leaves the optional empty, and it must not be dereferenced then.
  if (line) UpperCase(*line);
  return line;
}

std::optional<int16_t> ReadInteger(Console& console, const Session& session,
                                   std::string_view refusal) {
  const std::optional<std::string> line = ReadTypedLine(console, session);
  // No tone for Enter alone, while a refused number such as 40000 sounds one; the caller gets the
  // same empty result.
  if (!line) return std::nullopt;
  Region region(region::Shared);
  const std::optional<int16_t> value = IntegerOfLine(*line);
  if (!value) LowTone(console, refusal);
  return value;
}

std::optional<double> ReadWholeNumber(Console& console, const Session& session,
                                      std::string_view refusal) {
  const std::optional<std::string> line = ReadTypedLine(console, session);
  if (!line) return std::nullopt;
  // The region set by ReadTypedLine ended when it returned, so the conversion and the refusal are
  // marked again.
  Region region(region::Shared);
  const std::optional<double> value = WholeNumberOfLine(*line);
  if (!value) LowTone(console, refusal);
  return value;
}

}  // namespace kalvore
