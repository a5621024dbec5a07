// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
#include "shell/shell.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string_view>

#include "base/arguments.h"
#include "base/cp437.h"
#include "base/failure.h"
#include "base/text.h"
#include "browse/browse.h"
#include "browse/list.h"
#include "console/console.h"
#include "console/terminal.h"
#include "display/display.h"
#include "edit/edit.h"
#include "prompt/prompt.h"
#include "userfile/usersfile.h"

namespace kalvore {

namespace {

// The command table: each command key, the routine it runs, whether it
// changes the file (and so is refused on a file opened for reading only),
// and what it does in the help's words.
struct Command {
  char key;
  Outcome (*routine)(Session&, Console&);
  bool changesFile;
  const char* what;
};
constexpr std::array<Command, 9> kCommands{{
    {'C', CycleColorScheme, false, "next colour scheme (seven in all)"},
    {'N', NextCommand, false, "next live user"},
    {'P', PreviousCommand, false, "previous live user"},
    {'B', BeginningCommand, false, "first live user"},
    {'E', EndCommand, false, "last live user"},
    {'S', ScanCommand, false, "scan by name, password, city/state or security level"},
    {'M', ModifyCommand, true, "modify a field: its letter, then the new value"},
    {'Q', QuitCommand, false, "quit"},
    {'D', DeleteCommand, true, "delete the user, after a warning"},
}};

// The command bar shows exactly the table's keys, in its order.
constexpr bool CommandBarMatchesTable() {
  if (kCommandLetters.size() != kCommands.size()) return false;
  for (size_t i = 0; i < kCommands.size(); ++i) {
    if (kCommandLetters[i].letter != kCommands[i].key) return false;
  }
  return true;
}
static_assert(CommandBarMatchesTable(),
              "the command bar's letters must be the command table's keys");

// The command the bar does not show: the list of users, which goes in the
// help with the browsing commands, after `kListAfter`.
constexpr Command kListCommand{'L', ListCommand, false, "the list of users"};
constexpr char kListAfter = 'E';

// Extended keys that run a letter's command, with its tone and its echo
// (the letter's, as if it had been typed).
struct KeyOfLetter {
  int scanCode;
  char letter;
  const char* name;
};
constexpr std::array<KeyOfLetter, 7> kKeysOfLetters{{
    {kScanDown, 'N', "Down"},
    {kScanPgDn, 'N', "PgDn"},
    {kScanUp, 'P', "Up"},
    {kScanPgUp, 'P', "PgUp"},
    {kScanHome, 'B', "Home"},
    {kScanEnd, 'E', "End"},
    {kScanF2, 'L', "F2"},
}};

const Command* CommandOfLetter(unsigned char letter) {
  for (const Command& command : kCommands) {
    if (static_cast<unsigned char>(command.key) == letter) return &command;
  }
  return letter == kListCommand.key ? &kListCommand : nullptr;
}

// The command of a key, or null: a letter's, or that of an extended key
// that stands for one.
const Command* CommandOfKey(Key key) {
  if (key.IsCharacter()) return CommandOfLetter(key.Byte());
  for (const KeyOfLetter& alias : kKeysOfLetters) {
    if (key.IsExtended(alias.scanCode)) return CommandOfLetter(alias.letter);
  }
  return nullptr;
}

// What a command does in the help's words, with the keys that stand for
// its letter: "next live user (or Down, PgDn)".
std::string WhatWithKeys(const Command& command) {
  std::string keys;
  for (const KeyOfLetter& alias : kKeysOfLetters) {
    if (alias.letter != command.key) continue;
    keys += (keys.empty() ? " (or " : ", ") + std::string(alias.name);
  }
  return command.what + keys + (keys.empty() ? "" : ")");
}

}  // namespace

std::string FileNameFromArguments(const std::vector<std::string>& words) {
  std::string line;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i > 0) line += ' ';
    line += words[i];
  }
  size_t first = line.find_first_not_of(' ');
  line = first == std::string::npos ? std::string{} : line.substr(first);
  return line.empty() ? "USERS" : line;
}

namespace {

// The forms of kOptions, in its order, for the reading of the command line.
constexpr std::array<OptionForm, kOptions.size()> OptionForms() {
  std::array<OptionForm, kOptions.size()> forms{};
  for (size_t i = 0; i < kOptions.size(); ++i) {
    forms[i] =
        OptionForm{kOptions[i].longForm, kOptions[i].shortForm, *kOptions[i].argument != '\0'};
  }
  return forms;
}
constexpr std::array<OptionForm, kOptions.size()> kOptionForms = OptionForms();

// A word of the command line as a message shows it: bytes that are not
// printable ASCII as "?", so that nothing typed can steer the terminal.
std::string Printable(const std::string& word) {
  std::string shown = word;
  for (char& c : shown) {
    if (c < ' ' || c > '~') c = '?';
  }
  return shown;
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
  CommandLine line;
  const std::vector<std::string_view> words(arguments.begin(), arguments.end());
  const CommandWords read = ReadCommandWords(words, kOptionForms, true);
  std::vector<std::string> name;  // the words of the file's name
  for (const CommandWord& word : read.words) {
    if (word.option == nullptr) {
      name.emplace_back(word.text);
      continue;
    }
    const Option& option = kOptions[static_cast<size_t>(word.option - kOptionForms.data())];
    if (*option.argument != '\0' && (!word.value || word.value->empty())) {
      line.error = std::string("option ") + option.longForm + " needs " + option.argument;
      return line;
    }
    switch (option.name) {
      case OptionName::ReadOnly:
        line.readOnly = true;
        break;
      case OptionName::Hints:
        line.hints = true;
        break;
      case OptionName::NoHints:
        line.hints = false;
        break;
      case OptionName::Journal:
        line.journal = JournalOption{JournalOption::Kind::File, std::string(*word.value)};
        break;
      case OptionName::NoJournal:
        line.journal = JournalOption{JournalOption::Kind::Off, ""};
        break;
      case OptionName::Help:
        line.help = true;
        break;
      case OptionName::Version:
        line.version = true;
        break;
    }
  }
  if (!read.unknown.empty()) {
    line.error = "unknown option " + Printable(std::string(read.unknown));
    return line;
  }
  line.fileName = FileNameFromArguments(name);
  return line;
}

std::vector<CommandHelp> CommandsHelp() {
  std::vector<CommandHelp> help;
  for (const Command& command : kCommands) {
    help.push_back({command.key, WhatWithKeys(command)});
    if (command.key == kListAfter) help.push_back({kListCommand.key, WhatWithKeys(kListCommand)});
  }
  return help;
}

std::string HelpText() {
  constexpr size_t kWhatColumn = 22;
  auto optionLine = [&](std::string forms, const char* what) {
    forms.resize(std::max(kWhatColumn, forms.size() + 2), ' ');
    return forms + what + "\n";
  };
  std::string text =
      "Usage: kalvore [OPTION]... [FILE]\n"
      "Show and edit FILE, the user file of a bulletin-board host, one user at a\n"
      "time; FILE is USERS in the current directory when none is named. Every\n"
      "change is written to the file at once.\n"
      "\n"
      "Options:\n";
  for (const Option& option : kOptions) {
    const std::string shortForm =
        *option.shortForm != '\0' ? std::string(option.shortForm) + ", " : "    ";
    std::string forms = "  " + shortForm + option.longForm;
    if (*option.argument != '\0') forms += std::string(" ") + option.argument;
    text += optionLine(forms, option.what);
  }
  text += optionLine("      --", "end of the options: what follows is the file's name");
  text +=
      "The words after the options, joined by single blanks, are the file's name;\n"
      "a name that begins with - can be given as ./-name.\n"
      "\n"
      "Commands: press the highlighted letter on the command bar.\n";
  for (const CommandHelp& command : CommandsHelp()) {
    text += std::string("  ") + command.key + "  " + command.what + "\n";
  }
  text += "\nIn the list of users (L):\n";
  size_t keysWidth = 0;
  for (const ListKeyHelp& entry : ListKeysHelp()) {
    keysWidth = std::max(keysWidth, std::string_view(entry.keys).size());
  }
  for (const ListKeyHelp& entry : ListKeysHelp()) {
    std::string keys = entry.keys;
    keys.resize(keysWidth + 2, ' ');
    text += "  " + keys + entry.what + "\n";
  }
  text +=
      "\n"
      "F1 at the command bar shows what each field accepts. A refusal sounds the\n"
      "low tone and says why on the prompt line (--no-hints: the tone alone).\n"
      "Enter alone gives a question up. Ctrl-L repaints the screen. Ctrl-C ends\n"
      "the editor as Quit does; nothing being typed is stored.\n"
      "\n"
      "See kalvore(1) for the fields, the tones and the exit statuses.\n";
  return text;
}

bool HintsByEnvironment(const char* value) {
  return value == nullptr || std::string_view(value) != "0";
}

std::string ShownFileName(const std::string& name) { return UpperCased(Cp437FromLocale(name)); }

namespace {

// Prints the help or the version: the exit status, 1 with a message when
// it cannot be written.
int PrintAndEnd(Console& console, const std::string& text) {
  if (const int error = console.PrintOut(text); error != 0) {
    console.PrintError(std::string("kalvore: cannot write to standard output: ") +
                       strerrordesc_np(error) + "\n");
    return kExitError;
  }
  return kExitSuccess;
}

// The run on the command line: start-up in its fixed order, then the
// command loop; every failure from the file check on goes to the error
// trap. The exit status.
int RunSession(Session& session, Console& console, const CommandLine& line) {
  try {
    // Where the stores are journaled: nothing is opened or made before
    // the first one.
    session.journal.location = ResolveJournalLocation(line.journal, ProcessJournalEnvironment());
    session.userFileName = ShownFileName(line.fileName);
    CheckUserFileExists(line.fileName, session.file.calls);
    OpenUsersFile(session.file, line.fileName, line.readOnly);
    console.SetHintColour(HintColor(session));
    PaintScreenFrame(console, session);
    BeginningCommand(session, console);
    PaintTitleBanner(console, session);
    PaintEditingLine(console, session);
    PaintLabelsAndCommandBar(console, session);
    session.recordScreenUp = true;
    return CommandLoop(session, console);
  } catch (const Failure& failure) {
    return ErrorTrap(console, session, failure);
  }
}

}  // namespace

int RunProgram(Console& console, const std::vector<std::string>& arguments,
               const RunOptions& options) {
  CurrentRegion() = region::StartUp;
  int status = kExitSuccess;
  try {
    const CommandLine line = ParseCommandLine(arguments);
    if (!line.error.empty()) {
      console.PrintError("kalvore: " + line.error + "\nTry 'kalvore --help' for more.\n");
      status = kExitUsage;
    } else if (line.help) {
      status = PrintAndEnd(console, HelpText());
    } else if (line.version) {
      status = PrintAndEnd(console, "kalvore " KALVORE_VERSION "\n");
    } else {
      console.SetHints(line.hints.value_or(options.hints),
                       HintPlace{kPromptRow, kPromptCol, kLastInnerCol});
      Session session(options.calls);
      // However the run ends, the session is shown to whoever asked for it
      // (a test) before it goes.
      struct Ending {
        const RunOptions& options;
        const Session& session;
        ~Ending() {
          if (options.ended) options.ended(session);
        }
      } ending{options, session};
      status = RunSession(session, console, line);
    }
  } catch (const ConsoleClosed& closed) {
    if (closed.cannotStart) status = kExitError;
    // Ended by a signal or Ctrl-C (a hang-up counts as SIGHUP): 128 + its
    // number.
    if (closed.signal != 0) status = 128 + closed.signal;
  } catch (...) {
    console.Close();
    throw;
  }
  console.Close();
  return status;
}

int CommandLoop(Session& session, Console& console) {
  for (;;) {
    ClearPromptLine(console);
    console.SetColor(Blinking(TitleColor(session)));
    console.MoveCursor(kMarkerRow, kMarkerCol, 0);
    console.WriteText("?");
    console.SetColor(LabelColor(session));
    console.MoveCursor(kMarkerRow, kMarkerCol, 0);
    const Key key = console.ReadKey().UpperCased();
    if (key.IsExtended(kScanF1)) {
      HighTone(console);
      ShowHelpPage(console, session);
      continue;
    }
    const Command* command = CommandOfKey(key);
    // A file that can only be read is viewed: Modify and Delete are refused
    // before anything is typed that could not be stored.
    if (command == nullptr) {
      LowTone(console, "Not a command");
      continue;
    }
    if (command->changesFile && UsersFileIsReadOnly(session.file)) {
      LowTone(console, "Read-only file");
      continue;
    }
    HighTone(console);
    console.WriteText(std::string(1, command->key));
    CheckNameBeforeNextRead(session.file);
    // What the outcome asks for: a command given up leaves the record
    // screen's labels and command bar to be painted again.
    switch (command->routine(session, console)) {
      case Outcome::Done:
        break;
      case Outcome::Abandoned:
        PaintLabelsAndCommandBar(console, session);
        break;
      case Outcome::Quit:
        return kExitSuccess;
    }
  }
}

Outcome QuitCommand(Session&, Console& console) {
  Region region(region::Quit);
  console.PlayTune("L32o5C<C<C");
  console.MoveCursor(24, 1);
  return Outcome::Quit;
}

std::string FailureReason(const Failure& failure) {
  if (failure.reason != nullptr) return failure.reason;
  if (failure.error != 0) {
    // The untranslated message: the report is drawn in code page 437.
    const char* message = strerrordesc_np(failure.error);
    if (message != nullptr) return message;
    return "Unknown error " + std::to_string(failure.error);
  }
  return "Failure " + std::to_string(failure.code);
}

void WriteUsageScreen(Console& console, const Session& session) {
  console.SetColor(CurrentScheme(session).report);
  console.WriteLine(" ");
  console.WriteLine("K A L V O R E v17-1A.1 a USERS file editor for RBBS 17.1A");
  console.WriteLine(" ");
  console.WriteLine("USAGE:  KALVORE [d:] [path] [filename]");
}

namespace {

// The file and why it failed, e.g. "USERS: No space left on device". The
// name's bytes 7 and 13 would ring and end the line: shown as "?".
void WriteFailureReason(Console& console, const Session& session, const Failure& failure) {
  std::string name = session.userFileName;
  for (char& c : name) {
    if (c == '\a' || c == '\r') c = '?';
  }
  console.WriteLine(name + ": " + FailureReason(failure));
}

}  // namespace

int ErrorTrap(Console& console, const Session& session, const Failure& failure) {
  const int code = failure.code;
  // The usage screen answers a file that cannot be used at all, at start-up;
  // a write refused later (a read-only remount, an immutable file) is a
  // failure like any other.
  if (!session.recordScreenUp && (code == kFileNotFound || code == kBadFileName ||
                                  code == kAccessError || code == kPathNotFound)) {
    WriteUsageScreen(console, session);
    WriteFailureReason(console, session, failure);
    return kExitUsage;
  }
  console.SetColor(CurrentScheme(session).report);
  console.WriteText("\a\r\r");
  console.WriteText("Error");
  console.WriteInteger(code);
  console.WriteText("occurred in line #");
  console.WriteInteger(failure.lineNumber);
  console.WriteLine("");
  WriteFailureReason(console, session, failure);
  return kExitError;
}

}  // namespace kalvore
