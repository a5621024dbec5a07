// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The kalvore developers
#include "command.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

namespace kalvore::testing {

namespace {

// In the child: takes the file-permission overrides out of the bounding set,
// so that not even root's program gets them back when it is executed.
bool DropFileOverrideForGood() {
  // A process that is not root has no override to lose and may lack the right to change its
  // bounding set, so there is nothing to do.
  if (geteuid() != 0) return true;
  for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
    if (prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0) return false;
  }
  return true;
}

[[noreturn]] void RunChild(const std::vector<std::string>& argv, const CommandOptions& options,
                           int outFd, int errFd) {
  if (!options.stdoutPath.empty()) {
    // The file takes the place of the pipe's write end, which closes on exec; the parent then
    // reads an empty output.
    outFd = open(options.stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (outFd < 0) _exit(125);
  }
  // dup2 clears close-on-exec on the copies, so these survive execv while the pipes' own ends
  // close. Status 125 marks a failed setup, 127 a failed execv.
  if (dup2(outFd, STDOUT_FILENO) < 0 || dup2(errFd, STDERR_FILENO) < 0) _exit(125);
  const char* input = options.stdinPath.empty() ? "/dev/null" : options.stdinPath.c_str();
  const int inFd = open(input, O_RDONLY);
  if (inFd < 0 || dup2(inFd, STDIN_FILENO) < 0) _exit(125);
  if (!options.workDir.empty() && chdir(options.workDir.c_str()) != 0) _exit(125);
  if (options.withoutFileOverride && !DropFileOverrideForGood()) _exit(125);
  if (options.addressSpace > 0) {
    const rlimit limit{options.addressSpace, options.addressSpace};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(125);
  }
  // Set ahead of the entries of options.env, so that one naming KALVORE_JOURNAL overwrites it.
  setenv("KALVORE_JOURNAL", "off", 1);
  for (const std::string& entry : options.env) {
    const size_t equals = entry.find('=');
    if (equals == std::string::npos) _exit(125);
    setenv(entry.substr(0, equals).c_str(), entry.c_str() + equals + 1, 1);
  }
  // execv needs a null pointer at the end of the array and takes args[0] as a path, without
  // searching PATH.
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  execv(args[0], args.data());
  _exit(127);
}

}  // namespace

CommandResult RunCommand(const std::vector<std::string>& argv, const CommandOptions& options) {
  int outPipe[2], errPipe[2];
  if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) RunChild(argv, options, outPipe[1], errPipe[1]);
  // While the parent held a write end, the pipe could not report its end and the loop below would
  // not finish.
  close(outPipe[1]);
  close(errPipe[1]);

  CommandResult result;
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* texts[2] = {&result.out, &result.err};
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(options.timeoutMs);
  int open = 2;
  while (open > 0) {
    int wait = -1;
    if (options.timeoutMs > 0) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      // The time left is cut to whole milliseconds, so less than one counts as past the deadline.
      if (left <= 0) {
        kill(pid, SIGKILL);
        result.timedOut = true;
        break;
      }
      wait = static_cast<int>(left);
    }
    const int ready = poll(fds, 2, wait);
    if (ready < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("poll failed");
    }
    for (int i = 0; i < 2 && ready > 0; ++i) {
      // poll gives a closed entry (fd -1) no events. A hang-up can come without POLLIN, so other
      // events lead to a read too, which returns 0 at the end of the pipe.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[65536];
      size_t room = sizeof buffer;
      // With outAtMost 10 and 4 bytes collected, room is 6. The pipe is closed once the limit is
      // reached, so the subtraction cannot wrap.
      if (i == 0) room = std::min(room, options.outAtMost - result.out.size());
      const ssize_t n = read(fds[i].fd, buffer, room);
      if (n > 0) texts[i]->append(buffer, static_cast<size_t>(n));
      const bool full = i == 0 && result.out.size() >= options.outAtMost;
      if (full || n == 0 || (n < 0 && errno != EINTR)) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  // After a timeout the read ends still open are closed here, before the wait for the killed
  // child.
  for (const pollfd& fd : fds) {
    if (fd.fd >= 0) close(fd.fd);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.signalled = WIFSIGNALED(status);
  // A child ended by SIGPIPE (13) gives 141, the same as one that exits with 141; signalled tells
  // the two apart.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

// A final line end starts no further line: "a\nb\n" and "a\nb" both give two lines, and an empty
// text gives none.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace kalvore::testing
