#!/usr/bin/env python3
"""scripts/run_network.py's reading of the simulator's trace, offline: the lines a user sees as
they come, the steps' names and the table at the end."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run_network as run  # noqa: E402
import image_demo_cs_check as cs  # noqa: E402  (found through run_network's path)

TICK = 16384   # the trace's ticks a second

TRACE = "\n".join([
    "%10u M15 L1 demo: registered home, operator 001-01" % (20 * TICK),
    "%10u M05 L2 mm: location updating accepted" % (20 * TICK),
    "%10u M15 L1 demo: timer tick 3" % (21 * TICK),
    "%10u M15 L1 demo: call to 1002 connected at 35.2 s" % (35 * TICK + TICK // 4),
    "stopped: power off",
    "simulated time: 150.000000 s, restarts: 1",
])


class LiveLines(unittest.TestCase):
    def test_the_application_and_the_end_shown_the_rest_of_the_trace_not(self):
        shown = [run.live(l) for l in TRACE.splitlines()]
        self.assertEqual(shown, ["    20.0 s  demo: registered home, operator 001-01", None, None,
                                 "    35.2 s  demo: call to 1002 connected at 35.2 s",
                                 "stopped: power off", "simulated time: 150.000000 s, restarts: 1"])

    def test_a_line_cut_or_without_its_tick_is_no_application_line(self):
        for line in ("", "   ", "M15 demo: no tick", "12 M15 L1 demo", "kept: M15 L1 demo: x"):
            self.assertIsNone(run.live(line), line)


class Steps(unittest.TestCase):
    def test_names_read_as_printed_with_their_variable_parts_elided(self):
        cases = [
            (r"demo: USSD \*#100# answered %s: Your extension is 1004" % cs.AT,
             "demo: USSD *#100# answered at ... s: Your extension is 1004"),
            (r"demo: call to 1002 cleared by the module %s, held 1[0-4]\.\d s, result 0" % cs.AT,
             "demo: call to 1002 cleared by the module at ... s, held 1... s, result 0"),
            (r"far end: [\d.]+ s: call from 1004 to 1003", "far end: ... s: call from 1004 to 1003"),
            (r"demo: IMEI \d{15}", "demo: IMEI ..."),
            (r"demo: firmware package not valid, .*", "demo: firmware package not valid, ..."),
            ("registered again after the restart", "registered again after the restart"),
        ]
        for step, name in cases:
            self.assertEqual(run.readable(step), name)

    def test_the_table_shows_the_line_and_time_of_a_pass_and_what_a_failure_missed(self):
        steps = [
            (r"demo: registered home, operator 001-01", None),
            (r"demo: call to 1002 connected %s" % cs.AT, None),
            (r"far end: [\d.]+ s: call from 1004 to 1002", None),
            ("osmo-sgsn saw the switch-off's GPRS detach", None),
            (r"demo: call to 1003 connected %s" % cs.AT,
             "the application printed no line matching %r" % (r"demo: call to 1003 connected %s" % cs.AT)),
            ("the simulator ended well", "the simulator ended with -9"),
        ]
        rows = run.table(steps, TRACE, ["far end: 12.5 s: call from 1004 to 1002"])
        self.assertEqual(rows, [
            "pass      20.0 s  demo: registered home, operator 001-01",
            "pass      35.2 s  demo: call to 1002 connected at 35.2 s",
            "pass              far end: 12.5 s: call from 1004 to 1002",
            "pass              osmo-sgsn saw the switch-off's GPRS detach",
            "FAIL              demo: call to 1003 connected at ... s: the application printed no line",
            "FAIL              the simulator ended well: the simulator ended with -9",
        ])


if __name__ == "__main__":
    unittest.main()
