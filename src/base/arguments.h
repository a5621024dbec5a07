// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// The reading of a command line, for the editor and every tool beside it:
// its words taken apart into options (with their values) and operands, in
// order. What each option means, and what is said about a wrong one, is
// the program's own.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace kalvore {

// One option a program takes: its long form ("--journal"), its short form
// ("-r", or empty for none), and whether a value follows it (given as
// "--journal FILE" or "--journal=FILE").
struct OptionForm {
  std::string_view longForm;
  std::string_view shortForm = {};
  bool takesValue = false;
};

// A word of the command line: an option (`option` set), with its value for
// one that takes a value (none when the command line ended before it), or
// an operand (`option` null, its text in `text`).
struct CommandWord {
  const OptionForm* option = nullptr;
  std::optional<std::string_view> value;
  std::string_view text;
};

struct CommandWords {
  std::vector<CommandWord> words;  // in the order given
  // A word that begins with "-" and is no option of the program's: the
  // reading stopped there. Empty when there was none.
  std::string_view unknown;
};

// The words after the program's name. A word of more than "-" that begins
// with "-" is an option: a long form alone or with "=" and its value (a
// value only for one that takes one), a short form alone; one that takes a
// value and has none attached takes the next word. "--" ends the options,
// and with `optionsFirst` so does the first operand: every word after is an
// operand. The views are into `arguments`.
CommandWords ReadCommandWords(std::span<const std::string_view> arguments,
                              std::span<const OptionForm> forms, bool optionsFirst);

}  // namespace kalvore
