#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The kalvore developers
"""Side-by-side figures of kalvore and the terminal tools a sysop might use
instead (hexedit, bvi, less -f, those installed; scripts/install-bench-peers
installs them), each in a pseudo-terminal of 25 x 80, TERM=xterm-256color,
on a generated file of 32767 records and one of 100, in one run.

Usage, after the README's set-up (scripts/test builds everything):

    bench/side_by_side.py [--build build] [--reps 5] [--md bench/RESULTS.md]

Python 3 and its standard library only. Every figure is measured from
outside, the same way for every program:

  start-up     spawn -> last byte of the first frame; the frame is complete when
               the output has been quiet for 50 ms and the program is blocked
               waiting for input (/proc/PID/syscall)
  key          one navigation key written -> last byte of its answer, 100 keys
               one at a time; also bytes and write() calls (/proc/PID/io) per key
  1000 keys    1000 navigation keys written at once -> all read by the program
               and the output quiet again
  idle CPU     clock ticks of CPU used in 2 s at the prompt (/proc/PID/stat)
  peak RSS     VmHWM after the above (/proc/PID/status)
  quit         quit keys written -> the process has ended

Medians over the runs; the programs take turns, so drift hits all alike.
kalvore's N steps one record; a peer's key pages through its view. The Scan
pass is measured in process (bench/scan_pass.cpp) against a bare loop of one
128-byte pread per record over the same file.
"""

import argparse
import fcntl
import os
import random
import select
import shutil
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
# System calls that mean "waiting for input" on x86-64 and aarch64.
WAITING_CALLS = {0, 7, 23, 270, 271, 232, 281, 441,   # x86-64
                 63, 72, 73, 22}                       # aarch64


# --- Data files ---

def user_record(rng, n):
    first = rng.choice(["JOHN", "MARY", "PAT", "LEE", "ANA", "IVAN", "KIM", "ROSA", "OLE"])
    last = rng.choice(["SMITH", "JONES", "BROWN", "GARCIA", "MILLER", "NGUYEN", "KOWALSKI"])
    city = rng.choice(["BOSTON, MA", "AUSTIN, TX", "DENVER, CO", "ERIE, PA", "RENO, NV"])
    r = bytearray(b" " * 128)

    def put(first_byte, data):
        r[first_byte - 1:first_byte - 1 + len(data)] = data

    put(1, f"{first} {last} {n}".encode().ljust(31)[:31])
    put(32, f"PW{rng.randrange(10**6):06d}".encode().ljust(15))
    put(47, struct.pack("<h", rng.choice([5, 10, 20, 50, 100])))
    put(49, struct.pack("<h", rng.randrange(2000)))
    put(51, struct.pack("<h", rng.randrange(30000)))
    put(53, b"X")
    put(54, bytes([30]))
    put(55, struct.pack("<h", 72))
    put(57, struct.pack("<h", rng.randrange(64)))
    put(59, b"\0\0")
    put(61, bytes([23]))
    put(62, b"R")
    put(63, city.encode().ljust(24))
    put(90, b"\0" * 16)
    put(106, b"12-01-93 10:15")
    put(120, bytes([93, 12, 1]))
    put(123, struct.pack("<hhh", rng.randrange(500), rng.randrange(100), rng.randrange(600)))
    return bytes(r)


def make_file(folder, count):
    rng = random.Random(count)
    path = os.path.join(folder, f"users-{count}")
    with open(path, "wb") as f:
        for n in range(1, count + 1):
            f.write(user_record(rng, n))
    return path


# --- One program in a pseudo-terminal ---

class Session:
    def __init__(self, argv, cwd):
        self.master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLS, 0, 0))
        env = {"TERM": "xterm-256color", "LANG": "C.UTF-8", "PATH": os.environ.get("PATH", ""),
               "HOME": cwd, "LESSHISTFILE": "-"}

        def controlling_terminal():
            os.setsid()
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        self.started = time.perf_counter()
        self.proc = subprocess.Popen(argv, cwd=cwd, env=env, stdin=slave, stdout=slave,
                                     stderr=slave, preexec_fn=controlling_terminal,
                                     close_fds=True)
        self.slave = slave
        self.pid = self.proc.pid
        self.bytes = 0
        self.last_byte = None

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
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        os.close(self.master)
        os.close(self.slave)


def run_once(argv, cwd, nav, quit_keys):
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
            s.last_byte = None
            sent = time.perf_counter()
            s.send(nav)
            s.settle(KEY_QUIET_S)
            if s.last_byte is not None:  # keys that showed nothing new have no latency
                latencies.append((s.last_byte - sent) * 1000)
            sizes.append(s.bytes - before_bytes)
            writes.append(s.counter("syscw") - before_writes)

        s.last_byte = None
        sent = time.perf_counter()
        s.send(nav * BURST)
        last = s.settle(QUIET_S * 2, timeout=60)
        burst_ms = ((last or sent) - sent) * 1000

        rss = s.peak_rss_kib()
        sent = time.perf_counter()
        s.send(quit_keys)
        while s.proc.poll() is None and time.perf_counter() - sent < 10:
            s.read_for(0.0005)
        quit_ms = (time.perf_counter() - sent) * 1000
        return {
            "startup_ms": startup_ms,
            "key_ms": statistics.median(latencies) if latencies else float("nan"),
            "writes_per_key": statistics.mean(writes),
            "rss_kib": rss,
            "bytes_per_key": statistics.mean(sizes),
            "first_frame_bytes": first_frame,
            "burst_ms": burst_ms,
            "idle_ticks": idle,
            "quit_ms": quit_ms,
        }
    finally:
        s.close()


# --- The table ---

# (title, key, format, goal, whether kalvore's value meets it)
FIGURES = [
    ("start-up to first frame, ms", "startup_ms", "{:.1f}", "<= the fastest peer",
     lambda k, fastest, v: k <= fastest),
    ("one N key, to the last byte of the answer, ms", "key_ms", "{:.2f}",
     "<= 0.5 x the fastest peer", lambda k, fastest, v: k <= 0.5 * fastest),
    ("write() calls per N", "writes_per_key", "{:.1f}", "as few as the answer needs", None),
    ("peak RSS, KiB", "rss_kib", "{:.0f}", "<= hexedit",
     lambda k, fastest, v: k <= v.get("hexedit", fastest)),
    ("bytes per N", "bytes_per_key", "{:.0f}", "<= 960 and <= 1/4 of the first frame",
     lambda k, fastest, v: k <= 960 and k <= v["kalvore first frame"] / 4),
    ("first frame, bytes", "first_frame_bytes", "{:.0f}", "", None),
    ("1000 queued N, ms", "burst_ms", "{:.0f}", "<= 0.5 x the fastest peer",
     lambda k, fastest, v: k <= 0.5 * fastest),
    ("idle CPU over 2 s, ticks", "idle_ticks", "{:.0f}", "0", lambda k, fastest, v: k == 0),
    ("Quit, ms", "quit_ms", "{:.1f}", "<= 10", lambda k, fastest, v: k <= 10),
]


def table(results, names, scan, goals):
    peers = [n for n in names if n != "kalvore"]
    lines = ["| figure | " + " | ".join(names) + " | goal | kalvore / fastest peer | met |",
             "|---|" + "---|" * (len(names) + 3)]
    frame = statistics.median(r["first_frame_bytes"] for r in results["kalvore"])
    for title, key, fmt, goal, meets in FIGURES:
        values = {n: statistics.median(r[key] for r in results[n]) for n in names}
        k = values["kalvore"]
        fastest = min((values[p] for p in peers), default=float("nan"))
        ratio = f"{k / fastest:.2f}" if peers and fastest else ""
        values["kalvore first frame"] = frame
        met = ("yes" if meets(k, fastest, values) else "no") if meets and goals else ""
        if not goals:
            goal = ""
        cells = [fmt.format(values[n]) for n in names]
        lines.append(f"| {title} | " + " | ".join(cells) + f" | {goal} | {ratio} | {met} |")
    if scan:
        p, s = scan
        lines.append(f"| Scan pass, ns per record (bare pread loop: {p:.0f}) | {s:.0f} |" +
                     " |" * (len(names) - 1) + f" <= 1.5 x the pread loop | {s / p:.2f} x pread |"
                     f" {'yes' if s <= 1.5 * p else 'no'} |")
    return "\n".join(lines)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.path.join(here, "..", "build"))
    parser.add_argument("--reps", type=int, default=5)
    parser.add_argument("--md", help="also write the tables to this file")
    args = parser.parse_args()

    build = os.path.abspath(args.build)
    kalvore = os.path.join(build, "kalvore")
    scan_pass = os.path.join(build, "bench", "kalvore-scan-pass")
    if not os.access(kalvore, os.X_OK):
        sys.exit(f"no {kalvore}: build first (scripts/test)")
    programs = [("kalvore", [kalvore, "{file}"], b"N", b"Q")]
    for name, argv, nav, quit_keys in [("hexedit", ["hexedit", "{file}"], b"\x16", b"\x03"),
                                       ("bvi", ["bvi", "{file}"], b"\x06", b":q!\r"),
                                       ("less -f", ["less", "-f", "{file}"], b" ", b"q")]:
        if shutil.which(argv[0]):
            programs.append((name, argv, nav, quit_keys))
    names = [p[0] for p in programs]

    out = [f"# Side by side\n",
           f"`{' '.join(sys.argv)}`, {time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())}, "
           f"{os.cpu_count()} CPUs; pty {ROWS}x{COLS}, TERM=xterm-256color; medians of "
           f"{args.reps} runs each (plus one warm-up).\n"]
    startups = {}
    with tempfile.TemporaryDirectory(prefix="kalvore-bench-") as folder:
        for count in (32767, 100):
            path = make_file(folder, count)
            results = {n: [] for n in names}
            for rep in range(args.reps + 1):
                for name, argv, nav, quit_keys in programs:
                    cmd = [a.replace("{file}", os.path.basename(path)) for a in argv]
                    r = run_once(cmd, folder, nav, quit_keys)
                    if rep > 0:
                        results[name].append(r)
                    print(f"{count:>6} records  {name:<8} run {rep}: start {r['startup_ms']:.1f} ms,"
                          f" key {r['key_ms']:.2f} ms, {r['writes_per_key']} writes/key,"
                          f" {r['bytes_per_key']} B/key, burst {r['burst_ms']:.0f} ms,"
                          f" RSS {r['rss_kib']} KiB, quit {r['quit_ms']:.1f} ms",
                          file=sys.stderr)
            scan = None
            if count == 32767 and os.access(scan_pass, os.X_OK):
                fields = subprocess.run([scan_pass, path, "21"], capture_output=True,
                                        text=True).stdout.split()
                if len(fields) >= 4:
                    scan = (float(fields[1]), float(fields[3]))
            startups[count] = statistics.median(r["startup_ms"] for r in results["kalvore"])
            largest = count == 32767
            out.append(f"\n## {count} records\n\n" +
                       table(results, names, scan if largest else None, largest) + "\n")
        out.append(f"\nkalvore's start-up on 32767 records / on 100 records: "
                   f"{startups[32767] / startups[100]:.2f} (it must not depend on the file's size; "
                   f"the goals are judged on the larger file, where every peer has pages to "
                   f"turn).\n")
    text = "\n".join(out)
    print(text)
    if args.md:
        with open(args.md, "w") as f:
            f.write(text)


if __name__ == "__main__":
    main()
