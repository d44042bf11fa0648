#!/usr/bin/env python3
# DLLs planted beside a Windows container must never load into the launcher: a run under Wine; test code only.
"""Usage:
  planted_dlls.py --stub sfxrun-stub64.exe --wine /usr/lib/wine/wine64 --pack sfxrun-pack
                  --probe e2e-probe.exe --marker planted-marker.dll --control planted-control.exe
                  --scratch DIR

A container is usually started from the folder it was downloaded to, next to whatever else was
downloaded there. This test puts the container in such a folder together with a marker DLL under
each name in PLANTED (its start-up leaves "<name>.loaded" beside it) and runs it with every one of
those names set native-first, so Wine looks for them the way Windows looks for a DLL that is not a
known DLL: beside the program first. Afterwards no marker may exist, no process may have loaded a
DLL from that folder, the run must have ended normally with its stored and compressed members
intact, and LZ32 must have come from the system folder. The names that the run looks for are read
from the loader's trace: one that PLANTED lacks fails the test, so the table follows the launcher.

Without LZ32 on the system (disabled in the load order), a container with a compressed member ends
with status 6, as a failed expansion does, and one of stored members runs normally.

The control run is what makes "no marker" mean something: in a folder planted the same way, a small
program that imports LZ32 statically and loads the other names by their bare names must make every
marker appear.

The stub, its probe, the marker DLL, the control program and the Wine loader are arguments, so the
same test runs the 64-bit stub under wine64 and the 32-bit one under a 32-bit Wine. WINEPREFIX comes
from the environment. Ends with the line "N passed, N failed"."""

import argparse
import os
import random
import re
import shutil
import subprocess
import sys
import time
from typing import Dict, List

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import windows_path  # noqa: E402

# Commonly planted names (the usual targets of DLL preloading attacks on installers), the LZ service
# the launcher uses, and the DLL the i686 C runtime's start-up names (libgcc's frame registration).
PLANTED = ["lz32", "version", "uxtheme", "dwmapi", "cryptbase", "profapi", "propsys", "userenv", "winmm",
           "apphelp", "wintrust", "comctl32", "libgcc_s_dw2-1",
           # Looked for by the launcher's run under Wine, as its loader trace shows.
           "advapi32", "gdi32", "imm32", "sechost", "shcore",
           "shell32", "shlwapi", "ucrtbase", "user32", "zlib1"]
# Names the run may look for that are not planted, and why planting them would test Wine, not the
# launcher. Wine always takes its own copy of its core. The rest are known DLLs, which Windows never
# looks for beside a program, but which Wine takes from there in two cases: a program's own imports
# (the stub's msvcrt), and what its built-in SHELL32 loads through its delay imports (OLE32, and
# COMBASE and RPCRT4 for it), which Wine resolves along the search path of the process's start,
# not the one the launcher has limited.
NOT_PLANTED = {"ntdll", "kernel32", "kernelbase", "win32u", "wow64", "wow64cpu", "wow64win",
               "msvcrt", "ole32", "combase", "rpcrt4"}
# What the control program loads with a bare LoadLibraryA (LZ32 it imports): the commonly planted
# names, none of which Wine has loaded into a process before its first line runs.
CONTROL_DYNAMIC = ["version", "uxtheme", "dwmapi", "cryptbase", "profapi", "propsys", "userenv", "winmm",
                   "apphelp", "wintrust", "comctl32", "libgcc_s_dw2-1"]

NOTES = b"".join(b"member %d of the stored text, compressed by the builder\r\n" % i for i in range(400))
BLOB = random.Random(21).randbytes(5000)  # incompressible: the builder stores it
PROBE_NAME = "viewer.exe"


def fnv1a64(data: bytes) -> str:
    return "fnv1a64:%016x" % harness.fnv1a64(data)


def plant(folder: str, marker: str) -> None:
    os.makedirs(folder)
    for name in PLANTED:
        shutil.copyfile(marker, os.path.join(folder, name + ".dll"))


def markers(folder: str) -> Dict[str, str]:
    """Marker name (lower case, without ".dll.loaded") -> the program that loaded it."""
    found = {}
    for entry in os.listdir(folder):
        if entry.lower().endswith(".dll.loaded"):
            with open(os.path.join(folder, entry), "rb") as f:
                found[entry[:-len(".dll.loaded")].lower()] = f.read().decode("latin-1")
    return found


def run_wine(args, program: str, extra: List[str], cwd: str, overrides: str = ",".join(PLANTED) + "=n,b"):
    env = dict(os.environ)
    overrides += ";mscoree,mshtml="
    env.update({"WINEDLLOVERRIDES": overrides, "WINEDEBUG": "+pid,+loaddll,+module",
                "SFXRUN_PROBE_REPORT": windows_path(os.path.join(args.scratch, "report.txt"))})
    start = time.monotonic()
    done = harness.run_wine([args.wine, program] + extra, cwd=cwd, env=env, stdin=subprocess.DEVNULL, timeout=240)
    return done.returncode, done.stderr.decode("latin-1").splitlines(), time.monotonic() - start


LOADED = re.compile(r'^([0-9a-f]+):[0-9a-f]+:trace:loaddll:build_module Loaded L"((?:[^"\\]|\\.)*)"')
LOOKED_FOR = re.compile(r'^([0-9a-f]+):[0-9a-f]+:trace:module:load_dll looking for L"((?:[^"\\]|\\.)*)"')


def unescape(text: str) -> str:
    return text.replace("\\\\", "\\")


def trace_facts(lines: List[str], program_name: str):
    """(process id of the program, every (pid, path) loaded, every (pid, name) looked for)."""
    loaded, looked_for = [], []
    pid = None
    for line in lines:
        m = LOADED.match(line)
        if m:
            path = unescape(m.group(2))
            loaded.append((m.group(1), path))
            if pid is None and path.lower().endswith("\\" + program_name.lower()):
                pid = m.group(1)
            continue
        m = LOOKED_FOR.match(line)
        if m:
            looked_for.append((m.group(1), unescape(m.group(2))))
    return pid, loaded, looked_for


def base_name(path: str) -> str:
    name = path.replace("/", "\\").rsplit("\\", 1)[-1].lower()
    return name[:-4] if name.endswith(".dll") else name


def check_launcher(args, scratch: str) -> List[str]:
    """The container among planted DLLs: nothing of them loads, and the run is a normal one."""
    problems = []
    folder = os.path.join(scratch, "download")
    payload = os.path.join(scratch, "payload")
    plant(folder, args.marker)
    os.makedirs(payload)
    for name, data in [("notes.txt", NOTES), ("blob.bin", BLOB)]:
        with open(os.path.join(payload, name), "wb") as f:
            f.write(data)
    shutil.copyfile(args.probe, os.path.join(payload, PROBE_NAME))
    container = os.path.join(folder, "setup.exe")
    subprocess.run([args.pack, "-q", "--stub", args.stub, "-o", container, os.path.join(payload, "notes.txt"),
                    os.path.join(payload, "blob.bin"), os.path.join(payload, PROBE_NAME)], check=True)
    listing = subprocess.run([args.pack, "list", container], check=True, capture_output=True, text=True).stdout
    # The table ends at the first empty line; a Windows container's branding follows it.
    table = listing.split("\n\n", 1)[0].splitlines()[2:]
    kinds = {fields[2]: fields[-1] for fields in (line.split() for line in table) if fields}
    if kinds.get("notes.txt") != "compressed" or kinds.get("blob.bin") != "stored":
        problems.append("premise: the container must hold a compressed and a stored member: " + listing)

    code, lines, seconds = run_wine(args, "setup.exe", [], folder)
    print("     launcher run: %.1f s, %d trace lines" % (seconds, len(lines)))
    if code != 0:
        problems.append("the launcher's exit status is %d, not 0" % code)
    for name, host in sorted(markers(folder).items()):
        problems.append("the planted %s.dll was loaded by %s" % (name, host))
    pid, loaded, looked_for = trace_facts(lines, "setup.exe")
    folder_text = windows_path(folder).lower() + "\\"
    for process, path in loaded:
        if path.lower().startswith(folder_text) and not path.lower().endswith("\\setup.exe"):
            problems.append("process %s loaded %s" % (process, path))
    if pid is None:
        problems.append("the trace shows no load of setup.exe: %r" % lines[-20:])
    else:
        lz32 = [path for process, path in loaded if process == pid and base_name(path) == "lz32"]
        if not lz32 or not all(re.search(r"^c:\\windows\\(system32|syswow64)\\lz32\.dll$", p, re.I) for p in lz32):
            problems.append("LZ32 did not come from the system folder: %r" % lz32)
        # The names this run looked for by a bare name: each must be planted, or one Wine never
        # takes from beside a program; a name the launcher newly looks for fails here first.
        bare = {base_name(name) for process, name in looked_for if process == pid and "\\" not in name}
        unplanted = sorted(bare - set(PLANTED) - NOT_PLANTED)
        if unplanted:
            problems.append("the run looked for DLLs that PLANTED lacks: %s" % ", ".join(unplanted))
        if "libgcc_s_dw2-1" in bare:
            problems.append("the C runtime's start-up looked for libgcc_s_dw2-1.dll by its bare name")

    report_path = os.path.join(scratch, "report.txt")
    if not os.path.exists(report_path):
        problems.append("the launched program did not run (no report)")
    else:
        report = open(report_path, "rb").read().decode("latin-1")
        files = {fields[1]: fields[4] for fields in (line.split("\t") for line in report.splitlines())
                 if fields[0] == "file" and len(fields) == 5}
        for name, data in [("notes.txt", NOTES), ("blob.bin", BLOB)]:
            if files.get(name) != fnv1a64(data):
                problems.append("the launched program saw %s as %s, not %s" % (name, files.get(name), fnv1a64(data)))
    return problems


def check_without_lz32(args, scratch: str) -> List[str]:
    """A system without LZ32: a compressed member fails as an expansion does, a stored one needs none."""
    problems = []
    folder = os.path.join(scratch, "no-lz32")
    os.makedirs(folder)
    payload = os.path.join(scratch, "payload")
    for name, store, expected in [("compressed.exe", [], 6), ("stored.exe", ["--store"], 0)]:
        subprocess.run([args.pack, "-q", "--stub", args.stub] + store + ["-o", os.path.join(folder, name),
                        os.path.join(payload, "notes.txt"), os.path.join(payload, PROBE_NAME)], check=True)
        code, lines, seconds = run_wine(args, name, [], folder, overrides="lz32=")
        print("     %s without LZ32: %.1f s" % (name, seconds))
        if code != expected:
            problems.append("%s without LZ32: exit status %d, not %d" % (name, code, expected))
    return problems


def check_control(args, scratch: str) -> List[str]:
    """The same planting beside a program that loads DLLs unguarded: every marker appears."""
    problems = []
    folder = os.path.join(scratch, "control")
    plant(folder, args.marker)
    shutil.copyfile(args.control, os.path.join(folder, "control.exe"))
    names = [name + ".dll" for name in CONTROL_DYNAMIC]
    code, lines, seconds = run_wine(args, "control.exe", names, folder)
    print("     control run: %.1f s" % seconds)
    if code != 0:
        problems.append("the control program could not load %d of the planted names" % code)
    found = markers(folder)
    for name in ["lz32"] + CONTROL_DYNAMIC:
        if name not in found:
            problems.append("the control run left no marker for %s.dll: the test could not see its load" % name)
    return problems


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--stub", required=True)
    parser.add_argument("--wine", required=True, help="the Wine loader that runs the stub")
    parser.add_argument("--pack", required=True)
    parser.add_argument("--probe", required=True, help="the program the container starts")
    parser.add_argument("--marker", required=True, help="the marker DLL, built for the stub's machine")
    parser.add_argument("--control", required=True, help="the control program, built for the stub's machine")
    parser.add_argument("--scratch", required=True)
    args = parser.parse_args()
    # Wine reports the paths it resolved: keep links out of the scratch path.
    args.scratch = os.path.realpath(args.scratch)
    shutil.rmtree(args.scratch, ignore_errors=True)
    os.makedirs(args.scratch)

    passed = failed = 0
    for name, check in [("planted DLLs beside the container: none loads, the run is normal", check_launcher),
                        ("no LZ32 on the system: compressed members fail with status 6, stored ones run",
                         check_without_lz32),
                        ("control: planted DLLs beside an unguarded program all load", check_control)]:
        try:
            problems = check(args, args.scratch)
        except Exception as error:
            problems = ["could not be run: %r" % error]
        if problems:
            failed += 1
            print("FAIL %s [%s]" % (name, args.scratch))
            for problem in problems:
                print("     " + problem)
        else:
            passed += 1
            print("ok   %s" % name)
    if failed == 0:
        shutil.rmtree(args.scratch, ignore_errors=True)
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
