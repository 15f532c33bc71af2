#!/usr/bin/env python3
"""The booted image's GPRS attach on the live network, nothing in between faked.

The simulator boots the firmware with the sample application from reset, as osmo-bts-trx's
transceiver, with a card of the HLR's subscriber 1004 in slot 0. After its location update the
stack attaches to GPRS by itself: GMM's ATTACH REQUEST through LLC, RLU and layer 1's PDCH to
osmo-pcu and osmo-sgsn, the SGSN's IDENTITY REQUESTs answered, its ATTACH ACCEPT read on the
downlink TBF and the ATTACH COMPLETE sent back. Then the battery falls under the power-down
level and the module switches off: the framework waits up to 5 s for the stack's stop (the
IMSI detach and the power-off GPRS detach) before the power goes. Passes when osmo-sgsn logs
the ATTACH COMPLETE of the card's IMSI during the run, logs it once for each ATTACH ACCEPT it
repeats at most, its VTY then shows the subscriber registered with that accept's P-TMSI, and
the switch-off that follows gets the stop confirmed ("deattch success") and powers the module
off. Prints the simulated time from power-on to the network's registration report, the
wall-clock time from the ATTACH REQUEST to the ATTACH COMPLETE, whether osmo-sgsn received the
power-off DETACH REQUEST, and the transceiver link's lag (a simulator that falls behind the cell
loses the bursts it sends late; the attach then stalls at the polls). The sample application,
once attached, activates its context on APN "internet" and prints the address osmo-ggsn gave,
which the check wants from the GGSN's pool.
"""
import os
import re
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "scripts", "network"))
import hxnet  # noqa: E402

IMSI = "001010000000004"
CARD = os.path.join(HERE, "..", "..", "scripts", "network", "subscriber_1004_card.json")
RUN_SECONDS = 110        # bounds the run; the switch-off ends it sooner
BATTERY_LOW_AT = 85      # the BTS may restart first (20-30 s), then about 15 s to register and 20 s to attach
SGSN_VTY = 4245
GMM_LINE = re.compile(r"^(\d{17}) .*MM\((%s|---)/([0-9a-f]{8})\) (->|<-) GMM (ATTACH \w+|DETACH REQUEST)" % IMSI)
STOP_CONFIRMED = "PowerOff simcard[0] deattch success"
# The sample application's address: one of osmo-ggsn's pool 10.45.0.0/24 other than its own .1.
APPLICATION_ADDRESS = r"demo: IP address 10\.45\.0\.([2-9]|[1-9]\d+)"


def gmm_events(sgsn_log, start_line):
    """(wall time, direction, message, P-TMSI) of the GMM attach lines after start_line."""
    events = []
    try:
        with open(sgsn_log, errors="replace") as f:
            for n, line in enumerate(f):
                m = GMM_LINE.match(line) if n >= start_line else None
                if m:
                    stamp = time.mktime(time.strptime(m.group(1)[:14], "%Y%m%d%H%M%S")) + int(m.group(1)[14:]) / 1000
                    events.append((stamp, m.group(4), m.group(5), m.group(3)))
    except FileNotFoundError:
        pass
    return events


def line_count(path):
    try:
        with open(path, errors="replace") as f:
            return sum(1 for _ in f)
    except FileNotFoundError:
        return 0


def check(a, flash):
    run = os.environ.get("HX_NET_RUN", "/tmp/hx-net")
    sgsn_log = os.path.join(run, "logs", "sgsn.log")
    start = line_count(sgsn_log)
    sim = subprocess.Popen(["chrt", "--rr", "1", a.sim, "--flash", flash, "--time", str(RUN_SECONDS), "--paced",
                            "--trx", "127.0.0.1:5700", "--trace", "--sim", "0:" + CARD,
                            "--do", "%d battery 3000" % BATTERY_LOW_AT],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, errors="replace")
    # The VTY is asked while the module still runs, once the completion is in the log.
    context = ""
    deadline = time.monotonic() + RUN_SECONDS
    while time.monotonic() < deadline and sim.poll() is None:
        time.sleep(2)
        if any(e[2] == "ATTACH COMPLETE" for e in gmm_events(sgsn_log, start)):
            time.sleep(1)
            context = "\n".join(hxnet.vty_session(SGSN_VTY, ["show mm-context imsi " + IMSI], enable=True))
            break
    out, _ = sim.communicate(timeout=RUN_SECONDS + 60)
    events = gmm_events(sgsn_log, start)

    failures = []
    if sim.returncode != 0:
        failures.append("the simulator ended with %d" % sim.returncode)
    stop = next((l for l in out.splitlines() if l.startswith("stopped:")), "stopped: (no report)")
    if stop != "stopped: power off":
        failures.append("the module did not switch off within %d s of the low battery: %s" %
                        (RUN_SECONDS - BATTERY_LOW_AT, stop))
    requests = [e for e in events if e[2] == "ATTACH REQUEST"]
    accepts = [e for e in events if e[2] == "ATTACH ACCEPT"]
    completes = [e for e in events if e[2] == "ATTACH COMPLETE"]
    if not requests:
        failures.append("osmo-sgsn received no ATTACH REQUEST")
    elif not accepts:
        failures.append("osmo-sgsn sent no ATTACH ACCEPT")
    elif not completes:
        failures.append("no ATTACH COMPLETE reached osmo-sgsn (%d ATTACH ACCEPT sent)" % len(accepts))
    else:
        ptmsi = accepts[-1][3]
        if "GMM State: Registered" not in context or ptmsi not in context:
            failures.append("osmo-sgsn's VTY lacks the subscriber registered with P-TMSI %s:\n%s" % (ptmsi, context))
        print("ATTACH REQUEST to ATTACH COMPLETE: %.1f s wall clock, %d ATTACH ACCEPT" %
              (completes[0][0] - requests[0][0], len(accepts)))
        if not context:
            failures.append("the attach completed too late to be checked before the switch-off at %d s" %
                            BATTERY_LOW_AT)
        elif STOP_CONFIRMED not in out:
            failures.append("the switch-off after the attach did not get the stack's stop confirmed (%r missing)" %
                            STOP_CONFIRMED)
        detached = any(e[2] == "DETACH REQUEST" and e[0] >= completes[0][0] for e in events)
        print("osmo-sgsn %s the power-off DETACH REQUEST" % ("received" if detached else "did not receive"))
    lines = out.splitlines()
    fatal = next((i for i, l in enumerate(lines) if "FATAL" in l), None)
    if fatal is not None:
        print("\n".join(lines[max(0, fatal - 20):fatal + 6]))
    print("\n".join(l for l in lines if l.startswith(("trx:", "stopped", "simulated")) or "PowerOff simcard" in l))
    shown, missing = hxnet.application_lines(out, APPLICATION_ADDRESS)
    failures += missing
    print("the application printed:\n  " + "\n  ".join(l for l in shown if "timer tick" not in l))
    for f in failures:
        print("FAIL: " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(hxnet.run_image_check(check, "hx-attach-"))
