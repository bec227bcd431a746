#!/usr/bin/env python3
"""Checks that includes run down the tiers (docs/architecture.md).

Every quoted include of our own sources names its folder: a path from the
top of the tree ("protocol/command_table.h"), a platform layer's own root
("wince/wince.h", "util/temp_dir.h") or the public header "wce_corvane.h".
This script reads every source file under the given root and prints each
include that a folder may not use, or that says nowhere where it comes
from; it exits 1 when it found any.

  scripts/check-layers.py [ROOT]       ROOT defaults to the clone this is in
  scripts/check-layers.py --graph      what each folder includes, and nothing else
"""
import os
import re
import sys

# The platform layers' include roots, and the folders they stand for.
PLATFORM_ROOTS = {
    "wince": "platform/wince",
    "usbxpress": "platform/usbxpress",
    "dialogs": "platform/dialogs",
    "trigger": "platform/trigger",
    "util": "platform/util",
}

# What each folder may include besides itself. A folder not listed here may
# include nothing of ours; an entry "folder:header" allows that one header.
# Tests, benchmarks, fuzz targets and examples stand above every tier.
ALLOWED = {
    "include": [],
    "protocol": [],
    "platform/util": [],
    "platform/wince": ["platform/util"],
    "platform/usbxpress": ["platform/wince"],
    "platform/trigger": ["platform/wince"],
    "platform/dialogs": ["platform/wince"],
    "firmware": ["include", "platform/util"],
    "carddata": ["platform/util"],
    "reader/link": ["include", "protocol", "platform/wince", "platform/usbxpress"],
    "reader/commands": ["include", "protocol", "reader/link", "platform/wince"],
    "reader/tools": ["include", "protocol", "firmware", "reader/link", "reader/commands", "platform/wince"],
    "reader": ["include", "protocol", "firmware", "reader/link", "reader/commands", "reader/tools",
               "platform/wince", "platform/usbxpress"],
    "scan": ["include", "platform/wince"],
    "sim": ["protocol", "carddata", "platform/util"],
    "cli": ["include", "protocol", "firmware", "carddata", "scan", "platform/util", "platform/wince:wince/window.h"],
    "app": ["include", "scan", "platform/dialogs", "platform/trigger", "platform/wince"],
    "tools/wireshark": ["include", "protocol"],
    "drivers": ["include", "platform/util"],
    "testing": ["include", "protocol", "platform/util", "platform/wince", "sim"],
}
ANYTHING = ("tests", "bench", "fuzz", "examples")

SOURCE = re.compile(r"\.(h|hpp|c|cc|cpp|in)$")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
# An include in angle brackets that names a folder of the tree is ours too.
ANGLED = re.compile(r'^\s*#\s*include\s*<([^>]+)>', re.M)
# The check's own test tree, which breaks the rules on purpose.
EXCLUDED = ("tests/scripts/layers/",)


def folder_of(path):
    """The most specific folder of ALLOWED (or ANYTHING) that holds path."""
    parts = path.split("/")
    if parts[0] in ANYTHING:
        return parts[0]
    for depth in range(len(parts) - 1, 0, -1):
        candidate = "/".join(parts[:depth])
        if candidate in ALLOWED:
            return candidate
    return None


def where_from(include, root):
    """The folder an include names, or None when it names no folder of ours."""
    if include == "wce_corvane.h":
        return "include"
    first = include.split("/")[0]
    if first in PLATFORM_ROOTS and "/" in include:
        return PLATFORM_ROOTS[first]
    if "/" in include and os.path.exists(os.path.join(root, include)):
        return folder_of(include) or first
    return None


def sources(root):
    for top, dirs, names in os.walk(root):
        dirs[:] = [d for d in dirs if not d.startswith(".") and not (top == root and d.startswith("build"))]
        for name in names:
            if SOURCE.search(name):
                path = os.path.relpath(os.path.join(top, name), root)
                if not path.startswith(("fuzz/corpus", "fuzz/regressions") + EXCLUDED):
                    yield path


def main(argv):
    graph = "--graph" in argv
    args = [a for a in argv if a != "--graph"]
    root = os.path.abspath(args[0] if args else os.path.join(os.path.dirname(__file__), ".."))
    problems = []
    uses = {}
    for path in sorted(sources(root)):
        folder = folder_of(path)
        if folder is None:
            continue
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            text = f.read()
        angled = [i for i in ANGLED.findall(text) if "/" in i and os.path.exists(os.path.join(root, i))]
        for include in INCLUDE.findall(text) + angled:
            source = where_from(include, root)
            if source is None:
                # Headers the build writes (generated resources) are in no
                # folder of the tree; one of the tree must say where it is.
                if os.path.exists(os.path.join(root, os.path.dirname(path), include)):
                    problems.append(f'{path}: #include "{include}" names no folder; write its path from the top')
                continue
            if source == folder or folder in ANYTHING:
                uses.setdefault(folder, set()).add(source)
                continue
            uses.setdefault(folder, set()).add(source)
            allowed = ALLOWED.get(folder, [])
            if source in allowed or f"{source}:{include}" in allowed:
                continue
            problems.append(f'{path}: #include "{include}": {folder}/ may not use {source}/')
    if graph:
        for folder in sorted(uses):
            others = sorted(u for u in uses[folder] if u != folder)
            print(f"{folder} -> {' '.join(others) if others else '(nothing)'}")
        return 0
    for line in problems:
        print(line)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
