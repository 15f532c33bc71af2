#!/usr/bin/env python3
"""Short messages from osmo-msc's SMS centre to the booted image, through its own stack.

The image boots and registers as in image_registers_check (subscriber 1004). Once osmo-msc has
confirmed its location update, two messages go to 1004 over osmo-msc's SMPP interface, as an ESME
sends them, store and forward: a text, and a message in three parts (7-bit text behind a
concatenation element, 05 00 03 R 03 n). Not from the MSC's VTY: osmo-msc pages once for a
message of its VTY and drops it when the paging goes unanswered, which a paced image lagging the
cell on a loaded host may well do; the framework's live test (network_cfw_sms) takes one from the
VTY through the stack.
Passes when the framework's SMS service stored each (its trace line: storage, part, reference
and text) and osmo-msc's statistics count each handed over without a refusal (RP-ERROR, counted
as "no memory" or "other error"). The module acknowledges only once a message is stored. The SDK's
main task traces the new-message event (5008) at a level the image leaves off, so the event is
not looked for here; the framework's live tests check it.

The mobile-originated direction is network_image_demo's: the sample sends itself a message once
registered, which this check only clears away. The run ends once osmo-msc counts every message
handed over and the trace shows each stored (its --time only bounds it). It then waits for the
sample's message to itself to come back, and has osmo-msc delete whatever it still holds for 1004:
a message left queued would reach the image of a later check.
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
sys.path.insert(0, HERE)
import image_registers_check as image  # noqa: E402  (the image's card, IMSI and the MSC's VTY port)
from image_registers_check import hxnet  # noqa: E402

MSISDN = "1004"
RUN_SECONDS = 200          # bounds the run; the check ends it once every message is stored
REGISTER_WITHIN = 70       # seconds for the location update (the BTS may restart first)
SETTLE_SECONDS = 8         # the location update's channel released, so that the MSC pages for the messages
DELIVER_WITHIN = 100       # seconds for every message to be counted delivered
OWN_MESSAGE_WITHIN = 30    # seconds for the sample's message to itself to come back
# osmo-msc pages for a message once (10 s) and, by default, keeps it unsent until the subscriber is
# heard again. A paced image lagging the cell on a loaded host can miss that one paging, so for the
# run the centre tries each message this many times, paging anew after each timeout, as a real SMSC
# retries delivery.
DELIVERY_ATTEMPTS = 8
QUEUE_FAILURES = re.compile(r"^\s*queue max-failure (\d+)", re.M)
STORED = re.compile(r"SMS: new message (\d+) of SIM 0 stored in storage (\d+), part (\d+) of (\d+), "
                    r"reference (\d+): (.*)$")
DELIVERED = re.compile(r"SMS MT\s*:\s*(\d+) delivered, (\d+) no memory, (\d+) other error")


def command(a, flash, seconds=RUN_SECONDS):
    """The simulator's command line for the image written to FLASH, run for SECONDS at most.
    Real-time priority, as the BTS has: a wake-up delayed by others' time slices makes frames late."""
    subprocess.run([a.flash_tool, flash, "--app", a.app], check=True, stdout=subprocess.DEVNULL)
    return ["chrt", "--rr", "1", a.sim, "--flash", flash, "--time", str(seconds), "--paced",
            "--trx", "127.0.0.1:5700", "--trace", "--sim", "0:" + image.CARD]


def boot(a, flash, seconds=RUN_SECONDS):
    """The simulator running the image for SECONDS; its trace comes out when the run ends."""
    return subprocess.Popen(command(a, flash, seconds), stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                            errors="replace")


def wait_until(done, seconds, sim):
    """Polls done() once a second until it holds, the simulator ends, or SECONDS pass."""
    end = time.monotonic() + seconds
    while time.monotonic() < end and sim.poll() is None:
        if done():
            return True
        time.sleep(1)
    return done()


def stored(lines):
    """(part, count, reference, text) of each message the SMS service reported stored."""
    found = []
    for line in lines:
        m = STORED.search(line)
        if m:
            found.append((int(m.group(3)), int(m.group(4)), int(m.group(5)), m.group(6)))
    return found


def sms_mt_counts():
    """osmo-msc's counts of mobile-terminated messages: handed over, refused for memory, refused
    otherwise, from its statistics."""
    answer = "\n".join(hxnet.vty_session(image.MSC_VTY, ["show statistics"]))
    m = DELIVERED.search(answer)
    if not m:
        raise RuntimeError("osmo-msc's statistics show no SMS MT line:\n" + answer)
    return tuple(int(g) for g in m.groups())


def delivered_count():
    return sms_mt_counts()[0]


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--sim", required=True)
    p.add_argument("--flash-tool", required=True)
    p.add_argument("--app", required=True)
    a = p.parse_args()
    # In memory, the flash file cannot stall the paced simulator on a loaded disk.
    work = tempfile.mkdtemp(prefix="hx-sms-", dir="/dev/shm" if os.path.isdir("/dev/shm") else None)
    try:
        return check(a, os.path.join(work, "flash.bin"))
    finally:
        shutil.rmtree(work, ignore_errors=True)


def delivery_attempts(n=None):
    """osmo-msc's attempts per message (from its running configuration), set to N when given."""
    commands = ["show running-config"] + (["sms-queue max-failure %d" % n] if n is not None else [])
    m = QUEUE_FAILURES.search("\n".join(hxnet.vty_session(image.MSC_VTY, commands, enable=True)))
    return int(m.group(1)) if m else 1


def check(a, flash):
    attempts = delivery_attempts(DELIVERY_ATTEMPTS)
    try:
        return check_with_retries(a, flash)
    finally:
        delivery_attempts(attempts)


def check_with_retries(a, flash):
    tag = "%05d" % (int(time.time()) % 100000)   # tells this run's messages from any an earlier run left queued
    text = "Hello 1004 from the SMS centre, run %s" % tag
    reference = int(tag) % 256
    parts = ["Part %d of 3 of run %s: %s" % (n, tag, "long message text " * 5) for n in (1, 2, 3)]
    wanted = [(1, 1, 0, text)] + [(n, 3, reference, part) for n, part in enumerate(parts, start=1)]
    msc_log = os.path.join(os.environ.get("HX_NET_RUN", "/tmp/hx-net"), "logs", "msc.log")
    updates = image.count(msc_log, image.CONFIRMED)
    counts_before = sms_mt_counts()
    delivered_before = counts_before[0]
    failures = []
    started = time.monotonic()
    sim = hxnet.LiveImage(command(a, flash))
    try:
        if not wait_until(lambda: image.count(msc_log, image.CONFIRMED) > updates, REGISTER_WITHIN, sim.proc):
            failures.append("osmo-msc confirmed no location update of IMSI %s within %d s" % (image.IMSI, REGISTER_WITHIN))
        else:
            time.sleep(SETTLE_SECONDS)
            header = bytes([5, 0x00, 3, reference, 3])
            hxnet.smpp_submit(MSISDN, "1001", [(0, text.encode())] + [
                (hxnet.SMPP_UDH_INDICATOR, header + bytes([n]) + part.encode()) for n, part in enumerate(parts, start=1)])
            # The module acknowledges a message once stored: the trace shows each of the
            # centre's stored (the sample's own message to itself among them), and osmo-msc
            # counts every stored one handed over once its acknowledgement has come.
            sim.wait_for(lambda lines: all(w in stored(lines) for w in wanted),
                         max(DELIVER_WITHIN, RUN_SECONDS - (time.monotonic() - started)))
            wait_until(lambda: delivered_count() - delivered_before >= len(stored(sim.lines())), 10, sim.proc)
            # The sample's message to itself, sent once registered, may still be on its way back:
            # left held, osmo-msc would hand it to the image of a later check.
            try:
                wait_until(lambda: hxnet.sms_unsent(MSISDN) == 0, OWN_MESSAGE_WITHIN, sim.proc)
            except hxnet.SmsStoreMissing as e:
                failures.append(str(e))
    finally:
        out = sim.end(60)
        # What is held all the same (a message sent as the run ended) goes with the run.
        try:
            hxnet.vty_session(image.MSC_VTY, ["subscriber msisdn %s sms delete-all" % MSISDN, "sms-queue clear"],
                              enable=True)
        except OSError as e:
            failures.append("osmo-msc kept the messages held for %s: %s" % (MSISDN, e))
    # Once the run is over, so that a refusal of the last message handed over is counted too.
    counts = [after - before for after, before in zip(sms_mt_counts(), counts_before)]
    if counts[0] < len(wanted) or counts[1:] != [0, 0]:
        failures.append("osmo-msc counts %d of the %d messages handed over, %d refused for memory, %d otherwise"
                        % (counts[0], len(wanted), counts[1], counts[2]))
    lines = out.splitlines()
    got = stored(lines)
    for w in wanted:
        if w not in got:
            failures.append("the SMS service did not store part %d of %d (reference %d) %r; stored: %r" % (w + (got,)))
    print("\n".join(l for l in lines if " M15 " not in l))   # the sample's ticks say nothing here
    print("the check took %.0f s" % (time.monotonic() - started))
    for f in failures:
        print("FAIL: " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
