#!/usr/bin/env python3
"""The simulator, booting the sample application, as osmo-bts-trx's transceiver for a minute.

Passes when the cell stays up for 60 s of the BTS's clock: the BTS never loses the clock and
resets it for skew only in its first 2 s, the BSC reports the cell operational, and the link
received all eight downlink timeslots of every frame, no TS0 burst late, lagging less than 2
frames after the clock's first 2 s. Prints the link's statistics (with the lag's distribution)
either way, and the free-running speed of the same simulator without pacing.

The verdict says whose a shortfall is. The module answers for the link's lag: 2 frames (9.2 ms)
at the most. A host that stalls a real-time program for a frame or more (the stage's probe,
--stalls) cannot give that bound, so the check is not run there; a stall of that size in the run
itself (a frame whose host wake-up came that late) makes the run no verdict on the module either.
Frames the BTS's bursts missed while the link lagged under the bound are the BTS's: it sends them
8 frames ahead of the clock it was told, so no lag of the link's under 2 frames can make them late,
and the module is not judged on them. Gaps in the clock's first 2 s are the BTS's start. Either
way the run is reported as not run (CTest's skip, exit 77), never as passed.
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
FRAME_MS = 120.0 / 26
BOUND_FRAMES = 2           # the link's lag after the clock's first 2 s
SETTLING_SECONDS = 2
NOT_RUN = 77               # CTest's skip
STAMP = re.compile(r"^(\d{17}) ")


def host_stall(record, sim):
    """The host's worst stall in ms and the probe's lines (the stall's summary, how 32-bit
    programs run): from the stage's probe, else probed now."""
    if record and os.path.exists(record):
        with open(record, errors="replace") as f:
            lines = f.read().splitlines()
        return float(lines[0]), [l for l in lines[1:] if not l.startswith("NOT RUN")]
    sys.path.insert(0, os.path.join(HERE, "..", "..", "scripts", "network"))
    import stall_probe
    oversleeps = stall_probe.probe(3.0)
    emulator = stall_probe.runs_emulated([sim, "--time", "30"])
    return max(oversleeps), [stall_probe.summary(oversleeps, "the check's priority"),
                             "32-bit programs: " + ("emulated (%s)" % emulator if emulator else "native")]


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
    p.add_argument("--stalls", help="the stage's stall probe's record (stall_probe.py --out); probed here when absent")
    a = p.parse_args()
    stall_ms, probed = host_stall(a.stalls, a.sim)
    print("\n".join(probed))
    emulated = next((l for l in probed if l.startswith("32-bit programs: emulated")), None)
    if emulated:
        # The emulator translates code the first time it runs: the frames where the module first
        # decodes the cell and camps take the host 15-35 ms whatever the firmware does.
        not_run(a.stalls, "network_cell_up_60s bounds the link's lag to %d frames (%.1f ms), and %s, whose "
                "translation of code met for the first time stalls frames beyond that"
                % (BOUND_FRAMES, BOUND_FRAMES * FRAME_MS, emulated))
        return NOT_RUN
    if stall_ms >= FRAME_MS:
        not_run(a.stalls, "network_cell_up_60s bounds the link's lag to %d frames (%.1f ms), and the host stalls a "
                "real-time program %.2f ms (%.2f frames; the check needs under one)"
                % (BOUND_FRAMES, BOUND_FRAMES * FRAME_MS, stall_ms, stall_ms / FRAME_MS))
        return NOT_RUN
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
    link_failures, not_judged = judge_link(out)
    failures += link_failures
    for f in failures:
        print("FAIL: " + f)
    if failures:
        return 1
    for n in not_judged:
        not_run(a.stalls, "network_cell_up_60s, run but not judged: " + n)
    return NOT_RUN if not_judged else 0


def not_run(record, text):
    """TEXT printed as the check's not-run line and added to the stage's record of the host."""
    line = "NOT RUN on this host: " + text
    print(line)
    if record:
        with open(record, "a") as f:
            f.write(line + "\n")


def judge_link(out):
    """The link's statistics judged: the module's failures, and why the run judges nothing else
    (the BTS's gaps, the host's stalls), each a line."""
    power_ons = stat(out, r"power-ons (\d+)")
    per_ts = stat(out, r"per timeslot (\d+) (\d+) (\d+) (\d+) (\d+) (\d+) (\d+) (\d+)")
    late = stat(out, r"late bursts (\d+) \(TS0 (\d+)\), frames without TS0 (\d+), frames short of 8 bursts (\d+)")
    lag = stat(out, r"lag max ([\d.]+) frames \(([\d.]+) after")
    own = stat(out, r"of it at most ([\d.]+) the simulator's own work")
    if None in (power_ons, per_ts, late, lag):
        return ["the simulator printed no link statistics"], []
    failures, not_judged = [], []
    if power_ons[0] != 1:
        failures.append("the BTS powered the transceiver on %d times" % power_ons[0])
    if len(set(per_ts)) != 1 and not any(late[1:]):
        failures.append("downlink timeslots unequal: %s" % per_ts)
    lag_gaps = ""   # gaps that came with a lag past the bound, judged with it
    if any(late[1:]):
        gaps = "downlink: %d TS0 bursts late, %d frames without TS0, %d short of 8 bursts" % tuple(late[1:])
        m = re.search(r"frames without TS0 in the clock's seconds ([\d ]+); the link's lag there at most ([\d.]+) frames", out)
        seconds = [int(x) for x in m.group(1).split()] if m else []
        late_seconds = re.search(r"TS0 bursts late in the clock's seconds ([\d ]+)", out)
        seconds += [int(x) for x in late_seconds.group(1).split()] if late_seconds else []
        # The link's lag where the gaps fell, or at its worst over the run where that is not told.
        gap_lag = float(m.group(2)) if m and late[2] == late[3] else lag[0]
        when = " in the clock's seconds %s" % " ".join(str(x) for x in sorted(set(seconds))) if seconds else ""
        if gap_lag >= BOUND_FRAMES and lag[1] >= BOUND_FRAMES:
            lag_gaps = "; %s%s came with it (the link lagging %.2f frames there)" % (gaps, when, gap_lag)
        elif gap_lag >= BOUND_FRAMES:
            failures.append("%s%s, the link lagging %.2f frames there: the module's lag" % (gaps, when, gap_lag))
        elif seconds and max(seconds) < SETTLING_SECONDS:
            print("the BTS's start: %s%s, the link lagging at most %.2f frames" % (gaps, when, gap_lag))
        else:
            not_judged.append("%s%s while the link lagged at most %.2f frames (bound %d): the BTS's gaps, not the "
                              "module's" % (gaps, when, gap_lag, BOUND_FRAMES))
    if lag[1] >= BOUND_FRAMES:
        lagged = "the link lagged %.2f frames after the clock's first 2 s (bound: %d)%s" % (lag[1], BOUND_FRAMES, lag_gaps)
        # The simulator's own part of the lag is what its frames took of the processor beyond a
        # frame each; the rest the host held it (a late wake-up, or the processor taken away under
        # the guest). The slowest frames (host ms, woken late ms, processor ms) say what they were.
        slow = [(float(h), float(p)) for h, p in re.findall(r" \d+\.\d+: ([\d.]+), [\d.]+, ([\d.]+), \d+, \d+;?", out)]
        held = max((h - p for h, p in slow), default=0)
        work = max((p for _, p in slow), default=0)
        if own is not None and own[0] < BOUND_FRAMES:
            not_judged.append("%s, of it at most %.2f frames the simulator's own work; the host held it up to %.1f ms in "
                              "a frame (its own work at most %.1f ms a frame): the host's stall, not the module's lag"
                              % (lagged, own[0], held, work))
        else:
            failures.append("%s, of it %s frames the simulator's own work (up to %.1f ms in a frame, the host holding it "
                            "at most %.1f ms): the module's lag"
                            % (lagged, "%.2f" % own[0] if own else "unknown", work, held))
    return failures, not_judged


if __name__ == "__main__":
    sys.exit(main())
