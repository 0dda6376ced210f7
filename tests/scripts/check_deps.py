#!/usr/bin/env python3
"""Runs scripts/deps against a private package database in which a package
the lists pull in is held, with apt in simulation: nothing on the machine
changes and no network is needed.

The private database is a copy of the machine's dpkg status with a local
package repository made from it (a folder of the same installed packages,
read through a private apt configuration): "zip" and "unzip" of the test
tools' list and "libbz2-1.0", which both depend on. The repository offers
newer versions of libbz2-1.0 and unzip, and libbz2-1.0 is held, as a person
holds a GL driver they keep back. The test command's dependency step
(scripts/deps --test) must end 0 without asking apt to change anything
installed; the explicit upgrade step (--upgrade) must bring unzip up to date
and leave the held package as it is, and, when the newer unzip needs the
newer held package, say that apt refused and still end 0.

    check_deps.py ROOT    (ROOT: the project folder)
Ends 77 (skipped) when the machine has no dpkg and apt, or lacks a package of
the lists or libbz2-1.0.
"""
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile

SKIP = 77
LISTED = "zip"          # a package of scripts/packages-test.txt
STALE = "unzip"         # another one, which the repository has newer
HELD = "libbz2-1.0"     # what both depend on, held and newer too
NEWER = "+newer1"
STATUS = "/var/lib/dpkg/status"


def stanzas(text):
    return [s for s in text.strip().split("\n\n") if s.strip()]


def field(stanza, name):
    found = re.search(r"^%s: (.*)$" % re.escape(name), stanza, re.MULTILINE)
    return found.group(1) if found else None


def without_fields(stanza, names):
    """The stanza without the fields named (continuation lines too)."""
    out, dropping = [], False
    for line in stanza.splitlines():
        if line[:1] not in (" ", "\t"):
            dropping = line.split(":", 1)[0] in names
        if not dropping:
            out.append(line)
    return "\n".join(out)


def installed(stanza):
    return re.search(r"^Status: \S+ ok installed$", stanza, re.MULTILINE) is not None


def newer(stanza, depends=None):
    stanza = re.sub(r"^(Version: \S+)$", r"\g<1>" + NEWER, stanza, flags=re.MULTILINE)
    if depends is not None:
        stanza = without_fields(stanza, {"Depends"}) + "\nDepends: " + depends
    return stanza


class Machine:
    """A private dpkg database and apt configuration under one folder."""

    def __init__(self, folder, machine_status):
        self.folder = folder
        self.admin = os.path.join(folder, "dpkg")
        self.apt_config = os.path.join(folder, "apt.conf")
        self.repo = os.path.join(folder, "repo")
        self.base = stanzas(machine_status)
        for sub in ("dpkg/updates", "dpkg/info", "repo", "etc/apt/apt.conf.d",
                    "etc/apt/preferences.d", "etc/apt/sources.list.d",
                    "var/lib/apt/lists/partial", "var/cache/apt/archives/partial"):
            os.makedirs(os.path.join(folder, sub), exist_ok=True)
        # Dir moves every apt folder into the private one: the machine's
        # lists, caches, settings and pins are neither read nor written.
        with open(self.apt_config, "w") as f:
            f.write(f'Dir "{folder}/";\n'
                    f'Dir::State::status "{self.admin}/status";\n'
                    'Debug::NoLocking "true";\n'
                    'APT::Sandbox::User "root";\n')
        with open(os.path.join(folder, "etc/apt/sources.list"), "w") as f:
            f.write(f"deb [trusted=yes] file:{self.repo} ./\n")

    def env(self):
        env = dict(os.environ)
        env.update(APT_CONFIG=self.apt_config, DPKG_ADMINDIR=self.admin,
                   TERVIO_DEPS_SIMULATE="1", LC_ALL="C")
        return env

    def prepare(self, missing=(), stale_depends=None):
        """The status without the packages of missing and with HELD held;
        a repository of every installed package plus newer HELD and STALE."""
        status, offered = [], []
        for stanza in self.base:
            name = field(stanza, "Package")
            if not installed(stanza):
                continue
            if name == HELD:
                stanza = re.sub(r"^Status: \S+ ", "Status: hold ", stanza, flags=re.MULTILINE)
            if name not in missing:
                status.append(stanza)
            package = without_fields(stanza, {"Status", "Conffiles", "Config-Version"})
            package += f"\nFilename: pool/{name}.deb\nSize: 1"
            offered.append(package)
            if name == HELD:
                offered.append(newer(package))
            elif name == STALE:
                held_newer = field(self.held_stanza(), "Version") + NEWER
                depends = stale_depends and stale_depends.format(held_newer=held_newer)
                offered.append(newer(package, depends))
        with open(os.path.join(self.admin, "status"), "w") as f:
            f.write("\n\n".join(status) + "\n")
        with open(os.path.join(self.repo, "Packages"), "w") as f:
            f.write("\n\n".join(offered) + "\n")
        run(["apt-get", "update", "-qq"], self.env(), check=True)

    def held_stanza(self):
        return next(s for s in self.base if field(s, "Package") == HELD and installed(s))

    def deps(self, root, *args):
        return run([os.path.join(root, "scripts/deps"), *args], self.env())


def run(cmd, env, check=False):
    done = subprocess.run(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          text=True, timeout=300)
    if check and done.returncode != 0:
        raise SystemExit(f"{' '.join(cmd)} ended {done.returncode}:\n{done.stdout}")
    return done


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def changed_packages(output):
    """The packages apt's simulation installs, upgrades or removes."""
    return set(re.findall(r"^(?:Inst|Remv) (\S+)", output, re.MULTILINE))


# name, args, packages missing from the status, the newer STALE's Depends,
# packages apt must change (exactly), texts the output must hold
CASES = [
    ("nothing missing", ["--test"], (), None, set(), []),
    ("a listed package missing", ["--test"], (LISTED,), None, {LISTED},
     [f"deps: installing {LISTED}", "deps: apt-get update (simulated: not run)"]),
    ("upgrade past a held package", ["--test", "--upgrade"], (), None, {STALE},
     [f"held, so kept as they are: {HELD}", "deps: apt-get update (simulated: not run)"]),
    ("upgrade that needs the held package", ["--test", "--upgrade"], (), HELD + " (>= {held_newer})",
     set(), ["warning: apt-get did not bring them up to date"]),
]


def check_case(machine, root, case):
    name, args, missing, stale_depends, expected, texts = case
    machine.prepare(missing, stale_depends)
    done = machine.deps(root, *args)
    faults = []
    if done.returncode != 0:
        faults.append(f"ended {done.returncode}")
    changed = changed_packages(done.stdout)
    if changed != expected:
        faults.append(f"apt would change {sorted(changed)}, expected {sorted(expected)}")
    if HELD in changed:
        faults.append(f"asks to change the held {HELD}")
    if "apt-get update" in done.stdout and not (missing or "--upgrade" in args):
        faults.append("runs apt-get update with nothing to install")
    faults += [f"does not say \"{t}\"" for t in texts if t not in done.stdout]
    if faults:
        print(f"{name} (scripts/deps {' '.join(args)}): " + "; ".join(faults))
        print("    " + done.stdout.replace("\n", "\n    "))
    return len(faults)


def check_fixture(machine):
    """The held package is a real trap: naming it in an upgrade, as a test
    run once did, makes apt refuse with its status 100."""
    machine.prepare()
    done = run(["apt-get", "-s", "install", "-y", "--only-upgrade", HELD, STALE], machine.env())
    if done.returncode == 0 or "Held packages were changed" not in done.stdout:
        print(f"the fixture does not hold {HELD} back:\n{done.stdout}")
        return 1
    return 0


def listed_packages(root):
    names = []
    for name in ("packages.txt", "packages-test.txt"):
        with open(os.path.join(root, "scripts", name)) as f:
            names += [w for w in (line.split("#")[0].strip() for line in f) if w]
    return names


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else ".")
    for tool in ("dpkg-query", "apt-get", "apt-cache", "apt-mark"):
        if shutil.which(tool) is None:
            print(f"skipped: {tool} is not on this machine")
            return SKIP
    if not os.path.exists(STATUS):
        print(f"skipped: no dpkg status at {STATUS}")
        return SKIP
    with open(STATUS) as f:
        machine_status = f.read()
    if not {LISTED, STALE} <= set(listed_packages(root)):
        print(f"{LISTED} and {STALE} are no longer in scripts/packages-test.txt: pick two others")
        return 1
    present = {field(s, "Package") for s in stanzas(machine_status) if installed(s)}
    absent = [p for p in listed_packages(root) + [HELD] if p not in present]
    if absent:
        print(f"skipped: {', '.join(absent)} not installed here (scripts/deps --test installs them)")
        return SKIP
    before = digest(STATUS)
    with tempfile.TemporaryDirectory(prefix="tervio-deps-") as folder:
        machine = Machine(folder, machine_status)
        faults = check_fixture(machine)
        for case in CASES:
            faults += check_case(machine, root, case)
    if digest(STATUS) != before:
        print(f"{STATUS} changed during the test")
        faults += 1
    if faults:
        print(f"{faults} fault(s)")
        return 1
    print(f"scripts/deps: {len(CASES)} cases passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
