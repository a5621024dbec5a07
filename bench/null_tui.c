/* SPDX-License-Identifier: MIT
 * SPDX-FileCopyrightText: 2026 The kalvore developers
 *
 * A copy of null_tui.c from the project's shared benchmark tools, kept here
 * so that bench/side_by_side.py has its floor on any machine; compiled by
 * the bench itself. Unchanged but for this note (and so not in the tree
 * format).
 */
/* clang-format off */
/* null_tui.c - a do-nothing full-screen program to calibrate tui_bench.py.
 *
 * It puts the terminal in raw mode, paints one 80x25 screen (about 2 KB),
 * and then for every key writes one status line (about 100 bytes) and waits
 * for the next key with a blocking read(2).  'Q' or 'q' restores the
 * terminal and exits.  Its figures are the harness's floor: fork/exec and
 * detection delays, and the cost of a pty round trip per key.
 *
 *   cc -O2 -o /tmp/tui_bench/null_tui null_tui.c
 */
#include <stdio.h>
#include <string.h>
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

int main(void) {
    struct termios old, raw;
    int have_tty = tcgetattr(0, &old) == 0;
    if (have_tty) {
        raw = old;
        cfmakeraw(&raw);
        tcsetattr(0, TCSANOW, &raw);
    }
    char frame[4096];
    size_t n = 0;
    n += (size_t)snprintf(frame + n, sizeof frame - n, "\x1b[?1049h\x1b[H\x1b[2J");
    for (int row = 1; row <= 25; row++)
        n += (size_t)snprintf(frame + n, sizeof frame - n,
                              "\x1b[%d;1H%-3d %075d", row, row, row);
    put(frame, n);
    unsigned long keys = 0;
    for (;;) {
        char c;
        ssize_t r = read(0, &c, 1);
        if (r <= 0 || c == 'Q' || c == 'q') break;
        keys++;
        char line[160];
        int m = snprintf(line, sizeof line,
                         "\x1b[25;1H\x1b[7m key %10lu %-60s\x1b[0m", keys, "");
        put(line, (size_t)m);
    }
    put("\x1b[?1049l", 8);
    if (have_tty) tcsetattr(0, TCSANOW, &old);
    return 0;
}
