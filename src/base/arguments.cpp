// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
#include "base/arguments.h"

namespace kalvore {

namespace {

// The form a word names, with the value it carries after "=".
const OptionForm* FormOfWord(std::string_view word, std::span<const OptionForm> forms,
                             std::optional<std::string_view>& attached) {
  const size_t equals = word.find('=');
  const std::string_view name = word.substr(0, equals);
  for (const OptionForm& form : forms) {
    // The short form is compared with the whole word, so a value after "=" goes only with the long
    // form.
    const bool named = name == form.longForm || (!form.shortForm.empty() && word == form.shortForm);
    // A value attached to a form that takes none is no match, so the word ends up unknown rather
    // than losing its value.
    if (!named || (equals != std::string_view::npos && !form.takesValue)) continue;
    if (equals != std::string_view::npos) attached = word.substr(equals + 1);
    return &form;
  }
  return nullptr;
}

}  // namespace

CommandWords ReadCommandWords(std::span<const std::string_view> arguments,
                              std::span<const OptionForm> forms, bool optionsFirst) {
  CommandWords read;
  bool optionsEnded = false;
  for (size_t at = 0; at < arguments.size(); ++at) {
    const std::string_view word = arguments[at];
    if (!optionsEnded && word == "--") {
      optionsEnded = true;
      continue;
    }
    // An empty word and a lone "-" count as plain words.
    if (optionsEnded || word.size() < 2 || word[0] != '-') {
      read.words.push_back(CommandWord{nullptr, std::nullopt, word});
      // With optionsFirst, the first plain word ends the options: in "run -x", "-x" is a plain
      // word too.
      optionsEnded = optionsEnded || optionsFirst;
      continue;
    }
    std::optional<std::string_view> value;
    const OptionForm* form = FormOfWord(word, forms, value);
    if (form == nullptr) {
      read.unknown = word;
      break;
    }
    // The next word is taken whatever it looks like, even "--"; "--form=" has an empty value
    // already and takes none. At the end of the arguments the value stays unset.
    if (form->takesValue && !value && at + 1 < arguments.size()) value = arguments[++at];
    read.words.push_back(CommandWord{form, value, word});
  }
  return read;
}

}  // namespace kalvore
