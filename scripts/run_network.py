#!/usr/bin/env python3
"""A user's run of the sample application's whole network scenario (scripts/run.sh --network).

The run is network_image_demo's (tests/network/image_demo_check.py): its peers (the far end of
the calls on osmo-msc's MNCC socket, the network's message over SMPP, the servers on the GGSN's
tun) started, the image booted paced as the cell's transceiver with the card of subscriber 1004,
and ended by the switch-off once the module is registered again after the download's restart.
The application's lines are shown as they come, each with the module's up-time, and the whole
trace is written as it comes to --trace-file. At the end a table gives each step passed or failed
and why the run stopped. Exit status 0 when every step passed, 130 when interrupted.
"""
import os
import re
import signal
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "network"))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "network"))
import hxnet  # noqa: E402
import image_demo_check as demo  # noqa: E402
import soak  # noqa: E402
from image_demo_echo_check import TICKS_PER_SECOND  # noqa: E402

PATTERN = re.compile(r"\\d(?:\{\d+\}|\+)?|\[[^\]]*\][+*]?|\.\*")   # a pattern's variable parts
SOME = "\0"
MORE_OF_IT = re.compile("%s(?:[.,]?%s)+" % (SOME, SOME))


def readable(step):
    """A step's name as a user reads it: the variable parts of its pattern as "...", the rest
    as printed."""
    text = re.sub(r"\\(.)", r"\1", PATTERN.sub(SOME, step))
    return MORE_OF_IT.sub(SOME, text).replace(SOME, "...")


def timed_lines(out):
    """The application's lines of a trace with their simulated seconds."""
    found = []
    for line in out.splitlines():
        shown, _ = hxnet.application_lines(line)
        tick = line.split(None, 1)[0] if line.strip() else ""
        if shown and tick.isdigit():
            found.append((int(tick) / TICKS_PER_SECOND, shown[0]))
    return found


def live(line):
    """What a user sees of one line of the simulator as it comes: the application's lines (but
    its timer's ticks) with their simulated time, and the simulator's summary; None for the
    rest of the trace."""
    found = timed_lines(line)
    if found:
        at, text = found[0]
        return None if "timer tick" in text else "%8.1f s  %s" % (at, text)
    return line if line.startswith(("stopped:", "simulated time:")) else None


def table(steps, out, far_lines):
    """One row per (step, failure): a passed step with the line that showed it and its time,
    a failed one with what was missing."""
    timed = timed_lines(out)
    rows = []
    for step, failure in steps:
        if failure:
            rows.append("FAIL  %s  %s: %s" % (" " * 10, readable(step), failure.split(" matching ")[0]))
            continue
        try:
            at, line = next(((at, l) for at, l in timed if re.fullmatch(step, l)),
                            (None, next((l for l in far_lines if re.fullmatch(step, l)), None)))
        except re.error:
            at, line = None, None
        rows.append("pass  %s  %s" % ("%8.1f s" % at if at is not None else " " * 10, line or step))
    return rows


def report(s):
    """The run's table and why it stopped: its exit status."""
    steps = s.steps() + [("the run's own steps", p) for p in s.problems]
    failed = sum(1 for _, f in steps if f)
    print("\nthe scenario's steps (the module's up-time):")
    print("\n".join("  " + r for r in table(steps, s.out, s.far_lines)))
    print("%d of %d steps passed" % (len(steps) - failed, len(steps)))
    reason = soak.stop_reason(s.out)
    print("the run stopped: %s" % (reason or "with no report from the simulator (it ended: %s)" % s.status))
    return 1 if failed else 0


def main(a, flash):
    if not os.environ.get("HX_NET_MNCC"):
        print("run: no MNCC socket (HX_NET_MNCC): the network must run in mncc mode (scripts/run.sh --network starts it so)")
        return 2
    signal.signal(signal.SIGTERM, soak.on_term)
    with open(a.trace_file, "w") as trace:
        def show(line):
            trace.write(line + "\n")
            shown = live(line)
            if shown:
                print(shown, flush=True)
        print("run: the scenario's peers start, then the module boots (up to %s s); its whole trace: %s"
              % (a.seconds, a.trace_file), flush=True)
        try:
            s = demo.scenario(a, flash, int(a.seconds), show=show)
        except (KeyboardInterrupt, soak.Stop):
            print("\nthe run stopped: interrupted; the module, the far end and the servers were stopped", flush=True)
            return 130
    if s.error:
        print("the run stopped: " + s.error)
        return 1
    return report(s)


if __name__ == "__main__":
    sys.exit(hxnet.run_image_check(main, "hx-run-", "--far-end", "--seconds", "--trace-file"))
