#!/usr/bin/env python3
"""Every operation the main screen declares is built.

The main screen is one class whose operations are defined across many
family files. An operation that is declared but never defined still builds
as long as nothing calls it yet, and an operation defined as a placeholder
that only logs that it is missing still links; either leaves a screen that
answers "nothing done" where the user expects an action. This walks every
member function declared in src/app/main/TRMainViewController.h and checks
that a definition exists under src/ and that no definition is such a
placeholder. A definition whose body does nothing at all (empty, or only
casts of its parameters to void and a bare or default return) is a
placeholder too, unless the operation is one the screen answers with
nothing on purpose (DOES_NOTHING below); an operation listed there that
has since been given work is reported, so the list stays true.

Usage: check_main_facade.py ROOT   (ROOT holds src/)
"""
import os
import re
import sys

HEADER = "src/app/main/TRMainViewController.h"
CLASS = "TRMainViewController"
PLACEHOLDER = re.compile(r"not available yet|LogPendingOnce")
# A body that does nothing: void casts of parameters, then at most a return
# of nothing or of a default value.
DOES_NOTHING_BODY = re.compile(
    r"\{\s*(?:\(void\)\s*[\w.>-]+\s*;\s*)*"
    r"(?:return\s*(?:false|nullptr|std::nullopt|\{\}|0)?\s*;\s*)?\}")
# Operations the main screen answers with nothing: a notification it
# observes without reacting, and the start of a rotation drag (the drag's
# updates and end do the work).
DOES_NOTHING = {
    "handleBusinessSettingsDidChangeNotification",
    "onmapEditorDidStartEditForItem",
}


def strip_comments(text):
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    return re.sub(r"//[^\n]*", " ", text)


def class_body(text):
    start = re.search(r"\bclass\s+" + CLASS + r"\b[^;{]*\{", text)
    if not start:
        return ""
    depth, i = 1, start.end()
    while i < len(text) and depth:
        depth += {"{": 1, "}": -1}.get(text[i], 0)
        i += 1
    return text[start.end():i - 1]


def declared_operations(body):
    """Names of member functions declared without a body in the class."""
    names, depth, current = set(), 0, []
    for ch in body:
        if ch == "{":
            depth += 1
        elif ch == "}":
            depth -= 1
            if depth == 0:
                current = []  # an inline definition ends here
            continue
        if depth:
            continue
        if ch == ";":
            decl = "".join(current)
            current = []
            decl = re.sub(r"\b(public|private|protected)\s*:", " ", decl)
            if "(" not in decl or re.search(r"=\s*(default|delete|0)\s*$", decl.strip()):
                continue
            if re.match(r"\s*(using|friend|typedef|static_assert)\b", decl):
                continue
            head = decl[:decl.index("(")]
            if "=" in head:  # a data member with an initialiser
                continue
            match = re.search(r"(~?\w+|operator\s*\S+)\s*$", head)
            if match:
                names.add(re.sub(r"\s+", "", match.group(1)))
        else:
            current.append(ch)
    return names


def definition_body(text, after_name):
    """The body of a definition whose parameter list opens at `after_name`,
    or None when the name is only called there."""
    depth, i = 0, after_name
    while i < len(text):
        depth += {"(": 1, ")": -1}.get(text[i], 0)
        i += 1
        if depth == 0:
            break
    rest = re.match(r"\s*(?:const\b|noexcept\b|&|\s)*", text[i:])
    i += rest.end()
    if i >= len(text) or text[i] not in "{:" or text.startswith("::", i):
        return None
    brace = text.find("{", i)
    depth, j = 0, brace
    while j < len(text):
        depth += {"{": 1, "}": -1}.get(text[j], 0)
        j += 1
        if depth == 0:
            break
    return text[brace:j]


def definitions(root):
    """Name -> bodies of every out-of-class definition under src/."""
    found = {}
    pattern = re.compile(r"\b" + CLASS + r"::\s*(~?\w+|operator\s*[^\s(]+)\s*(?=\()")
    for folder, _, files in os.walk(os.path.join(root, "src")):
        for name in files:
            if not name.endswith(".cpp"):
                continue
            with open(os.path.join(folder, name), encoding="utf-8", errors="replace") as f:
                text = strip_comments(f.read())
            for match in pattern.finditer(text):
                body = definition_body(text, match.end())
                if body is not None:
                    found.setdefault(match.group(1), []).append(body)
    return found


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else "."
    with open(os.path.join(root, HEADER), encoding="utf-8") as f:
        declared = declared_operations(class_body(strip_comments(f.read())))
    if not declared:
        print("no operations found in", HEADER)
        return 1
    defined = definitions(root)
    faults = []
    for name in sorted(declared):
        if name not in defined:
            faults.append(f"{CLASS}::{name} is declared but never built")
        elif any(PLACEHOLDER.search(body) for body in defined[name]):
            faults.append(f"{CLASS}::{name} only says it is not available")
        elif name in DOES_NOTHING:
            if not all(DOES_NOTHING_BODY.fullmatch(body) for body in defined[name]):
                faults.append(f"{CLASS}::{name} is listed as doing nothing but does work")
        elif any(DOES_NOTHING_BODY.fullmatch(body) for body in defined[name]):
            faults.append(f"{CLASS}::{name} has a body that does nothing")
    for fault in faults:
        print(fault)
    print(f"{len(declared)} operations, {len(faults)} fault(s)")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
