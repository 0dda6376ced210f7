#!/usr/bin/env python3
"""Checks that the sources of src/ include only folders on lower floors.

The floors and the includes allowed to go up are read from the layer picture
and the exceptions table of docs/ARCHITECTURE.md, so the order is written in
one place and the page cannot drift from the folders:

- the first fenced block of the "## Layers" section draws the floors, top
  floor first; a line that starts with "src/<folder>/" (several such names
  on one line share a floor) or "src/*.cpp" (the programs' entries) is a
  floor, any other line is description;
- the table under "### Includes that go up a floor" lists what may still go
  up: a source (a file, or a folder ending in "/") and the include paths
  (prefixes) it may name, each in backticks.

A source may include its own folder and folders on lower floors. It fails on
an include that goes up or sideways without a row of the table, on an
include of a folder the picture does not show, on a folder of src/ that the
picture leaves out or a floor whose folder is gone, and on a row of the
table that no include uses any more.

    check_include_floors.py [ROOT]    (ROOT: the project folder)
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
TICKED = re.compile(r"`([^`]+)`")
PROGRAM = "src/*.cpp"


def section(text, heading):
    """The lines of a markdown section, up to the next heading of its level."""
    level = heading.split()[0]
    lines = text.splitlines()
    try:
        start = lines.index(heading) + 1
    except ValueError:
        raise SystemExit(f"docs/ARCHITECTURE.md has no heading \"{heading}\"")
    out = []
    for line in lines[start:]:
        if re.match(r"#{1,%d} " % len(level), line):
            break
        out.append(line)
    return out


def read_floors(text):
    """Folder name -> floor number (0 at the bottom); "" is the programs."""
    lines = section(text, "## Layers")
    fences = [i for i, line in enumerate(lines) if line.startswith("```")]
    if len(fences) < 2:
        raise SystemExit("the Layers section of docs/ARCHITECTURE.md has no picture")
    drawn = []
    for line in lines[fences[0] + 1:fences[1]]:
        names = []
        for word in line.split():
            if word == PROGRAM:
                names.append("")
            elif re.fullmatch(r"src/[a-z0-9_]+/", word):
                names.append(word[4:-1])
            else:
                break
        if names:
            drawn.append(names)
    floors = {}
    for number, names in enumerate(reversed(drawn)):
        for name in names:
            if name in floors:
                raise SystemExit(f"the layer picture shows src/{name}/ twice")
            floors[name] = number
    return floors


def read_exceptions(text):
    """(source prefix, [include prefixes], table line) of each row."""
    rows = []
    for line in section(text, "### Includes that go up a floor"):
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if len(cells) < 2 or not cells[0].startswith("`"):
            continue
        sources = TICKED.findall(cells[0])
        targets = TICKED.findall(cells[1])
        if len(sources) != 1 or not targets:
            raise SystemExit(f"an exception row names one source and its includes: {line}")
        rows.append((sources[0], targets, line.strip()))
    return rows


def folder_of(path):
    """The top folder under src/ of a source path relative to ROOT."""
    parts = path.split("/")
    return parts[1] if len(parts) > 2 else ""


def check(root):
    text = open(os.path.join(root, "docs", "ARCHITECTURE.md"), encoding="utf-8").read()
    floors = read_floors(text)
    exceptions = read_exceptions(text)
    used = set()
    faults = []

    src = os.path.join(root, "src")
    folders = {d for d in os.listdir(src) if os.path.isdir(os.path.join(src, d))}
    for name in sorted(folders - floors.keys()):
        faults.append(f"src/{name}/ is not in the layer picture of docs/ARCHITECTURE.md")
    for name in sorted(floors.keys() - folders - {""}):
        faults.append(f"the layer picture shows src/{name}/, which does not exist")

    for dirpath, dirnames, filenames in os.walk(src):
        dirnames.sort()
        for filename in sorted(filenames):
            if not filename.endswith((".h", ".hpp", ".c", ".cpp")):
                continue
            path = os.path.relpath(os.path.join(dirpath, filename), root).replace(os.sep, "/")
            own = folder_of(path)
            if own not in floors:
                continue  # reported above
            with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
                body = f.read()
            for match in INCLUDE.finditer(body):
                include = match.group(1)
                if "/" not in include:
                    continue  # beside the source
                target = include.split("/")[0]
                if target == own:
                    continue
                line = body.count("\n", 0, match.start()) + 1
                if target not in floors:
                    faults.append(f"{path}:{line}: includes \"{include}\": src/{target}/ "
                                  "is not in the layer picture")
                    continue
                if floors[target] < floors[own]:
                    continue
                allowed = [row for row in exceptions
                           if (path == row[0] or (row[0].endswith("/") and path.startswith(row[0])))
                           and any(include.startswith(t) for t in row[1])]
                if allowed:
                    used.update(row[2] for row in allowed)
                    continue
                where = "up a floor" if floors[target] > floors[own] else "across its floor"
                source = f"src/{own}/" if own else PROGRAM
                faults.append(f"{path}:{line}: includes \"{include}\", {where} "
                              f"({source} -> src/{target}/)")
    for row in exceptions:
        if row[2] not in used:
            faults.append(f"docs/ARCHITECTURE.md allows an include no source makes: {row[2]}")
    return faults


def run(check_root, name, passed):
    """Runs a check of the tree named on the command line (the repository by
    default), prints its faults and answers the exit status."""
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                           os.path.join(os.path.dirname(__file__), "..", ".."))
    faults = check_root(root)
    for fault in faults:
        print(fault)
    if faults:
        print(f"{name}: {len(faults)} fault(s)")
        return 1
    print(f"{name}: {passed}")
    return 0


def main():
    return run(check, "include floors",
               "every include of src/ goes down a floor or is listed")


if __name__ == "__main__":
    sys.exit(main())
