// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// The program shell: start-up, the command table and loop, Quit and the
// error trap. Only the entry point, the tests and the benchmarks use it.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/failure.h"
#include "console/console.h"
#include "display/session.h"
#include "userfile/journal.h"

namespace kalvore {

// The name the file is opened by: the words of the command line after its
// options, joined by single blanks, leading blanks removed, case kept.
// "USERS" when there are none.
std::string FileNameFromArguments(const std::vector<std::string>& words);

// The options, each alone in its word (--journal and its FILE in two, or as
// --journal=FILE), before the file's name; "--" ends them, and so does the
// first word that does not begin with "-" (or is "-" alone).
enum class OptionName { ReadOnly, Hints, NoHints, Journal, NoJournal, Help, Version };
struct Option {
  OptionName name;
  const char* shortForm;  // "" for none
  const char* longForm;
  const char* argument;  // "" for none
  const char* what;      // for the help text
};
inline constexpr std::array<Option, 7> kOptions{{
    {OptionName::ReadOnly, "-r", "--read-only", "",
     "view the file only: Modify and Delete are refused"},
    {OptionName::Hints, "", "--hints", "", "say why a key or value is refused (the default)"},
    {OptionName::NoHints, "", "--no-hints", "",
     "the low tone alone, no reason shown (or KALVORE_HINTS=0)"},
    {OptionName::Journal, "", "--journal", "FILE", "keep the journal of changes in FILE"},
    {OptionName::NoJournal, "", "--no-journal", "", "keep no journal of changes"},
    {OptionName::Help, "-h", "--help", "", "print this help and exit"},
    {OptionName::Version, "", "--version", "", "print the version and exit"},
}};

// What the command line asks for.
struct CommandLine {
  bool readOnly = false;
  std::optional<bool> hints;  // --hints or --no-hints, the last of them; unset: neither
  bool help = false;
  bool version = false;
  JournalOption journal;
  std::string fileName = "USERS";  // as it is opened
  std::string error;               // what is wrong with the command line, if anything
};
CommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// The help text of --help: usage, options, command keys, the manual.
std::string HelpText();
// The shown form of that name: a-z upper-cased.
std::string ShownFileName(const std::string& name);

// Exit statuses: after Quit, --help or --version; after an error report, or
// when the editor cannot start on this terminal; after the usage screen.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitError = 1;
inline constexpr int kExitUsage = 2;

// How a run is set up beyond its command line.
struct RunOptions {
  // Whether refusals show their reasons when the command line says neither
  // --hints nor --no-hints (KALVORE_HINTS=0 makes it false).
  bool hints = true;
  // Where the run's file calls are counted (and may be planned to fail);
  // none: made as they stand.
  FileCalls* calls = nullptr;
  // Given the session as the run ends, just before it goes (a test looks
  // at it there).
  std::function<void(const Session&)> ended;
};

// Runs the whole program on the console it is handed;
// returns the exit status (0, 1 after an error report or help that could
// not be written, 2 after the usage screen or a wrong command line, 128 +
// the signal when a signal or Ctrl-C ended it). `arguments` are the words
// after the program's name (ParseCommandLine). The run's session lives for
// the call.
int RunProgram(Console& console, const std::vector<std::string>& arguments,
               const RunOptions& options = {});

// Whether reasons are shown by default, by the value of KALVORE_HINTS
// (null when it is not set): "0" turns them off, anything else leaves them on.
bool HintsByEnvironment(const char* value);

// Runs commands until one quits: the exit status.
int CommandLoop(Session& session, Console& console);
// Plays the quit tune and puts the cursor below the frame.
Outcome QuitCommand(Session& session, Console& console);

// The four lines of the usage screen, in bright white from the cursor.
void WriteUsageScreen(Console& console, const Session& session);

// L at the command bar (or F2): the list of users, in place of the record
// screen until Esc, L or Enter; the record screen as it was, or showing the
// user highlighted in the list.
Outcome ListCommand(Session& session, Console& console);

// Each command key with what it does (and the keys that stand for it), in
// the command bar's order, the list's after the browsing commands.
struct CommandHelp {
  char key;
  std::string what;
};
std::vector<CommandHelp> CommandsHelp();

// F1 at the command bar: the commands and what each field's editor accepts,
// in place of the record, until any key brings the record screen back.
void ShowHelpPage(Console& console, const Session& session);

// Writes the usage screen or the error report for the failure: the exit
// status the run ends with.
int ErrorTrap(Console& console, const Session& session, const Failure& failure);

// Why a failure happened, in words: the program's own, or the system's
// message for its errno.
std::string FailureReason(const Failure& failure);

}  // namespace kalvore
