#!/usr/bin/env python3
"""Every text the network checks, their scripts and the network bench read is decoded with a
stated replacement: a program's output or a file read as text without one stops the reader on the
first byte that is not UTF-8 (a UnicodeDecodeError) before it judges anything. Found in the
sources: subprocess calls with text=True (or universal_newlines, or an encoding) and open() in a
reading text mode, each without errors=.
"""
import ast
import os
import unittest

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
DIRS = ["tests/network", "scripts", "scripts/network", "bench/network"]
SUBPROCESS = {"Popen", "run", "check_output", "call", "check_call"}


def keywords(call):
    return {k.arg: k.value for k in call.keywords if k.arg}


def is_true(node):
    return isinstance(node, ast.Constant) and node.value is True


def text_readers(source, name):
    """The calls in SOURCE that read text without errors=, as 'NAME:LINE what'."""
    found = []
    for node in ast.walk(ast.parse(source, name)):
        if not isinstance(node, ast.Call):
            continue
        f = node.func
        called = f.attr if isinstance(f, ast.Attribute) else f.id if isinstance(f, ast.Name) else ""
        kw = keywords(node)
        if "errors" in kw:
            continue
        if called in SUBPROCESS and isinstance(f, ast.Attribute) and getattr(f.value, "id", "") == "subprocess":
            if is_true(kw.get("text")) or is_true(kw.get("universal_newlines")) or "encoding" in kw:
                found.append("%s:%d subprocess.%s in text mode" % (name, node.lineno, called))
        elif called == "open" and isinstance(f, ast.Name):
            mode = node.args[1] if len(node.args) > 1 else kw.get("mode")
            mode = mode.value if isinstance(mode, ast.Constant) else "r" if mode is None else None
            if mode is not None and "b" not in mode and ("r" in mode or "+" in mode):
                found.append("%s:%d open(..., %r)" % (name, node.lineno, mode))
    return found


class Readers(unittest.TestCase):
    def test_the_guard_finds_a_reader_without_replacement(self):
        source = ("import subprocess\nsubprocess.run(['x'], stdout=subprocess.PIPE, text=True)\n"
                  "open('log')\nopen('log', 'w+')\nopen('log', 'w')\nopen('log', 'rb')\nopen('log', errors='replace')\n")
        self.assertEqual(text_readers(source, "s.py"),
                         ["s.py:2 subprocess.run in text mode", "s.py:3 open(..., 'r')", "s.py:4 open(..., 'w+')"])

    def test_every_reader_replaces_what_is_not_utf8(self):
        found = []
        for d in DIRS:
            path = os.path.join(ROOT, d)
            for name in sorted(os.listdir(path)):
                if name.endswith(".py"):
                    with open(os.path.join(path, name), "rb") as f:
                        found += text_readers(f.read(), os.path.join(d, name))
        self.assertEqual(found, [])


if __name__ == "__main__":
    unittest.main()
