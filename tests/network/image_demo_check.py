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
received), downloads a firmware package and powers on again with it. Once it is registered
again (osmo-msc confirms a location update after the package was served) the battery falls
under the power-down level through the simulator's input, and the module detaches and switches
off, which ends the run: its steps after the restart would only repeat those seen.

The circuit-switched steps' peers and lines are image_demo_cs_check's, the packet-switched ones
image_demo_ps_check's and image_demo_echo_check's; this check runs them all against one boot, as
a user sees the module. Passes when every step's line is printed with its result, the module
came back registered after the restart, and the boot registered as image_registers_check wants
it: osmo-msc confirmed its location update and showed the subscriber attached in the cell's
location area, the power-on shell got the registration report (5005, registered home) and the
network milestone (class 64), the echo server saw the line's 12 bytes, the switch-off ended
the run and its GPRS detach reached osmo-sgsn (it holds no MM context of the card after it).
Prints each line and the simulated time of each part's last step. scripts/run.sh --network runs
the same scenario for a user (scripts/run_network.py).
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

# Bounds the run (the switch-off ends it sooner): registration within 70 s (a BTS restarting
# after the last transceiver), the circuit-switched steps about 60 s more, then the
# packet-switched ones, the download (a second after the MQTT session's messages) and the restart.
RUN_SECONDS = 240
BATTERY_LOW = "battery 3000"   # under the power-down level
TRACE_TAIL = 60                # the trace's lines shown when a step failed


class Scenario:
    """One boot of the whole scenario: its trace `out`, exit status, SMPP message `text`, what
    went wrong on the way (`problems`), the far end's lines, the servers (`peers`), the switch-off
    and osmo-msc's count of the card's confirmed location updates before the boot; `error` says
    what kept the run from starting."""
    error = out = status = text = peers = switch_off = None
    problems = ()
    far_lines = ()
    updates = 0

    def steps(self):
        """Every step of the run, (step, failure) pairs: the scenario's lines, then the
        registration and the switch-off."""
        return steps(self.out, self.text, self.far_lines, self.peers) + \
            registered(self.out, self.status, self.updates, self.switch_off, self.peers)


def scenario(a, flash, seconds=RUN_SECONDS, show=None):
    """Starts the scenario's peers (the far end, the SMS queue's attempts, the packet-switched
    servers), boots the image once with them, the switch-off once it is back after the
    download's restart, and stops them: the Scenario. `show` is given each line of the
    simulator as it comes."""
    s = Scenario()
    far = cs.FarEnd(a.far_end, seconds + 60)
    attempts = sms.delivery_attempts(sms.DELIVERY_ATTEMPTS)
    try:
        if not far.connected(30):
            s.error = "the far end did not connect to osmo-msc's MNCC socket: " + " / ".join(far.lines)
            return s
        s.peers = ps.PsPeers(a, flash, seconds)
        if s.peers.error:
            s.error = s.peers.error
            return s
        s.switch_off = SwitchOffOnceBack(s.peers)
        s.updates = image.count(s.switch_off.msc.path, image.CONFIRMED)
        s.out, s.status, s.text, s.problems = run(a, flash, seconds, switch_off=s.switch_off, show=show)
        s.peers.run_over()
    finally:
        if s.peers:
            s.peers.close()
        far.close()
        sms.delivery_attempts(attempts)
        s.far_lines = far.lines
    return s


def check(a, flash):
    if not os.environ.get("HX_NET_MNCC"):
        print("FAIL: no MNCC socket (HX_NET_MNCC): run through run_network_test.sh mncc")
        return 1
    started = time.monotonic()
    s = scenario(a, flash)
    if s.error:
        print("FAIL: " + s.error)
        return 1
    out = s.out
    print("the far end printed:\n  " + "\n  ".join(s.far_lines))
    shown, _ = hxnet.application_lines(out)
    failures = s.problems + [failure for _, failure in s.steps() if failure]
    s.peers.show_times(out)
    times = [float(m.group(1)) for l in shown for m in [re.search(r" at (\d+\.\d) s", l)] if m and
             l.startswith(("demo: USSD", "demo: SMS", "demo: call"))]
    if times:
        print("the last circuit-switched step at %.1f s of simulated time" % max(times))
    print("the check took %.0f s" % (time.monotonic() - started))
    if failures:
        lines = out.splitlines()
        end = next((i for i, l in enumerate(lines) if l.startswith("stopped:")), len(lines))
        print("the trace's last lines:\n" + "\n".join(lines[max(0, end - TRACE_TAIL):end]))
    return echo.report(shown, out.splitlines(), failures)


def registered(out, status, updates, switch_off, peers):
    """The boot's registration and the switch-off that ends the run, (step, failure) pairs as
    steps() gives: the registration check's assertions on this run, and the switch-off's GPRS
    and IMSI detaches reaching osmo-sgsn and osmo-msc. `updates` is osmo-msc's count of confirmed location updates of
    the card before it."""
    found = []

    def step(name, failure):
        found.append((name, failure or None))

    step("osmo-msc confirmed the location update",
         image.count(switch_off.msc.path, image.CONFIRMED) <= updates and
         "osmo-msc confirmed no location update of IMSI %s" % image.IMSI)
    if not switch_off.subscriber:
        back = "the module did not come back registered at osmo-msc after the download's restart"
    else:
        back = "; ".join("osmo-msc's subscriber lacks %r:\n%s" % (wanted, switch_off.subscriber)
                         for wanted in SUBSCRIBER_WANTED if wanted not in switch_off.subscriber)
    step("registered at osmo-msc in the cell after the restart", back)
    step("the power-on shell got the registration report (5005)",
         image.first_tick(out, "Shell: event 5005 (1/2) of SIM 0") is None and
         "no registration report (5005, registered home) reached the power-on shell")
    milestone = re.search(r"Shell: SIM 0 reports class 64, (\d+)/", out)
    print("the shell's network milestone: class 64 with %s" % (milestone.group(1) if milestone else "none"))
    step("the power-on shell got the network milestone (class 64)",
         milestone is None and "the power-on shell got no network milestone (class 64)")
    echoes = sum(1 for l in hxnet.application_lines(out)[0] if re.fullmatch(echo.WANTED[1], l))
    step("the echo server saw each line's 12 bytes", peers.peers.echoed != 12 * echoes and
         "the echo server on the GGSN's tun saw %d bytes for %d lines of 12" % (peers.peers.echoed, echoes))
    step("the simulator ended well", status != 0 and "the simulator ended with %s" % status)
    off = "stopped: power off" in out
    step("the low battery's switch-off ended the run", not off and "the run was not ended by the low battery's switch-off")
    missed = detaches_missed(switch_off) if off else []
    step("osmo-sgsn saw the switch-off's GPRS detach", "GPRS" in missed and
         "osmo-sgsn still holds the MM context of %s after the switch-off" % image.IMSI)
    step("osmo-msc saw the switch-off's IMSI detach", "IMSI" in missed and
         "osmo-msc still holds %s attached after the switch-off" % image.IMSI)
    if switch_off.imsi_discarded:
        print("the switch-off's IMSI detach went on the connection osmo-msc was clearing at that "
              "moment; osmo-bsc discarded it (\"%s\")" % BSC_DISCARDED)
    for line in out.splitlines():
        if "PowerOff simcard" in line:
            print(line)
    return found


def detaches_missed(switch_off):
    """The detaches of a switch-off that was asked for that did not reach the network: "GPRS"
    when osmo-sgsn still holds the card's MM context, "IMSI" when osmo-msc still holds the card
    attached. An IMSI detach that osmo-bsc discarded is not counted but noted in the switch-off's
    `imsi_discarded`: sent, as a mobile must, on the connection that was up (a USSD's above all)
    after osmo-msc had answered and cleared it and before the channel's release reached the
    module, which cannot tell; the network's race, not a detach left unsent. Asked once, as the
    network is; later calls give the same."""
    if switch_off.sent_at is None:
        return []
    if switch_off.missed is None:
        missed = [side for side, seen in (("GPRS", image.detach_seen), ("IMSI", image.imsi_detach_seen))
                  if not seen(image.IMSI)]
        if "IMSI" in missed and any(BSC_DISCARDED in l and "type=SDCCH" in l for l in switch_off.bsc.new_lines()):
            switch_off.imsi_discarded = True
            missed.remove("IMSI")
        switch_off.missed = missed
    return switch_off.missed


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
    # The download's restart: the application powers on again and registers again.
    download = next((i for i, l in enumerate(shown) if l.startswith("demo: firmware download,")), len(shown))
    restart = next((i for i in range(download, len(shown)) if shown[i].startswith("demo: power on")), len(shown))
    again = any(re.fullmatch(image.APPLICATION[0], l) for l in shown[restart:])
    found.append(("registered again after the restart",
                  None if again else "the application printed no registration after the download's restart"))
    return found + peers.seen(out)


class LogWatch:
    """The lines an element appends to its log from now on."""

    def __init__(self, path):
        self.path = path
        try:
            self.offset = os.path.getsize(path)
        except OSError:
            self.offset = 0

    def new_lines(self):
        try:
            with open(self.path, "rb") as f:
                f.seek(self.offset)
                data = f.read()
        except OSError:
            return []
        end = data.rfind(b"\n") + 1   # a line still being written waits for the next look
        self.offset += end
        return data[:end].decode(errors="replace").splitlines()


# What osmo-bsc logs for an uplink message on a channel whose connection osmo-msc has cleared.
BSC_DISCARDED = "Got data in non active state, discarding"
SUBSCRIBER_WANTED = ("IMSI: " + image.IMSI, "LAC / cell ID: 1 / 6969", "IMSI detached:                  false")
UPDATE_DONE_WITHIN = 15   # from osmo-msc's first line of the updating to its subscriber updated


class SwitchOffOnceBack:
    """Lowers the battery through the simulator's input once the module, restarted by its
    download, is registered again: osmo-msc logs a location update after the package server
    answered, and its subscriber then shows the card attached in the cell's location area with
    no TMSI reallocation pending (a module that has a TMSI already is named with it in the
    updating's first lines). Keeps osmo-msc's view of the subscriber at that moment."""

    def __init__(self, peers):
        self.peers = peers
        logs = os.path.join(os.environ.get("HX_NET_RUN", "/tmp/hx-net"), "logs")
        self.msc = LogWatch(os.path.join(logs, "msc.log"))
        self.bsc = None   # osmo-bsc's log from the switch-off on
        self.subscriber = None
        self.sent_at = None
        self.missed = None   # detaches_missed's answer
        self.imsi_discarded = False

    def __call__(self, sim, seconds):
        """Waits for it while the simulator runs, at most `seconds`."""
        end = time.monotonic() + seconds
        downloaded = False
        while sim.poll() is None and time.monotonic() < end:
            confirmed = any(image.CONFIRMED.search(l) for l in self.msc.new_lines())
            if downloaded and confirmed:
                self.subscriber = self.updated(sim, min(end, time.monotonic() + UPDATE_DONE_WITHIN))
                self.sent_at = time.monotonic()
                self.bsc = LogWatch(os.path.join(os.path.dirname(self.msc.path), "bsc.log"))
                try:
                    sim.stdin.write(BATTERY_LOW + "\n")
                    sim.stdin.flush()
                except OSError:   # it ended meanwhile: its trace says how
                    pass
                return
            downloaded = downloaded or bool(self.peers.web.asked_at)
            time.sleep(0.5)

    @staticmethod
    def updated(sim, end):
        """osmo-msc's subscriber once its updating is done, or as it stands at `end`."""
        while True:
            subscriber = "\n".join(hxnet.vty_session(image.MSC_VTY, ["show subscriber imsi " + image.IMSI]))
            done = all(w in subscriber for w in SUBSCRIBER_WANTED) and "New TMSI:" not in subscriber
            if done or sim.poll() is not None or time.monotonic() >= end:
                return subscriber
            time.sleep(0.5)


def run(a, flash, seconds=RUN_SECONDS, *options, switch_off=None, show=None):
    """One boot of the image for `seconds` with the simulator's further `options`: its trace, its
    exit status, the SMPP message's text and what went wrong on the way. With `switch_off`, a
    SwitchOffOnceBack, the battery falls once the module registered again after its download.
    `show` is given each line of the simulator as it comes."""
    message = cs.NetworkMessage()
    live = ("--do-from-stdin",) if switch_off else ()
    sim = echo.start_image(a.sim, flash, seconds, *options, *live, *os.environ.get("HX_SIM_OPTIONS", "").split(),
                           show=show)
    try:
        failures = message.send(sim)
        if switch_off:
            switch_off(sim, seconds)
    except BaseException:   # interrupted: the run is not waited for
        sim.kill()
        raise
    finally:
        out, status = echo.finish_image(sim, seconds)
    if os.environ.get("HX_KEEP_TRACE"):
        with open(os.environ["HX_KEEP_TRACE"], "w") as f:
            f.write(out)
    return out, status, message.text, failures


if __name__ == "__main__":
    sys.exit(hxnet.run_image_check(check, "hx-demo-", "--far-end"))
