#!/usr/bin/env python3
"""The booted image registering on the live network, nothing in between faked.

The simulator boots the firmware with the sample application from reset, as osmo-bts-trx's
transceiver, with a card of the HLR's subscriber 1004 (a USIM without PIN) in slot 0. The
image's own tasks do the rest: the framework's power-on starts the card and the stack, layer 1
with the BCPU program finds the cell and reads its BCCH, RR camps, MM updates its location
through the random access, LAPDm and the SDCCH. Passes when osmo-msc confirms a location
update of the card's IMSI during the run and still shows the subscriber attached in the
cell's location area near its end, and the framework's registration report (5005, status 1:
registered home) reached the power-on shell, and the sample application, once its context is
active through osmo-sgsn and osmo-ggsn, looked up "echo.test" and had its line echoed by the
servers the check runs on the GGSN's tun. Then the battery falls under
the power-down level and the module switches off within the run: the network's detach, which
the switch-off waits for, does not hold it. Its detaches must reach the network: osmo-sgsn
holds no context of the card after it (one left would take the next boot's, so each boot's
check ends such a left-over first), osmo-msc no longer holds the card attached. Prints the simulated times from power-on to the end of the card's
start (class 32) and to that report, and the shell's network milestone (class
64, once: with 4 when a first updating failed, on a host too loaded to keep pace).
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
from image_demo_echo_check import WANTED as ECHO_LINES, Peers  # noqa: E402

IMSI = "001010000000004"
CARD = os.path.join(HERE, "..", "..", "scripts", "network", "subscriber_1004_card.json")
RUN_SECONDS = 100        # bounds the run; the switch-off ends it sooner
ASK_MSC_AT = 75          # the BTS may still restart after an earlier transceiver, then 20-30 s to register
# the battery under the power-down level: the switch-off, once the sample's circuit-switched
# steps (about 20 s without a far end for its calls) and its echo are over
BATTERY_LOW_AT = 78
MSC_VTY = hxnet.MSC_VTY
TICKS_PER_SECOND = 16384
# osmo-msc's line for a location update it confirmed: the subscriber then has its TMSI.
CONFIRMED = re.compile(r"SUBSCR\(IMSI-%s:[^)]*:TMSI-0x[0-9A-F]+\) VLR: update for IMSI=%s" % (IMSI, IMSI))
TRACE_LINE = re.compile(r"^\s*(\d+) (.*)$")
# The sample application's lines once registered: the IMEI the flash tool writes by default, and
# the card's EF ICCID is 98 10 32 54 ... F6.
APPLICATION = (r"demo: registered home, operator 001-01", r"demo: IMEI 352099001761481",
               r"demo: ICCID 8901234567890123456")


def count(msc_log, pattern):
    try:
        with open(msc_log, errors="replace") as f:
            return sum(1 for line in f if pattern.search(line))
    except FileNotFoundError:
        return 0


def first_tick(trace, text):
    """The up-time tick of the first trace line holding `text`, or None."""
    for line in trace.splitlines():
        m = TRACE_LINE.match(line)
        if m and text in m.group(2):
            return int(m.group(1))
    return None


def within(seconds, done):
    """Whether `done()` holds, asked every 0.2 s for at most SECONDS."""
    end = time.monotonic() + seconds
    while not done():
        if time.monotonic() > end:
            return False
        time.sleep(0.2)
    return True


def detach_seen(imsi, seconds=3):
    """Whether osmo-sgsn let the MM context of IMSI go within SECONDS: the module's GPRS detach
    at its switch-off reached it."""
    return within(seconds, lambda: hxnet.sgsn_context(imsi) is None)


def imsi_detach_seen(imsi, seconds=3):
    """Whether osmo-msc's VLR took IMSI as detached within SECONDS: the module's IMSI detach at
    its switch-off reached it."""
    return within(seconds, lambda: not hxnet.msc_attached(imsi))


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--sim", required=True)
    p.add_argument("--flash-tool", required=True)
    p.add_argument("--app", required=True)
    a = p.parse_args()
    run = os.environ.get("HX_NET_RUN", "/tmp/hx-net")
    # In memory, the flash file cannot stall the paced simulator on a loaded disk.
    work = tempfile.mkdtemp(prefix="hx-image-", dir="/dev/shm" if os.path.isdir("/dev/shm") else None)
    try:
        return check(a, run, os.path.join(work, "flash.bin"))
    finally:
        shutil.rmtree(work, ignore_errors=True)


def check(a, run, flash):
    subprocess.run([a.flash_tool, flash, "--app", a.app], check=True, stdout=subprocess.DEVNULL)
    msc_log = os.path.join(run, "logs", "msc.log")
    updates = count(msc_log, CONFIRMED)
    if hxnet.sgsn_forget(IMSI):
        print("note: osmo-sgsn still held the MM context of %s from an earlier boot: ended it" % IMSI)
    peers = Peers()
    if peers.error:
        print("FAIL: " + peers.error)
        return 1
    # Real-time priority, as the BTS has: a wake-up delayed by others' time slices makes frames late.
    sim = subprocess.Popen(["chrt", "--rr", "1", a.sim, "--flash", flash, "--time", str(RUN_SECONDS), "--paced",
                            "--trx", "127.0.0.1:5700", "--trace", "--sim", "0:" + CARD,
                            "--do", "%d battery 3000" % BATTERY_LOW_AT],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, errors="replace")
    time.sleep(ASK_MSC_AT)
    subscriber = "\n".join(hxnet.vty_session(MSC_VTY, ["show subscriber imsi " + IMSI]))
    try:
        out, _ = sim.communicate(timeout=RUN_SECONDS + 60)
    finally:
        peers.close()

    failures = []
    if peers.echoed != 12:
        failures.append("the echo server on the GGSN's tun saw %d bytes, not the 12 of the line" % peers.echoed)
    if sim.returncode != 0:
        failures.append("the simulator ended with %d" % sim.returncode)
    if count(msc_log, CONFIRMED) <= updates:
        failures.append("osmo-msc confirmed no location update of IMSI %s" % IMSI)
    if "stopped: power off" not in out:
        failures.append("the module did not switch off within %d s of the low battery" % (RUN_SECONDS - BATTERY_LOW_AT))
    else:
        if not detach_seen(IMSI):
            failures.append("the switch-off's GPRS detach did not reach osmo-sgsn: it still holds the MM context of %s"
                            % IMSI)
        if not imsi_detach_seen(IMSI):
            failures.append("the switch-off's IMSI detach did not reach osmo-msc: it still holds %s attached" % IMSI)
    for wanted in ("IMSI: " + IMSI, "LAC / cell ID: 1 / 6969", "IMSI detached:                  false"):
        if wanted not in subscriber:
            failures.append("osmo-msc's subscriber lacks %r:\n%s" % (wanted, subscriber))
    started = first_tick(out, "Shell: SIM 0 reports class 32,")
    registered = first_tick(out, "Shell: event 5005 (1/2) of SIM 0")
    if registered is None:
        failures.append("no registration report (5005, registered home) reached the power-on shell")
    print("\n".join(l for l in out.splitlines() if " M15 " not in l))   # the sample's ticks say nothing here
    shown, missing = hxnet.application_lines(out, *APPLICATION, *ECHO_LINES)
    failures += missing
    print("the application printed:\n  " + "\n  ".join(l for l in shown if "timer tick" not in l))
    milestone = re.search(r"Shell: SIM 0 reports class 64, (\d+)/", out)
    print("the shell's network milestone: class 64 with %s" % (milestone.group(1) if milestone else "none"))
    for what, tick in (("the card's start done (class 32)", started), ("registered (5005)", registered)):
        if tick is not None:
            print("power-on to %s: %.1f s simulated" % (what, tick / TICKS_PER_SECOND))
    for f in failures:
        print("FAIL: " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
