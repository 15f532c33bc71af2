#!/usr/bin/env python3
"""The simulator, booting the sample application, as osmo-bts-trx's transceiver for a minute.

Passes when the cell stays up for 60 s of the BTS's clock: the BTS never loses the clock and
resets it for skew only in its first 2 s, the BSC reports the cell operational, and the link
received all eight downlink timeslots of every frame, no TS0 burst late, lagging less than 2
frames after the clock's first 2 s. Prints the link's statistics (with the lag's distribution)
either way, and the free-running speed of the same simulator without pacing.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "scripts", "network"))
import hxnet  # noqa: E402

CELL_SECONDS = 60
BTS_CLOCK_LOSS_SECONDS = 5
STAMP = re.compile(r"^(\d{17}) ")


def stamp_seconds(line):
    """The BTS's log time stamp (YYYYmmddHHMMSSmmm, local time) in seconds since the epoch."""
    m = STAMP.match(line)
    if not m:
        return None
    s = m.group(1)
    return time.mktime(time.strptime(s[:14], "%Y%m%d%H%M%S")) + int(s[14:]) / 1000.0


def real_time_priority():
    try:
        os.sched_setscheduler(0, os.SCHED_RR, os.sched_param(1))
    except OSError as e:
        os.write(1, b"transceiver at normal priority: real-time scheduling refused (%s)\n" % e.strerror.encode())


def stat(out, pattern):
    m = re.search(pattern, out)
    return [float(x) for x in m.groups()] if m else None


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--sim", required=True)
    p.add_argument("--flash-tool", required=True)
    p.add_argument("--app", required=True)
    p.add_argument("--work", required=True)
    a = p.parse_args()
    run = os.environ.get("HX_NET_RUN", "/tmp/hx-net")
    # The flash file is mapped shared: on a disk under load, a write to a page being written
    # back can stall the simulator for a tenth of a second. In memory it cannot.
    work = a.work if not os.path.isdir("/dev/shm") else tempfile.mkdtemp(prefix="hx-cell-", dir="/dev/shm")
    os.makedirs(work, exist_ok=True)
    try:
        return check_cell(a, run, os.path.join(work, "flash.bin"))
    finally:
        if work != a.work:
            shutil.rmtree(work, ignore_errors=True)


def check_cell(a, run, flash):
    subprocess.run([a.flash_tool, flash, "--app", a.app], check=True, stdout=subprocess.DEVNULL)

    # The simulator's own speed, unpaced: simulated seconds per wall second past the boot.
    t0 = time.monotonic()
    subprocess.run([a.sim, "--flash", flash, "--time", "30"], check=True, stdout=subprocess.DEVNULL)
    free = 30.0 / (time.monotonic() - t0)
    print("free-running: %.1f simulated s per wall s (30 s of the sample application)" % free)

    # A transceiver that stopped just before (an earlier check's) is noticed by the BTS a few
    # seconds later: its "No more clock" belongs to that run, not to this one.
    time.sleep(BTS_CLOCK_LOSS_SECONDS)
    bts_log = os.path.join(run, "logs", "bts.log")
    offset = os.path.getsize(bts_log)
    seconds = CELL_SECONDS + 15   # the BTS may still be restarting after an earlier transceiver
    # A transceiver runs at real-time priority, as the BTS does (-r): on a loaded machine a wake-up
    # delayed by others' time slices would make its frames late. Where the host refuses it, the
    # run goes on at normal priority and says so.
    sim = subprocess.Popen([a.sim, "--flash", flash, "--time", str(seconds), "--paced", "--trx", "127.0.0.1:5700"],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, errors="replace", preexec_fn=real_time_priority)
    try:
        time.sleep(seconds - 8)
        try:
            cell = "\n".join(hxnet.vty_session(4242, ["show bts 0"]))
        except OSError as e:   # the BSC is gone: a failure of the cell, told with the link's statistics
            cell = "no answer on the BSC's VTY: %s" % e
        out, _ = sim.communicate(timeout=120)
    finally:
        if sim.poll() is None:   # never leave a transceiver behind on the BTS's ports
            sim.kill()
            sim.wait()
    ended = time.time()
    print(out)
    with open(bts_log, errors="replace") as f:
        f.seek(offset)
        lines = [l for l in f.read().splitlines() if (stamp_seconds(l) or 0) < ended - 0.2]

    failures = []
    clock = [stamp_seconds(l) for l in lines if "Clock indication: fn=" in l]
    if not clock:
        failures.append("the BTS got no clock indication")
    else:
        if clock[-1] - clock[0] < CELL_SECONDS:
            failures.append("the BTS's clock ran %.1f s, not %d" % (clock[-1] - clock[0], CELL_SECONDS))
        for l in lines:
            if "No more clock" in l:
                failures.append("BTS: " + l)
            if ("GSM clock skew" in l or "PC clock skew" in l) and stamp_seconds(l) > clock[0] + 2:
                failures.append("BTS, after the clock's first 2 s: " + l)
    if "NM State: Oper 'Enabled'" not in cell:
        failures.append("the BSC does not report the cell operational:\n" + cell)
    power_ons = stat(out, r"power-ons (\d+)")
    per_ts = stat(out, r"per timeslot (\d+) (\d+) (\d+) (\d+) (\d+) (\d+) (\d+) (\d+)")
    late = stat(out, r"late bursts (\d+) \(TS0 (\d+)\), frames without TS0 (\d+), frames short of 8 bursts (\d+)")
    lag = stat(out, r"lag max ([\d.]+) frames \(([\d.]+) after")
    if None in (power_ons, per_ts, late, lag):
        failures.append("the simulator printed no link statistics")
    else:
        if power_ons[0] != 1:
            failures.append("the BTS powered the transceiver on %d times" % power_ons[0])
        if late[1] or late[2] or late[3]:
            failures.append("downlink: %d TS0 bursts late, %d frames without TS0, %d short of 8 bursts" % tuple(late[1:]))
        if len(set(per_ts)) != 1:
            failures.append("downlink timeslots unequal: %s" % per_ts)
        if lag[1] >= 2:
            failures.append("the link lagged %.2f frames after the clock's first 2 s (bound: 2)" % lag[1])
    for f in failures:
        print("FAIL: " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
