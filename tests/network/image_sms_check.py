#!/usr/bin/env python3
"""Short messages from osmo-msc's SMS centre to the booted image, through its own stack.

The image boots and registers as in image_registers_check (subscriber 1004). Once osmo-msc has
confirmed its location update, two messages go to 1004:
  - a text from osmo-msc's VTY ("subscriber msisdn 1004 sms sender msisdn 1004 send TEXT"; the
    centre takes only a sender it has in its VLR, and the image is the one there);
  - a message in three parts over osmo-msc's SMPP interface, as an ESME sends it: 7-bit text
    behind a concatenation element (05 00 03 R 03 n), store and forward.
Passes when the framework's SMS service stored each (its trace line: storage, part, reference
and text), the application side got the new-message event (5008) for each, and osmo-msc's
statistics count each as delivered, which it does on the module's RP-ACK. The module
acknowledges only once a message is stored, so a delivery counted is a message kept.

Nothing in the image sends a message without the application's SDK (whose SMS family is not
built), so the mobile-originated direction is not run here.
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
RUN_SECONDS = 120          # the run's length; its trace comes out at its end
REGISTER_WITHIN = 70       # seconds for the location update (the BTS may restart first)
SETTLE_SECONDS = 8         # the location update's channel released, so that the MSC pages for the messages
DELIVER_WITHIN = 40        # seconds for every message to be counted delivered
STORED = re.compile(r"SMS: new message (\d+) of SIM 0 stored in storage (\d+), part (\d+) of (\d+), "
                    r"reference (\d+): (.*)$")
NEW_SMS_EVENT = "event 5008 for the SMS family"
DELIVERED = re.compile(r"SMS MT\s*:\s*(\d+) delivered, (\d+) no memory, (\d+) other error")


def boot(a, flash):
    """The simulator running the image for RUN_SECONDS; its trace comes out when the run ends."""
    subprocess.run([a.flash_tool, flash, "--app", a.app], check=True, stdout=subprocess.DEVNULL)
    # Real-time priority, as the BTS has: a wake-up delayed by others' time slices makes frames late.
    return subprocess.Popen(["chrt", "--rr", "1", a.sim, "--flash", flash, "--time", str(RUN_SECONDS), "--paced",
                             "--trx", "127.0.0.1:5700", "--trace", "--sim", "0:" + image.CARD],
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)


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


def delivered_count():
    """osmo-msc's count of mobile-terminated messages delivered, from its statistics."""
    answer = "\n".join(hxnet.vty_session(image.MSC_VTY, ["show statistics"]))
    m = DELIVERED.search(answer)
    if not m:
        raise RuntimeError("osmo-msc's statistics show no SMS MT line:\n" + answer)
    return int(m.group(1))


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


def check(a, flash):
    tag = "%05d" % (int(time.time()) % 100000)   # tells this run's messages from any an earlier run left queued
    text = "Hello 1004 from the SMS centre, run %s" % tag
    reference = int(tag) % 256
    parts = ["Part %d of 3 of run %s: %s" % (n, tag, "long message text " * 5) for n in (1, 2, 3)]
    wanted = [(1, 1, 0, text)] + [(n, 3, reference, part) for n, part in enumerate(parts, start=1)]
    msc_log = os.path.join(os.environ.get("HX_NET_RUN", "/tmp/hx-net"), "logs", "msc.log")
    updates = image.count(msc_log, image.CONFIRMED)
    delivered_before = delivered_count()
    failures = []
    sim = boot(a, flash)
    try:
        if not wait_until(lambda: image.count(msc_log, image.CONFIRMED) > updates, REGISTER_WITHIN, sim):
            failures.append("osmo-msc confirmed no location update of IMSI %s within %d s" % (image.IMSI, REGISTER_WITHIN))
        else:
            time.sleep(SETTLE_SECONDS)
            answer = "\n".join(hxnet.vty_session(image.MSC_VTY, [
                "subscriber msisdn %s sms sender msisdn %s send %s" % (MSISDN, MSISDN, text)], enable=True))
            if "%" in answer:
                failures.append("osmo-msc's VTY refused the message:\n" + answer)
            header = bytes([5, 0x00, 3, reference, 3])
            hxnet.smpp_submit(MSISDN, "1001", [(hxnet.SMPP_UDH_INDICATOR, header + bytes([n]) + part.encode()) for n, part in
                                         enumerate(parts, start=1)])
            wait_until(lambda: delivered_count() - delivered_before >= len(wanted), DELIVER_WITHIN, sim)
            delivered = delivered_count() - delivered_before
            if delivered < len(wanted):
                failures.append("osmo-msc counts %d of the %d messages delivered" % (delivered, len(wanted)))
        out, _ = sim.communicate(timeout=RUN_SECONDS + 60)
    finally:
        if sim.poll() is None:
            sim.kill()
            sim.wait()
    lines = out.splitlines()
    got = stored(lines)
    for w in wanted:
        if w not in got:
            failures.append("the SMS service did not store part %d of %d (reference %d) %r; stored: %r" % (w + (got,)))
    events = sum(1 for l in lines if NEW_SMS_EVENT in l)
    if events < len(wanted):
        failures.append("%d new-message events (5008) reached the application side for %d messages" % (events, len(wanted)))
    print("\n".join(l for l in lines if " M15 " not in l))   # the sample's ticks say nothing here
    for f in failures:
        print("FAIL: " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
