#!/usr/bin/env python3
"""The module on the live network, end to end: the figures a user of a real module asks about.

Run by network_bench.sh, which starts the Osmocom network and stops it. Not a test: it prints
figures and fails only when a run could not be made at all.

1. The simulator's own speed, free running (unpaced, the sample application without a cell).
2. One paced run of the booted image with the sample application as osmo-bts-trx's
   transceiver, a card of the HLR's subscriber 1004, a DNS and a TCP echo server on the GGSN's
   tun: the time of the echo, the processor time the paced simulator took of one core (its
   margin), the link's lag, and the firmware's peak use of each heap, pool and task stack, read
   from the kernel's records at the end of the run.
3. Goodput over GPRS: the stack's bulk run over RLC/MAC through osmo-pcu, osmo-sgsn and
   osmo-ggsn (1400-octet IP packets echoed by the GGSN's tun, two in flight), against the rate
   of the coding scheme and the timeslots osmo-pcu allocated to each direction, read from its
   VTY's list of TBFs while the bulk runs.
4. Goodput of an application's bulk transfers: the SDK's socket above the framework's TCP/IP core
   and the same stack (sdk_cloud_network_tests' SdkGoodputLive), --goodput-octets (1 MiB) by TCP
   and by UDP, up to a sink and down from a source on the GGSN's tun, one run each; then the same
   on an air losing --loss-percent (1 %) of the packet channels' blocks each way; each against the
   rate of the coding scheme and timeslots osmo-pcu allocated to its direction, and against the
   rate of the coding schemes its data blocks were actually sent in on those timeslots.

With --far-end, on the network in mncc mode (network_bench.sh starts it again so), the sample
application's whole scenario instead (image_demo_check's peers: the far end of the calls, the SMS,
the DNS, web and MQTT servers beyond the GGSN): the simulated time from power-on to registered,
to the context active and to the first MQTT message, each "not reached" when the run did not show
it.
"""
import argparse
import os
import re
import resource
import shutil
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..")
sys.path.insert(0, os.path.join(ROOT, "scripts", "network"))
sys.path.insert(0, os.path.join(ROOT, "tests", "network"))
import hxnet  # noqa: E402
from image_demo_check import scenario  # noqa: E402
from image_demo_echo_check import run_with_peers  # noqa: E402

TICKS_PER_SECOND = 16384
FREE_SECONDS = 30
PACED_SECONDS = 90     # the echo comes near 16 s; a BTS still restarting costs 20-30 s more
BULK_TIMEOUT = 300
GOODPUT_FILTER = "--gtest_filter=SdkGoodputLive.*"
KINDS = ("tcp-up", "tcp-down", "udp-up", "udp-down")
PCU_VTY = 4240
TRACE_LINE = re.compile(r"^\s*(\d+) (.*)$")
# RLC data rate of one timeslot, in bit/s, by coding scheme.
RATES = {"CS-1": 9050, "CS-2": 13400, "CS-3": 15600, "CS-4": 21400,
         "MCS-1": 8800, "MCS-2": 11200, "MCS-3": 14800, "MCS-4": 17600, "MCS-5": 22400,
         "MCS-6": 29600, "MCS-7": 44800, "MCS-8": 54400, "MCS-9": 59200}
MILESTONES = (
    ("registered", ("Shell: event 5005 (1/2) of SIM 0", "demo: registered")),
    ("PDP context active", ("demo: IP address 1",)),
    ("first MQTT message", ("demo: MQTT message on",)),
)


def first_tick(trace, texts):
    for line in trace.splitlines():
        m = TRACE_LINE.match(line)
        if m and any(t in m.group(2) for t in texts):
            return int(m.group(1))
    return None


def cpu_seconds_of_children():
    r = resource.getrusage(resource.RUSAGE_CHILDREN)
    return r.ru_utime + r.ru_stime


def free_running(a, flash):
    t0 = time.monotonic()
    subprocess.run([a.sim, "--flash", flash, "--time", str(FREE_SECONDS)], check=True, stdout=subprocess.DEVNULL)
    speed = FREE_SECONDS / (time.monotonic() - t0)
    print("free-running: %.1f simulated s per wall s (%d s of the sample application, no cell)" % (speed, FREE_SECONDS))


def paced_run(a, flash):
    cpu0, t0 = cpu_seconds_of_children(), time.monotonic()
    out, status, peers = run_with_peers(a.sim, flash, PACED_SECONDS, "--memory")
    if out is None:
        print("FAIL: " + peers.error)
        return False
    wall, cpu = time.monotonic() - t0, cpu_seconds_of_children() - cpu0
    lines = out.splitlines()
    print("paced run of the booted image with a DNS and an echo server, %d s:" % PACED_SECONDS)
    echoed = first_tick(out, ("demo: TCP echo, 12 bytes back",))
    print("  TCP echo through osmo-ggsn: %s" % ("%.1f s simulated, %d bytes at the server" % (
        echoed / TICKS_PER_SECOND, peers.echoed) if echoed else "not reached"))
    print("  the simulator took %.0f %% of one core while paced (margin x%.1f)" % (100 * cpu / wall, wall / cpu if cpu else 0))
    for l in lines:
        if l.startswith(("stopped", "simulated time", "trx: lag", "trx: late", "trx: lagging")):
            print("  " + l)
    memory = [l for l in lines if l.startswith("memory: ")]
    print("  firmware memory at the end of the run (peak = most ever in use):")
    for l in memory:
        print("    " + l[len("memory: "):])
    if not memory:
        print("    none read (the simulator printed no memory figures)")
    return status == 0


def scenario_run(a, flash):
    """The milestones of the sample application's whole scenario, from its trace."""
    s = scenario(a, flash)
    print("the sample application's whole scenario (paced):")
    if s.error:
        print("  FAIL: " + s.error)
        return False
    for what, texts in MILESTONES:
        tick = first_tick(s.out, texts)
        print("  power-on to %s: %s" % (what, "%.1f s simulated" % (tick / TICKS_PER_SECOND) if tick else "not reached"))
    return s.status == 0


class PcuWatch:
    """osmo-pcu's TBFs, asked of its VTY every second while the bulk runs: the coding scheme,
    the timeslots and the data blocks of each."""

    def __init__(self):
        self.samples = []
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self.watch, daemon=True)
        self.thread.start()

    def watch(self):
        while not self.stop.wait(1.0):
            try:
                self.samples.append("\n".join(hxnet.vty_session(PCU_VTY, ["show tbf all"])))
            except OSError:
                pass

    def finish(self):
        self.stop.set()
        self.thread.join(15)
        return tbfs(self.samples)


def tbfs(samples):
    """{(direction, created): (coding scheme, timeslots, data blocks, {coding scheme: data blocks})}
    from osmo-pcu's "show tbf all" answers, each TBF as last seen. Its timeslots read "6! 7 " (each
    followed by a space, the "!" marking the control one); its data blocks are counted by the
    coding scheme each was sent or received in ("CS4        :    12486 (...)")."""
    found = {}
    for sample in samples:
        for block in sample.split("TBF: ")[1:]:
            d, c = re.search(r"DIR=(UL|DL)", block), re.search(r"created=(\d+)", block)
            cs, ts = re.search(r"\bCS=(M?CS-\d)", block), re.search(r"TS_alloc=((?:\d!? )+)", block)
            if not (d and c and cs and ts):
                continue
            by_cs = {"%s-%s" % (k, n): int(v) for k, n, v in re.findall(r"^\s*(M?CS)(\d)\s*:\s*(\d+)", block, re.M) if int(v)}
            found[(d.group(1), c.group(1))] = (cs.group(1), sorted({int(t) for t in re.findall(r"\d", ts.group(1))}),
                                               sum(by_cs.values()), by_cs)
    return found


def mix_rate(tbf_list):
    """The rate of one timeslot at the coding schemes the blocks of these TBFs were actually sent
    in, weighted by their counts, and the counts by coding scheme; (0, {}) without blocks."""
    counts = {}
    for v in tbf_list:
        for cs, n in v[3].items():
            counts[cs] = counts.get(cs, 0) + n
    total = sum(counts.values())
    if not total:
        return 0, counts
    return sum(RATES.get(cs, 0) * n for cs, n in counts.items()) / total, counts


def run_bulk(command, timeout, env=None):
    """The bulk program's output and whether it passed, and osmo-pcu's TBFs meanwhile."""
    watch = PcuWatch()
    try:
        r = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, errors="replace",
                           timeout=timeout, env=env)
        out, ok = r.stdout, r.returncode == 0
    except subprocess.TimeoutExpired as e:   # killed; its output may come as bytes
        out, ok = e.stdout.decode(errors="replace") if isinstance(e.stdout, bytes) else (e.stdout or ""), False
    return out, ok, watch.finish()


def not_reached(out, ok):
    print("  not reached (the run printed no goodput%s)" % ("" if ok else ", it failed"))
    print("\n".join("  | " + l for l in out.splitlines()[-15:]))
    return False


def goodput(a):
    if not a.bulk or not os.path.exists(a.bulk):
        print("goodput over GPRS: not measured (no bulk program; build stack_rlc_network_tests)")
        return True
    out, ok, allocated = run_bulk([a.bulk], BULK_TIMEOUT)
    m = re.search(r"bulk: (\d+) IP octets each way; goodput (\d+) bit/s each way in simulated time \(([\d.]+) s\)", out)
    print("goodput over GPRS (the stack's bulk run through osmo-pcu; IP packets of 1400 octets echoed, two in flight):")
    if not m:
        return not_reached(out, ok)
    bits = int(m.group(2))
    print("  %s IP octets each way in %s s simulated: %d bit/s each way" % (m.group(1), m.group(3), bits))
    print_rates(allocated, bits)
    return ok


def transfer(a, kind, loss):
    """One bulk transfer of the application's, on an air losing `loss` % of the PDCH's blocks."""
    env = dict(os.environ, HX_GOODPUT=kind, HX_GOODPUT_OCTETS=str(a.goodput_octets), HX_AIR_LOSS_PERCENT=str(loss))
    # The octets at 4 kbit/s, beside the attach and the context, in wall time.
    out, ok, allocated = run_bulk([a.goodput, GOODPUT_FILTER], 300 + a.goodput_octets // 500, env)
    if a.keep_output:
        with open(os.path.join(a.keep_output, "%s-loss%d.txt" % (kind, loss)), "w") as f:
            f.write(out)
    m = re.search(r"goodput: (.*?), (\d+) of (\d+) octets in ([\d.]+) s simulated, (\d+) bit/s", out)
    lost = re.search(r"(\d+) PDCH blocks lost", out)
    print("%s, %d %% of the PDCH's blocks lost each way on the air:" % (m.group(1) if m else kind, loss))
    if not m:
        return not_reached(out, ok)
    bits = int(m.group(5))
    print("  %s of %s octets in %s s simulated (%s PDCH blocks lost): %d bit/s%s" % (
        m.group(2), m.group(3), m.group(4), lost.group(1) if lost else "?", bits, "" if ok else "; the run failed"))
    print_rates(allocated, bits, ("UL",) if kind.endswith("-up") else ("DL",), float(m.group(4)))
    return ok


def print_rates(allocated, bits, directions=("DL", "UL"), seconds=None):
    """Each direction's allocation and the goodput's share of its rate; given the transfer's
    seconds, also the share of the block periods of its timeslots that carried a data block."""
    for direction in directions:
        # The TBF that carried most of the bulk in this direction.
        tbfs = [v for k, v in allocated.items() if k[0] == direction]
        best = max(tbfs, key=lambda v: v[2], default=None)
        if best is None:
            print("  %s: osmo-pcu showed no TBF" % direction)
            continue
        cs, slots, blocks, _ = best
        rate = RATES.get(cs, 0) * len(slots)
        used = ""
        if seconds:
            # 12 radio blocks per 52-multiframe of 240 ms on each timeslot.
            periods = seconds * 50.0 * len(slots)
            used = "; %d TBF%s, %d data blocks in %.0f block periods (%.0f %%)" % (
                len(tbfs), "" if len(tbfs) == 1 else "s", sum(v[2] for v in tbfs), periods,
                100.0 * sum(v[2] for v in tbfs) / periods)
        print("  %s: osmo-pcu allocated %s on timeslot%s %s (%d data blocks): %d bit/s; goodput %s of it%s" % (
            direction, cs, "" if len(slots) == 1 else "s", ",".join(map(str, slots)), blocks, rate,
            "%.0f %%" % (100.0 * bits / rate) if rate else "?", used))
        # osmo-pcu changes the coding scheme within a TBF (its link adaptation, and a lower one
        # while its queue for the MS runs short): the rate of the schemes the blocks actually
        # went in, on the same timeslots.
        per_slot, counts = mix_rate(tbfs)
        if per_slot:
            mixed = per_slot * len(slots)
            print("  %s: the blocks' coding schemes %s: %.0f bit/s; goodput %.0f %% of it" % (
                direction, ", ".join("%s %d" % (k, counts[k]) for k in sorted(counts)), mixed, 100.0 * bits / mixed))


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--sim", required=True)
    p.add_argument("--flash-tool", required=True)
    p.add_argument("--app", required=True)
    p.add_argument("--far-end", help="the whole scenario, with this far end of its calls (mncc_far_end)")
    p.add_argument("--bulk", help="the stack's live bulk program (stack_rlc_network_tests)")
    p.add_argument("--goodput", help="the application's bulk transfers (sdk_cloud_network_tests)")
    p.add_argument("--goodput-octets", type=int, default=1 << 20, help="of each bulk transfer")
    p.add_argument("--kinds", default=",".join(KINDS), help="the bulk transfers on the clean air")
    p.add_argument("--loss-percent", type=int, default=1, help="of the PDCH's blocks on the lossy air (0: no lossy runs)")
    p.add_argument("--lossy-kinds", default=",".join(KINDS), help="the bulk transfers on the lossy air")
    p.add_argument("--only-goodput", action="store_true", help="the bulk transfers alone")
    p.add_argument("--keep-output", help="a directory for each bulk transfer's whole output")
    a = p.parse_args()
    if a.far_end and not os.environ.get("HX_NET_MNCC"):
        print("FAIL: no MNCC socket (HX_NET_MNCC): run through network_bench.sh")
        return 1
    work = tempfile.mkdtemp(prefix="hx-bench-", dir="/dev/shm" if os.path.isdir("/dev/shm") else None)
    os.chmod(work, 0o755)   # the scenario's broker reads its files as its own user
    try:
        # Each run from a fresh flash of its own directory (the scenario keeps its servers'
        # files beside its flash): no files of another run's.
        names = ("scenario",) if a.far_end else ("free", "paced")
        flashes = [os.path.join(work, name, "flash.bin") for name in names]
        for flash in flashes:
            os.mkdir(os.path.dirname(flash))
            subprocess.run([a.flash_tool, flash, "--app", a.app], check=True, stdout=subprocess.DEVNULL)
        if a.far_end:
            return 0 if scenario_run(a, flashes[0]) else 1
        ok = True
        if not a.only_goodput:
            free_running(a, flashes[0])
            ok = paced_run(a, flashes[1])
            ok = goodput(a) and ok
        if a.goodput and os.path.exists(a.goodput):
            runs = [(k, 0) for k in a.kinds.split(",") if k]
            runs += [(k, a.loss_percent) for k in a.lossy_kinds.split(",") if k and a.loss_percent]
            for kind, loss in runs:
                ok = transfer(a, kind, loss) and ok
        else:
            print("bulk transfers: not measured (no program; build sdk_cloud_network_tests)")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
