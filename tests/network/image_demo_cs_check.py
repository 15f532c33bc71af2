#!/usr/bin/env python3
"""The sample application's circuit-switched steps from the booted image on the live network.

The simulator boots the firmware with the sample application, as osmo-bts-trx's transceiver,
with a card of the HLR's subscriber 1004. Once registered, the application asks for its own
number with the USSD *#100# (osmo-hlr answers "Your extension is 1004"), sends a short message
to that number and prints it when osmo-msc delivers it back, then calls 1002, holds the call
10 s and clears it, then calls 1003, which the far end clears. The far end is mncc_far_end on
osmo-msc's external MNCC socket (the network runs in mncc mode: run_network_test.sh mncc): a
program built from the live tests' MNCC peer, whose message layout is checked against the
switch's hello, rather than that layout written again in python. It answers every call 3 s
after it is presented and clears the calls to 1003 5 s after they connected.

Once osmo-msc confirmed the location update the check sends a message to 1004 over osmo-msc's
SMPP interface as an ESME, store and forward, with the SMS queue set to try it several times: a
message of the MSC's VTY is paged for once and dropped when that paging goes unanswered, which a
paced image lagging the cell, or busy with its own steps, may well do.

Passes when every step's line is printed with its result (the own number, the message back, the
network's message, each call connected and cleared by the side it should be) and the far end saw
both calls from 1004, the module's DISCONNECT with cause 16 and its own clearing. Prints each
line and the simulated time of the last one.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import image_registers_check as image  # noqa: E402  (the card, the IMSI, the MSC's VTY port)
import image_sms_check as sms  # noqa: E402  (the SMS queue's attempts, the boot's waits)
from image_registers_check import hxnet  # noqa: E402

OWN = "1004"
SENDER = "1001"
ANSWERED = "1002"
FAR_CLEARS = "1003"
FAR_HOLD_SECONDS = 5
RUN_SECONDS = 150          # registration within 70 s, the steps about 60 s more
REGISTER_WITHIN = 70
SETTLE_SECONDS = 5         # the location update's channel released before the message is submitted
AT = r"at \d+\.\d s"


def wanted(text):
    return [
        r"demo: USSD \*#100# answered %s: Your extension is %s" % (AT, OWN),
        r"demo: SMS to %s sent %s" % (OWN, AT),
        r"demo: SMS to %s received back %s: hx41 demo to itself" % (OWN, AT),
        r"demo: SMS from %s %s: %s" % (SENDER, AT, re.escape(text)),
        r"demo: call to %s connected %s" % (ANSWERED, AT),
        r"demo: call to %s cleared by the module %s, held 1[0-4]\.\d s, result 0" % (ANSWERED, AT),
        r"demo: call to %s connected %s" % (FAR_CLEARS, AT),
        r"demo: call to %s cleared by the far end %s, held [4-9]\.\d s, result \d+" % (FAR_CLEARS, AT),
    ]


FAR_END_WANTED = [
    r"far end: [\d.]+ s: call from %s to %s" % (OWN, ANSWERED),
    r"far end: [\d.]+ s: disconnected by the module: %s, cause 16" % ANSWERED,
    r"far end: [\d.]+ s: call from %s to %s" % (OWN, FAR_CLEARS),
    r"far end: [\d.]+ s: clearing %s, cause 16" % FAR_CLEARS,
]


class FarEnd:
    """mncc_far_end for the run, its lines gathered by a thread."""

    def __init__(self, program, seconds):
        socket = os.environ.get("HX_NET_MNCC")
        self.lines = []
        if not socket:
            self.proc = None
            return
        self.proc = subprocess.Popen([program, socket, str(seconds), FAR_CLEARS, str(FAR_HOLD_SECONDS)],
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, errors="replace")
        self.reader = threading.Thread(target=self.read, daemon=True)
        self.reader.start()

    def read(self):
        for line in self.proc.stdout:
            self.lines.append(line.rstrip("\n"))

    def connected(self, seconds):
        end = time.monotonic() + seconds
        while time.monotonic() < end and self.proc.poll() is None:
            if "far end: connected to the switch" in self.lines:
                return True
            time.sleep(0.2)
        return "far end: connected to the switch" in self.lines

    def close(self):
        if self.proc is None:
            return
        if self.proc.poll() is None:
            self.proc.terminate()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.reader.join(5)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--sim", required=True)
    p.add_argument("--flash-tool", required=True)
    p.add_argument("--app", required=True)
    p.add_argument("--far-end", required=True)
    a = p.parse_args()
    if not os.environ.get("HX_NET_MNCC"):
        print("FAIL: no MNCC socket (HX_NET_MNCC): run through run_network_test.sh mncc")
        return 1
    # In memory, the flash file cannot stall the paced simulator on a loaded disk.
    work = tempfile.mkdtemp(prefix="hx-demo-cs-", dir="/dev/shm" if os.path.isdir("/dev/shm") else None)
    try:
        return check(a, os.path.join(work, "flash.bin"))
    finally:
        shutil.rmtree(work, ignore_errors=True)


def check(a, flash):
    started = time.monotonic()
    far = FarEnd(a.far_end, RUN_SECONDS + 60)
    attempts = sms.delivery_attempts(sms.DELIVERY_ATTEMPTS)
    try:
        if not far.connected(30):
            print("\n".join(far.lines))
            print("FAIL: the far end did not connect to osmo-msc's MNCC socket")
            return 1
        return run(a, flash, far, started)
    finally:
        far.close()
        sms.delivery_attempts(attempts)


class NetworkMessage:
    """The network's message to the module: its text, tagged with the run, submitted over SMPP
    once osmo-msc confirmed a location update of the card made after this was made (so a boot
    started after it)."""

    def __init__(self):
        tag = "%05d" % (int(time.time()) % 100000)   # tells this run's message from one an earlier run left queued
        self.text = "Hello %s from the SMS centre, run %s" % (OWN, tag)
        self.msc_log = os.path.join(os.environ.get("HX_NET_RUN", "/tmp/hx-net"), "logs", "msc.log")
        self.updates = image.count(self.msc_log, image.CONFIRMED)

    def send(self, sim):
        """Waits for the boot's location update, then submits the message: what went wrong."""
        if not sms.wait_until(lambda: image.count(self.msc_log, image.CONFIRMED) > self.updates, REGISTER_WITHIN, sim):
            return ["osmo-msc confirmed no location update of IMSI %s within %d s" % (image.IMSI, REGISTER_WITHIN)]
        time.sleep(SETTLE_SECONDS)
        hxnet.smpp_submit(OWN, SENDER, [(0, self.text.encode())])
        return []


def run(a, flash, far, started):
    message = NetworkMessage()
    text = message.text
    sim = sms.boot(a, flash, RUN_SECONDS)
    try:
        failures = message.send(sim)
        out, _ = sim.communicate(timeout=RUN_SECONDS + 60)
    finally:
        if sim.poll() is None:
            sim.kill()
            sim.wait()
    far.close()
    lines = out.splitlines()
    print("\n".join(l for l in lines if " M15 " not in l or "demo: " in l and "timer tick" not in l))
    shown, missing = hxnet.application_lines(out, *wanted(text))
    failures += missing
    for w in FAR_END_WANTED:
        if not any(re.fullmatch(w, l) for l in far.lines):
            failures.append("the far end printed no line matching %r" % w)
    print("the far end printed:\n  " + "\n  ".join(far.lines))
    print("the application printed:\n  " + "\n  ".join(l for l in shown if "timer tick" not in l))
    times = [float(m.group(1)) for l in shown for m in [re.search(r" at (\d+\.\d) s", l)] if m and
             l.startswith(("demo: USSD", "demo: SMS", "demo: call"))]
    if times:
        print("the last circuit-switched step at %.1f s of simulated time" % max(times))
    print("the check took %.0f s" % (time.monotonic() - started))
    for f in failures:
        print("FAIL: " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
