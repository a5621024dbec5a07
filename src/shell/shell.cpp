// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
#include "shell/shell.h"

#include <array>
#include <cstring>

#include "base/cp437.h"
#include "base/failure.h"
#include "base/text.h"
#include "browse/browse.h"
#include "console/console.h"
#include "display/display.h"
#include "edit/edit.h"
#include "prompt/prompt.h"
#include "userfile/usersfile.h"

namespace kalvore {

std::string UserFileName = "USERS";

namespace {

// The command table: each command key, the routine it runs, and whether it
// changes the file (and so is refused on a file opened for reading only).
struct Command {
  char key;
  void (*routine)();
  bool changesFile;
};
constexpr std::array<Command, 9> kCommands{{
    {'C', CycleColorScheme, false},
    {'N', NextCommand, false},
    {'P', PreviousCommand, false},
    {'B', BeginningCommand, false},
    {'E', EndCommand, false},
    {'S', ScanCommand, false},
    {'M', ModifyCommand, true},
    {'Q', QuitCommand, false},
    {'D', DeleteCommand, true},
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

// The command of a key, or null: only a character key can be one.
const Command* CommandOfKey(Key key) {
  for (const Command& command : kCommands) {
    if (key.IsCharacter(static_cast<unsigned char>(command.key))) return &command;
  }
  return nullptr;
}

}  // namespace

std::string FileNameFromArguments(const std::vector<std::string>& arguments) {
  std::string line;
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) line += ' ';
    line += arguments[i];
  }
  size_t first = line.find_first_not_of(' ');
  line = first == std::string::npos ? std::string{} : line.substr(first);
  return line.empty() ? "USERS" : line;
}

std::string ShownFileName(const std::string& name) { return UpperCased(Cp437FromLocale(name)); }

void ResetProgramState() {
  UserFileName = "USERS";
  ResetColorScheme();
  CurrentRecordNumber = 1;
  RecordCopy.fill(0);
  RecordBuffer.fill(0);
  ShownFlags.fill(false);
  CurrentRegion() = region::StartUp;
  CloseUsersFile();
}

int RunProgram(const std::vector<std::string>& arguments) {
  ResetProgramState();
  int status = kExitSuccess;
  try {
    try {
      if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "-h")) {
        WriteUsageScreen();
        throw ProgramEnded{kExitSuccess};
      }
      if (arguments.size() == 1 && arguments[0] == "--version") {
        WriteLine("kalvore " KALVORE_VERSION);
        throw ProgramEnded{kExitSuccess};
      }
      // Start-up, in its fixed order; every failure from here on goes to
      // the error trap.
      std::string name = FileNameFromArguments(arguments);
      UserFileName = ShownFileName(name);
      CheckUserFileExists(name);
      OpenUsersFile(name);
      PaintScreenFrame();
      BeginningCommand();
      PaintTitleBanner();
      PaintEditingLine(UserFileName);
      PaintLabelsAndCommandBar();
      CommandLoop();
    } catch (const Failure& failure) {
      ErrorTrap(failure);
    }
  } catch (const ProgramEnded& ended) {
    status = ended.status;
  } catch (const ConsoleClosed& closed) {
    if (closed.cannotStart) status = kExitError;
    // Ended by a signal (a hang-up counts as SIGHUP): 128 + its number.
    if (closed.signal != 0) status = 128 + closed.signal;
  } catch (...) {
    CloseUsersFile();
    CloseConsole();
    throw;
  }
  CloseUsersFile();
  CloseConsole();
  return status;
}

void CommandLoop() {
  for (;;) {
    ClearPromptLine();
    SetColor(Blinking(TitleColor()));
    MoveCursor(kMarkerRow, kMarkerCol, 0);
    WriteText("?");
    SetColor(LabelColor());
    MoveCursor(kMarkerRow, kMarkerCol, 0);
    const Key key = ReadKey().UpperCased();
    const Command* command = CommandOfKey(key);
    // A file that can only be read is viewed: Modify and Delete are refused
    // before anything is typed that could not be stored.
    if (command == nullptr) {
      LowTone("Not a command");
      continue;
    }
    if (command->changesFile && UsersFileIsReadOnly()) {
      LowTone("Read-only file");
      continue;
    }
    HighTone();
    WriteText(key.EchoText());
    try {
      command->routine();
    } catch (const CommandAbandoned&) {
      PaintLabelsAndCommandBar();
    }
  }
}

void QuitCommand() {
  Region region(region::Quit);
  PlayTune("L32o5C<C<C");
  MoveCursor(24, 1);
  throw ProgramEnded{kExitSuccess};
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

void WriteUsageScreen() {
  SetColor(15);
  WriteLine(" ");
  WriteLine("K A L V O R E v17-1A.1 a USERS file editor for RBBS 17.1A");
  WriteLine(" ");
  WriteLine("USAGE:  KALVORE [d:] [path] [filename]");
}

void ErrorTrap(const Failure& failure) {
  const int code = failure.code;
  if (code == kFileNotFound || code == kBadFileName || code == kAccessError ||
      code == kPathNotFound) {
    WriteUsageScreen();
    throw ProgramEnded{kExitUsage};
  }
  SetColor(15);
  WriteText("\a\r\r");
  WriteText("Error");
  WriteInteger(code);
  WriteText("occurred in line #");
  WriteInteger(failure.lineNumber);
  WriteLine("");
  // Then the file and why, e.g. "USERS: No space left on device". The
  // name's bytes 7 and 13 would ring and end the line: shown as "?".
  std::string name = UserFileName;
  for (char& c : name) {
    if (c == '\a' || c == '\r') c = '?';
  }
  WriteLine(name + ": " + FailureReason(failure));
  throw ProgramEnded{kExitError};
}

}  // namespace kalvore
