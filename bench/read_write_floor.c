/* SPDX-License-Identifier: MIT
 * SPDX-FileCopyrightText: 2026 The kalvore developers
 *
 * The floor of an export: reads a file and writes the same number of bytes
 * to standard output (the bench points it at /dev/null) in 64 KiB blocks,
 * doing nothing else. bench/side_by_side.py compiles and runs it.
 *
 *   read_write_floor FILE
 */
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

int main(int argc, char** argv) {
  static char block[65536];
  if (argc != 2) {
    fprintf(stderr, "usage: read_write_floor FILE\n");
    return 2;
  }
  int fd = open(argv[1], O_RDONLY);
  if (fd < 0) {
    perror(argv[1]);
    return 1;
  }
  for (;;) {
    ssize_t got = read(fd, block, sizeof block);
    if (got < 0) {
      perror(argv[1]);
      return 1;
    }
    if (got == 0) break;
    for (ssize_t done = 0; done < got;) {
      ssize_t put = write(1, block + done, (size_t)(got - done));
      if (put <= 0) return 1;
      done += put;
    }
  }
  return 0;
}
