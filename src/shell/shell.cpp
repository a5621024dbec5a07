#include "shell/shell.h"

#include <cctype>

#include "browse/browse.h"
#include "display/display.h"
#include "edit/edit.h"
#include "shell/failure.h"
#include "userfile/usersfile.h"

namespace kalvore {

std::string UserFileName = "USERS";

namespace {

const std::string kCommandKeys = "CNPBESMQD";

void UpperCase(std::string& text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
}

void RunCommand(size_t position) {
  switch (position) {
    case 0:
      CycleColorScheme();
    case 1:
      NextCommand();
      break;
    case 2:
      PreviousCommand();
      break;
    case 3:
      BeginningCommand();
      break;
    case 4:
      EndCommand();
      break;
    case 5:
      ScanCommand();
      break;
    case 6:
      ModifyCommand();
      break;
    case 7:
      QuitCommand();
    case 8:
      DeleteCommand();
      break;
    default:
      break;
  }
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

std::string ShownFileName(const std::string& name) {
  std::string shown = name;
  UpperCase(shown);
  return shown;
}

void ResetProgramState() {
  UserFileName = "USERS";
  ResetColorScheme();
  CurrentRecordNumber = 1;
  RecordCopy.fill(0);
  RecordBuffer.fill(0);
  ShownFlags.fill(false);
  CurrentRegion() = 0;
  CloseUsersFile();
}

int RunProgram(const std::vector<std::string>& arguments) {
  ResetProgramState();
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
  } catch (const ConsoleClosed&) {
  } catch (...) {
    CloseUsersFile();
    CloseConsole();
    throw;
  }
  CloseUsersFile();
  CloseConsole();
  return 0;
}

void ClearPromptLine() {
  Region region(9);
  MoveCursor(23, 2);
  WriteBlanks(77);
}

void HighTone() {
  Region region(9);
  Tone(5000, 1);
}

void LowTone() {
  Region region(9);
  Tone(100, 1);
}

void AbandonCommand() { throw CommandAbandoned{}; }

void CommandLoop() {
  for (;;) {
    ClearPromptLine();
    SetColor(TitleColor + 16);
    MoveCursor(21, 75, 0);
    WriteText("?");
    SetColor(LabelColor);
    MoveCursor(21, 75, 0);
    std::string key = ReadKey();
    UpperCase(key);
    size_t position = key.size() == 1 ? kCommandKeys.find(key[0]) : std::string::npos;
    if (position == std::string::npos) {
      LowTone();
      continue;
    }
    HighTone();
    WriteText(key);
    try {
      RunCommand(position);
    } catch (const CommandAbandoned&) {
      PaintLabelsAndCommandBar();
    }
  }
}

void QuitCommand() {
  Region region(8);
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
