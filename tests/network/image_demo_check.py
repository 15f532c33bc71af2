#!/usr/bin/env python3
"""The sample application's whole network scenario from the booted image, in one run.

The simulator boots the firmware with the sample application from reset, as osmo-bts-trx's
transceiver, with a card of the HLR's subscriber 1004; nothing between the application and the
network is faked. The application registers and prints its operator, IMEI and ICCID; asks its
own number by USSD, sends a short message to it and receives it back, receives one the check
submits over osmo-msc's SMPP interface, calls 1002 (held 10 s, cleared by the module) and 1003
(cleared by the far end: mncc_far_end on osmo-msc's external MNCC socket, so the network runs in
mncc mode); then attaches to GPRS, activates its context through osmo-sgsn and osmo-ggsn, looks
up names at the DNS server on the GGSN's tun, echoes a line, fetches a page over HTTPS, talks
MQTT over TLS with mosquitto (its publish seen by mosquitto_sub, the check's retained message
received), downloads a firmware package and powers on again with it.

The circuit-switched steps' peers and lines are image_demo_cs_check's, the packet-switched ones
image_demo_ps_check's and image_demo_echo_check's; this check runs them all against one boot, as
a user sees the module. Passes when every step's line is printed with its result. Prints each
line and the simulated time of each part's last step.
"""
import os
import re
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import image_demo_cs_check as cs  # noqa: E402
import image_demo_echo_check as echo  # noqa: E402
import image_demo_ps_check as ps  # noqa: E402
import image_registers_check as image  # noqa: E402
import image_sms_check as sms  # noqa: E402
from image_registers_check import hxnet  # noqa: E402

# Registration within 70 s (a BTS restarting after the last transceiver), the circuit-switched
# steps about 60 s more, then the packet-switched ones, the download's 20-s delay and the restart.
RUN_SECONDS = 240


def check(a, flash):
    if not os.environ.get("HX_NET_MNCC"):
        print("FAIL: no MNCC socket (HX_NET_MNCC): run through run_network_test.sh mncc")
        return 1
    started = time.monotonic()
    far = cs.FarEnd(a.far_end, RUN_SECONDS + 60)
    attempts = sms.delivery_attempts(sms.DELIVERY_ATTEMPTS)
    peers = None
    try:
        if not far.connected(30):
            print("\n".join(far.lines))
            print("FAIL: the far end did not connect to osmo-msc's MNCC socket")
            return 1
        peers = ps.PsPeers(a, flash, RUN_SECONDS)
        if peers.error:
            print("FAIL: " + peers.error)
            return 1
        out, text, failures = run(a, flash)
        peers.run_over()
    finally:
        if peers:
            peers.close()
        far.close()
        sms.delivery_attempts(attempts)
    print("the far end printed:\n  " + "\n  ".join(far.lines))
    shown, _ = hxnet.application_lines(out)
    failures += [failure for _, failure in steps(out, text, far.lines, peers) if failure]
    peers.show_times(out)
    times = [float(m.group(1)) for l in shown for m in [re.search(r" at (\d+\.\d) s", l)] if m and
             l.startswith(("demo: USSD", "demo: SMS", "demo: call"))]
    if times:
        print("the last circuit-switched step at %.1f s of simulated time" % max(times))
    print("the check took %.0f s" % (time.monotonic() - started))
    return echo.report(shown, out.splitlines(), failures)


def steps(out, text, far_lines, peers):
    """Every step of the scenario in the run's trace `out`: (step, failure) pairs, the failure
    None when it passed. The application's lines first, each a step, then what the far end
    printed and what the servers saw. `text` is the run's SMPP message, `far_lines` the far
    end's lines of the run, `peers` the run's PsPeers."""
    shown, _ = hxnet.application_lines(out)
    found = []
    for w in (*image.APPLICATION, *cs.wanted(text), *echo.WANTED, *peers.wanted()):
        ok = any(re.fullmatch(w, l) for l in shown)
        found.append((w, None if ok else "the application printed no line matching %r" % w))
    for w in cs.FAR_END_WANTED:
        ok = any(re.fullmatch(w, l) for l in far_lines)
        found.append((w, None if ok else "the far end printed no line matching %r" % w))
    return found + peers.seen(out)


def run(a, flash, seconds=RUN_SECONDS, *options):
    """One boot of the image for `seconds` with the simulator's further `options`: its trace, the
    SMPP message's text and what went wrong on the way."""
    message = cs.NetworkMessage()
    sim = echo.start_image(a.sim, flash, seconds, *options, *os.environ.get("HX_SIM_OPTIONS", "").split())
    try:
        failures = message.send(sim)
    finally:
        out, _ = echo.finish_image(sim, seconds)
    if os.environ.get("HX_KEEP_TRACE"):
        with open(os.environ["HX_KEEP_TRACE"], "w") as f:
            f.write(out)
    return out, message.text, failures


if __name__ == "__main__":
    sys.exit(hxnet.run_image_check(check, "hx-demo-", "--far-end"))
