// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
#include "base/arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace kalvore {
namespace {

constexpr OptionForm kForms[] = {{"--read-only", "-r"}, {"--journal", {}, true}, {"--force"}};

// The words read, one line each: "option --journal=FILE", "option --force",
// "operand NAME", and "unknown WORD" last when reading stopped at one.
std::vector<std::string> Read(std::vector<std::string_view> words, bool optionsFirst) {
  const CommandWords read = ReadCommandWords(words, kForms, optionsFirst);
  std::vector<std::string> lines;
  for (const CommandWord& word : read.words) {
    if (word.option == nullptr) {
      lines.push_back("operand " + std::string(word.text));
    } else {
      lines.push_back("option " + std::string(word.option->longForm) +
                      (word.value ? "=" + std::string(*word.value) : ""));
    }
  }
  if (!read.unknown.empty()) lines.push_back("unknown " + std::string(read.unknown));
  return lines;
}

TEST(CommandWords, OptionsValuesAndOperandsInOrder) {
  const struct {
    std::vector<std::string_view> words;
    bool optionsFirst;
    std::vector<std::string> read;
  } cases[] = {
      {{"-r", "USERS"}, true, {"option --read-only", "operand USERS"}},
      {{"--journal", "J", "U"}, true, {"option --journal=J", "operand U"}},
      {{"--journal=J", "U"}, true, {"option --journal=J", "operand U"}},
      {{"--journal="}, true, {"option --journal="}},
      {{"--journal"}, true, {"option --journal"}},  // the line ended before its value
      {{"--journal", "--force"}, false, {"option --journal=--force"}},
      // The first operand ends the options where they come first, not elsewhere.
      {{"my", "-r"}, true, {"operand my", "operand -r"}},
      {{"my", "-r"}, false, {"operand my", "option --read-only"}},
      // "--" ends them; "-" alone is an operand.
      {{"--", "-r"}, false, {"operand -r"}},
      {{"-", "-r"}, true, {"operand -", "operand -r"}},
      // No option of the program's, or one given a value it does not take:
      // reading stops there.
      {{"-r", "-x", "U"}, true, {"option --read-only", "unknown -x"}},
      {{"--force=1", "U"}, false, {"unknown --force=1"}},
      {{"-r=1"}, false, {"unknown -r=1"}},
      {{"--read"}, false, {"unknown --read"}},
  };
  for (const auto& c : cases) {
    std::string words;
    for (std::string_view w : c.words) words += " " + std::string(w);
    EXPECT_EQ(Read(c.words, c.optionsFirst), c.read) << words;
  }
}

}  // namespace
}  // namespace kalvore
