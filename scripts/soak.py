#!/usr/bin/env python3
"""The booted scenario on the live network, run again and again for a set time (scripts/soak.sh).

Each run boots the image with the sample application from the same flash file, as a module that
is switched off and on keeps its files, paced as osmo-bts-trx's transceiver with a card of the
HLR's subscriber 1004 and a DNS and a TCP echo server on the GGSN's tun; near its end the battery
falls under the power-down level and the module detaches and switches off, as a real one that
is switched off does. A run's steps are the application's own lines: registered, the context's
address, "echo.test" looked up, the line echoed; the MQTT message is counted apart while the
broker's step cannot run on this network. Prints each run's steps, then the totals, the
module's restarts within runs (resets the simulator restarted it from), runs whose detach at
the switch-off osmo-sgsn did not see (it still held the card's context; the next run ends it
before its boot) and runs that did not end by the switch-off, and the firmware's heap and pool use after the switch-off of the first
and of the last run (growth marked).
"""
import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "network"))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "network"))
import hxnet  # noqa: E402
from image_demo_echo_check import IMSI, run_with_peers  # noqa: E402

RUN_SECONDS = 80       # the echo comes near 16 s; a BTS restarting after the last run takes 20-30 s
BATTERY_LOW_AT = 58    # the battery under the power-down level: the module detaches and switches off
STEPS = (
    ("registered", r"demo: registered home, operator 001-01"),
    ("context active", r"demo: IP address 10\.45\.0\.\d+"),
    ("echo.test looked up", r"demo: echo\.test is 10\.45\.0\.1"),
    ("TCP echo", r"demo: TCP echo, 12 bytes back"),
)
MQTT = r"demo: MQTT message on .*"
HEAP = re.compile(r'^memory: heap (\d+) "([^"]*)" bytes (\d+) used (\d+) peak (\d+)$')


class Stop(Exception):
    pass


def on_term(signum, frame):
    raise Stop()


def one_run(a, flash):
    """The run's output, the simulator's exit status, and why the run could not be made."""
    out, status, peers = run_with_peers(a.sim, flash, RUN_SECONDS, "--memory", "--do", "%d battery 3000" % BATTERY_LOW_AT)
    if out is None:
        return "", None, peers.error
    if hxnet.sgsn_context(IMSI) is not None:   # the next run ends it before its boot
        out += "\nleft over: osmo-sgsn still holds the MM context after the switch-off\n"
    # What the servers saw, for a failed run's story.
    return out + "\nservers: %d DNS queries, %d bytes echoed\n" % (peers.queries, peers.echoed), status, None


def heaps(out):
    """{heap number: (name, bytes, used, peak)} from the run's memory lines."""
    found = {}
    for line in out.splitlines():
        m = HEAP.match(line)
        if m:
            found[int(m.group(1))] = (m.group(2), int(m.group(3)), int(m.group(4)), int(m.group(5)))
    return found


class Tally:
    def __init__(self):
        self.runs = self.restarts = self.mqtt = 0
        self.left_over = []   # runs whose switch-off's detach did not reach osmo-sgsn
        self.passed = {name: 0 for name, _ in STEPS}
        self.failed = dict(self.passed)
        self.odd_ends = []
        self.first = self.last = None   # heaps at the end of the first and of the last run

    def add(self, out, status, error):
        self.runs += 1
        lines, _ = hxnet.application_lines(out)
        results = []
        for name, pattern in STEPS:
            ok = any(re.fullmatch(pattern, l) for l in lines)
            (self.passed if ok else self.failed)[name] += 1
            results.append("%s %s" % (name, "ok" if ok else "FAILED"))
        self.mqtt += any(re.fullmatch(MQTT, l) for l in lines)
        m = re.search(r"simulated time: [\d.]+ s, restarts: (\d+)", out)
        self.restarts += int(m.group(1)) if m else 0
        stopped = re.search(r"^stopped: (.*)$", out, re.M)
        if error or status != 0 or not stopped or stopped.group(1) != "power off":
            why = error or (stopped.group(1) if stopped else "no report, status %s" % status)
            self.odd_ends.append("run %d: %s" % (self.runs, why))
        if "\nleft over: " in out:
            self.left_over.append(self.runs)
        used = heaps(out)
        if used:
            self.first = self.first or used
            self.last = used
        print("run %d: %s" % (self.runs, ", ".join(results)), flush=True)
        if any("FAILED" in r for r in results):   # what the application said instead
            print("\n".join("  | " + l for l in lines if "timer tick" not in l), flush=True)
            print("\n".join("  " + l for l in out.splitlines() if l.startswith("servers: ")), flush=True)

    def grown(self):
        return [h for h in self.first or {} if self.last.get(h, (0, 0, 0, 0))[2] > self.first[h][2]]

    def report(self):
        print("soak: %d runs of %d s" % (self.runs, RUN_SECONDS))
        for name, _ in STEPS:
            print("  %-20s passed %d, failed %d" % (name, self.passed[name], self.failed[name]))
        print("  %-20s reached %d (not reached %d)" % ("MQTT message", self.mqtt, self.runs - self.mqtt))
        print("module restarts within runs: %d" % self.restarts)
        print("runs whose switch-off's detach osmo-sgsn did not see: %d%s" % (
            len(self.left_over), " (runs %s)" % ", ".join(map(str, self.left_over)) if self.left_over else ""))
        print("runs not ended by the switch-off: %d%s" % (len(self.odd_ends), "".join("\n  " + e for e in self.odd_ends)))
        if not self.first:
            print("heap and pool use: none read")
            return
        print("heap and pool use after the switch-off of the first and of the last run (bytes):")
        for heap in sorted(self.first):
            name, size, used0, _ = self.first[heap]
            used1, peak1 = self.last.get(heap, (name, size, 0, 0))[2:]
            print("  %-28s %8d of %8d -> %8d (peak %d)%s" % (name, used0, size, used1, peak1,
                                                           "  GROWN" if heap in self.grown() else ""))

    def clean(self):
        return self.runs > 0 and not any(self.failed.values()) and not self.restarts and not self.odd_ends \
            and not self.left_over \
            and not self.grown()


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--sim", required=True)
    p.add_argument("--flash-tool", required=True)
    p.add_argument("--app", required=True)
    p.add_argument("--minutes", type=float, default=30)
    a = p.parse_args()
    signal.signal(signal.SIGTERM, on_term)
    work = tempfile.mkdtemp(prefix="hx-soak-", dir="/dev/shm" if os.path.isdir("/dev/shm") else None)
    tally = Tally()
    interrupted = False
    try:
        flash = os.path.join(work, "flash.bin")
        subprocess.run([a.flash_tool, flash, "--app", a.app], check=True, stdout=subprocess.DEVNULL)
        end = time.monotonic() + a.minutes * 60
        while time.monotonic() < end:
            out, status, error = one_run(a, flash)
            tally.add(out, status, error)
            if error:   # no servers on the GGSN's tun: the network is not there, no run can pass
                print("soak: stopped: " + error, flush=True)
                break
    except (KeyboardInterrupt, Stop):
        interrupted = True
        print("soak: interrupted; the runs done so far:", flush=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    tally.report()
    if interrupted:
        return 130
    return 0 if tally.clean() else 1


if __name__ == "__main__":
    sys.exit(main())
