#include "shell/shell.h"

#include <array>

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

// The command table: each command key and the routine it runs.
struct Command {
  char key;
  void (*routine)();
};
constexpr std::array<Command, 9> kCommands{{
    {'C', CycleColorScheme},
    {'N', NextCommand},
    {'P', PreviousCommand},
    {'B', BeginningCommand},
    {'E', EndCommand},
    {'S', ScanCommand},
    {'M', ModifyCommand},
    {'Q', QuitCommand},
    {'D', DeleteCommand},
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

// The command of a key text, or null: a two-character key is never one.
const Command* CommandOfKey(const std::string& key) {
  if (key.size() != 1) return nullptr;
  for (const Command& command : kCommands) {
    if (command.key == key[0]) return &command;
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
  int status = 0;
  try {
    try {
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
      ErrorTrap(failure.code, failure.lineNumber);
    }
  } catch (const ProgramEnded&) {
  } catch (const ConsoleClosed& closed) {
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
    SetColor(TitleColor() + 16);
    MoveCursor(kMarkerRow, kMarkerCol, 0);
    WriteText("?");
    SetColor(LabelColor());
    MoveCursor(kMarkerRow, kMarkerCol, 0);
    std::string key = ReadKey();
    UpperCase(key);
    const Command* command = CommandOfKey(key);
    if (command == nullptr) {
      LowTone();
      continue;
    }
    HighTone();
    WriteText(key);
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
  throw ProgramEnded{};
}

void ErrorTrap(int code, int lineNumber) {
  SetColor(15);
  if (code == kFileNotFound || code == kBadFileName || code == kAccessError ||
      code == kPathNotFound) {
    WriteLine(" ");
    WriteLine("K A L V O R E v17-1A.1 a USERS file editor for RBBS 17.1A");
    WriteLine(" ");
    WriteLine("USAGE:  KALVORE [d:] [path] [filename]");
  } else {
    WriteText("\a\r\r");
    WriteText("Error");
    WriteInteger(code);
    WriteText("occurred in line #");
    WriteInteger(lineNumber);
    WriteLine("");
  }
  throw ProgramEnded{};
}

}  // namespace kalvore
