#include <string>
#include <vector>

#include "console/console.h"
#include "shell/shell.h"

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  kalvore::ResetConsole(kalvore::ConsoleMode::Terminal);
  return kalvore::RunProgram(arguments);
}
