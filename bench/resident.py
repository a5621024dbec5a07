#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The kalvore developers
"""Where a full-screen program's memory goes: runs it in the bench's
pseudo-terminal (25 x 80, as bench/side_by_side.py does) on a user file,
takes its first frame and KEYS navigation keys, then reads /proc/PID/smaps
and /proc/PID/status before the quit keys. Prints the medians over the runs:

  VmHWM, VmRSS                 KiB
  faults to the first frame    minor page faults (/proc/PID/stat)
  the program's own pages      KiB resident of the program's file, by
                               mapping (text, read-only data, data)
  text pages touched           of them, the text pages that are resident
  other mappings               KiB resident in libc, libtinfo, the loader,
                               the heap, the stack, other anonymous memory,
                               the locale's files

Usage:

    bench/resident.py [--reps 9] [--keys 5] [--nav N] [--quit Q] FILE PROGRAM [ARGUMENT...]

FILE is passed where an argument is {file}; the program runs in FILE's
folder. Several programs in turn (for a before and after in the same
minutes): separate them with --and, e.g.

    bench/resident.py users build-a/kalvore {file} --and build-b/kalvore {file}
"""

import argparse
import os
import statistics
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from side_by_side import QUIET_S, Session  # noqa: E402


def smaps_groups(pid, program):
    """KiB resident by mapping group, and the program's resident text pages."""
    groups = {}
    text_pages = 0
    name = None
    perms = ""
    with open(f"/proc/{pid}/smaps") as f:
        for line in f:
            fields = line.split()
            if "-" in fields[0] and len(fields) >= 5 and not fields[0].endswith(":"):
                perms = fields[1]
                path = fields[5] if len(fields) > 5 else ""
                real = os.path.realpath(path) if path.startswith("/") else path
                if real == program:
                    kind = {"r-xp": "text", "r--p": "read-only data"}.get(perms, "data")
                    name = "program " + kind
                elif "libc.so" in path:
                    name = "libc"
                elif "libtinfo" in path or "libncurses" in path:
                    name = "libtinfo"
                elif "ld-linux" in path:
                    name = "loader"
                elif path in ("[heap]", "[stack]"):
                    name = path.strip("[]")
                elif path.startswith("/usr/lib/locale") or "gconv" in path:
                    name = "locale"
                elif path.startswith("[v"):
                    name = "kernel (vdso, vvar)"
                elif path == "":
                    name = "other anonymous"
                else:
                    name = "other files"
            elif fields[0] == "Rss:":
                groups[name] = groups.get(name, 0) + int(fields[1])
                if name == "program text":
                    text_pages += int(fields[1]) // 4
    return groups, text_pages


def status_kib(pid, key):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    return 0


def minor_faults(pid):
    with open(f"/proc/{pid}/stat") as f:
        return int(f.read().rsplit(")", 1)[-1].split()[7])


def measure(argv, cwd, keys, nav, quit_keys):
    s = Session(argv, cwd)
    try:
        first = s.settle(QUIET_S)
        result = {"start-up, ms": (first - s.started) * 1000 if first else float("nan"),
                  "faults to the first frame": minor_faults(s.pid)}
        for _ in range(keys):
            s.answer_ms(nav)
        program = os.path.realpath(argv[0])
        groups, text_pages = smaps_groups(s.pid, program)
        result["VmHWM, KiB"] = status_kib(s.pid, "VmHWM")
        result["VmRSS, KiB"] = status_kib(s.pid, "VmRSS")
        result["faults in all"] = minor_faults(s.pid)
        result["program text pages resident"] = text_pages
        result["program's own, KiB"] = sum(v for k, v in groups.items() if k.startswith("program"))
        for name, kib in groups.items():
            result[name + ", KiB"] = kib
        s.send(quit_keys)
        s.settle(QUIET_S, 5)
        return result
    finally:
        s.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--reps", type=int, default=9)
    parser.add_argument("--keys", type=int, default=5)
    parser.add_argument("--nav", default="N")
    parser.add_argument("--quit", default="Q")
    parser.add_argument("file")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    commands, current = [], []
    for word in args.command:
        if word == "--and":
            commands.append(current)
            current = []
        else:
            current.append(word)
    commands.append(current)
    if not all(commands):
        sys.exit("resident.py: a program to run is missing")
    path = os.path.abspath(args.file)
    cwd, base = os.path.dirname(path), os.path.basename(path)
    commands = [[os.path.abspath(c[0]) if os.path.exists(c[0]) else c[0]] +
                [a.replace("{file}", base) for a in c[1:]] for c in commands]
    runs = [[] for _ in commands]
    for rep in range(args.reps + 1):  # the first round warms the caches
        for i, argv in enumerate(commands):
            r = measure(argv, cwd, args.keys, args.nav.encode(), args.quit.encode())
            if rep > 0:
                runs[i].append(r)
    keys = []
    for r in runs[0]:
        keys += [k for k in r if k not in keys]
    width = max(len(k) for k in keys)
    print(f"{'median of ' + str(args.reps):<{width}}  " +
          "  ".join(f"{'#' + str(i + 1):>9}" for i in range(len(commands))))
    for key in keys:
        cells = []
        for results in runs:
            values = [r.get(key, 0) for r in results]
            cells.append(f"{statistics.median(values):>9.1f}")
        print(f"{key:<{width}}  " + "  ".join(cells))
    for i, argv in enumerate(commands):
        print(f"#{i + 1}: {' '.join(argv)}")


if __name__ == "__main__":
    main()
