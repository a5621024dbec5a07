// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
// Runs a fuzz target's entry over the files it is given (or the files of
// the folders it is given): the seed corpus as a regression test in the
// ordinary build, with any compiler. When an input fails (the target's
// check aborts, a sanitizer reports, a signal or an exception ends it) the
// replay names that input before it ends.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
// Present when a sanitizer's runtime is linked in: it calls back before it
// ends the program on a report. (A second sanitizer's runtime may have a
// callback of its own, not this one; with abort_on_error=1 its end comes
// through SIGABRT all the same.)
// NOLINTNEXTLINE(bugprone-reserved-identifier,readability-identifier-naming): its own name
extern "C" void __sanitizer_set_death_callback(void (*callback)()) __attribute__((weak));

namespace {

// The message for the input being run, made before it runs, so that a
// signal handler can write it as it stands; said once.
std::string failedInput;
volatile sig_atomic_t said = 0;

void SayWhichInput() {
  if (!failedInput.empty() && !said) {
    said = 1;
    (void)!write(STDERR_FILENO, failedInput.data(), failedInput.size());
  }
}

void OnFatalSignal(int signal) {
  SayWhichInput();
  ::signal(signal, SIG_DFL);
  raise(signal);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::filesystem::path> inputs;
  for (int i = 1; i < argc; ++i) {
    const std::filesystem::path path = argv[i];
    if (std::filesystem::is_directory(path)) {
      for (const auto& entry : std::filesystem::directory_iterator(path)) {
        if (entry.is_regular_file()) inputs.push_back(entry.path());
      }
    } else {
      inputs.push_back(path);
    }
  }
  if (inputs.empty()) {
    std::fprintf(stderr, "replay: no inputs\n");
    return 1;
  }
  std::sort(inputs.begin(), inputs.end());  // the same order on every run

  for (int sig : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP}) signal(sig, OnFatalSignal);
  if (__sanitizer_set_death_callback != nullptr) __sanitizer_set_death_callback(SayWhichInput);

  for (const auto& input : inputs) {
    std::ifstream in(input, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "replay: cannot read %s\n", input.c_str());
      return 1;
    }
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    failedInput = "replay: the input " + input.string() + " (" + std::to_string(bytes.size()) +
                  " bytes) failed\n";
    try {
      LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    } catch (const std::exception& e) {
      std::fprintf(stderr, "replay: the input %s threw: %s\n", input.c_str(), e.what());
      return 1;
    } catch (...) {
      std::fprintf(stderr, "replay: the input %s threw\n", input.c_str());
      return 1;
    }
  }
  failedInput.clear();
  std::printf("replay: %zu inputs\n", inputs.size());
  return 0;
}
