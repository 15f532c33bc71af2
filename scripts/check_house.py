#!/usr/bin/env python3
"""Fails when an include runs back up the tree's floors and the list below does not explain it.

The tree is a house of rooms on floors, bottom to top: the platform's common headers, the chip
support, the kernel and base services, the external drivers, the board, the system (stack and
physical layer), the services, the SDK and the application. Code calls down: a room includes
the headers of rooms on its own floor or below. Each #include of a firmware source (tests,
benches, tools and the simulator aside) is resolved to the room holding a header of that name (a
header of the including room wins when two rooms hold one); an include of a higher room is an
arrow running back up.

EXPLAINED names the arrows allowed to run up, each with its reason (docs/architecture.md
section gives the same). An arrow running up that it does not name fails, and so does a named
one that no longer runs up (delete its entry), so that the list only shrinks.

Usage: check_house.py [-v] [TREE]   (TREE defaults to the checkout holding this script;
-v lists every arrow and each include of those running up)
"""
import collections
import os
import re
import sys
import tempfile

# Bottom to top; rooms on one floor would share a number.
FLOORS = [("platform/include", 0), ("platform/chip", 1), ("platform/base", 2), ("platform/edrv", 3),
          ("target", 4), ("platform/system", 5), ("platform/service", 6), ("platform/api", 7), ("app", 8)]
# Test-side rooms: neither counted nor resolved to.
OTHER = ["sim", "tools", "bench", "tests", "demo"]

EXPLAINED = {
    ("platform/chip", "target"):
        "the board's configuration tables (keys, memories, modules, drivers' start) that the boot "
        "code and the chip support read: data the board gives, reached through the tgt_ getters",
    ("platform/edrv", "target"):
        "the board's configuration records (RF, audio, power, memory card) that the drivers read: "
        "data the board gives, reached through the tgt_ getters",
}

INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^">]+)[">]')


def room(path):
    for name, _ in FLOORS:
        if path.startswith(name + "/"):
            return name
    for name in OTHER:
        if path.startswith(name + "/"):
            return name
    return None


def is_test(path):
    parts = path.split("/")
    return "test" in parts or "tests" in parts or parts[0] in ("bench", "tests", "sim", "tools", "demo")


def read_tree(root):
    """Every source and header of the tree (build folders and .git aside), relative to root."""
    headers = collections.defaultdict(list)
    sources = []
    for folder, subfolders, files in os.walk(root):
        rel = os.path.relpath(folder, root)
        if rel.startswith(("build", ".git")):
            subfolders[:] = []
            continue
        for f in files:
            path = os.path.normpath(os.path.join(rel, f))
            if f.endswith((".h", ".hpp")):
                headers[f].append(path)
            if f.endswith((".h", ".hpp", ".cc", ".c", ".cpp")):
                sources.append(path)
    return headers, sources


def arrows_of(root):
    """Arrows between rooms: {(from, to): [the includes]}."""
    floor = dict(FLOORS)
    headers, sources = read_tree(root)
    arrows = collections.defaultdict(list)
    for path in sorted(sources):
        if is_test(path):
            continue
        src = room(path)
        if src not in floor:
            continue
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            for line in f:
                m = INCLUDE.match(line)
                if not m:
                    continue
                candidates = [h for h in headers.get(os.path.basename(m.group(1)), []) if not is_test(h)]
                if not candidates:
                    continue
                rooms = {room(h) for h in candidates}
                dst = src if src in rooms else sorted(rooms, key=lambda r: floor.get(r, 99))[0]
                if dst == src or dst not in floor:
                    continue
                arrows[(src, dst)].append("%s -> %s" % (path, m.group(1)))
    return arrows


def running_up(arrows):
    floor = dict(FLOORS)
    return sorted(k for k in arrows if floor[k[1]] > floor[k[0]])


def verdict(arrows, explained):
    """The failures: arrows running up that are not explained, explained ones that no longer do."""
    up = running_up(arrows)
    failures = []
    for key in up:
        if key not in explained:
            failures.append("%s -> %s runs back up, unexplained:" % key)
            failures.extend("    " + e for e in arrows[key])
    for key in sorted(set(explained) - set(up)):
        failures.append("%s -> %s no longer runs back up (delete its entry in EXPLAINED)" % key)
    return failures


def self_check():
    """The reading on a small tree: an include of a higher room is found, the including room's
    own header of the same name wins, tests' includes and lower rooms' are not counted."""
    files = {
        "platform/chip/a/src/a.cc": '#include "drv.h"\n#include "own.h"\n#include "cs.h"\n',
        "platform/chip/a/include/own.h": "",
        "platform/include/cs.h": "",
        "platform/edrv/d/include/drv.h": "",
        "platform/edrv/d/include/own.h": "",
        "platform/edrv/d/test/t.cc": '#include "svc.h"\n',
        "platform/service/s/include/svc.h": "",
    }
    with tempfile.TemporaryDirectory() as root:
        for path, text in files.items():
            os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
            with open(os.path.join(root, path), "w") as f:
                f.write(text)
        arrows = arrows_of(root)
    found = {k: len(v) for k, v in arrows.items()}
    expected = {("platform/chip", "platform/edrv"): 1, ("platform/chip", "platform/include"): 1}
    if found != expected:
        sys.exit("check_house: the reading itself is wrong: found %s, expected %s" % (found, expected))
    failures = verdict(arrows, {("platform/base", "target"): "gone"})
    expected_failures = ["platform/chip -> platform/edrv runs back up, unexplained:",
                         "    platform/chip/a/src/a.cc -> drv.h",
                         "platform/base -> target no longer runs back up (delete its entry in EXPLAINED)"]
    if failures != expected_failures:
        sys.exit("check_house: the verdict itself is wrong: %s" % failures)


def main():
    self_check()
    args = [a for a in sys.argv[1:] if a != "-v"]
    root = os.path.abspath(args[0] if args else os.path.join(os.path.dirname(__file__), ".."))
    arrows = arrows_of(root)
    up = running_up(arrows)
    if "-v" in sys.argv:
        for (a, b) in sorted(arrows):
            print("  %s -> %s: %d%s" % (a, b, len(arrows[(a, b)]), "  UP" if (a, b) in up else ""))
        for key in up:
            for e in arrows[key]:
                print("    " + e)
    failures = verdict(arrows, EXPLAINED)
    for failure in failures:
        print(failure)
    if failures:
        return 1
    print("%d arrows between rooms, %d running back up, each explained" % (len(arrows), len(up)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
