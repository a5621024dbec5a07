// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
#include "tools/tool.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/arguments.h"
#include "userfile/filecalls.h"

namespace kalvore::tool {

// Gives command-line tools their argument reading, output and exit statuses. ReadArguments sorts
// the words into operands and options, and answers help, version and unknown options itself by
// setting exitStatus. Output goes through WriteAll, which gives back an errno, and OutputStatus
// turns that into a status, with a message on stderr where one is due. Output gathers text between
// writes and keeps the first error for later.
int Fail(const char* program, const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", program, message.c_str());
  return kFailed;
}

int WriteAll(int fd, std::string_view text) {
  int error = 0;
  FileWriteWhole(nullptr, fd, text.data(), text.size(), -1, error);
  return error;
}

int OutputStatus(const char* program, int error) {
  if (error == 0) return 0;
  // A reader that closed the pipe early gets its own status and no message.
  if (error == EPIPE) return kReaderGone;
  return Fail(program, std::string("cannot write the output: ") + std::strerror(error));
}

int WriteOutput(const char* program, std::string_view text) {
  return OutputStatus(program, WriteAll(STDOUT_FILENO, text));
}

void Output::Put(std::string_view more) {
  text += more;
  // Without a descriptor the text only gathers; with one, anything under 65536 bytes waits for a
  // later Flush.
  if (fd >= 0 && text.size() >= 65536) Flush();
}

void Output::Flush() {
  if (fd < 0) return;
  // After a failed write, later text is dropped unwritten, so the first error stands and the
  // buffer cannot grow.
  if (error == 0) error = WriteAll(fd, text);
  text.clear();
}

ToolArguments ReadArguments(int argc, char** argv, const char* program, const char* usage,
                            std::initializer_list<std::string_view> withValue,
                            std::initializer_list<std::string_view> flags) {
  constexpr OptionForm kHelp{"--help", "-h"};
  constexpr OptionForm kVersion{"--version"};
  std::vector<OptionForm> forms{kHelp, kVersion};
  // Help and version must stay the first two forms: the loop below knows them by address, so the
  // vector must not change once the words are read.
  for (const std::string_view name : withValue) forms.push_back(OptionForm{name, {}, true});
  for (const std::string_view name : flags) forms.push_back(OptionForm{name});
  const std::vector<std::string_view> words(argv + 1, argv + argc);
  const CommandWords read = ReadCommandWords(words, forms, false);
  ToolArguments arguments;
  for (const CommandWord& word : read.words) {
    if (word.option == nullptr) {
      arguments.operands.emplace_back(word.text);
    } else if (word.option == &forms[0]) {
      arguments.exitStatus = WriteOutput(program, usage);
      return arguments;
    } else if (word.option == &forms[1]) {
      arguments.exitStatus =
          WriteOutput(program, std::string(program) + " " + KALVORE_VERSION + "\n");
      return arguments;
    } else {
      arguments.options.push_back({word.option->longForm, word.value});
    }
  }
  // Looked at after the loop, so a help or version word that was read wins over an unknown option.
  if (!read.unknown.empty()) {
    arguments.exitStatus = Fail(program, "unknown option '" + std::string(read.unknown) + "' (" +
                                             program + " --help lists them)");
  }
  return arguments;
}

// `most` must be at least 1, as the message names operands[most - 1]: with 1 and operands a, b, c
// it names a and b.
std::string TooManyOperands(const ToolArguments& arguments, size_t most) {
  if (arguments.operands.size() <= most) return {};
  return "one file at most, not '" + arguments.operands[most - 1] + "' and '" +
         arguments.operands[most] + "'";
}

// True means the option was a journal one, even when its value is missing or empty; then `error`
// is set and `journal` stays as it was. A later option replaces an earlier one.
bool ReadJournalOption(const ToolOption& option, JournalOption& journal, std::string& error) {
  if (option.name == "--no-journal") {
    journal = JournalOption{JournalOption::Kind::Off, ""};
    return true;
  }
  if (option.name != "--journal") return false;
  if (!option.value || option.value->empty()) {
    error = "--journal needs FILE";
  } else {
    journal = JournalOption{JournalOption::Kind::File, std::string(*option.value)};
  }
  return true;
}

}  // namespace kalvore::tool
