#!/usr/bin/env python3
"""osmo-msc's SMS store read by the network's helpers, offline: a store that is not there (no
network running, or another run directory) is said in words, never a traceback from the
database's driver; a store that is there is read."""
import io
import os
import sqlite3
import sys
import tempfile
import unittest
from unittest import mock
from contextlib import redirect_stderr, redirect_stdout

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "network"))
import hxnet  # noqa: E402


class SmsStoreTest(unittest.TestCase):
    def setUp(self):
        self.run_dir = self.enterContext(tempfile.TemporaryDirectory(prefix="hx-sms-store-"))
        self.enterContext(mock.patch.dict(os.environ, {"HX_NET_RUN": self.run_dir}))

    def test_a_missing_store_is_named(self):
        with self.assertRaises(hxnet.SmsStoreMissing) as raised:
            hxnet.sms_unsent("1004")
        self.assertIn(os.path.join(self.run_dir, "sms.db"), str(raised.exception))
        self.assertFalse(os.path.exists(os.path.join(self.run_dir, "sms.db")), "a read must not create the store")
        err = io.StringIO()
        with redirect_stderr(err), redirect_stdout(io.StringIO()):
            self.assertEqual(hxnet.cmd_sms_held(["1004"]), 1)
        self.assertIn("sms.db", err.getvalue())

    def test_held_messages_are_counted(self):
        with sqlite3.connect(os.path.join(self.run_dir, "sms.db")) as db:
            db.execute("CREATE TABLE SMS (id INTEGER, dest_addr TEXT, sent TEXT, data_coding_scheme INTEGER, "
                       "ud_hdr_ind INTEGER, user_data BLOB)")
            db.executemany("INSERT INTO SMS VALUES (?, ?, ?, 0, 0, ?)",
                           [(1, "1004", None, b"\x01"), (2, "1004", "2026-12-17", b"\x02"), (3, "1005", None, b"")])
        self.assertEqual(hxnet.sms_unsent("1004"), 1)
        self.assertEqual(hxnet.sms_unsent("1006"), 0)


if __name__ == "__main__":
    unittest.main()
