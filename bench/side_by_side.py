#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The kalvore developers
"""Side-by-side figures of kalvore, the terminal tools a sysop might use
instead (hexedit, bvi, less -f, those installed; scripts/install-bench-peers
installs them) and the floors, the least a program can do on the same
pseudo-terminal, each in a pseudo-terminal of 25 x 80, TERM=xterm-256color,
on a file of 32767 users and one of 100 (kalvore-mkdemo --records), in one
run; and the tools beside the editor (kalvore-export, kalvore-import) on
the larger file.

Usage:

    bench/side_by_side.py [--build DIR] [--reps 5] [--link-options] [--compare NAME=DIR]
                          [--md bench/RESULTS.md]

Without --build the bench configures and builds its own Release build in
build-bench/. --link-options also builds the editor and kalvore-export in
each way of linking (build-bench/link-*) and measures each in the same run.
--compare NAME=DIR measures the editor and kalvore-export of another Release
build (another commit's) beside the default build's, in the same run.
Python 3 and its standard library only, and a C compiler and libtinfo for the
floors.

The floors, compiled by the bench from bench/*.c:
  null_job          null_tui, and what any editor of this file must do
                    besides: the user's locale (setlocale), the terminal's
                    terminfo entry (setupterm), the file opened and a record
                    read before the first frame and for each key (the floor
                    that start-up, a key, Quit and peak RSS are judged by)
  null_tui          a full-screen program that paints one screen and answers
                    each key with one status line (the harness's own floor)
  read_write_floor  reads the file and writes as many bytes to /dev/null in
                    64 KiB blocks (the floor of an export)
  cat FILE          to /dev/null (the floor of a Scan pass)
null_job.c and null_tui.c are copies of the project's shared benchmark tools
(shared/tools/, beside the source tree); where that folder is there, the
bench checks that the copies are the same and says so when they are not.
The programs that need no terminal are started and measured by
bench/run_measured.c, also compiled by the bench.

Every figure is measured from outside, the same way for every program:

  start-up     spawn -> last byte of the first frame; the frame is complete when
               the output has been quiet for 50 ms and the program is blocked
               waiting for input (/proc/PID/syscall)
  key          one navigation key written -> last byte of its answer, 100 keys
               one at a time; also bytes and write() calls (/proc/PID/io) per key
  1000 keys    1000 navigation keys written at once -> all read by the program
               and the output quiet again
  idle CPU     clock ticks of CPU used in 2 s at the prompt (/proc/PID/stat)
  peak RSS     VmHWM after the above (/proc/PID/status)
  abandoned    kalvore only: S, then Enter alone, which gives the command up,
               twice -> the screen quiet again
  Scan pass    kalvore only: a name search that matches nobody, from its
               Enter to the low tone's bell, per record
  quit         quit keys written -> the process has ended
  the list     kalvore only, on the larger file, a session of its own: L ->
               the last byte of the list's first frame (beside the Scan
               pass); 100 Down and 100 PgDn one at a time (beside null_job's
               N); a sort (o and a column's letter -> the last byte) and a
               filter of three conditions (its Enter -> the last byte),
               the median of five each after one more; peak RSS before L and
               after these (beside the sessions above, which never open it);
               L again, the file unchanged
  export       kalvore-export to /dev/null, in each format: wall time and peak
               RSS (wait4)
  import       kalvore-import --apply of one change to each of the 32767
               users, with the journal (a fresh copy of the file and a new
               journal each run); a dry run of 100,000 changes (four fields
               of 25,000 users): wall time and peak RSS

Medians over the runs; the programs take turns, so drift hits all alike.
kalvore's N steps one record; a peer's key pages through its view.
"""

import argparse
import fcntl
import os
import select
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import time

ROWS, COLS = 25, 80
QUIET_S = 0.050       # output quiet this long, and blocked on input: settled
KEY_QUIET_S = 0.020   # the same after a single key
KEYS = 100
BURST = 1000
IDLE_S = 2.0
LARGEST = 32767
# System calls that mean "waiting for input" on x86-64 and aarch64.
WAITING_CALLS = {0, 7, 23, 270, 271, 232, 281, 441,   # x86-64
                 63, 72, 73, 22}                       # aarch64
HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
FLOORS = ("null_job", "null_tui")  # the first is the one the goals name
LINK = {"null_job": ["-ltinfo"]}   # what a floor program links beyond libc

# The ways of linking the editor and kalvore-export that --link-options
# measures beside the default build's: (name, CMake arguments).
DEFAULT_LINK = ("static-libstdc++, --as-needed -O1 --gc-sections (the default), with lld in the "
                "order of scripts/kalvore.order where lld is installed")
LINK_OPTIONS = [
    ("the default, without the function order", ["-DKALVORE_FUNCTION_ORDER=OFF"]),
    ("static-libstdc++", ["-DKALVORE_LINK=static-libstdc++", "-DKALVORE_LINK_FLAGS="]),
    ("shared", ["-DKALVORE_LINK=shared", "-DKALVORE_LINK_FLAGS="]),
    ("shared, --as-needed -O1 --gc-sections", ["-DKALVORE_LINK=shared"]),
    ("static-pie", ["-DKALVORE_LINK=static-pie", "-DKALVORE_LINK_FLAGS="]),
    ("static (non-PIE)", ["-DKALVORE_LINK=static", "-DKALVORE_LINK_FLAGS="]),
    ("static, --eh-frame-hdr",
     ["-DKALVORE_LINK=static", "-DKALVORE_LINK_FLAGS=-Wl,--eh-frame-hdr"]),
]


# --- Building ---

def build(folder, cmake_args, targets):
    jobs = str(min(os.cpu_count() or 2, 8))
    subprocess.run(["cmake", "-S", SOURCE, "-B", folder, "-DCMAKE_BUILD_TYPE=Release",
                    "-DBUILD_TESTING=OFF"] + cmake_args, check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", folder, "-j", jobs, "--target"] + targets, check=True,
                   stdout=subprocess.DEVNULL)


def compile_floor(source, folder):
    name = os.path.splitext(os.path.basename(source))[0]
    out = os.path.join(folder, name)
    cc = os.environ.get("CC") or shutil.which("cc") or shutil.which("gcc")
    subprocess.run([cc, "-O2", "-o", out, source] + LINK.get(name, []), check=True)
    return out


def shared_tools():
    """The project's shared benchmark tools beside the source tree, or None."""
    folder = SOURCE
    for _ in range(3):
        folder = os.path.dirname(folder)
        tools = os.path.join(folder, "shared", "tools")
        if os.path.isfile(os.path.join(tools, "null_job.c")):
            return tools
    return None


def copy_differs(name, tools):
    """Whether bench/NAME.c, less the note before its clang-format line,
    differs from the shared tools' NAME.c."""
    with open(os.path.join(HERE, name + ".c")) as f:
        ours = f.read().split("/* clang-format off */\n", 1)[-1]
    with open(os.path.join(tools, name + ".c")) as f:
        return f.read() != ours


def elf_kind(path):
    """'PIE' or 'fixed address', and whether the program loads shared libraries."""
    with open(path, "rb") as f:
        header = f.read(64)
        e_type = struct.unpack_from("<H", header, 16)[0]
        phoff, = struct.unpack_from("<Q", header, 32)
        phentsize, phnum = struct.unpack_from("<HH", header, 54)
        interp = False
        for i in range(phnum):
            f.seek(phoff + i * phentsize)
            if struct.unpack("<I", f.read(4))[0] == 3:  # PT_INTERP
                interp = True
    return ("PIE" if e_type == 3 else "fixed address") + (", shared libraries" if interp else
                                                          ", no shared library")


# --- One program in a pseudo-terminal ---

class Session:
    def __init__(self, argv, cwd):
        self.master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLS, 0, 0))
        env = {"TERM": "xterm-256color", "LANG": "C.UTF-8", "PATH": os.environ.get("PATH", ""),
               "HOME": cwd, "LESSHISTFILE": "-"}
        exe = argv[0] if "/" in argv[0] else shutil.which(argv[0])
        # posix_spawn (vfork and exec) rather than a fork of this Python
        # process, whose copy-on-write faults before the exec would count as
        # the program's start-up. The child leads a session of its own, and
        # opening the terminal as its standard input makes it the session's
        # controlling terminal.
        here = os.getcwd()
        os.chdir(cwd)
        try:
            self.started = time.perf_counter()
            self.pid = os.posix_spawn(
                exe, argv, env, setsid=True, setsigmask=(),
                setsigdef=(signal.SIGPIPE, signal.SIGXFSZ, signal.SIGINT),  # as a shell starts it
                file_actions=[(os.POSIX_SPAWN_OPEN, 0, os.ttyname(slave), os.O_RDWR, 0),
                              (os.POSIX_SPAWN_DUP2, 0, 1), (os.POSIX_SPAWN_DUP2, 0, 2)])
        finally:
            os.chdir(here)
        self.slave = slave
        self.status = None
        self.bytes = 0
        self.last_byte = None
        self.bell = None  # when a bell was first read, once bells are watched for

    def ended(self):
        if self.status is None:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid == self.pid:
                self.status = status
        return self.status is not None

    def proc_file(self, name):
        try:
            with open(f"/proc/{self.pid}/{name}") as f:
                return f.read()
        except OSError:
            return ""

    def waiting_for_input(self):
        fields = self.proc_file("syscall").split()
        if not fields or fields[0] == "running":
            return False
        try:
            return int(fields[0]) in WAITING_CALLS
        except ValueError:
            return False

    def unread_input(self):
        return struct.unpack("i", fcntl.ioctl(self.slave, termios.FIONREAD, b"\0\0\0\0"))[0]

    def read_for(self, seconds):
        """Reads output for up to `seconds`; False when the output closed."""
        end = time.perf_counter() + seconds
        while True:
            left = end - time.perf_counter()
            ready, _, _ = select.select([self.master], [], [], max(left, 0))
            if not ready:
                return True
            try:
                data = os.read(self.master, 65536)
            except OSError:
                return False
            if not data:
                return False
            self.bytes += len(data)
            self.last_byte = time.perf_counter()
            if self.bell is None and b"\a" in data:
                self.bell = self.last_byte

    def settle(self, quiet, timeout=20.0):
        """Reads until the output is quiet, the input is read and the program
        waits for more. Returns the later of the last byte and the moment the
        last input was seen taken (None when neither happened)."""
        deadline = time.perf_counter() + timeout
        taken = None
        while time.perf_counter() < deadline:
            before = self.bytes
            if not self.read_for(quiet):
                break
            if taken is None and self.unread_input() == 0:
                taken = time.perf_counter() - quiet  # at the latest when the quiet began
            if self.bytes == before and self.unread_input() == 0 and self.waiting_for_input():
                break
        if self.last_byte is None:
            return taken
        return max(self.last_byte, taken) if taken is not None else self.last_byte

    def answer_ms(self, keys, quiet=KEY_QUIET_S, timeout=20.0):
        """Keys written -> the last byte of their answer, in ms (nan: no answer)."""
        self.last_byte = None
        sent = time.perf_counter()
        self.send(keys)
        self.settle(quiet, timeout)
        return (self.last_byte - sent) * 1000 if self.last_byte is not None else float("nan")

    def counter(self, name):
        for line in self.proc_file("io").splitlines():
            key, _, value = line.partition(":")
            if key == name:
                return int(value)
        return 0

    def cpu_ticks(self):
        fields = self.proc_file("stat").rsplit(")", 1)[-1].split()
        return int(fields[11]) + int(fields[12]) if len(fields) > 12 else 0

    def peak_rss_kib(self):
        for line in self.proc_file("status").splitlines():
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
        return 0

    def send(self, keys):
        os.write(self.master, keys)

    def close(self):
        if not self.ended():
            os.kill(self.pid, 9)
            os.waitpid(self.pid, 0)
        os.close(self.master)
        os.close(self.slave)


def run_once(argv, cwd, nav, quit_keys, editor, records):
    s = Session(argv, cwd)
    try:
        first = s.settle(QUIET_S)
        startup_ms = (first - s.started) * 1000 if first else float("nan")
        first_frame = s.bytes

        ticks = s.cpu_ticks()
        s.read_for(IDLE_S)
        idle = s.cpu_ticks() - ticks

        latencies, sizes, writes = [], [], []
        for _ in range(KEYS):
            before_bytes, before_writes = s.bytes, s.counter("syscw")
            latency = s.answer_ms(nav)
            if latency == latency:  # keys that showed nothing new have no latency
                latencies.append(latency)
            sizes.append(s.bytes - before_bytes)
            writes.append(s.counter("syscw") - before_writes)

        s.last_byte = None
        sent = time.perf_counter()
        s.send(nav * BURST)
        last = s.settle(QUIET_S * 2, timeout=60)
        burst_ms = ((last or sent) - sent) * 1000
        rss = s.peak_rss_kib()

        result = {
            "startup_ms": startup_ms,
            "key_ms": statistics.median(latencies) if latencies else float("nan"),
            "writes_per_key": statistics.mean(writes),
            "rss_kib": rss,
            "bytes_per_key": statistics.mean(sizes),
            "first_frame_bytes": first_frame,
            "burst_ms": burst_ms,
            "idle_ticks": idle,
        }
        if editor:
            # S, then Enter alone at its question: the command given up.
            s.answer_ms(b"S")
            result["abandon1_ms"] = s.answer_ms(b"\r")
            s.answer_ms(b"S")
            result["abandon2_ms"] = s.answer_ms(b"\r")
            # A name search that finds nobody reads every record, then sounds
            # the low tone, a bell here: Enter -> the bell.
            s.answer_ms(b"SN")
            s.send(b"ZZZQQQ")
            s.settle(KEY_QUIET_S)
            s.bell = None
            sent = time.perf_counter()
            s.send(b"\r")
            s.settle(QUIET_S, 60)
            result["scan_ns"] = ((s.bell or float("nan")) - sent) * 1e9 / records

        sent = time.perf_counter()
        s.send(quit_keys)
        while not s.ended() and time.perf_counter() - sent < 10:
            s.read_for(0.0005)
        result["quit_ms"] = (time.perf_counter() - sent) * 1000
        return result
    finally:
        s.close()


# The list of users' keys, as an xterm in keypad mode sends them.
DOWN, PGDN = b"\x1bOB", b"\x1b[6~"
# A filter of three conditions that picks some of the generated users.
THREE_CONDITIONS = b"security<10 city~TX last_on<1992-01-01"
LIST_KEYS = 100  # Down keys, then PgDn keys, one at a time
LIST_TRIES = 5   # sorts, and filters, each timed alone


def run_list(argv, cwd):
    """kalvore on the largest file with the list of users opened: L to its
    first frame, Down and PgDn one at a time, sorts (o and a column's letter:
    last_on and security in turn, each a sort of every user) and a filter of
    three conditions (its Enter), each to the last byte of its answer; peak
    RSS before L and after the above; Esc back to the record screen, L again
    (the file unchanged, so not read again), Esc, and Quit."""
    s = Session(argv, cwd)
    try:
        s.settle(QUIET_S)
        result = {"rss_before_kib": s.peak_rss_kib()}
        result["open_ms"] = s.answer_ms(b"L", quiet=QUIET_S, timeout=60)
        for name, key in (("down", DOWN), ("pgdn", PGDN)):
            latencies, sizes, writes = [], [], []
            for _ in range(LIST_KEYS):
                before_bytes, before_writes = s.bytes, s.counter("syscw")
                latency = s.answer_ms(key)
                if latency == latency:
                    latencies.append(latency)
                sizes.append(s.bytes - before_bytes)
                writes.append(s.counter("syscw") - before_writes)
            result[name + "_ms"] = statistics.median(latencies) if latencies else float("nan")
            result[name + "_bytes"] = statistics.mean(sizes)
            result[name + "_writes"] = statistics.mean(writes)
        sorts = []
        for i in range(LIST_TRIES + 1):
            s.answer_ms(b"o")
            sorts.append(s.answer_ms(b"l" if i % 2 == 0 else b"s", quiet=QUIET_S))
        result["sort_ms"] = statistics.median(sorts[1:])  # the first may page in code
        filters = []
        for i in range(LIST_TRIES + 1):
            s.answer_ms(b"/")
            s.send(THREE_CONDITIONS)
            s.settle(KEY_QUIET_S)
            filters.append(s.answer_ms(b"\r", quiet=QUIET_S))
            s.answer_ms(b"/")
            s.answer_ms(b"\r")  # an empty line: every user again
        result["filter_ms"] = statistics.median(filters[1:])
        result["rss_kib"] = s.peak_rss_kib()
        s.answer_ms(b"\x1b", quiet=QUIET_S)
        result["reopen_ms"] = s.answer_ms(b"L", quiet=QUIET_S)
        s.answer_ms(b"\x1b", quiet=QUIET_S)
        sent = time.perf_counter()
        s.send(b"Q")
        while not s.ended() and time.perf_counter() - sent < 10:
            s.read_for(0.0005)
        return result
    finally:
        s.close()


def run_plain(launcher, argv, cwd):
    """A program with no terminal, its output to /dev/null: (ms, peak RSS KiB)."""
    done = subprocess.run([launcher] + argv, cwd=cwd, stdout=subprocess.PIPE, text=True)
    if done.returncode != 0:
        sys.exit(f"{' '.join(argv)} failed with status {done.returncode}")
    us, rss = done.stdout.split()
    return int(us) / 1000, int(rss)


# --- The tables ---

def med(results, key):
    values = [r[key] for r in results if key in r]
    return statistics.median(values) if values else float("nan")


def ratio(a, b):
    return f"{a / b:.2f}" if b and b == b and a == a else ""


# (title, key, format, goal text, goal check(kalvore, null_job, fastest peer, hexedit))
FIGURES = [
    ("start-up to first frame, ms", "startup_ms", "{:.1f}", "<= 1.1 x null_job",
     lambda k, f, p, h: k <= 1.1 * f),
    ("one N key, to the last byte of the answer, ms", "key_ms", "{:.2f}", "<= 1.1 x null_job",
     lambda k, f, p, h: k <= 1.1 * f),
    ("write() calls per N", "writes_per_key", "{:.1f}", "keep (1)", lambda k, f, p, h: k <= 1),
    ("peak RSS, KiB", "rss_kib", "{:.0f}", "<= 1.1 x null_job and <= hexedit",
     lambda k, f, p, h: k <= 1.1 * f and (h != h or k <= h)),
    ("bytes per N", "bytes_per_key", "{:.0f}", "keep (<= 960)", lambda k, f, p, h: k <= 960),
    ("first frame, bytes", "first_frame_bytes", "{:.0f}", "", None),
    ("1000 queued N, ms", "burst_ms", "{:.0f}", "keep (<= 0.5 x the fastest peer)",
     lambda k, f, p, h: k <= 0.5 * p),
    ("idle CPU over 2 s, ticks", "idle_ticks", "{:.0f}", "keep (0)", lambda k, f, p, h: k == 0),
    ("Quit, ms", "quit_ms", "{:.1f}", "<= 1.2 x null_job", lambda k, f, p, h: k <= 1.2 * f),
]


def tui_table(results, editor, peers, goals):
    names = [editor] + peers + list(FLOORS)
    floor = FLOORS[0]
    lines = ["| figure | " + " | ".join(names) +
             f" | kalvore / {floor} | kalvore / fastest peer | goal | met |",
             "|---|" + "---|" * (len(names) + 4)]
    for title, key, fmt, goal, meets in FIGURES:
        values = {n: med(results[n], key) for n in names}
        k, f = values[editor], values[floor]
        fastest = min((values[p] for p in peers), default=float("nan"))
        met = ""
        if goals and meets:
            met = "yes" if meets(k, f, fastest, values.get("hexedit", float("nan"))) else "no"
        cells = [fmt.format(values[n]) for n in names]
        lines.append(f"| {title} | " + " | ".join(cells) +
                     f" | {ratio(k, f)} | {ratio(k, fastest)} | {goal if goals else ''} | {met} |")
    if goals:
        def row(title, value, floor_ratio, goal, met):
            cells = [title, value] + [""] * (len(peers) + len(FLOORS)) + [floor_ratio, "", goal, met]
            return "| " + " | ".join(cells) + " |"
        a1, a2 = med(results[editor], "abandon1_ms"), med(results[editor], "abandon2_ms")
        # Judged as the figures are shown: two that read the same are equal.
        lines.append(row("first abandoned command (S, Enter), ms", f"{a1:.2f}", "",
                         f"<= the second ({a2:.2f})",
                         "yes" if round(a1, 2) <= round(a2, 2) else "no"))
        scan, cat = med(results[editor], "scan_ns"), med(results["cat"], "ns")
        lines.append(row(f"Scan pass that finds nothing, ns a record (floor: `cat`, {cat:.0f})",
                         f"{scan:.0f}", ratio(scan, cat), "<= 80", "yes" if scan <= 80 else "no"))
    return "\n".join(lines)


def yes(met):
    return "yes" if met else "no"


def tools_table(results, records):
    floor = results["read_write_floor"]
    fms, frss = med(floor, "ms"), med(floor, "rss")
    lines = ["| figure | tool | floor | / floor | goal | met |", "|---|---|---|---|---|---|"]
    for fmt in ("csv", "tsv", "json"):
        ms = med(results[fmt], "ms")
        above = (ms - fms) * 1e6 / records
        lines.append(f"| kalvore-export {fmt.upper()}, ms | {ms:.1f} | {fms:.1f} | {ratio(ms, fms)} "
                     f"| <= 6 x floor | {yes(ms <= 6 * fms)} |")
        lines.append(f"| kalvore-export {fmt.upper()}, ns a record above the floor's | {above:.0f} "
                     f"| | | <= 100 | {yes(above <= 100)} |")
    for fmt in ("csv", "tsv", "json"):
        rss = med(results[fmt], "rss")
        lines.append(f"| kalvore-export {fmt.upper()}, peak RSS KiB | {rss:.0f} | {frss:.0f} | "
                     f"{ratio(rss, frss)} | <= 2.5 MB (2441 KiB) | {yes(rss <= 2441)} |")
    apply_ms = med(results["apply"], "ms")
    lines.append(f"| kalvore-import --apply, {records} changes with the journal, ms | "
                 f"{apply_ms:.0f} | | | <= 1 s | {yes(apply_ms <= 1000)} |")
    dry_ms, dry_rss = med(results["dry"], "ms"), med(results["dry"], "rss")
    tsv = med(results["tsv"], "ms")
    lines.append(f"| kalvore-import, a dry run of 100,000 changes, ms | {dry_ms:.1f} | | "
                 f"{ratio(dry_ms, tsv)} x the TSV export | <= 3 x the export | "
                 f"{yes(dry_ms <= 3 * tsv)} |")
    lines.append(f"| kalvore-import, a dry run of 100,000 changes, peak RSS KiB | {dry_rss:.0f} | | "
                 f"| <= 4 MB (4096 KiB) | {yes(dry_rss <= 4096)} |")
    return "\n".join(lines)


def list_table(results, runs, records, compared):
    """The list of users' rows: each against its floor, with its goal."""
    floor = FLOORS[0]
    editor, nj = results["kalvore"], results[floor]
    scan_ms = med(editor, "scan_ns") * records / 1e6
    key_ms = med(nj, "key_ms")
    size_kib = records * 128 / 1024
    lines = ["| figure | kalvore | floor | / floor | goal | met |", "|---|---|---|---|---|---|"]

    def row(title, value, fmt, floor_title, floor_value, goal, met):
        lines.append(f"| {title} | {fmt.format(value)} | {floor_title} | "
                     f"{ratio(value, floor_value) if floor_value else ''} | {goal} | "
                     f"{'' if met is None else yes(met)} |")

    open_ms = med(runs, "open_ms")
    row("L to the list's first frame, ms", open_ms, "{:.2f}",
        f"a Scan pass that finds nothing, {scan_ms:.2f}", scan_ms, "<= 2 x the Scan pass",
        open_ms <= 2 * scan_ms)
    row("L again, the file unchanged, ms", med(runs, "reopen_ms"), "{:.2f}", "", None, "", None)
    sort_ms = med(runs, "sort_ms")
    row("one sort (o, then last_on or security), ms", sort_ms, "{:.2f}", "", None, "<= 20 ms",
        sort_ms <= 20)
    filter_ms = med(runs, "filter_ms")
    row("one filter of three conditions (its Enter), ms", filter_ms, "{:.2f}", "", None,
        "<= 20 ms", filter_ms <= 20)
    for name, title in (("down", "Down"), ("pgdn", "PgDn")):
        ms = med(runs, name + "_ms")
        row(f"one {title} in the list, to the last byte of the answer, ms", ms, "{:.2f}",
            f"{floor}'s N, {key_ms:.2f}", key_ms, f"<= 1.25 x {floor}'s N", ms <= 1.25 * key_ms)
        row(f"bytes per {title} (write() calls: {med(runs, name + '_writes'):.1f})",
            med(runs, name + "_bytes"), "{:.0f}", "", None, "", None)
    never = med(editor, "rss_kib")
    opened = med(runs, "rss_kib")
    row("peak RSS with the list opened, KiB", opened, "{:.0f}",
        f"a session that never opens it, {never:.0f}", never,
        f"<= that + the file's size + 1 MiB ({never + size_kib + 1024:.0f})",
        opened <= never + size_kib + 1024)
    added = statistics.median(r["rss_kib"] - r["rss_before_kib"] for r in runs)
    row("the same session's peak RSS, before L to the end, added KiB", added, "{:.0f}",
        f"the file's size, {size_kib:.0f}", size_kib, f"<= {size_kib + 1024:.0f}",
        added <= size_kib + 1024)
    for name in compared:
        for key, title, fmt in (("startup_ms", "start-up to first frame, ms", "{:.2f}"),
                                ("rss_kib", "peak RSS of a session that never opens the list, KiB",
                                 "{:.0f}")):
            value, before = med(editor, key), med(results[name], key)
            row(title, value, fmt, f"{name}, {fmt.format(before)}", before, "no more than it",
                None)
    return "\n".join(lines)


def link_table(results, variants, peers, exports, kinds):
    floor = FLOORS[0]
    lines = [f"| link | program | start-up, ms | / {floor} | Quit, ms | / {floor} | one N, ms | "
             "first abandoned, ms | peak RSS, KiB | / hexedit | export CSV, ms | "
             "export peak RSS, KiB |",
             "|---|---|---|---|---|---|---|---|---|---|---|---|"]
    f = {key: med(results[floor], key) for key in ("startup_ms", "quit_ms", "rss_kib")}
    hexedit = med(results["hexedit"], "rss_kib") if "hexedit" in results else float("nan")
    for name in variants + peers + list(FLOORS):
        r = results[name]
        s, q, rss = med(r, "startup_ms"), med(r, "quit_ms"), med(r, "rss_kib")
        e = exports.get(name)
        a1 = med(r, "abandon1_ms")
        abandoned = f"{a1:.2f}" if a1 == a1 else ""
        export_ms = f"{med(e, 'ms'):.1f}" if e else ""
        export_rss = f"{med(e, 'rss'):.0f}" if e else ""
        lines.append(
            f"| {name} | {kinds.get(name, '')} | {s:.1f} | {ratio(s, f['startup_ms'])} | {q:.1f} | "
            f"{ratio(q, f['quit_ms'])} | {med(r, 'key_ms'):.2f} | {abandoned} | {rss:.0f} | "
            f"{ratio(rss, hexedit)} | {export_ms} | {export_rss} |")
    return "\n".join(lines)


def tool_files(folder, mkdemo_users):
    """From the export of the users: one change to each user (times_on up by
    one), and 100,000 changes (four counts of each of the first 25,000 users
    up by one), as TSV files of changes."""
    exported = os.path.join(folder, "export.tsv")
    with open(exported) as f:
        rows = [line.split("\t") for line in f.read().splitlines()]
    column = {name: i for i, name in enumerate(rows[0])}
    counts = ("read_msg", "times_on", "files_dl", "files_ul")
    one = ["record\tname\ttimes_on"]
    four = ["record\tname\t" + "\t".join(counts)]
    for n, row in enumerate(rows[1:]):
        key = row[column["record"]] + "\t" + row[column["name"]]
        one.append(key + "\t" + str(int(row[column["times_on"]]) + 1))
        if n < 25000:
            four.append(key + "\t" + "\t".join(str(int(row[column[c]]) + 1) for c in counts))
    if len(four) != 25001:
        sys.exit(f"{mkdemo_users} has fewer than 25,000 users for the import's changes")
    paths = (os.path.join(folder, "one-change.tsv"), os.path.join(folder, "changes-100000.tsv"))
    for path, lines in zip(paths, (one, four)):
        with open(path, "w") as f:
            f.write("\n".join(lines) + "\n")
    return paths


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", help="a Release build folder to measure (default: the bench "
                        "builds build-bench/)")
    parser.add_argument("--reps", type=int, default=5)
    parser.add_argument("--link-options", action="store_true",
                        help="also build and measure every way of linking the programs")
    parser.add_argument("--md", help="also write the tables to this file")
    parser.add_argument("--compare", action="append", default=[], metavar="NAME=DIR",
                        help="also measure the editor and kalvore-export of the Release build "
                        "in DIR (another commit's, say) beside the default build, as NAME")
    args = parser.parse_args()

    notes = []
    tools = shared_tools()
    for name in FLOORS:
        if tools is None:
            notes.append(f"bench/{name}.c is the bench's copy (no shared tools beside the tree "
                         f"to check it against).")
        elif copy_differs(name, tools):
            notes.append(f"**bench/{name}.c differs from {tools}/{name}.c**: the figures are "
                         f"against the bench's copy; bring it in step.")
            print(f"side_by_side: bench/{name}.c differs from {tools}/{name}.c", file=sys.stderr)

    if args.build:
        main_build = os.path.abspath(args.build)
    else:
        main_build = os.path.join(SOURCE, "build-bench")
        print(f"building {main_build}", file=sys.stderr)
        build(main_build, [], ["kalvore", "kalvore-export", "kalvore-import", "kalvore-mkdemo"])
    kalvore = os.path.join(main_build, "kalvore")
    mkdemo = os.path.join(main_build, "kalvore-mkdemo")
    export = os.path.join(main_build, "kalvore-export")
    import_ = os.path.join(main_build, "kalvore-import")
    for program in (kalvore, mkdemo, export, import_):
        if not os.access(program, os.X_OK):
            sys.exit(f"no {program}: build it first, or leave out --build")

    editors = [("kalvore", main_build)]  # the default build
    if args.link_options:
        for name, cmake_args in LINK_OPTIONS:
            folder = os.path.join(SOURCE, "build-bench",
                                  "link-" + "".join(c if c.isalnum() else "-" for c in name))
            print(f"building {folder}", file=sys.stderr)
            build(folder, cmake_args, ["kalvore", "kalvore-export"])
            editors.append((name, folder))
    compared = []
    for spec in args.compare:
        name, _, folder = spec.partition("=")
        if not os.access(os.path.join(folder, "kalvore"), os.X_OK):
            sys.exit(f"no {folder}/kalvore for --compare {spec}")
        editors.append((name, os.path.abspath(folder)))
        compared.append(name)
    editor_names = [e[0] for e in editors]

    peers = []
    for name, argv, nav, quit_keys in [("hexedit", ["hexedit", "{file}"], b"\x16", b"\x03"),
                                       ("bvi", ["bvi", "{file}"], b"\x06", b":q!\r"),
                                       ("less -f", ["less", "-f", "{file}"], b" ", b"q")]:
        if shutil.which(argv[0]):
            peers.append((name, argv, nav, quit_keys))
    peer_names = [p[0] for p in peers]

    out = ["# Side by side\n",
           f"`{' '.join(sys.argv)}`, {time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())}, "
           f"{os.cpu_count()} CPUs; pty {ROWS}x{COLS}, TERM=xterm-256color; medians of "
           f"{args.reps} runs each (plus one warm-up). The floors: null_job, which paints one "
           f"screen and answers each key with one status line after what any editor of this "
           f"file must do (the user's locale, terminfo, the file opened, a record read before "
           f"the first frame and for each key), and null_tui, the same screen and keys "
           f"alone; the export's floor reads the file and writes it to /dev/null in 64 KiB "
           f"blocks; the Scan pass's is `cat` to /dev/null.\n"] + [n + "\n" for n in notes]
    startups = {}
    with tempfile.TemporaryDirectory(prefix="kalvore-bench-") as folder:
        floors = {name: compile_floor(os.path.join(HERE, name + ".c"), folder) for name in FLOORS}
        read_write = compile_floor(os.path.join(HERE, "read_write_floor.c"), folder)
        launcher = compile_floor(os.path.join(HERE, "run_measured.c"), folder)
        for count in (LARGEST, 100):
            largest = count == LARGEST
            path = os.path.join(folder, f"users-{count}")
            subprocess.run([mkdemo, "--records", str(count), path], check=True,
                           stdout=subprocess.DEVNULL)
            file_name = os.path.basename(path)
            programs = [(name, [os.path.join(d, "kalvore"), "{file}"], b"N", b"Q", True)
                        for name, d in (editors if largest else editors[:1])]
            programs += [p + (False,) for p in peers]
            programs += [(name, [floors[name], "{file}"], b"N", b"Q", False) for name in FLOORS]
            results = {p[0]: [] for p in programs}
            results["cat"] = []
            exports = {name: [] for name in editor_names} if largest else {}
            tool_runs = {"csv": [], "tsv": [], "json": [], "read_write_floor": [], "apply": [],
                         "dry": []}
            list_runs = []
            if largest:
                with open(os.path.join(folder, "export.tsv"), "w") as f:
                    subprocess.run([export, "--format", "tsv", path], check=True, stdout=f)
                one_change, many_changes = tool_files(folder, path)
            for rep in range(args.reps + 1):
                for name, argv, nav, quit_keys, editor in programs:
                    cmd = [a.replace("{file}", file_name) for a in argv]
                    r = run_once(cmd, folder, nav, quit_keys, editor, count)
                    if rep > 0:
                        results[name].append(r)
                    print(f"{count:>6} records  {name:<10} run {rep}: start {r['startup_ms']:.1f} "
                          f"ms, key {r['key_ms']:.2f} ms, {r['writes_per_key']} writes/key, "
                          f"RSS {r['rss_kib']} KiB, quit {r['quit_ms']:.1f} ms", file=sys.stderr)
                ms, _ = run_plain(launcher, ["cat", file_name], folder)
                if rep > 0:
                    results["cat"].append({"ns": ms * 1e6 / count})
                if not largest:
                    continue
                r = run_list([kalvore, file_name], folder)
                if rep > 0:
                    list_runs.append(r)
                print(f"{count:>6} records  the list   run {rep}: L {r['open_ms']:.2f} ms, Down "
                      f"{r['down_ms']:.2f} ms, PgDn {r['pgdn_ms']:.2f} ms, sort {r['sort_ms']:.2f} "
                      f"ms, filter {r['filter_ms']:.2f} ms, RSS {r['rss_before_kib']} -> "
                      f"{r['rss_kib']} KiB", file=sys.stderr)
                for name, d in editors:
                    ms, rss = run_plain(launcher, [os.path.join(d, "kalvore-export"), file_name], folder)
                    if rep > 0:
                        exports[name].append({"ms": ms, "rss": rss})
                runs = [(fmt, [export, "--format", fmt, file_name]) for fmt in ("csv", "tsv", "json")]
                runs += [("read_write_floor", [read_write, file_name]),
                         ("dry", [import_, "--no-journal", many_changes, file_name])]
                for key, argv in runs:
                    ms, rss = run_plain(launcher, argv, folder)
                    if rep > 0:
                        tool_runs[key].append({"ms": ms, "rss": rss})
                # The stores go into a copy of the file, each journaled first.
                shutil.copyfile(path, path + "-apply")
                journal = os.path.join(folder, "journal")
                for stale in (journal, journal + ".1"):
                    if os.path.exists(stale):
                        os.remove(stale)
                ms, rss = run_plain(launcher, [import_, "--apply", "--journal", journal, one_change,
                                               file_name + "-apply"], folder)
                if rep > 0:
                    tool_runs["apply"].append({"ms": ms, "rss": rss})
                print(f"{count:>6} records  tools      run {rep}: apply {ms:.0f} ms", file=sys.stderr)

            startups[count] = med(results["kalvore"], "startup_ms")
            out.append(f"\n## {count} records\n\n" +
                       tui_table(results, "kalvore", peer_names, largest) + "\n")
            if largest:
                out.append(f"\n### The tools on {count} users\n\n" +
                           tools_table(tool_runs, count) + "\n")
            if largest:
                out.append(f"\n### The list of users on {count} users\n\n" +
                           list_table(results, list_runs, count, compared) + "\n")
            if largest and compared:
                kinds = {name: elf_kind(os.path.join(d, "kalvore")) for name, d in editors}
                out.append("\n### The editor beside " + ", ".join(compared) + "\n\n" +
                           link_table(results, ["kalvore"] + compared, peer_names, exports,
                                      kinds) + "\n")
            if largest and args.link_options:
                kinds = {name: elf_kind(os.path.join(d, "kalvore")) for name, d in editors}
                out.append("\n### Ways of linking the editor and kalvore-export\n\n"
                           f"kalvore is the default build: {DEFAULT_LINK}.\n\n" +
                           link_table(results, [n for n in editor_names if n not in compared],
                                      peer_names, exports, kinds) + "\n")
        out.append(f"\nkalvore's start-up on {LARGEST} records / on 100 records: "
                   f"{startups[LARGEST] / startups[100]:.2f} (it must not depend on the file's "
                   f"size; the goals are judged on the larger file, where every peer has pages "
                   f"to turn).\n")
    text = "\n".join(out)
    print(text)
    if args.md:
        with open(args.md, "w") as f:
            f.write(text)


if __name__ == "__main__":
    main()
