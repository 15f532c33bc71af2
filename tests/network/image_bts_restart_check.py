#!/usr/bin/env python3
"""The booted image rides out a restart of its BTS, nothing in between faked.

The simulator boots the firmware as osmo-bts-trx's transceiver with the card of the HLR's
subscriber 1004 and an application that only registers and waits (the two-module call's
answerer): the sample's own steps would keep the module in packet transfer and channel requests,
where the downlink signalling failure is not counted and the network's page is not heard. Once
osmo-msc has confirmed the card's location update and osmo-sgsn holds the module's GPRS attach,
and the attach's transfers have ended, the BTS crashes (SIGKILL) and its supervisor is held for
OUTAGE_SECONDS before it starts a new BTS, which provisions the transceiver afresh: the cell is
off the air long enough for the module's downlink signalling failure (TS 45.008 6.5) to fire.

Passes when the module's trace shows the cell lost after the crash (layer 1's downlink failure
and RR's loss of the PLMN), the cell found again and camped on (RR's cell indication to MM) once
the new BTS is on the air, the framework's registration reports ending on registered home, and
osmo-msc reaching the module again: a silent call to the subscriber is answered on the new
cell. Returning to the location area it is updated in, the module owes the network no new
location updating (TS 24.008 4.4.1), so the network's side of "registered again" is the page it
answers. The run ends once the page is answered and the last report is registered home (its
--time only bounds it). Prints the times of loss, camping and the reports.
"""
import os
import re
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "scripts", "network"))
import hxnet  # noqa: E402
import image_registers_check as registers  # noqa: E402

RUN_SECONDS = 170          # bounds the run; the check ends it once it has judged
REGISTER_WITHIN = 75       # a loaded host may take the module 60 s to register
OUTAGE_SECONDS = 20        # the cell off the air: several times the downlink failure's 5-6 s
BACK_WITHIN = 40           # the new BTS provisions the transceiver within this of the outage's end
CAMP_WITHIN = 45           # the module finds the cell again and camps within this after that
SETTLE_SECONDS = 5         # after the report of registered home, the camping's own signalling over
REPORT_WITHIN = 15         # the page answered, the framework's report comes within this
# osmo-sgsn holds the module's GPRS attach within this of the update. The BTS's cell first goes on
# the air without GPRS, until osmo-pcu has connected to it; a module that camped before then learns
# of GPRS at its next full read of the cell's system information, at most 30 s after camping
# (TS 45.008 6.6.1), and the update comes seconds after camping.
ATTACH_WITHIN = 50
IDLE_AFTER_ATTACH = 8      # the attach's last TBFs released, the module in packet idle
MSC_VTY = hxnet.MSC_VTY
TICKS_PER_SECOND = registers.TICKS_PER_SECOND
# RR's and MM's traces at their message level (1) besides the errors (0); MM's machines (8).
TRACE_LEVELS = ["--trace-level", "3:0x0003", "--trace-level", "5:0x0103"]
LOST = ("Downlink failure", "<RR_PLMN_LOST_IND>")
CAMPED = "--> <RR_CELL_IND> to 5"
REPORT = re.compile(r"Shell: event 5005 \((\d+)/\d+\) of SIM 0")
SILENT_CALL_ENDS = ("silent call success", "silent call failed", "silent call expired")


def wait_until(predicate, seconds):
    end = time.monotonic() + seconds
    while not predicate():
        if time.monotonic() > end:
            return False
        time.sleep(0.5)
    return True


def log_count(path, text):
    try:
        with open(path, errors="replace") as f:
            return sum(1 for line in f if text in line)
    except FileNotFoundError:
        return 0


def trace_lines(out):
    """(tick, text) of every trace line of the run."""
    lines = []
    for line in out.splitlines():
        m = registers.TRACE_LINE.match(line)
        if m:
            lines.append((int(m.group(1)), m.group(2)))
    return lines


def first_after(lines, tick, texts):
    return next((t for t, text in lines if t >= tick and any(x in text for x in texts)), None)


def silent_call(imsi, seconds):
    """Pages the subscriber with a silent call: (answered, what osmo-msc's VTY showed). The
    outcome comes on the VTY session that asked, when the paging ends."""
    shown = hxnet.vty_await(MSC_VTY, "subscriber imsi %s silent-call start any signalling" % imsi,
                            SILENT_CALL_ENDS, seconds, enable=True)
    hxnet.vty_session(MSC_VTY, ["subscriber imsi %s silent-call stop" % imsi], enable=True)
    return "silent call success" in shown.lower(), shown


def outage_seen(lines, crash_tick):
    """(tick the cell was lost, tick the module camped again, the registration reports as (tick,
    status)) of the trace after the crash, None for what has not come."""
    lost = first_after(lines, max(crash_tick, 0), LOST)
    camped = first_after(lines, lost, (CAMPED,)) if lost is not None else None
    reports = [(t, int(REPORT.search(text).group(1))) for t, text in lines if REPORT.search(text)]
    return lost, camped, reports


def back_home(lines, crash_tick):
    """Whether the module camped again after the loss and the framework's last report is
    registered home (the verdict's own tests)."""
    _, camped, reports = outage_seen(trace_lines("\n".join(lines)), crash_tick)
    return camped is not None and bool(reports) and reports[-1][1] == 1


def run_check(a, flash):
    run = hxnet.run_dir()
    msc_log, bts_log = (os.path.join(run, "logs", n + ".log") for n in ("msc", "bts"))
    updates = registers.count(msc_log, registers.CONFIRMED)
    started = time.monotonic()
    sim = hxnet.LiveImage(["chrt", "--rr", "1", a.sim, "--flash", flash, "--time", str(RUN_SECONDS), "--paced",
                           "--trx", "127.0.0.1:5700", "--trace", *TRACE_LEVELS, "--sim", "0:" + registers.CARD])
    failures = []
    crashed_at = None
    crash_tick = 0
    paged = (False, "")
    try:
        if not wait_until(lambda: registers.count(msc_log, registers.CONFIRMED) > updates, REGISTER_WITHIN):
            failures.append("osmo-msc confirmed no location update of IMSI %s within %d s" % (registers.IMSI, REGISTER_WITHIN))
        elif not wait_until(lambda: hxnet.sgsn_context(registers.IMSI) is not None, ATTACH_WITHIN):
            failures.append("osmo-sgsn held no GPRS attach of IMSI %s within %d s" % (registers.IMSI, ATTACH_WITHIN))
        else:
            time.sleep(IDLE_AFTER_ATTACH)
            links = log_count(bts_log, "Main link established")
            crashed_at = time.monotonic() - started
            # The paced simulator's clock runs behind the wall clock, never ahead: nothing of the
            # outage shows before the crash's wall time.
            crash_tick = int((crashed_at - 10) * TICKS_PER_SECOND)
            killed = hxnet.bts_outage(OUTAGE_SECONDS)
            print("BTS %d killed at %.1f s of the run, a new one started %d s later" % (killed, crashed_at, OUTAGE_SECONDS))
            if not wait_until(lambda: log_count(bts_log, "Main link established") > links, BACK_WITHIN):
                failures.append("the new BTS did not link to the BSC within %d s" % BACK_WITHIN)
            else:
                # Paged once camped again and registered home (the trace says so), the camping's
                # own signalling over.
                if sim.wait_for(lambda lines: back_home(lines, crash_tick), CAMP_WITHIN):
                    time.sleep(SETTLE_SECONDS)
                # A page that meets a reselection goes unheard; the network pages again.
                for _ in range(2):
                    paged = silent_call(registers.IMSI, 20)
                    if paged[0]:
                        break
                if paged[0]:
                    sim.wait_for(lambda lines: back_home(lines, crash_tick), REPORT_WITHIN)
    finally:
        out = sim.end(60)

    lines = trace_lines(out)
    print("\n".join(l for l in out.splitlines() if " M15 " not in l))   # the sample's ticks say nothing here
    if sim.proc.returncode != 0:
        failures.append("the simulator ended with %d" % sim.proc.returncode)
    if crashed_at is not None:
        lost, camped, reports = outage_seen(lines, crash_tick)
        if lost is None:
            failures.append("the module's trace shows no loss of the cell after the BTS's crash")
        elif camped is None:
            failures.append("the module did not camp on the cell again after losing it at %.1f s" % (lost / TICKS_PER_SECOND))
        if not reports or reports[-1][1] != 1:
            failures.append("the framework's last registration report is not registered home (1): %s" % reports)
        if not paged[0]:
            failures.append("osmo-msc's page (silent call) was not answered after the restart:\n%s" % paged[1])
        for what, tick in (("cell lost", lost), ("camped again", camped)):
            if tick is not None:
                print("%s at %.1f s simulated" % (what, tick / TICKS_PER_SECOND))
        for tick, status in reports:
            print("registration report %d at %.1f s simulated" % (status, tick / TICKS_PER_SECOND))
    print("the check took %.0f s" % (time.monotonic() - started))
    return verdict(failures)


def verdict(failures):
    for f in failures:
        print("FAIL: " + f)
    return 1 if failures else 0


def main_fault_check(run_check, prefix):
    """main() of a fault check: the MM context an earlier boot left in osmo-sgsn is ended first,
    so that the run attaches afresh."""
    def check(a, flash):
        if hxnet.sgsn_forget(registers.IMSI):
            print("note: osmo-sgsn still held the MM context of %s from an earlier boot: ended it" % registers.IMSI)
        return run_check(a, flash)
    return hxnet.run_image_check(check, prefix)


if __name__ == "__main__":
    sys.exit(main_fault_check(run_check, "hx-bts-restart-"))
