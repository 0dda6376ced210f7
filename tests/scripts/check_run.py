#!/usr/bin/env python3
"""Runs scripts/run on a small project of its own shape and counts its
CMake configures: a start configures only when the build folder is new, its
arguments or the installed packages changed, or a CMakeLists.txt changed
(then within the build); every start still builds, so a changed source
reaches the program.

The project is a copy of scripts/ beside a CMakeLists.txt whose "tervio"
target is a C program that prints its arguments, and which notes
every configure in the build folder. scripts/deps runs against a private
copy of the dpkg status (DPKG_ADMINDIR) with apt in simulation, so the test
changes nothing on the machine.

    check_run.py ROOT    (ROOT: the project folder)
Ends 77 (skipped) without cmake, ninja, a C compiler or dpkg, or when the lists' packages
are not all installed here.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

SKIP = 77

CMAKELISTS = """cmake_minimum_required(VERSION 3.20)
project(tiny C)
file(APPEND ${CMAKE_BINARY_DIR}/configures "configured\\n")
add_executable(tervio program.c)
set_target_properties(tervio PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
"""


def program(word):
    return ('#include <stdio.h>\n'
            'int main(int argc, char **argv) {\n'
            f'    printf("{word}");\n'
            '    for (int i = 1; i < argc; ++i) printf(" %s", argv[i]);\n'
            '    printf("\\n");\n'
            '    return 0;\n'
            '}\n')


class Project:
    def __init__(self, folder, root):
        self.folder = folder
        shutil.copytree(os.path.join(root, "scripts"), os.path.join(folder, "scripts"))
        self.write("CMakeLists.txt", CMAKELISTS)
        self.write("program.c", program("started"))
        self.admin = os.path.join(folder, "dpkg")
        os.makedirs(os.path.join(self.admin, "updates"))
        shutil.copy("/var/lib/dpkg/status", os.path.join(self.admin, "status"))

    def write(self, name, text):
        with open(os.path.join(self.folder, name), "w") as f:
            f.write(text)

    def configures(self, build="build/release"):
        try:
            with open(os.path.join(self.folder, build, "configures")) as f:
                return len(f.readlines())
        except FileNotFoundError:
            return 0

    def run(self, *args, build=None):
        env = dict(os.environ, DPKG_ADMINDIR=self.admin, TERVIO_DEPS_SIMULATE="1", LC_ALL="C")
        env.pop("TERVIO_BUILD_DIR", None)
        if build:
            env["TERVIO_BUILD_DIR"] = build
        return subprocess.run([os.path.join(self.folder, "scripts/run"), *args], env=env,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                              timeout=300)


def touch_status(project):
    later = time.time() + 10
    os.utime(os.path.join(project.admin, "status"), (later, later))


def change_cmakelists(project):
    project.write("CMakeLists.txt", CMAKELISTS + "# changed\n")


def change_program(project):
    project.write("program.c", program("rebuilt"))


def remove_build_ninja(project):
    os.remove(os.path.join(project.folder, "build/release/build.ninja"))


# name, what happens before the start, the configures counted after it in
# build/release, the program's first word
STEPS = [
    ("a new build folder", None, 1, "started"),
    ("a second start", None, 1, "started"),
    ("a third start", None, 1, "started"),
    ("a changed source", change_program, 1, "rebuilt"),
    ("a changed CMakeLists.txt", change_cmakelists, 2, "rebuilt"),
    ("packages installed or removed", touch_status, 3, "rebuilt"),
    ("a start after that", None, 3, "rebuilt"),
    ("a build folder without build.ninja", remove_build_ninja, 4, "rebuilt"),
]


def check_step(project, step):
    name, before, expected, word = step
    if before:
        before(project)
    done = project.run("--help", "x")
    faults = []
    if done.returncode != 0:
        faults.append(f"ended {done.returncode}")
    if f"{word} --help x" not in done.stdout:
        faults.append(f"the program did not print \"{word} --help x\"")
    if project.configures() != expected:
        faults.append(f"{project.configures()} configures in all, expected {expected}")
    if faults:
        print(f"{name}: " + "; ".join(faults) + "\n    " + done.stdout.replace("\n", "\n    "))
    return len(faults)


def check_other_folder(project):
    """TERVIO_BUILD_DIR names a folder of its own, configured on its first start."""
    done = project.run("--help", build="build/other")
    if done.returncode != 0 or project.configures("build/other") != 1:
        print(f"a new TERVIO_BUILD_DIR: ended {done.returncode},"
              f" {project.configures('build/other')} configures\n{done.stdout}")
        return 1
    return 0


def missing_tools():
    for tool in ("cmake", "ninja", "cc", "dpkg-query", "apt-get"):
        if shutil.which(tool) is None:
            return f"{tool} is not on this machine"
    if not os.path.exists("/var/lib/dpkg/status"):
        return "no dpkg status on this machine"
    return None


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else ".")
    reason = missing_tools()
    if reason:
        print(f"skipped: {reason}")
        return SKIP
    with tempfile.TemporaryDirectory(prefix="tervio-run-") as folder:
        project = Project(folder, root)
        deps = subprocess.run([os.path.join(folder, "scripts/deps")], stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, text=True,
                              env=dict(os.environ, DPKG_ADMINDIR=project.admin,
                                       TERVIO_DEPS_SIMULATE="1"))
        if "deps: installing" in deps.stdout:
            print("skipped: packages of scripts/packages.txt are missing here:",
                  deps.stdout.splitlines()[0])
            return SKIP
        faults = sum(check_step(project, step) for step in STEPS)
        faults += check_other_folder(project)
    if faults:
        print(f"{faults} fault(s)")
        return 1
    print(f"scripts/run: {len(STEPS) + 1} starts as expected")
    return 0


if __name__ == "__main__":
    sys.exit(main())
