#!/usr/bin/env python3
"""Fails when the documentation points at something the tree does not have.

1. Links: every relative link and image of README.md and docs/**/*.md (inline `[text](target)`
   and reference `[label]: target`, outside code) must name a file or directory of the tree; an
   anchor after `#` must name a heading of the page it points to. Links with a scheme
   (http:, https:, mailto: ...) are left alone.
2. Commands: each fenced `sh` block of docs/testing.md may only name what exists:
   - `ctest -R REGEX` must match a test registered in the build tree, `ctest -L REGEX` one of its
     labels (read with `ctest -N` and `ctest --print-labels`);
   - `ninja [-C DIR] TARGET...` and `cmake --build DIR --target TARGET...` name targets of the build
     tree (`ninja -t targets all`), and `cmake -DHX_...=` names an option of the tree's CMake files;
   - `--gtest_filter=Suite.Case` names a test suite: of the program the line runs where the build
     tree lists that program's suites, else of the tree's test sources;
   - a path into the tree (scripts/..., tests/..., bench/...) exists, and a program under build/
     is a target built from a directory of the tree.
   A test or label that the build tree does not register but the CMake files do is accepted where
   it needs an option: one the same block turns on (`-DHX_..._CHECK=ON`), or the network stage's
   HX_NETWORK_TESTS in a tree configured without it (reported as not checked there; CI's Release
   tree registers the stage and checks them).

Usage: check_docs.py [--tree TREE] [--build BUILD_DIR] [--ctest CTEST] [--ninja NINJA]
TREE defaults to the checkout holding this script. Without --build only the links and the paths
are checked. Each failure names the file, the line and what is missing; the exit status is 1 when
there is one.
"""
import argparse
import fnmatch
import os
import re
import shlex
import subprocess
import sys
import urllib.parse

SKIPPED_DIRS = {".git", "build", "__pycache__"}
# First words of a path into the tree, as commands and prose write them.
TREE_PATH = re.compile(r"^(?:\./)?((?:scripts|tools|tests|bench|cmake|demo|docs|platform|sim|app|target|\.ci)/[^\s'\"]*)$")
OPTION = re.compile(r"^-D(HX_[A-Z0-9_]+)(?::[A-Z]+)?=(.*)$")
# The build tree a command line works in: cd build/X, ninja -C build/X, ctest --test-dir build/X, or
# a program under build/X/.
LINE_TREE = re.compile(r"(?:\bcd|-C|--test-dir)\s+(?:\./)?build/([\w.-]+)|(?:^|[\s(])(?:\./)?build/([\w.-]+)/")


def turned_on_options(text):
    return set(m.group(1) for m in re.finditer(r"-D(HX_[A-Z0-9_]+)(?::BOOL)?=ON\b", text))


class Report:
    def __init__(self):
        self.failures = []
        self.notes = []

    def fail(self, where, what):
        self.failures.append("%s: %s" % (where, what))

    def note(self, where, what):
        self.notes.append("%s: %s" % (where, what))


# ---------------------------------------------------------------------------------------------
# Markdown reading


def markdown_files(tree):
    files = []
    if os.path.isfile(os.path.join(tree, "README.md")):
        files.append("README.md")
    for base, dirs, names in os.walk(os.path.join(tree, "docs")):
        dirs[:] = sorted(d for d in dirs if d not in SKIPPED_DIRS)
        for name in sorted(names):
            if name.endswith(".md"):
                files.append(os.path.relpath(os.path.join(base, name), tree))
    return files


FENCE = re.compile(r"^\s{0,3}(`{3,}|~{3,})\s*([^\s`]*)")


def prose_and_blocks(text):
    """The lines outside fenced code as (line number, line), and the fenced blocks as
    (info string, [(line number, line), ...])."""
    prose, blocks = [], []
    fence, info, body = None, None, None
    for number, line in enumerate(text.splitlines(), 1):
        m = FENCE.match(line)
        if fence is None:
            if m:
                fence, info, body = m.group(1), m.group(2).lower(), []
            else:
                prose.append((number, line))
        elif m and m.group(1)[0] == fence[0] and len(m.group(1)) >= len(fence) and not m.group(2):
            blocks.append((info, body))
            fence = None
        else:
            body.append((number, line))
    if fence is not None:
        blocks.append((info, body))
    return prose, blocks


INLINE_CODE = re.compile(r"(`+)(?:.+?)\1")
INLINE_LINK = re.compile(r"!?\[(?:[^\[\]]|\[[^\]]*\])*\]\(\s*<?([^)\s>]*)>?(?:\s+\"[^\"]*\")?\s*\)")
REFERENCE_LINK = re.compile(r"^\s{0,3}\[[^\]]+\]:\s*<?(\S+?)>?(?:\s+.*)?$")
SCHEME = re.compile(r"^[A-Za-z][A-Za-z0-9+.-]*:")


def links(text):
    prose, _ = prose_and_blocks(text)
    for number, line in prose:
        line = INLINE_CODE.sub(lambda m: " " * len(m.group(0)), line)
        for m in INLINE_LINK.finditer(line):
            yield number, m.group(1)
        m = REFERENCE_LINK.match(line)
        if m:
            yield number, m.group(1)


def heading_anchors(text):
    """The anchors a Markdown viewer gives the page's headings (lower case, punctuation dropped,
    spaces as hyphens, a repeated one numbered)."""
    anchors, seen = set(), {}
    prose, _ = prose_and_blocks(text)
    for _, line in prose:
        m = re.match(r"^\s{0,3}#{1,6}\s+(.*?)\s*#*\s*$", line)
        if not m:
            continue
        title = re.sub(r"`|\*\*|__|\[([^\]]*)\]\([^)]*\)", lambda n: n.group(1) or "", m.group(1))
        slug = re.sub(r"[^\w\- ]", "", title.lower()).replace(" ", "-")
        count = seen.get(slug, 0)
        seen[slug] = count + 1
        anchors.add(slug if count == 0 else "%s-%d" % (slug, count))
    return anchors


def check_links(tree, report):
    files = markdown_files(tree)
    checked = 0
    for rel in files:
        with open(os.path.join(tree, rel), encoding="utf-8", errors="replace") as f:
            text = f.read()
        for number, target in links(text):
            where = "%s:%d" % (rel, number)
            if not target or SCHEME.match(target):
                continue
            checked += 1
            path, _, anchor = target.partition("#")
            path = urllib.parse.unquote(path)
            if path.startswith("/"):
                resolved = os.path.normpath(os.path.join(tree, path.lstrip("/")))
            elif path:
                resolved = os.path.normpath(os.path.join(tree, os.path.dirname(rel), path))
            else:
                resolved = os.path.join(tree, rel)
            inside = os.path.relpath(resolved, tree)
            if inside.startswith(".."):
                report.fail(where, "link %r leads out of the tree" % target)
                continue
            if not os.path.exists(resolved):
                report.fail(where, "link %r: no file or directory %s in the tree" % (target, inside))
                continue
            if anchor and os.path.isfile(resolved) and resolved.endswith(".md"):
                with open(resolved, encoding="utf-8", errors="replace") as f:
                    if anchor.lower() not in heading_anchors(f.read()):
                        report.fail(where, "link %r: %s has no heading with the anchor #%s" % (target, inside, anchor))
    return files, checked


# ---------------------------------------------------------------------------------------------
# What the tree and its build directory hold


def tree_files(tree, suffixes, names=()):
    for base, dirs, files in os.walk(tree):
        dirs[:] = [d for d in dirs if d not in SKIPPED_DIRS and not d.startswith("build")]
        for name in files:
            if name.endswith(suffixes) or name in names:
                yield os.path.join(base, name)


def read(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


class Tree:
    """The suites the test sources declare, and the options, tests, labels and targets the CMake
    files declare."""

    SUITE = re.compile(r"^\s*(?:TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)\s*\(\s*(\w+)\s*,", re.M)
    INSTANTIATE = re.compile(r"INSTANTIATE_(?:TYPED_)?TEST_SUITE_P\s*\(\s*(\w+)\s*,\s*(\w+)")
    ADD_TEST = re.compile(r"add_test\s*\(\s*NAME\s+([^\s)]+)")
    LABELS = re.compile(r"\bLABELS\s+\"?([A-Za-z0-9_;]+)")
    OPTION = re.compile(r"\boption\s*\(\s*(HX_[A-Z0-9_]+)")
    TARGET = re.compile(r"\b(?:add_executable|add_library|add_custom_target|hx_add_tests|ExternalProject_Add)\s*\(\s*([A-Za-z0-9_.+-]+)")

    def __init__(self, tree):
        self.suites = set()
        for path in tree_files(tree, (".cc", ".cpp")):
            text = read(path)
            self.suites.update(self.SUITE.findall(text))
            self.suites.update("%s/%s" % m for m in self.INSTANTIATE.findall(text))
        self.tests, self.labels, self.options, self.targets = [], set(), set(), set()
        for path in tree_files(tree, (".cmake",), ("CMakeLists.txt",)):
            text = read(path)
            self.tests += self.ADD_TEST.findall(text)
            for labels in self.LABELS.findall(text):
                self.labels.update(labels.split(";"))
            self.options.update(self.OPTION.findall(text))
            self.targets.update(self.TARGET.findall(text))

    def declared_tests(self, pattern):
        """The tests the CMake files declare that PATTERN matches (a name made of variables,
        network_mm_${hx_name}, matches the pattern's literal text)."""
        found = []
        literal = pattern.strip("^$")
        for name in self.tests:
            if "${" in name:
                template = re.escape(name)
                template = re.sub(r"\\\$\\\{[^}]*\\\}", "[A-Za-z0-9_]+", template)
                if re.fullmatch(template, literal):
                    found.append(name)
            elif search(pattern, name):
                found.append(name)
        return found


def search(pattern, name):
    try:
        return re.search(pattern, name) is not None
    except re.error:
        return False


def run(args, cwd):
    try:
        return subprocess.run(args, cwd=cwd, capture_output=True, text=True, errors="replace", check=True, timeout=120).stdout
    except (OSError, subprocess.SubprocessError) as error:
        sys.exit("check_docs: %s in %s failed: %s" % (" ".join(args), cwd, error))


class Build:
    """The tests, labels, suites per program, targets and cache of a configured build directory."""

    def __init__(self, path, ctest="ctest", ninja="ninja"):
        path = os.path.abspath(path)
        self.path = path
        self.tests = re.findall(r"^\s*Test\s+#\d+:\s+(\S+)\s*$", run([ctest, "-N"], path), re.M)
        labels = run([ctest, "--print-labels"], path)
        self.labels = set(l.strip() for l in labels.split("All Labels:", 1)[-1].splitlines() if l.strip()) \
            if "All Labels:" in labels else set()
        # A program whose suites are listed once it is linked stands as PROGRAM_NOT_BUILT until then.
        self.not_built = set(t[:-len("_NOT_BUILT")] for t in self.tests if t.endswith("_NOT_BUILT"))
        self.suites = {}
        for test in self.tests:
            program, colon, suite = test.partition(":")
            if colon:
                self.suites.setdefault(program, set()).add(suite)
        self.cache = {}
        cache = os.path.join(path, "CMakeCache.txt")
        if os.path.isfile(cache):
            for line in read(cache).splitlines():
                m = re.match(r"^([A-Za-z0-9_]+):[A-Z]+=(.*)$", line)
                if m:
                    self.cache[m.group(1)] = m.group(2)
        if os.path.isfile(os.path.join(path, "build.ninja")):
            out = run([ninja, "-t", "targets", "all"], path)
            self.targets = set(line.split(":", 1)[0].strip() for line in out.splitlines() if ":" in line)
        else:
            self.targets = None

    def on(self, option):
        return self.cache.get(option, "OFF").upper() in ("ON", "1", "TRUE", "YES")


# ---------------------------------------------------------------------------------------------
# Commands


# The wrappers a command may run under: the flags of each that take a value, and how many
# positional words come before the command (flock's lock file, timeout's duration, taskset's CPUs).
WRAPPERS = {"sudo": ({"-u", "-g"}, 0), "nice": ({"-n"}, 0), "taskset": (set(), 1), "flock": ({"-w", "-E"}, 1),
            "timeout": ({"-s", "-k"}, 1), "env": (set(), 0), "time": (set(), 0), "exec": (set(), 0)}
BUILT_IN_TARGETS = {"all", "clean", "help", "install", "test"}


def strip_prefixes(words):
    """The command without environment assignments and the wrappers that run it (sudo, nice -n 10,
    taskset -c 6,7, flock -o FILE, timeout N)."""
    while words:
        if re.match(r"^[A-Za-z_][A-Za-z0-9_]*=", words[0]):
            words = words[1:]
        elif words[0] in WRAPPERS:
            with_value, positional = WRAPPERS[words[0]]
            words = words[1:]
            while words and words[0].startswith("-"):
                flag, words = words[0], words[1:]
                if flag in with_value and words:
                    words = words[1:]
            words = words[positional:]
        else:
            break
    return words


def commands(block):
    """The block's commands as (line number, words), continued lines joined, comments dropped,
    and split at ;, &&, ||, |, & and parentheses."""
    joined, start, pending = [], None, ""
    for number, line in block:
        if start is None:
            start = number
        if line.rstrip().endswith("\\"):
            pending += line.rstrip()[:-1] + " "
            continue
        joined.append((start, pending + line))
        start, pending = None, ""
    if pending:
        joined.append((start, pending))
    for number, line in joined:
        try:
            lexer = shlex.shlex(line, posix=True, punctuation_chars=";&|()")
            lexer.whitespace_split = True
            lexer.commenters = "#"
            tokens = list(lexer)
        except ValueError as error:
            yield number, None, str(error), line
            continue
        words = []
        for token in tokens + [";"]:
            if token and set(token) <= set(";&|()"):
                if words:
                    yield number, words, None, line
                words = []
            else:
                words.append(token)


def option_values(words, flags):
    """The values given to FLAGS (-R X, -R=X, --tests-regex X)."""
    values, i = [], 0
    while i < len(words):
        word = words[i]
        for flag in flags:
            if word == flag and i + 1 < len(words):
                values.append(words[i + 1])
                i += 1
                break
            if flag.startswith("--") and word.startswith(flag + "="):
                values.append(word[len(flag) + 1:])
                break
        i += 1
    return values


class CommandCheck:
    def __init__(self, tree, tree_info, build, report):
        self.tree, self.info, self.build, self.report = tree, tree_info, build, report
        self.count = 0

    def block(self, rel, block):
        in_block = turned_on_options(" ".join(line for _, line in block))
        for number, words, error, line in commands(block):
            where = "%s:%d" % (rel, number)
            # The options the line itself turns on, else those the block's other lines do.
            turned_on = turned_on_options(line) or in_block
            m = LINE_TREE.search(line)
            tree = m.group(1) or m.group(2) if m else None
            if error:
                self.report.fail(where, "cannot read the command: %s" % error)
                continue
            words = strip_prefixes(words)
            if not words:
                continue
            self.count += 1
            self.paths(where, words)
            if words[0] == "cd":
                continue
            program = os.path.basename(words[0])
            if program == "ctest":
                self.ctest(where, words, turned_on, tree)
            elif program == "ninja":
                self.ninja(where, words)
            elif program == "cmake":
                self.cmake(where, words)
            self.gtest_filters(where, words)

    def paths(self, where, words):
        for word in words:
            word = word.split("=", 1)[1] if word.startswith("-") and "=" in word else word
            if any(c in word for c in "*?$<>[]{}"):
                continue
            m = TREE_PATH.match(word)
            if m:
                if not os.path.exists(os.path.join(self.tree, m.group(1))):
                    self.report.fail(where, "no %s in the tree" % m.group(1))
            elif word.startswith("build/") and word.count("/") >= 2 and word == words[0]:
                self.built_program(where, word)

    def built_program(self, where, word):
        parts = word.split("/")
        source_dir, name = "/".join(parts[2:-1]), parts[-1]
        if source_dir and not os.path.isdir(os.path.join(self.tree, source_dir)):
            self.report.fail(where, "%s: the tree has no directory %s to build it from" % (word, source_dir))
        self.target(where, name, "program %s" % word)

    def target(self, where, name, what):
        if name in BUILT_IN_TARGETS:
            return
        known = self.build.targets if self.build and self.build.targets is not None else self.info.targets
        if name not in known:
            self.report.fail(where, "%s: no target %s%s" % (
                what, name, " in %s" % self.build.path if self.build and self.build.targets is not None else ""))

    def ctest(self, where, words, turned_on, tree):
        if not self.build:
            return
        if tree and tree != os.path.basename(self.build.path):
            # A command for another tree (build/plain's in build/test): its names are checked
            # against what the CMake files declare; that tree's own run of this check reads them.
            for pattern in option_values(words, ["-R", "--tests-regex"]):
                m = re.match(r"^\^?(\w+):(\w*)", pattern)
                if m:
                    # A program's suite entry, PROGRAM:Suite: the program a target, the suite in its sources.
                    self.target(where, m.group(1), "ctest -R %r" % pattern)
                    if m.group(2) and not any(s.split("/")[-1] == m.group(2) for s in self.info.suites):
                        self.report.fail(where, "ctest -R %r: no test suite %s in the tree's test sources" % (pattern, m.group(2)))
                elif not self.info.declared_tests(pattern):
                    self.report.fail(where, "ctest -R %r: no test the CMake files declare matches" % pattern)
            for pattern in option_values(words, ["-L", "--label-regex"]):
                if not any(search(pattern, label) for label in self.info.labels):
                    self.report.fail(where, "ctest -L %r: no label the CMake files declare matches" % pattern)
            return
        for pattern in option_values(words, ["-R", "--tests-regex"]):
            if any(search(pattern, test) for test in self.build.tests):
                continue
            program = re.split(r"[^A-Za-z0-9_]", pattern.lstrip("^"), maxsplit=1)[0]
            if program in self.build.not_built:
                self.report.note(where, "ctest -R %r: %s is not built in %s yet, its entries are listed once it is"
                                 % (pattern, program, self.build.path))
                continue
            declared = self.info.declared_tests(pattern)
            self.unregistered(where, "ctest -R %r" % pattern, "no test", declared, turned_on,
                              all(name.startswith("network_") for name in declared))
        for pattern in option_values(words, ["-L", "--label-regex"]):
            if any(search(pattern, label) for label in self.build.labels):
                continue
            declared = [label for label in self.info.labels if search(pattern, label)]
            self.unregistered(where, "ctest -L %r" % pattern, "no label", declared, turned_on, declared == ["network"])

    def unregistered(self, where, what, kind, declared, turned_on, network):
        if not declared:
            self.report.fail(where, "%s: %s of %s matches, nor one the CMake files declare" % (what, kind, self.build.path))
        elif turned_on:
            self.report.note(where, "%s: registered with %s, as the block configures it" % (what, ", ".join(sorted(turned_on))))
        elif network and not self.build.on("HX_NETWORK_TESTS"):
            self.report.note(where, "%s: the network stage's, not checked in %s (configured without "
                             "HX_NETWORK_TESTS)" % (what, self.build.path))
        else:
            self.report.fail(where, "%s: %s of %s matches; the CMake files declare %s, registered only with an "
                             "option this block does not turn on" % (what, kind, self.build.path, ", ".join(sorted(declared))))

    def ninja(self, where, words):
        i = 1
        while i < len(words):
            word = words[i]
            if word == "-t":
                return
            if word in ("-C", "-j", "-k", "-l", "-f", "-d", "-w"):
                i += 2
                continue
            if not word.startswith("-"):
                self.target(where, word, "ninja")
            i += 1

    def cmake(self, where, words):
        for word in words:
            m = OPTION.match(word)
            if m and m.group(1) not in self.info.options and not (self.build and m.group(1) in self.build.cache):
                self.report.fail(where, "cmake: no option %s in the CMake files" % m.group(1))
        if "--build" in words:
            for name in option_values(words, ["--target", "-t"]):
                self.target(where, name, "cmake --build")
            # --target takes several names: those after the first, up to the next flag.
            for flag in ("--target", "-t"):
                if flag in words:
                    rest = words[words.index(flag) + 2:]
                    for name in rest:
                        if name.startswith("-"):
                            break
                        self.target(where, name, "cmake --build")

    def gtest_filters(self, where, words):
        program = os.path.basename(words[0])
        known = self.build.suites.get(program) if self.build else None
        for value in option_values(words, ["--gtest_filter"]):
            for part in re.split(r"[:-]", value):
                # A part without a dot is a pattern over whole names (*PdpContext*): no suite to check.
                suite = part.split(".", 1)[0] if "." in part else ""
                if not suite or set(suite) <= set("*?"):
                    continue
                pool = known if known else self.info.suites
                if not any(fnmatch.fnmatchcase(s, suite) or fnmatch.fnmatchcase(s.split("/")[-1], suite)
                           for s in pool):
                    self.report.fail(where, "--gtest_filter=%s: no test suite %s %s" % (
                        value, suite, "in %s" % program if known else "in the tree's test sources"))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n", 1)[0])
    parser.add_argument("--tree", default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    parser.add_argument("--build", help="a configured build directory (its tests, labels and targets)")
    parser.add_argument("--ctest", default="ctest", help="the CTest program (default: ctest on the PATH)")
    parser.add_argument("--ninja", default="ninja", help="the Ninja program (default: ninja on the PATH)")
    args = parser.parse_args()
    tree = os.path.abspath(args.tree)
    report = Report()

    files, link_count = check_links(tree, report)
    info = Tree(tree)
    build = Build(os.path.abspath(args.build), args.ctest, args.ninja) if args.build else None
    check = CommandCheck(tree, info, build, report)
    testing = os.path.join("docs", "testing.md")
    if os.path.isfile(os.path.join(tree, testing)):
        _, blocks = prose_and_blocks(read(os.path.join(tree, testing)))
        for info_string, block in blocks:
            if info_string == "sh":
                check.block(testing, block)
    else:
        report.fail(testing, "missing")

    for note in report.notes:
        print("check_docs: note: " + note)
    if report.failures:
        print("check_docs: %d failures:" % len(report.failures))
        for failure in report.failures:
            print("  " + failure)
        return 1
    print("check_docs: %d links in %d pages resolve; %d commands of %s name what exists%s" % (
        link_count, len(files), check.count, testing,
        "" if build else " (paths only: no --build given)"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
