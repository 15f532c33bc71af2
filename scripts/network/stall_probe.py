#!/usr/bin/env python3
"""How long the host stalls a real-time program, as cyclictest measures it: sleeps of 1 ms for a
few seconds at real-time priority (as the paced simulator and the BTS run), each one's oversleep
recorded. The worst is the longest the host kept such a program from running when it was due.

  stall_probe.py [--seconds S] [--out FILE] [--program PROGRAM ARGS...]

Prints the figures on one line and writes the worst oversleep in milliseconds to FILE, where the
checks whose bound it may exceed read it. With --program it also starts that program (the
simulator, a 32-bit one, with arguments that end it at once) and says whether the host runs it
natively or under user-mode emulation, whose translation of code met for the first time stalls
the program far longer than the sleeps show.
"""
import argparse
import os
import subprocess
import sys
import time

FRAME_MS = 120.0 / 26   # a TDMA frame


def probe(seconds, interval_s=0.001):
    """The oversleeps, in milliseconds, of back-to-back sleeps of `interval_s` for `seconds`."""
    oversleeps = []
    end = time.monotonic() + seconds
    due = time.monotonic()
    while due < end:
        due += interval_s
        now = time.monotonic()
        if due > now:
            time.sleep(due - now)
        woke = time.monotonic()
        oversleeps.append((woke - due) * 1000.0)
        due = max(due, woke)   # a stall is counted once, not again by every sleep it delayed
    return oversleeps


def runs_emulated(program):
    """The emulator that runs PROGRAM (its interpreter as the kernel started it), None when the
    host runs it natively, "not told" when it ended before it was seen."""
    proc = subprocess.Popen(program, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        exe = os.readlink("/proc/%d/exe" % proc.pid)
    except OSError:
        exe = ""
    finally:
        proc.kill()
        proc.wait()
    return os.path.basename(exe) if "qemu" in os.path.basename(exe) else None if exe else "not told"


def summary(oversleeps, priority):
    ordered = sorted(oversleeps)
    worst = ordered[-1]
    at = lambda q: ordered[min(len(ordered) - 1, int(q * len(ordered)))]
    return ("host stalls: worst %.2f ms (%.2f frames), 99.9%% under %.2f ms, median %.3f ms, over %d sleeps "
            "of 1 ms at %s" % (worst, worst / FRAME_MS, at(0.999), at(0.5), len(ordered), priority))


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--seconds", type=float, default=3.0)
    p.add_argument("--out")
    p.add_argument("--program", nargs=argparse.REMAINDER)
    a = p.parse_args()
    try:
        os.sched_setscheduler(0, os.SCHED_RR, os.sched_param(1))
        priority = "real-time priority"
    except OSError as e:
        priority = "normal priority (real-time scheduling refused: %s)" % e.strerror
    oversleeps = probe(a.seconds)
    lines = [summary(oversleeps, priority)]
    if a.program:
        emulator = runs_emulated(a.program)
        lines.append("32-bit programs: " + ("emulated (%s)" % emulator if emulator else "native"))
    print("\n".join(lines), flush=True)
    if a.out:
        os.makedirs(os.path.dirname(os.path.abspath(a.out)), exist_ok=True)
        with open(a.out, "w") as f:
            f.write("%.3f\n%s\n" % (max(oversleeps), "\n".join(lines)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
