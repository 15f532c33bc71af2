#!/usr/bin/env python3
"""The live-cell check's verdict, offline: whose a shortfall is (the module's lag, the BTS's gaps,
the host's stall), from the link's statistics as the simulator prints them; and the check not run
on a host whose probe measured a stall of a frame or more."""
import contextlib
import io
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cell_up_check  # noqa: E402

CLEAN = """trx: frames 16250, power-ons 1, commands 30, clock indications 160
trx: downlink bursts 130000, per timeslot 16250 16250 16250 16250 16250 16250 16250 16250
trx: late bursts 0 (TS0 0), frames without TS0 0, frames short of 8 bursts 0
trx: uplink bursts 12, idle indications 129988, bad datagrams 0
trx: lag max {lag:.2f} frames ({settled:.2f} after the clock's first 2 s, of it at most {own:.2f} the simulator's own work); frames by lag <0.25 16000, <0.5 250, <1 0, <2 0, <4 0, more 0
"""


def stats(lag=0.2, settled=0.2, own=0.0, gaps=None, slow=None):
    """The link's statistics: the lag (OWN: the simulator's own part of it), GAPS (late TS0,
    without TS0, short, seconds, lag there), SLOW frames (host ms, woken late ms, processor ms)."""
    text = CLEAN.format(lag=lag, settled=settled, own=own)
    if gaps:
        late, without, short, seconds, there = gaps
        text = text.replace("per timeslot 16250", "per timeslot %d" % (16250 - without))
        text = text.replace("late bursts 0 (TS0 0), frames without TS0 0, frames short of 8 bursts 0",
                            "late bursts %d (TS0 %d), frames without TS0 %d, frames short of 8 bursts %d"
                            % (late, late, without, short))
        text += "trx: frames without TS0 in the clock's seconds %s; the link's lag there at most %.2f frames\n" % (
            " ".join(str(s) for s in seconds), there)
    if slow:
        text += "trx: slowest frames after 2 s (clock s: host ms, woken late ms, processor ms, page faults, preemptions)%s\n" % (
            ";".join(" 12.%03d: %.1f, %.1f, %.1f, 0, 0" % (i, h, w, p) for i, (h, w, p) in enumerate(slow)))
    return text


class Verdict(unittest.TestCase):
    def test_whose_shortfall(self):
        # (case, statistics, failures' words, not-judged words): an empty list is none.
        cases = [
            ("clean", stats(), [], []),
            ("no statistics", "stopped: time limit\n", ["no link statistics"], []),
            # The BTS missing frames while the link stayed on time, as seen on a KVM host.
            ("the BTS's gaps", stats(lag=0.45, settled=0.45, gaps=(15, 101, 101, [31, 32], 0.45)), [],
             ["101 frames without TS0", "seconds 31 32", "the BTS's gaps"]),
            # The same in the BTS's first clock second: its start, neither failed nor unjudged.
            ("the BTS's start", stats(lag=0.45, settled=0.3, gaps=(15, 101, 101, [0], 0.45)), [], []),
            # Gaps where the link lagged past the bound: a clock told late, the module's.
            ("the module's gaps", stats(lag=3.1, settled=1.2, gaps=(0, 40, 40, [12], 3.1)),
             ["40 frames without TS0", "the module's lag"], []),
            # Gaps on other timeslots than TS0: judged by the run's worst lag.
            ("short frames", stats(lag=0.3, settled=0.3, gaps=(0, 2, 9, [20], 0.1)), [], ["the BTS's gaps"]),
            ("the module's lag", stats(lag=2.7, settled=2.7, own=2.5, slow=[(14.0, 0.0, 13.9), (6.0, 0.5, 5.4)]),
             ["lagged 2.70 frames", "2.50 frames the simulator's own work", "up to 13.9 ms", "the module's lag"], []),
            ("the host's stall", stats(lag=2.7, settled=2.7, own=0.3, slow=[(14.0, 12.5, 1.4), (6.0, 5.9, 0.1)]), [],
             ["at most 0.30 frames the simulator's own work", "held it up to 12.6 ms", "the host's stall"]),
            # Woken on time, but the processor taken from under the guest for most of a frame, as a
            # live run saw it (36 ms of a frame, 5 of them a late wake-up): the host's.
            ("the processor taken away", stats(lag=7.02, settled=7.02, own=0.0, slow=[(36.0, 5.3, 2.1), (13.1, 0.1, 1.0)]),
             [], ["held it up to 33.9 ms", "the host's stall"]),
            # A simulator that does not tell its own part: the lag is taken as its own.
            ("own part untold", stats(lag=2.7, settled=2.7).replace(", of it at most 0.00 the simulator's own work", ""),
             ["unknown", "the module's lag"], []),
            # Gaps where a stall of the host's made the link lag: judged with that lag.
            ("gaps from the host's stall", stats(lag=19.26, settled=19.26, own=0.4, gaps=(19, 118, 118, [18, 28], 12.35),
                                                slow=[(93.5, 93.3, 0.2), (38.5, 38.0, 0.5), (4.1, 0.2, 3.9)]), [],
             ["118 frames without TS0", "came with it", "the host's stall"]),
            # The same where the module's own work in a frame also took longer than a frame.
            ("gaps from the module's lag", stats(lag=19.26, settled=19.26, own=7.5, gaps=(19, 118, 118, [18, 28], 12.35),
                                                slow=[(93.5, 93.3, 0.2), (35.5, 0.4, 35.1)]),
             ["came with it", "up to 35.1 ms", "the module's lag"], []),
        ]
        for case, out, failed, unjudged in cases:
            with self.subTest(case), contextlib.redirect_stdout(io.StringIO()):
                failures, not_judged = cell_up_check.judge_link(out)
                self.assertEqual(bool(failures), bool(failed), failures)
                self.assertEqual(bool(not_judged), bool(unjudged), not_judged)
                for words in failed:
                    self.assertIn(words, " ".join(failures))
                for words in unjudged:
                    self.assertIn(words, " ".join(not_judged))

    def test_not_run_on_a_host_that_cannot_give_the_bound(self):
        # (the probe's record, what the not-run line names)
        cases = [("33.500\nhost stalls: worst 33.50 ms (7.26 frames)\n32-bit programs: native\n", "33.50 ms"),
                 ("1.200\nhost stalls: worst 1.20 ms (0.26 frames)\n32-bit programs: emulated (qemu-i386)\n",
                  "emulated (qemu-i386)")]
        for recorded, named in cases:
            with self.subTest(named), tempfile.TemporaryDirectory() as work:
                record = os.path.join(work, "stalls.txt")
                with open(record, "w") as f:
                    f.write(recorded)
                sys.argv = ["cell_up_check.py", "--sim", "/nonexistent", "--flash-tool", "/nonexistent",
                            "--app", "/nonexistent", "--work", work, "--stalls", record]
                shown = io.StringIO()
                with contextlib.redirect_stdout(shown):
                    self.assertEqual(cell_up_check.main(), cell_up_check.NOT_RUN)
                self.assertIn("NOT RUN on this host", shown.getvalue())
                self.assertIn(named, shown.getvalue())
                with open(record, errors="replace") as f:   # the stage's record names what it kept from running
                    self.assertIn("NOT RUN on this host: network_cell_up_60s", f.read())


if __name__ == "__main__":
    unittest.main()
