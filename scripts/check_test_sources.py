#!/usr/bin/env python3
"""Fails when a CMake file names another component's test source by path.

A component offers the test sources others need (doubles, fixtures, scripted peers) as a library
of its own, which the other programs link: compiled once, with the flags and include folders its
owner gives it, instead of once per program with whatever flags that program has.

A component is a folder the top CMakeLists.txt adds with hx_component(); a file belongs to the
deepest one that holds it (the top folder's own files, cmake/ among them, to the tree). A test
source is a .c, .cc or .cpp file with a folder named test or tests on its path. Paths are read
from every CMakeLists.txt and *.cmake file: relative to the file's folder, or through
CMAKE_SOURCE_DIR, CMAKE_CURRENT_SOURCE_DIR and the variables set to a folder of the tree in any
CMake file. A path through a variable this reading cannot follow counts as the file's own.

Usage: check_test_sources.py [TREE]   (TREE defaults to the checkout holding this script)
"""
import os
import re
import sys

SOURCE = re.compile(r"\.(c|cc|cpp)$")
TOKEN = re.compile(r"[^\s()\"]+")
SET_DIR = re.compile(r"set\(\s*([A-Za-z_][A-Za-z0-9_]*)\s+(\$\{[A-Za-z_]+\}[^\s()\"]*)\s*(?:CACHE[^)]*)?\)")
VARIABLE = re.compile(r"\$\{([A-Za-z_][A-Za-z0-9_]*)\}")
COMPONENT = re.compile(r"^\s*hx_component\(\s*([^\s)]+)", re.M)


def components(tree):
    with open(os.path.join(tree, "CMakeLists.txt"), encoding="utf-8", errors="replace") as f:
        return sorted({os.path.normpath(d) for d in COMPONENT.findall(f.read())}, key=len, reverse=True)


def owner(rel, dirs):
    """The deepest component folder holding REL (a path relative to the tree), or '' for the top."""
    for d in dirs:
        if rel == d or rel.startswith(d + "/"):
            return d
    return ""


def is_test_source(rel, dirs):
    if not SOURCE.search(rel):
        return False
    inside = rel[len(owner(rel, dirs)):].lstrip("/")
    return any(part in ("test", "tests") for part in inside.split("/")[:-1]) or owner(rel, dirs) == "tests"


def expand(token, here, tree, folders):
    """TOKEN with the variables it names replaced, or None where one cannot be followed."""
    known = {"CMAKE_SOURCE_DIR": tree, "PROJECT_SOURCE_DIR": tree,
             "CMAKE_CURRENT_SOURCE_DIR": here, "CMAKE_CURRENT_LIST_DIR": here}
    for _ in range(8):
        names = VARIABLE.findall(token)
        if not names:
            return token
        for name in names:
            value = known.get(name, folders.get(name))
            if value is None:
                return None
            token = token.replace("${%s}" % name, value)
    return None


def cmake_files(tree):
    for root, subdirs, files in os.walk(tree):
        subdirs[:] = [d for d in subdirs if d not in ("build", ".git") and not d.startswith("build")]
        for name in files:
            if name == "CMakeLists.txt" or name.endswith(".cmake"):
                yield os.path.join(root, name)


def folder_variables(texts, tree):
    """The variables some CMake file sets to a folder of the tree, by name."""
    folders = {}
    for path, text in texts:
        here = os.path.dirname(path)
        for name, value in SET_DIR.findall(text):
            if SOURCE.search(value):
                continue
            resolved = expand(value, here, tree, {})
            if resolved is not None and name not in folders:
                folders[name] = os.path.normpath(resolved)
    return folders


def foreign_test_sources(path, text, tree, dirs, folders):
    """(line, named path, its component) for each other component's test source TEXT names."""
    here = os.path.dirname(path)
    mine = owner(os.path.relpath(here, tree), dirs)
    found = []
    for number, line in enumerate(text.splitlines(), 1):
        line = line.split("#", 1)[0]
        for token in TOKEN.findall(line):
            if not SOURCE.search(token) or token.startswith("$<"):
                continue
            resolved = expand(token, here, tree, folders)
            if resolved is None:
                continue
            full = os.path.normpath(os.path.join(here, resolved))
            rel = os.path.relpath(full, tree)
            if rel.startswith(".."):
                continue
            theirs = owner(rel, dirs)
            if theirs != mine and is_test_source(rel, dirs):
                found.append((number, token, theirs or "the top folder"))
    return found


def self_check():
    """The reading on a small tree: another component's test source is found, the file's own,
    another's firmware source and a path it cannot follow are not."""
    tree = "/t"
    dirs = ["a/b", "a", "tests"]
    dirs.sort(key=len, reverse=True)
    text = ("set(B_DIR ${CMAKE_SOURCE_DIR}/a/b)\n"
            "add_executable(x test/own_test.cc ${B_DIR}/test/support/double.cc\n"
            "  ../a/src/real.cc ${UNKNOWN}/test/y.cc ${CMAKE_SOURCE_DIR}/tests/support/t.cc)  # b/test/z.cc\n")
    folders = folder_variables([("/t/a/CMakeLists.txt", text)], tree)
    found = foreign_test_sources("/t/a/CMakeLists.txt", text, tree, dirs, folders)
    named = [token for _, token, _ in found]
    expected = ["${B_DIR}/test/support/double.cc", "${CMAKE_SOURCE_DIR}/tests/support/t.cc"]
    if named != expected:
        sys.exit("check_test_sources: the reading itself is wrong: found %s, expected %s" % (named, expected))


def main():
    self_check()
    tree = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    dirs = components(tree)
    texts = []
    for path in sorted(cmake_files(tree)):
        with open(path, encoding="utf-8", errors="replace") as f:
            texts.append((path, f.read()))
    folders = folder_variables(texts, tree)
    failures = []
    for path, text in texts:
        for number, token, theirs in foreign_test_sources(path, text, tree, dirs, folders):
            failures.append("%s:%d: %s (a test source of %s: link the library it offers)"
                            % (os.path.relpath(path, tree), number, token, theirs))
    for failure in failures:
        print(failure)
    if failures:
        print("%d test sources of other components named by path" % len(failures))
        return 1
    print("no CMake file names another component's test source by path")
    return 0


if __name__ == "__main__":
    sys.exit(main())
