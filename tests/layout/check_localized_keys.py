#!/usr/bin/env python3
"""Every text key the sources look up by a literal has an English text.

A key missing from the strings tables comes back from the lookup as the key
itself, so screens show "Directions_Follow_Need_Location_TT" instead of
words, and a test comparing against the same lookup cannot see it. This
walks src/ for calls of the form somethingLocalized("Key") (the project's
lookups all carry "ocalized" in their names) and checks each key against
resources/en.lproj/Localizable.json and the library's ksstring table.

Keys also reach lookups through tables and small wrappers (a property's
title, an alert's key handed on), so every other literal shaped like a key
is checked as well: words joined by underscores, some lower case, the first
word one the tables use as a key prefix. A literal that only begins keys
(a base the code completes with "_TT", "_ON" and the like) is left alone.

Usage: check_localized_keys.py ROOT   (ROOT holds src/ and resources/)
"""
import json
import os
import re
import sys

# Calls that take a literal that is not a text key: error domains, and the
# general table lookup, whose table is its own argument.
NOT_A_KEY_LOOKUP = re.compile(r"^(errorWith|localizedStringForKeyValueTable)")
LOOKUP = re.compile(r'\b(\w*[Ll]ocalized\w*)\(\s*"([^"\\]+)"')
KEY_SHAPED = re.compile(r'"([A-Z][A-Za-z0-9]*(?:_[A-Za-z0-9]+)+)"')


def key_shaped_faults(text, keys, prefixes, bases):
    """Literals shaped like a key of the tables that the tables lack."""
    for match in KEY_SHAPED.finditer(text):
        key = match.group(1)
        if key in keys or key in bases or not re.search("[a-z]", key):
            continue
        if key.split("_")[0] not in prefixes:
            continue
        yield match.start(), key


def load_keys(path):
    if not os.path.exists(path):
        return set()
    with open(path, encoding="utf-8") as f:
        return set(json.load(f).keys())


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else "."
    keys = load_keys(os.path.join(root, "resources/en.lproj/Localizable.json"))
    keys |= load_keys(os.path.join(root, "resources/libKSResources.bundle/en.lproj/ksstring.json"))
    if not keys:
        print("no strings tables under", root)
        return 1
    prefixes = {key.split("_")[0] for key in keys if "_" in key}
    bases = set()
    for key in keys:
        parts = key.split("_")
        for end in range(1, len(parts)):
            bases.add("_".join(parts[:end]))
    faults = []
    for folder, _, files in os.walk(os.path.join(root, "src")):
        for name in sorted(files):
            if not name.endswith((".cpp", ".h")):
                continue
            path = os.path.join(folder, name)
            with open(path, encoding="utf-8", errors="replace") as f:
                text = f.read()
            for match in LOOKUP.finditer(text):
                function, key = match.group(1), match.group(2)
                if NOT_A_KEY_LOOKUP.match(function) or key in keys:
                    continue
                # A key spelled as its own English word reads right anyway.
                if re.fullmatch(r"[A-Z][a-z]+( [a-z]+)*", key):
                    continue
                line = text.count("\n", 0, match.start()) + 1
                faults.append(f"{os.path.relpath(path, root)}:{line}: \"{key}\" has no text")
            for start, key in key_shaped_faults(text, keys, prefixes, bases):
                line = text.count("\n", 0, start) + 1
                faults.append(f"{os.path.relpath(path, root)}:{line}: \"{key}\" has no text")
    for fault in sorted(set(faults)):
        print(fault)
    print(f"{len(set(faults))} fault(s)")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
