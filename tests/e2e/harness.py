# What the end-to-end scripts share: failure records, digests, scratch folders, Wine paths, the
# Wine runner and the message texts of resources/messages.def; test harness only.

import hashlib
import os
import re
import shutil
import subprocess

# Every failed check, in order; a script exits 1 when any is here.
FAILURES = []


def check(condition, text):
    if not condition:
        FAILURES.append(text)
        print("FAIL: " + text, flush=True)
    return condition


def digest(path):
    """SHA-256 of a file, in hex."""
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def fnv1a64(data):
    """The 64-bit FNV-1a hash that the Windows probes report for the files they see."""
    value = 0xCBF29CE484222325
    for byte in data:
        value = ((value ^ byte) * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return value


def fresh(path):
    """An empty folder at path, whatever was there before."""
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path


def windows_path(path):
    """The path as Wine's drive Z: names it."""
    return "Z:" + path.replace("/", "\\")


def real_windows_path(path):
    """The path, links resolved, as Wine's drive Z: names it."""
    return windows_path(os.path.realpath(path))


WINE_CLIENT_ERROR = re.compile(rb"^wine client error", re.M)


def run_wine(command, **options):
    """subprocess.run of a program through a Wine loader, its output captured unless options say where.
    Wine's server ends a few seconds after its last program; a program started in that instant loses
    its connection ("wine client error") before it has done anything, so that run is made once more."""
    if "stdout" not in options and "stderr" not in options:
        options.setdefault("capture_output", True)
    done = subprocess.run(command, **options)
    err = done.stderr.encode("latin-1") if isinstance(done.stderr, str) else done.stderr or b""
    if WINE_CLIENT_ERROR.search(err):
        done = subprocess.run(command, **options)
    return done


def finish():
    """A script's exit status: 1, after the count of failures, when any check failed."""
    if FAILURES:
        print("%d failures" % len(FAILURES))
        return 1
    return 0


def load_messages(path):
    """The message texts of messages.def by their IDS_ names."""
    texts = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            m = re.match(r'SFXRUN_MESSAGE\((\d+), (\w+), "(.*)"\)\s*$', line)
            if m:
                texts[m.group(2)] = m.group(3).replace("\\n", "\n")
    return texts
