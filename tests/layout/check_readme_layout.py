#!/usr/bin/env python3
"""Checks that the Layout section of README.md names every folder of src/
in the order of the layer picture of docs/ARCHITECTURE.md, top floor first.

The names are the words "src/<folder>/" (and "src/*.cpp", the programs'
entries) that begin a line of the section's first fenced block; any other
line is description. Folders on one floor of the picture may come in either
order.

    check_readme_layout.py [ROOT]    (ROOT: the project folder)
"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_include_floors import PROGRAM, read_floors, run, section  # noqa: E402


def read_layout(text):
    """The folder names README's Layout block lists, in its order ("" is
    the programs' entries)."""
    lines = section(text, "## Layout")
    fences = [i for i, line in enumerate(lines) if line.startswith("```")]
    if len(fences) < 2:
        raise SystemExit("the Layout section of README.md has no folder list")
    names = []
    for line in lines[fences[0] + 1:fences[1]]:
        word = line.split()[0] if line[:1] not in (" ", "") else ""
        if word == PROGRAM:
            names.append("")
        elif re.fullmatch(r"src/[a-z0-9_]+/", word):
            names.append(word[4:-1])
    return names


def shown(name):
    return f"src/{name}/" if name else PROGRAM


def check(root):
    def read(*path):
        with open(os.path.join(root, *path), encoding="utf-8") as f:
            return f.read()
    floors = read_floors(read("docs", "ARCHITECTURE.md"))
    listed = read_layout(read("README.md"))
    src = os.path.join(root, "src")
    folders = {d for d in os.listdir(src) if os.path.isdir(os.path.join(src, d))}
    faults = [f"README.md's Layout leaves out {shown(n)}"
              for n in sorted((folders | floors.keys()) - set(listed))]
    faults += [f"README.md's Layout names {shown(n)}, which the layer picture does not show"
               for n in listed if n not in floors]
    ordered = [n for n in listed if n in floors]
    for above, below in zip(ordered, ordered[1:]):
        if floors[above] < floors[below]:
            faults.append(f"README.md's Layout lists {shown(below)} after {shown(above)},"
                          " which the layer picture draws below it")
    return faults


def main():
    return run(check, "README layout", "every folder of src/ is named, in the floors' order")


if __name__ == "__main__":
    sys.exit(main())
