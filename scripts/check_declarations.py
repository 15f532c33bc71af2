#!/usr/bin/env python3
"""Fails when a function is declared in two headers of the firmware.

A function declared in two headers drifts: one copy gains a parameter or a comment, the other
keeps the old one, and callers see whichever they include. Each function is declared once, in
the header of the component that defines it; the others include that header.

The check reads the headers under include/ and src/ of the given roots (the firmware's:
platform, target, app), leaving out tests. It takes the declarations at file scope, in
namespaces and in extern "C" blocks, not members of classes or structs, not bodies of inline
functions or macros. C++ overloads are told apart by their parameters: one name with two
different parameter lists in two headers is allowed, the same list twice is not.

Usage: check_declarations.py [--root DIR ...] [REPO]
"""
import argparse
import collections
import os
import re
import sys

HEADER_SUFFIXES = ('.h', '.hh', '.hpp')
SKIPPED_DIRS = {'test', 'tests', 'build'}

KEYWORDS = {'if', 'while', 'for', 'switch', 'return', 'sizeof', 'alignof', 'decltype', 'static_assert',
            'operator', 'defined', 'noexcept', 'alignas', 'typeof', '__attribute__', '__declspec'}
# A declaration: a return type, a name and its parameters, then what may follow the parentheses.
DECLARATION = re.compile(
    r'^(?P<type>(?:[A-Za-z_][\w:<>,\s\*&]*?[\s\*&]))(?P<name>[A-Za-z_]\w*)\s*'
    r'\((?P<params>[^()]*(?:\([^()]*\)[^()]*)*)\)\s*'
    r'(?:const\s*)?(?:noexcept\s*)?(?:__attribute__\s*\(\(.*\)\)\s*)?$', re.S)


def strip_comments_and_preprocessor(text):
    text = re.sub(r'/\*.*?\*/', ' ', text, flags=re.S)
    text = re.sub(r'//[^\n]*', '', text)
    text = re.sub(r'"(?:\\.|[^"\\])*"', lambda m: '"C"' if m.group(0) == '"C"' else '""', text)
    lines = []
    continued = False
    for line in text.split('\n'):
        directive = continued or line.lstrip().startswith('#')
        continued = directive and line.rstrip().endswith('\\')
        lines.append('' if directive else line)
    return '\n'.join(lines)


def top_level_statements(text):
    """The statements at file scope, in namespaces and in extern "C" blocks."""
    statements = []
    current = []
    # Each open brace: True when its block is transparent (a namespace or extern "C").
    stack = []
    i = 0
    while i < len(text):
        c = text[i]
        inside_opaque = any(not transparent for transparent in stack)
        if c == '{':
            head = ''.join(current).strip()
            transparent = not inside_opaque and (re.fullmatch(r'(?:inline\s+)?namespace(?:\s+[\w:]+)?', head) is not None
                                                 or re.fullmatch(r'extern\s+"C"', head) is not None)
            stack.append(transparent)
            if transparent or not inside_opaque:
                current = []
        elif c == '}':
            if stack:
                was_transparent = stack.pop()
                if not was_transparent and not any(not t for t in stack):
                    current = []   # the end of a class, enum or function body at top level
        elif c == ';':
            if not inside_opaque:
                statements.append(''.join(current).strip())
                current = []
        elif not inside_opaque:
            current.append(c)
        i += 1
    return statements


def declarations(text):
    """(name, parameters) for each function declared in the header's text."""
    found = []
    for statement in top_level_statements(strip_comments_and_preprocessor(text)):
        statement = re.sub(r'^extern\s+"C"\s+', '', statement)
        statement = re.sub(r'\[\[[^\]]*\]\]\s*', '', statement)
        statement = statement.strip()
        if not statement or re.match(r'(?:typedef|using|template|friend|return|static_assert)\b', statement):
            continue
        if '=' in statement.split('(')[0]:
            continue   # a variable with an initializer
        m = DECLARATION.match(statement)
        if m is None or m.group('name') in KEYWORDS:
            continue
        rtype = m.group('type').strip()
        if not rtype or rtype.split()[-1] in KEYWORDS or rtype in ('struct', 'class', 'enum', 'union'):
            continue
        params = re.sub(r'\s+', ' ', m.group('params')).strip()
        params = re.sub(r'\s*([,*&()])\s*', r'\1', params)
        if params == 'void':
            params = ''
        found.append((m.group('name'), params))
    return found


def headers(roots):
    for root in roots:
        for path, dirs, files in os.walk(root):
            dirs[:] = sorted(d for d in dirs if d not in SKIPPED_DIRS)
            parts = path.split(os.sep)
            if 'include' not in parts and 'src' not in parts:
                continue
            for name in sorted(files):
                if name.endswith(HEADER_SUFFIXES):
                    yield os.path.join(path, name)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('repo', nargs='?', default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    parser.add_argument('--root', action='append', help='a directory to read (default: platform, target, app)')
    args = parser.parse_args()
    roots = [os.path.join(args.repo, r) for r in (args.root or ['platform', 'target', 'app'])]
    seen = collections.defaultdict(list)   # (name, parameters) -> headers
    count = 0
    for header in headers(roots):
        with open(header, encoding='utf-8', errors='replace') as f:
            text = f.read()
        for name, params in set(declarations(text)):
            seen[(name, params)].append(os.path.relpath(header, args.repo))
            count += 1
    twice = {key: files for key, files in seen.items() if len(files) > 1}
    if twice:
        print(f'{len(twice)} functions declared in more than one header:')
        for (name, params), files in sorted(twice.items()):
            print(f'  {name}({params}): {", ".join(sorted(files))}')
        return 1
    print(f'{count} declarations read, each function declared in one header')
    return 0


if __name__ == '__main__':
    sys.exit(main())
