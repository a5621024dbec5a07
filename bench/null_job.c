/* SPDX-License-Identifier: MIT
 * SPDX-FileCopyrightText: 2026 The kalvore developers
 *
 * A copy of null_job.c from the project's shared benchmark tools
 * (shared/tools/null_job.c beside the source tree), kept here so that
 * bench/side_by_side.py has its floor on any machine; compiled (with
 * -ltinfo) by the bench itself, which also checks, where the shared copy is
 * there, that this one is the same. Unchanged but for this note (and so not
 * in the tree format).
 */
/* clang-format off */
/* null_job.c - the floor of this job: a do-nothing full-screen program that
 * does only what any editor of this file must do before and between frames.
 *
 * Beyond null_tui.c it takes the user's locale (setlocale), looks its
 * terminal up in terminfo (setupterm), opens the file named on its command
 * line and reads one 128-byte record before the first frame and one more
 * for every key. Its start-up, key, Quit and peak-RSS figures are the floor
 * that a terminfo- and locale-aware editor of a record file can reach.
 *
 *   cc -O2 -o /tmp/tui_bench/null_job null_job.c -ltinfo
 */
#include <fcntl.h>
#include <locale.h>
#include <stdio.h>
#include <string.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

static void put(const char *s, size_t n) {
    while (n > 0) {
        ssize_t w = write(1, s, n);
        if (w <= 0) return;
        s += w;
        n -= (size_t)w;
    }
}

int main(int argc, char **argv) {
    setlocale(LC_ALL, "");
    int err = 0;
    setupterm(NULL, 1, &err);
    int fd = argc > 1 ? open(argv[1], O_RDONLY) : -1;
    char rec[128];
    long n_rec = 0;
    if (fd >= 0 && pread(fd, rec, sizeof rec, 0) > 0) n_rec = 1;
    struct termios old, raw;
    int have_tty = tcgetattr(0, &old) == 0;
    if (have_tty) {
        raw = old;
        cfmakeraw(&raw);
        tcsetattr(0, TCSANOW, &raw);
    }
    char frame[4096];
    size_t n = 0;
    n += (size_t)snprintf(frame + n, sizeof frame - n, "\x1b[H\x1b[2J");
    for (int row = 1; row <= 25; row++)
        n += (size_t)snprintf(frame + n, sizeof frame - n,
                              "\x1b[%d;1H%-3d %-31.31s %043d", row, row,
                              n_rec ? "record" : "", row);
    put(frame, n);
    unsigned long keys = 0;
    for (;;) {
        char c;
        ssize_t r = read(0, &c, 1);
        if (r <= 0 || c == 'Q' || c == 'q') break;
        keys++;
        if (fd >= 0 && pread(fd, rec, sizeof rec, (off_t)(keys % 32767) * 128) <= 0)
            rec[0] = 0;
        char line[160];
        int m = snprintf(line, sizeof line,
                         "\x1b[25;1H\x1b[7m key %10lu %-31.31s %-28s\x1b[0m", keys,
                         rec[0] ? "record" : "", "");
        put(line, (size_t)m);
    }
    put("\x1b[25;1H\r\n", 10);
    if (have_tty) tcsetattr(0, TCSANOW, &old);
    return 0;
}
