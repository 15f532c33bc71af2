#!/usr/bin/env python3
"""The booted image's location updating while osmo-msc is away, and once it is back.

osmo-msc is stopped, then the simulator boots the firmware as osmo-bts-trx's transceiver with
the card of the HLR's subscriber 1004 and an application that only registers and waits (the
two-module call's answerer), so that the updating attempts are the module's own. The module finds the cell
and camps; its location updating reaches the BSC, which opens an SCCP connection towards the
MSC that nobody answers, so each attempt ends on T3210. Once the BSC has opened the second such
connection, osmo-msc starts again, and the third attempt finds it.

The attempts' times come from MM's trace (its machine's transitions and timer starts), in
simulated time, and are checked against TS 24.008 4.4.4.9: a failed attempt starts T3211
(15 s) while the attempt counter is below 4, the next attempt follows on T3211's expiry; an
attempt the network leaves unanswered ends on T3210 (20 s). Passes when at least two attempts
failed while osmo-msc was away, fewer than four in a row (the counter never reached the limit
that hands the retry to T3212), every retry came on T3211 at its value (or at once on an
application's request, which in "attempting to update" starts an updating), an attempt after
osmo-msc's return was accepted and confirmed by osmo-msc, T3212 then started with the cell's
full period, and the framework's last registration report is registered home.

The module's GPRS attach goes through osmo-sgsn, which does not need osmo-msc, in the run's
first seconds. The run ends once the trace shows the accepted attempt, T3212's start after it
and the registration report after it (its --time only bounds it).
"""
import os
import re
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "scripts", "network"))
import hxnet  # noqa: E402
import image_registers_check as registers  # noqa: E402
from image_bts_restart_check import (REPORT, log_count, main_fault_check, trace_lines, verdict,  # noqa: E402
                                     wait_until)

RUN_SECONDS = 170          # bounds the run: attempts 35 s apart, the first 10-30 s in; ended once judged
SECOND_ATTEMPT_WITHIN = 110
ATTEMPT_AT_BSC = "Opening new SCCP connection"   # osmo-bsc's line for an attempt it forwards
TICKS_PER_SECOND = registers.TICKS_PER_SECOND
T3210 = 20 * TICKS_PER_SECOND
T3211 = 15 * TICKS_PER_SECOND
T3212_FULL = 30 * 60 * TICKS_PER_SECOND   # the test network's cell: T3212 30 minutes
SLACK = TICKS_PER_SECOND // 4             # a timer's expiry reaches MM's machine within this
# MM: messages, timers (1) and its machines (8); RR: its messages (1), for the connections.
TRACE_LEVELS = ["--trace-level", "5:0x0103", "--trace-level", "3:0x0003"]
ATTEMPT = re.compile(r"mmc_0_Fsm (\w+) -> WRRCX on (\w+)")
OUTCOME = re.compile(r"mmc_0_Fsm (WRRCX|WNKRSP) -> (\w+) on (\w+)")
TIMER = re.compile(r"MM: SIM0 start (T321[012]) for (\d+) ticks")


def attempts_of(lines):
    """Each location updating attempt of MM's trace as a dict: its tick and trigger, the tick and
    event that ended it, the T3210 and T3211 started for it (tick, duration)."""
    attempts = []
    for tick, text in lines:
        m = ATTEMPT.search(text)
        if m:
            attempts.append({"at": tick, "on": m.group(2), "end": None, "by": None, "t3210": None, "t3211": None})
            continue
        if not attempts:
            continue
        current = attempts[-1]
        m = OUTCOME.search(text)
        if m and current["end"] is None and m.group(3) != "RR_CONNECT_CNF":
            current["end"], current["by"] = tick, m.group(3)
            continue
        m = TIMER.search(text)
        if m and m.group(1) in ("T3210", "T3211"):
            current[m.group(1).lower()] = (tick, int(m.group(2)))
    return attempts


def t3212_starts(lines):
    return [(tick, int(m.group(2))) for tick, text in lines for m in [TIMER.search(text)] if m and m.group(1) == "T3212"]


def judge(attempts, t3212):
    """The failures of the attempts against the timers' rules."""
    failures = []
    accepted = [a for a in attempts if a["by"] == "MMC_LOCUP_ACC"]
    failed = [a for a in attempts if a["by"] not in (None, "MMC_LOCUP_ACC")]
    if len(failed) < 2:
        failures.append("fewer than two attempts failed while osmo-msc was away")
    if not accepted:
        return failures + ["no location updating was accepted after osmo-msc's return"]
    run = 0
    for a, following in zip(attempts, attempts[1:] + [None]):
        if a["by"] == "MMC_LOCUP_ACC":
            run = 0
            continue
        if a["end"] is None:
            continue
        run += 1
        if run >= 4:
            failures.append("four attempts failed in a row: the retry passed to T3212")
            break
        if a["by"] == "MMC_T3210_EXP" and (a["t3210"] is None or abs(a["end"] - a["t3210"][0] - T3210) > SLACK):
            failures.append("attempt at %.1f s ended on T3210 at %.1f s, not 20 s after it started"
                            % (a["at"] / TICKS_PER_SECOND, a["end"] / TICKS_PER_SECOND))
        if a["t3211"] is None or a["t3211"][1] != T3211:
            failures.append("the failed attempt at %.1f s started no T3211 of 15 s" % (a["at"] / TICKS_PER_SECOND))
            continue
        if following is None:
            continue
        gap = following["at"] - a["t3211"][0]
        # A request of the application's while the module attempts to update starts an
        # updating at once (TS 24.008 4.2.2.2); any other retry waits for T3211.
        if following["on"] == "MM_ESTAB_REQ" and 0 <= gap <= T3211 + SLACK:
            continue
        if following["on"] != "MMC_T3211_EXP" or abs(gap - T3211) > SLACK:
            failures.append("the retry after the attempt at %.1f s came on %s %.2f s after T3211 started"
                            % (a["at"] / TICKS_PER_SECOND, following["on"], gap / TICKS_PER_SECOND))
    after = [d for tick, d in t3212 if tick >= accepted[0]["end"]]
    if not after or after[0] != T3212_FULL:
        failures.append("T3212 did not start with the full 30 minutes after the acceptance: %s" % after)
    return failures


def settled(text_lines):
    """Whether the trace shows all that the verdict waits for: an attempt accepted, T3212 started
    after it, and the framework's last registration report registered home (the framework may
    have reported it before the acceptance and have nothing new to say after it)."""
    lines = trace_lines("\n".join(text_lines))
    accepted = [a["end"] for a in attempts_of(lines) if a["by"] == "MMC_LOCUP_ACC"]
    if not accepted or not any(tick >= accepted[0] for tick, _ in t3212_starts(lines)):
        return False
    reports = [int(m.group(1)) for _, text in lines for m in [REPORT.search(text)] if m]
    return reports[-1:] == [1]


def run_check(a, flash):
    run = hxnet.run_dir()
    msc_log, bsc_log = (os.path.join(run, "logs", n + ".log") for n in ("msc", "bsc"))
    updates = registers.count(msc_log, registers.CONFIRMED)
    forwarded = log_count(bsc_log, ATTEMPT_AT_BSC)
    stopped = hxnet.element_stop("msc")
    print("osmo-msc (pid %d) stopped before the module's power-on" % stopped)
    started = time.monotonic()
    sim = hxnet.LiveImage(["chrt", "--rr", "1", a.sim, "--flash", flash, "--time", str(RUN_SECONDS), "--paced",
                           "--trx", "127.0.0.1:5700", "--trace", *TRACE_LEVELS, "--sim", "0:" + registers.CARD])
    back_at = None
    try:
        if not wait_until(lambda: log_count(bsc_log, ATTEMPT_AT_BSC) >= forwarded + 2, SECOND_ATTEMPT_WITHIN):
            print("osmo-bsc forwarded fewer than two attempts within %d s" % SECOND_ATTEMPT_WITHIN)
        back_at = time.monotonic() - started
        print("osmo-msc (pid %d) started again at %.1f s of the run" % (hxnet.element_start("msc"), back_at))
        sim.wait_for(settled, RUN_SECONDS)
        # osmo-msc's confirmation of the update it accepted follows the acceptance.
        wait_until(lambda: registers.count(msc_log, registers.CONFIRMED) > updates, 5)
    finally:
        out = sim.end(60)
        if back_at is None:
            hxnet.element_start("msc")   # the session's network stays whole for the tests after

    lines = trace_lines(out)
    print("\n".join(l for l in out.splitlines() if " M15 " not in l))   # the sample's ticks say nothing here
    attempts = attempts_of(lines)
    for n, at in enumerate(attempts, start=1):
        print("attempt %d at %.2f s (on %s) ended at %s by %s; T3211 from %s"
              % (n, at["at"] / TICKS_PER_SECOND, at["on"],
                 "-" if at["end"] is None else "%.2f s" % (at["end"] / TICKS_PER_SECOND), at["by"],
                 "-" if at["t3211"] is None else "%.2f s" % (at["t3211"][0] / TICKS_PER_SECOND)))
    failures = []
    if sim.proc.returncode != 0:
        failures.append("the simulator ended with %d" % sim.proc.returncode)
    failures += judge(attempts, t3212_starts(lines))
    if registers.count(msc_log, registers.CONFIRMED) <= updates:
        failures.append("osmo-msc confirmed no location update of IMSI %s after its return" % registers.IMSI)
    reports = [int(REPORT.search(text).group(1)) for _, text in lines if REPORT.search(text)]
    print("registration reports: %s" % reports)
    if not reports or reports[-1] != 1:
        failures.append("the framework's last registration report is not registered home (1): %s" % reports)
    print("the check took %.0f s" % (time.monotonic() - started))
    return verdict(failures)


if __name__ == "__main__":
    sys.exit(main_fault_check(run_check, "hx-msc-restart-"))
