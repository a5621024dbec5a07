// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
#include "tools/tool.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kalvore::tool {

// Turns a tool's argv into options and operands, and carries its text to descriptors with exit
// statuses to match. WriteAll gives an errno, OutputStatus makes that a status, and WriteOutput
// joins the two for standard output. Output gathers text and passes it to WriteAll in blocks; what
// is short of a block waits for Flush, so a caller flushes last and then looks at `error`.
// ReadArguments sorts words by the two lists it is given and leaves their meaning to the caller
// and to ReadJournalOption.
int Fail(const char* program, const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", program, message.c_str());
  return kFailed;
}

int WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = write(fd, text.data(), text.size());
    // Interrupted before a byte went out: the same bytes are offered again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    // A write of nothing sets no errno, and trying again could go on for ever, so EIO is given.
    if (n == 0) return EIO;
    text.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

int OutputStatus(const char* program, int error) {
  if (error == 0) return 0;
  if (error == EPIPE) return kReaderGone;
  return Fail(program, std::string("cannot write the output: ") + std::strerror(error));
}

int WriteOutput(const char* program, std::string_view text) {
  return OutputStatus(program, WriteAll(STDOUT_FILENO, text));
}

void Output::Put(std::string_view more) {
  text += more;
  if (fd >= 0 && text.size() >= 65536) Flush();
}

void Output::Flush() {
  if (fd < 0) return;
  // After an error the text is dropped unwritten, so memory does not grow behind a descriptor that
  // has failed.
  if (error == 0) error = WriteAll(fd, text);
  text.clear();
}

ToolArguments ReadArguments(int argc, char** argv, const char* program, const char* usage,
                            std::initializer_list<std::string_view> withValue,
                            std::initializer_list<std::string_view> flags) {
  ToolArguments arguments;
  const auto has = [](std::initializer_list<std::string_view> names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
  };
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // A lone "-" is an operand, being shorter than 2.
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      arguments.operands.emplace_back(arg);
      continue;
    }
    // "--format=json" is cut at 8; with no '=' the npos keeps the whole word as the name.
    const size_t equals = arg.find('=');
    const std::string_view name = arg.substr(0, equals);
    if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "-h" || arg == "--help") {
      arguments.exitStatus = WriteOutput(program, usage);
      break;
    } else if (arg == "--version") {
      arguments.exitStatus =
          WriteOutput(program, std::string(program) + " " + KALVORE_VERSION + "\n");
      break;
    } else if (has(withValue, name)) {
      // The name and value are views into argv, which has to outlive them.
      ToolOption option{name, std::nullopt};
      if (equals != std::string_view::npos) {
        option.value = arg.substr(equals + 1);
      } else if (i + 1 < argc) {
        // The next word is the value even when it begins with '-'.
        option.value = argv[++i];
      }
      arguments.options.push_back(option);
    } else if (has(flags, arg)) {
      // Compared as a whole word, so a flag with "=x" after it is unknown.
      arguments.options.push_back({arg, std::nullopt});
    } else {
      arguments.exitStatus = Fail(
          program, "unknown option '" + std::string(arg) + "' (" + program + " --help lists them)");
      break;
    }
  }
  return arguments;
}

std::string TooManyOperands(const ToolArguments& arguments, size_t most) {
  // `most` has to be 1 or more, for the message reads operands[most - 1].
  if (arguments.operands.size() <= most) return {};
  return "one file at most, not '" + arguments.operands[most - 1] + "' and '" +
         arguments.operands[most] + "'";
}

bool ReadJournalOption(const ToolOption& option, JournalOption& journal, std::string& error) {
  if (option.name == "--no-journal") {
    journal = JournalOption{JournalOption::Kind::Off, ""};
    return true;
  }
  if (option.name != "--journal") return false;
  // "--journal=" counts as having no FILE; `journal` then keeps what it held.
  if (!option.value || option.value->empty()) {
    error = "--journal needs FILE";
  } else {
    journal = JournalOption{JournalOption::Kind::File, std::string(*option.value)};
  }
  return true;
}

}  // namespace kalvore::tool
