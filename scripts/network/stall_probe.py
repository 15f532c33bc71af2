#!/usr/bin/env python3
"""How long the host stalls a real-time program, as cyclictest measures it: sleeps of 1 ms for a
few seconds at real-time priority (as the paced simulator and the BTS run), each one's oversleep
recorded. The worst is the longest the host kept such a program from running when it was due.

  stall_probe.py [--seconds S] [--out FILE]

Prints the figures on one line and writes the worst oversleep in milliseconds to FILE, where the
checks whose bound it may exceed read it.
"""
import argparse
import os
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
    a = p.parse_args()
    try:
        os.sched_setscheduler(0, os.SCHED_RR, os.sched_param(1))
        priority = "real-time priority"
    except OSError as e:
        priority = "normal priority (real-time scheduling refused: %s)" % e.strerror
    oversleeps = probe(a.seconds)
    print(summary(oversleeps, priority), flush=True)
    if a.out:
        os.makedirs(os.path.dirname(os.path.abspath(a.out)), exist_ok=True)
        with open(a.out, "w") as f:
            f.write("%.3f\n%s\n" % (max(oversleeps), summary(oversleeps, priority)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
