#!/usr/bin/env python3
"""The sample application's whole network scenario from the booted image, run again and again
for a set time (scripts/soak.sh).

Each run is one boot of the scenario network_image_demo checks (tests/network/image_demo_check.py,
whose run and steps the soak uses): registration, USSD, SMS back and from the centre over SMPP,
the two calls, the context, lookup, echo, HTTPS, MQTT over TLS, the firmware download and the
restart it asks for. Every run boots the same flash file, as a module that is switched off and
on keeps its files; the far end on osmo-msc's MNCC socket (the network runs in mncc mode) and the
servers on the GGSN's tun stay up for the whole soak. Once the module is registered again after
the download's restart, the battery falls under the power-down level (through the simulator's
input, as the check does) and the module detaches and switches off, as a real one that is
switched off does. A step is each line of the application, of the far end and of the servers that the check
looks for; a run whose steps fail does not stop the soak.

Prints each run's steps passed and the ones that failed, then per step the runs it passed and
failed in, the module's restarts (the one after each download is the download's own; any other
is counted), the runs whose detaches at the switch-off the network did not see (osmo-sgsn still
held the card's context, the next run ending it before its boot, or osmo-msc still held the card
attached), the runs whose IMSI detach osmo-bsc discarded (sent on the connection osmo-msc was
clearing at that moment: the network's race, not counted as missed), the switch-offs whose stop
confirmation does not report both detaches sent, the runs that did not end by the switch-off, and the firmware's heap and pool use after each run's switch-off: the first and the
last run's, the lowest and the highest, growth marked. Every run is a fresh boot, so use cannot
build up from one run to the next through the firmware; what differs between two runs is what was
under way at the switch-off. A heap counts as grown when its use after every run of the soak's
second half is above its use after every run of the first: a rise that lasts, not one moment's
traffic (a soak of fewer than four runs compares the last with the first). The whole trace of a
run with a failed step, a missed detach or such a confirmation is kept in soak-traces/ beside the simulator (run-N.trace),
and with it what the BTS sent and received on the dedicated channels' signalling during that run
(run-N.pcap, GSMTAP: the network runs with HX_NET_GSMTAP=1 and dumpcap captures each run), so a
message the network read wrong can be compared with what the module put on the air. The
simulator's trace levels come from HX_SIM_OPTIONS (scripts/soak.sh sets MM's dump of each message
by default, which shows what the module's CM entities handed down).
"""
import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "network"))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "network"))
import hxnet  # noqa: E402
import image_demo_check as demo  # noqa: E402
import image_demo_cs_check as cs  # noqa: E402
import image_demo_ps_check as ps  # noqa: E402
import image_sms_check as sms  # noqa: E402

RUN_SECONDS = demo.RUN_SECONDS
DOWNLOADED = r"demo: firmware download, \d+ bytes"    # a valid package restarts the module
REFUSED = r"demo: firmware package not valid, .*"
# The switch-off's trace of the stack's stop confirmation (the download's restart has one too), and its words for both detaches sent
# (1) or sent and acknowledged (2).
STOP_CONFIRMATION = re.compile(r"PowerOff simcard\[0\] (.*?)\s*$", re.M)
BOTH_SENT = re.compile(r"deattch success \(IMSI [12], GPRS [12]\)")
BOOT = "REMOTE INIT"   # the firmware's first trace line at each boot
HEAP = re.compile(r'^memory: heap (\d+) "([^"]*)" bytes (\d+) used (\d+) peak (\d+)$')


class Stop(Exception):
    pass


def on_term(signum, frame):
    raise Stop()


def heaps(out):
    """{heap number: (name, bytes, used, peak)} from the run's memory lines."""
    found = {}
    for line in out.splitlines():
        m = HEAP.match(line)
        if m:
            found[int(m.group(1))] = (m.group(2), int(m.group(3)), int(m.group(4)), int(m.group(5)))
    return found


def last_boot(out):
    """The trace of the run's last boot: the download's restart stops the stack too, and its
    confirmation must not stand in for the switch-off's when that one's line is missing."""
    at = out.rfind(BOOT)
    return out[at:] if at >= 0 else out


def stop_reason(out):
    """Why the simulator's run stopped, on one line (a fatal error's banner spans several)."""
    m = re.search(r"^stopped: (.*?)(?:simulated time: |\Z)", out, re.M | re.S)
    return " ".join(m.group(1).replace("#", " ").split()) if m else None


class Tally:
    def __init__(self, traces=None):
        self.traces = traces   # where a failed run's whole trace is kept (None: not kept)
        self.runs = self.restarts = self.download_restarts = 0
        self.passed = {}
        self.failed = {}
        self.left_over = []   # (run, sides) of the switch-offs whose detaches did not reach the network
        self.discarded = []   # the runs whose IMSI detach osmo-bsc discarded (the network's race)
        self.odd_ends = []
        self.stops_both_sent = 0
        self.stops_other = []   # (run, what the confirmation's trace said) of the other switch-offs
        self.uses = []   # each run's heaps after its switch-off, in run order

    def add(self, out, steps, problems, missed, discarded, air=None):
        """One run's results; `air` is the run's capture (a path, removed unless the run is kept)."""
        self.runs += 1
        for name, failure in steps:
            self.passed.setdefault(name, 0)
            self.failed.setdefault(name, 0)
            (self.failed if failure else self.passed)[name] += 1
        lines, _ = hxnet.application_lines(out)
        m = re.search(r"simulated time: [\d.]+ s, restarts: (\d+)", out)
        restarts = int(m.group(1)) if m else 0
        downloads = sum(1 for l in lines if re.fullmatch(DOWNLOADED, l)) - \
            sum(1 for l in lines if re.fullmatch(REFUSED, l))
        expected = min(restarts, max(downloads, 0))
        self.download_restarts += expected
        self.restarts += restarts - expected
        reason = stop_reason(out)
        if reason != "power off":
            self.odd_ends.append("run %d: %s" % (self.runs, reason or "no report from the simulator"))
        detach_lost = bool(missed) and reason == "power off"
        if reason == "power off":
            said = (STOP_CONFIRMATION.findall(last_boot(out)) or ["no confirmation traced"])[-1]
            if BOTH_SENT.fullmatch(said):
                self.stops_both_sent += 1
            else:
                self.stops_other.append((self.runs, said))
        if detach_lost:
            self.left_over.append((self.runs, missed))
        if discarded:
            self.discarded.append(self.runs)
        used = heaps(out)
        if used:
            self.uses.append(used)
        failed = [failure for _, failure in steps if failure]
        print("run %d: %d of %d steps passed, restarts %d (the download's %d), stopped: %s" % (
            self.runs, len(steps) - len(failed), len(steps), restarts, expected, reason), flush=True)
        if failed or problems:   # what failed, and what the application said instead
            print("\n".join("  FAILED: " + f for f in problems + failed), flush=True)
            print("\n".join("  | " + l for l in lines if "timer tick" not in l), flush=True)
        stop_odd = bool(self.stops_other) and self.stops_other[-1][0] == self.runs
        if stop_odd:
            print("  stop confirmation: " + self.stops_other[-1][1], flush=True)
        if (failed or problems or detach_lost or stop_odd) and self.traces:
            # The stack's side of what failed, or of a detach that did not reach the network
            os.makedirs(self.traces, exist_ok=True)
            path = os.path.join(self.traces, "run-%d.trace" % self.runs)
            with open(path, "w") as f:
                f.write(out)
            print("  the run's whole trace: " + path, flush=True)
            if air and os.path.exists(air):
                kept = os.path.join(self.traces, "run-%d.pcap" % self.runs)
                shutil.move(air, kept)
                print("  the run's air at the BTS: " + kept, flush=True)
        if air and os.path.exists(air):
            os.remove(air)

    def used(self, heap):
        """The heap's use after each run's switch-off, in run order (runs that reported it)."""
        return [run[heap][2] for run in self.uses if heap in run]

    def grown(self):
        found = []
        for heap in self.uses[0] if self.uses else {}:
            used = self.used(heap)
            if len(used) < 4:
                rose = used[-1] > used[0]
            else:
                half = len(used) // 2
                rose = min(used[half:]) > max(used[:half])
            if rose:
                found.append(heap)
        return found

    def report(self):
        print("soak: %d runs of up to %d s, the battery low once registered again after the download's restart"
              % (self.runs, RUN_SECONDS))
        print("steps: passed %d, failed %d" % (sum(self.passed.values()), sum(self.failed.values())))
        for name in self.passed:
            print("  passed %3d, failed %3d  %s" % (self.passed[name], self.failed[name], name))
        print("restarts after the download (expected): %d" % self.download_restarts)
        print("other restarts: %d" % self.restarts)
        print("runs whose switch-off's detach the network did not see: %d%s" % (
            len(self.left_over), " (%s)" % ", ".join("run %d: %s" % (run, " and ".join(sides))
                                                     for run, sides in self.left_over) if self.left_over else ""))
        print("runs whose IMSI detach osmo-bsc discarded, sent on the connection osmo-msc was clearing: %d%s" % (
            len(self.discarded), " (%s)" % ", ".join("run %d" % run for run in self.discarded) if self.discarded else ""))
        print("switch-offs whose stop confirmation reports both detaches sent: %d of %d%s" % (
            self.stops_both_sent, self.stops_both_sent + len(self.stops_other),
            "".join("\n  run %d: %s" % other for other in self.stops_other)))
        print("runs not ended by the switch-off: %d%s" % (len(self.odd_ends), "".join("\n  " + e for e in self.odd_ends)))
        if not self.uses:
            print("heap and pool use: none read")
            return
        print("heap and pool use after the switch-off of %d runs (bytes): the first run's -> the last's, "
              "the lowest and the highest" % len(self.uses))
        grown = self.grown()
        for heap in sorted(self.uses[0]):
            name, size = self.uses[0][heap][:2]
            used = self.used(heap)
            peak = max(run[heap][3] for run in self.uses if heap in run)
            print("  %-28s %8d of %8d -> %8d, %d to %d (peak %d)%s" % (
                name, used[0], size, used[-1], min(used), max(used), peak, "  GROWN" if heap in grown else ""))

    def clean(self):
        return self.runs > 0 and not any(self.failed.values()) and not self.restarts and not self.odd_ends \
            and not self.left_over and not self.stops_other and not self.grown()


class AirCapture:
    """The BTS's GSMTAP (udp 4729 on loopback) written to `path` while the run lasts; nothing
    when the network sends none or dumpcap is missing."""

    def __init__(self, path):
        self.path = None
        self.proc = None
        if os.environ.get("HX_NET_GSMTAP") != "1" or not shutil.which("dumpcap"):
            return
        self.proc = subprocess.Popen(["dumpcap", "-q", "-i", "lo", "-f", "udp port 4729", "-w", path],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.path = path
        time.sleep(0.5)   # listening before the boot's first burst

    def close(self):
        if self.proc is None:
            return None
        self.proc.send_signal(signal.SIGINT)   # dumpcap ends its file on SIGINT
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        return self.path


def one_run(a, flash, far, peers, work):
    """One boot of the scenario: its trace, its steps, what went wrong on the way, and whether
    the network missed one of the switch-off's detaches (demo.detaches_missed), whether
    osmo-bsc discarded its IMSI detach, and the run's capture of the air at the BTS (or None)."""
    peers.next_run(RUN_SECONDS)
    first = len(far.lines)
    # The switch-off at a time fixed before the run could fall in the second boot's download
    # (each boot downloads the package again), which then never reached the server.
    switch_off = demo.SwitchOffOnceBack(peers)
    air = AirCapture(os.path.join(work, "air.pcap"))
    try:
        out, _, text, problems = demo.run(a, flash, RUN_SECONDS, "--memory", switch_off=switch_off)
    finally:
        captured = air.close()
    peers.run_over()
    # Named the same in every run: the message from the centre is the run's own.
    steps = [(name.replace(re.escape(text), "<the run's message>"), failure)
             for name, failure in demo.steps(out, text, far.lines[first:], peers)]
    missed = demo.detaches_missed(switch_off)
    return out, steps, problems, missed, switch_off.imsi_discarded, captured


def soak(a, work, tally):
    """The runs until the time is up; a message when the soak's peers could not start."""
    flash = os.path.join(work, "flash.bin")
    subprocess.run([a.flash_tool, flash, "--app", a.app], check=True, stdout=subprocess.DEVNULL)
    end = time.monotonic() + a.minutes * 60
    far = cs.FarEnd(a.far_end, int(a.minutes * 60) + RUN_SECONDS + 120)
    attempts = None
    peers = None
    try:
        if not far.connected(30):
            return "the far end did not connect to osmo-msc's MNCC socket: " + " / ".join(far.lines)
        attempts = sms.delivery_attempts(sms.DELIVERY_ATTEMPTS)
        peers = ps.PsPeers(a, flash, RUN_SECONDS)
        if peers.error:
            return peers.error
        while time.monotonic() < end:
            try:
                run = one_run(a, flash, far, peers, work)
            except OSError as e:   # an element gone (its VTY refuses): the runs so far still count
                return "run %d could not be made: %s" % (tally.runs + 1, e)
            tally.add(*run)
    finally:
        if peers:
            peers.close()
        far.close()
        if attempts is not None:
            sms.delivery_attempts(attempts)
    return None


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--sim", required=True)
    p.add_argument("--flash-tool", required=True)
    p.add_argument("--app", required=True)
    p.add_argument("--far-end", required=True)
    p.add_argument("--minutes", type=float, default=30)
    a = p.parse_args()
    if not os.environ.get("HX_NET_MNCC"):
        print("soak: no MNCC socket (HX_NET_MNCC): the network must run in mncc mode (scripts/soak.sh starts it so)")
        return 2
    signal.signal(signal.SIGTERM, on_term)
    # In memory, the flash file cannot stall the paced simulator on a loaded disk.
    work = tempfile.mkdtemp(prefix="hx-soak-", dir="/dev/shm" if os.path.isdir("/dev/shm") else None)
    # Beside the simulator, in the build tree: the soak's own folder goes at its end.
    tally = Tally(os.path.join(os.path.dirname(os.path.abspath(a.sim)), "soak-traces"))
    interrupted = False
    error = None
    try:
        error = soak(a, work, tally)
        if error:
            print("soak: stopped: " + error, flush=True)
    except (KeyboardInterrupt, Stop):
        interrupted = True
        print("soak: interrupted; the runs done so far:", flush=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    tally.report()
    if interrupted:
        return 130
    return 0 if tally.clean() and not error else 1


if __name__ == "__main__":
    sys.exit(main())
