/* SPDX-License-Identifier: MIT
 * SPDX-FileCopyrightText: 2026 The kalvore developers
 *
 * Runs a program with its standard input and output on /dev/null and
 * prints its wall time in microseconds and its peak RSS in KiB:
 *
 *   run_measured PROGRAM [ARGUMENT...]   ->   "1234 1560"
 *
 * bench/side_by_side.py uses it for the programs that need no terminal. A
 * child forked by a large process (Python) would count that process's
 * memory as its own peak, so the measured program starts from this small
 * one.
 */
#include <fcntl.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: run_measured PROGRAM [ARGUMENT...]\n");
    return 2;
  }
  struct timespec start, end;
  clock_gettime(CLOCK_MONOTONIC, &start);
  const pid_t pid = fork();
  if (pid < 0) return 1;
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    if (null < 0 || dup2(null, 0) < 0 || dup2(null, 1) < 0) _exit(127);
    execvp(argv[1], argv + 1);
    _exit(127);
  }
  int status = 0;
  struct rusage usage;
  if (wait4(pid, &status, 0, &usage) != pid) return 1;
  clock_gettime(CLOCK_MONOTONIC, &end);
  const long us = (end.tv_sec - start.tv_sec) * 1000000L + (end.tv_nsec - start.tv_nsec) / 1000;
  printf("%ld %ld\n", us, usage.ru_maxrss);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
