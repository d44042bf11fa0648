#!/usr/bin/env python3
# The launcher's whole run as processes: one table of scenarios, run on POSIX and under Wine (64- and 32-bit); test code only.
"""Usage:
  launcher_run.py posix --stub sfxrun-stub --pack sfxrun-pack --probe probe.sh --scratch DIR [NAME...]
  launcher_run.py wine --stub sfxrun-stub64.exe --pack sfxrun-pack --probe e2e-probe.exe
                  --parent e2e-parent.exe --scratch DIR [--wine LOADER] [NAME...]

Under Wine, LOADER starts the parent: wine64 for the x86_64 stub and probe, scripts/wine32.sh for
the i686 ones; the rows are the same for both.

Each scenario builds a container (with sfxrun-pack or, for layouts the builder refuses, with
sfxcontainer), runs it with its temporary folder on a scratch folder and its working folder
elsewhere, and checks the exit status, the messages, what the probe saw while it ran, what is left in
the temporary folder, and that the container's own bytes did not change. NAMEs pick scenarios by
substring. Ends with the line "N passed, N failed"."""

import argparse
import dataclasses
import hashlib
import os
import random
import re
import resource
import shutil
import struct
import subprocess
import sys
import time
from dataclasses import dataclass, field
from typing import Dict, List, Optional, Tuple

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import sfxcontainer  # noqa: E402

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PROBE = b"<probe>"  # stands for the platform's probe program in a member's data
OLD_STAMP = 1_000_000_000  # the temporary folder's mtime before a run, to see whether it was touched


def text_data(size: int, seed: int = 1) -> bytes:
    """Compressible text of exactly size bytes."""
    words = [b"launcher", b"member", b"folder", b"probe", b"stamp", b"trailer", b"\n"]
    rng = random.Random(seed)
    out = bytearray()
    while len(out) < size:
        out += rng.choice(words) + b" "
    return bytes(out[:size])


def random_data(size: int, seed: int = 2) -> bytes:
    """Incompressible bytes of exactly size bytes."""
    return random.Random(seed).randbytes(size)


def low_half(mtime: int) -> int:
    """The stamp the launcher gives a file: the field's low 32 bits, signed."""
    value = mtime & 0xFFFFFFFF
    return value - (1 << 32) if value & 0x80000000 else value


# ---- the table ----

@dataclass
class Member:
    name: str                      # the expanded name
    data: bytes = PROBE
    mtime: int = 1_600_000_000     # the directory's 64-bit field (hand-made) or the file's mtime (pack)
    # Hand-made containers only: how the member is stored. "stored": as it is; "mscompress": the
    # output of mscompress under the compressed-name form; "raw": the bytes in `stored_bytes`
    # under the name `stored`.
    how: str = "stored"
    stored: Optional[str] = None
    stored_bytes: Optional[bytes] = None
    offset: Optional[int] = None   # hand-made: a dataOffset that points elsewhere


@dataclass
class Expect:
    exit: int                          # the launcher's status: 0, -1, 3, 5, 6
    message: Optional[str] = None      # the one message id shown, or none
    folder: Optional[str] = None       # the work folder's name in the temporary folder, when the probe runs
    # What stays in the temporary folder afterwards: relative path -> bytes, or None for any content;
    # a path ending in "/" is a folder. The names the scenario made beforehand are added by the runner.
    left: Dict[str, Optional[bytes]] = field(default_factory=dict)
    # Whether the temporary folder itself was written (something created or removed in it).
    touched: Optional[bool] = None


@dataclass
class Scenario:
    name: str
    members: List[Member]              # the last one is the program that is started
    expect: Expect
    maker: str = "hand"                # "pack": sfxrun-pack; "pack-store": sfxrun-pack --store; "hand"
    count: Optional[int] = None        # hand-made: the trailer's entry count, if not the real one
    gap: bytes = b""                   # hand-made: bytes no entry covers, before the directory
    tail: bytes = b""                  # hand-made: bytes after the trailer
    taken: List[Tuple[str, str]] = field(default_factory=list)  # (name, "dir" | "file" | "link") made in temp first
    temp_trailing_separator: bool = False
    temp_missing: bool = False         # the temporary folder named does not exist
    temp_mode: Optional[int] = None    # POSIX: the temporary folder's mode
    temp_owner: Optional[int] = None   # POSIX: the temporary folder's owner (a uid)
    args: List[str] = field(default_factory=list)
    probe_env: Dict[str, str] = field(default_factory=dict)
    fsize_limit: Optional[int] = None  # RLIMIT_FSIZE in bytes for the launcher
    bare_stub: bool = False            # run the stub itself, no container
    twin: bool = False                 # POSIX: a second run of the same container at the same time
    platforms: Tuple[str, ...] = ("posix", "wine")
    # Premise of a pack-made container: names that must have been compressed, and that must not.
    compressed: Tuple[str, ...] = ()
    not_compressed: Tuple[str, ...] = ()
    # Pack-made: one byte changed after packing, at a place DAMAGE_PLACES names; then sfxrun-pack's
    # verify and extract must refuse it too.
    damage: Optional[str] = None
    no_record: bool = False            # pack-made: the record cleared, as another writer leaves it
    # Windows: the container signed with osslsigncode after it is made. "signed": as it comes;
    # "tampered": its certificate table then grown by a program, a directory and a trailer, the
    # signature still good; "fill": a run of 40000 0x1A bytes then appended after the table.
    signed: str = ""
    # The member (by index) whose name is grown, inside its stem, until its path in the work folder
    # is path_length characters long as the platform's launcher composes it.
    stretched: Optional[int] = None
    path_length: int = 0
    # Where the container and the temporary folder lie in the scenario's folder, and the
    # container's own name (None: the platform's); Wine runs in code page 932 ("ja") or 1252 ("en").
    container_dir: str = "bin"
    container_file: Optional[str] = None
    temp_dir: str = "temp"
    locale: str = "ja"
    # Another container put beside this one under this name, whose program (planted.exe) must never
    # run, and folders beside the temporary folder that must stay empty: the look-alikes of names.
    planted: Optional[str] = None
    decoys: Tuple[str, ...] = ()
    # Wine: the program's path is compared in its long UTF-16 form (the probe reports it in UTF-8),
    # since the launcher may only reach it by its short name.
    wide_paths: bool = False
    # POSIX: TMPDIR on a 1 MiB tmpfs mounted noexec, made for the run; the launcher must work in the
    # next candidate that can run programs (and measure that one's space), leaving TMPDIR untouched.
    noexec_temp: bool = False
    # The temporary folder on a tmpfs of this many MiB, made for the run. Wine reaches it through a
    # drive letter of its own: the launcher measures the temporary path's root, and Z: is the host's.
    tmpfs_temp: int = 0


NOTES = text_data(6000, seed=11)
BLOB = random_data(3000, seed=12)
README = text_data(900, seed=13)
LONG_BASE = "w" * 240

SCENARIOS = [
    # The main road.
    Scenario("main road: sfxrun-pack, stored and compressed members, probe exits 7",
             [Member("notes.txt", NOTES, 1_500_000_000), Member("blob.bin", BLOB, 1_400_000_000),
              Member("viewer.main.exe", mtime=1_300_000_000)],
             Expect(0, folder="viewer", touched=True),
             maker="pack", probe_env={"SFXRUN_PROBE_EXIT": "7"},
             compressed=("notes.txt",), not_compressed=("blob.bin",)),
    Scenario("main road: mscompress member in a hand-made container, probe sleeps and exits 3",
             [Member("readme.txt", README, 1_234_567_890, how="mscompress"), Member("data.bin", BLOB, 1_111_111_111),
              Member("setup.exe", mtime=1_222_222_222)],
             Expect(0, folder="setup", touched=True),
             probe_env={"SFXRUN_PROBE_EXIT": "3", "SFXRUN_PROBE_SLEEP": "1"}),
    Scenario("arguments to the launcher change nothing and are not passed on",
             [Member("notes.txt", NOTES), Member("viewer.main.exe")],
             Expect(0, folder="viewer", touched=True),
             maker="pack", args=["--extract", "C:\\elsewhere", "two words", "-o"]),
    Scenario("sizes 0, 16384 and 16385 (one read, then two)",
             [Member("zero.bin", b""), Member("chunk.bin", random_data(16384, 3)),
              Member("chunk1.bin", random_data(16385, 4)), Member("probe.exe")],
             Expect(0, folder="probe", touched=True),
             maker="pack-store", not_compressed=("zero.bin", "chunk.bin", "chunk1.bin")),
    Scenario("time stamps 0, -1, -2^31 and a non-zero high half",
             [Member("epoch.txt", b"epoch\n", 0), Member("minus1.txt", b"minus one\n", -1),
              Member("oldest.txt", b"oldest\n", -(1 << 31)), Member("high.txt", b"high half\n", (7 << 32) | 1_000_000_000),
              Member("probe.exe", mtime=(1 << 32) | 0x7FFFFFFF)],
             Expect(0, folder="probe", touched=True)),

    # A signed container: only what was signed runs, however large the certificate table grows.
    Scenario("a signed container runs as the unsigned one",
             [Member("notes.txt", NOTES), Member("viewer.exe")], Expect(0, folder="viewer", touched=True),
             maker="pack", signed="signed", platforms=("wine",)),
    Scenario("a signed container whose certificate table was grown by a program, directory and trailer runs nothing",
             [Member("notes.txt", NOTES), Member("viewer.exe")], Expect(5, "IDS_DAMAGED", touched=False),
             maker="pack", signed="tampered", platforms=("wine",)),
    Scenario("a signed container with 40000 0x1A bytes after its certificate table still runs",
             [Member("notes.txt", NOTES), Member("viewer.exe")], Expect(0, folder="viewer", touched=True),
             maker="pack", signed="fill", platforms=("wine",)),
    Scenario("a gap before the directory and a signature-like tail with a 0x1A run change nothing",
             [Member("a.txt", b"a\n"), Member("viewer.exe")], Expect(0, folder="viewer", touched=True),
             gap=b"20240101", tail=b"\0" + random_data(10656, 6) + b"\x1a" * 2000),

    # The work folder's name.
    Scenario("a name without a full stop is used whole",
             [Member("a.txt", b"a\n"), Member("viewer")], Expect(0, folder="viewer", touched=True)),
    Scenario("a name beginning with a full stop gives (1) directly in the temporary folder",
             [Member("a.txt", b"a\n"), Member(".hidden.exe")], Expect(0, folder="(1)", touched=True)),
    Scenario("a plain file under the base name makes it taken",
             [Member("a.txt", b"a\n"), Member("viewer.exe")], Expect(0, folder="viewer(1)", touched=True),
             taken=[("viewer", "file")]),
    Scenario("base and (1) to (9) taken gives (10)",
             [Member("a.txt", b"a\n"), Member("viewer.exe")], Expect(0, folder="viewer(10)", touched=True),
             taken=[("viewer", "dir")] + [("viewer(%d)" % i, "dir" if i % 2 else "file") for i in range(1, 10)]),
    Scenario("a dangling link under the base name makes it taken",
             [Member("viewer.exe")], Expect(0, folder="viewer(1)", touched=True),
             taken=[("viewer", "link")], platforms=("posix",)),
    # 表 is 95 5C in code page 932: a launcher that took its trail byte for a separator would glue
    # the members' names onto the folder's.
    Scenario("a double-byte name whose trail byte is 0x5C: the folder still gets its separator",
             [Member("a.txt", b"a\n"), Member("表.exe")], Expect(0, folder="表", touched=True)),
    Scenario("a temporary path with a trailing separator gets no second one",
             [Member("a.txt", b"a\n"), Member("viewer.exe")], Expect(0, folder="viewer", touched=True),
             temp_trailing_separator=True),
    # Another user could swap the work folder for a link there: refused as an unusable folder.
    Scenario("a temporary folder writable by others without the sticky bit: IDS_CANNOT_CREATE, exit 3",
             [Member("a.txt", b"a\n"), Member("viewer.exe")], Expect(3, "IDS_CANNOT_CREATE", touched=False),
             temp_mode=0o777, platforms=("posix",)),
    Scenario("a temporary folder owned by another user: IDS_CANNOT_CREATE, exit 3",
             [Member("a.txt", b"a\n"), Member("viewer.exe")], Expect(3, "IDS_CANNOT_CREATE", touched=False),
             temp_mode=0o700, temp_owner=65534, platforms=("posix",) if os.geteuid() == 0 else ()),
    Scenario("a temporary folder writable by all with the sticky bit, as /tmp, is used",
             [Member("a.txt", b"a\n"), Member("viewer.exe")], Expect(0, folder="viewer", touched=True),
             temp_mode=0o1777, platforms=("posix",)),
    Scenario("a temporary folder that does not exist: IDS_CANNOT_CREATE, exit 6",
             [Member("a.txt", b"a\n"), Member("viewer.exe")], Expect(6, "IDS_CANNOT_CREATE"), temp_missing=True,
             platforms=("wine",)),
    Scenario("a TMPDIR that does not exist: the next candidate that can run programs is used",
             [Member("a.txt", b"a\n"), Member("sfxrun-missing-row.sh")], Expect(0, folder="sfxrun-missing-row"),
             temp_missing=True, platforms=("posix",)),
    Scenario("a numbered candidate that would not fit 259 characters: IDS_CANNOT_CREATE",
             [Member(LONG_BASE + ".exe")], Expect(6, "IDS_CANNOT_CREATE"), taken=[(LONG_BASE, "dir")],
             platforms=("wine",)),
    Scenario("a numbered candidate over 259 characters is used: the system's path limit applies",
             [Member(LONG_BASE + ".exe")], Expect(0, folder=LONG_BASE + "(1)", touched=True),
             taken=[(LONG_BASE, "dir")], platforms=("posix",)),

    # Counts, launch and clean-up.
    Scenario("n = 1: a folder is created and removed, no message, exit -1",
             [], Expect(-1, touched=True)),
    Scenario("n = 2: the program alone, the one file deleted",
             [Member("solo.exe")], Expect(0, folder="solo", touched=True)),
    Scenario("n = 0: IDS_DAMAGED after the directory, nothing created",
             [Member("a.txt", b"a\n"), Member("viewer.exe")], Expect(6, "IDS_DAMAGED", touched=False), count=0),
    Scenario("a start that fails: no message, members deleted, folder removed, exit -1",
             [Member("a.txt", b"a\n"), Member("notes.dat", b"not a program\n" * 4)], Expect(-1, touched=True)),
    # Windows' 260-character cap has no reason on POSIX, where the system's path limit applies.
    Scenario("a launch path over 259 characters runs",
             [Member("a.txt", b"a\n"), Member(LONG_BASE[:120] + ".exe" + "x" * 130)],
             Expect(0, folder=LONG_BASE[:120], touched=True),
             platforms=("posix",)),  # on Windows the same path is already too long to extract the program
    Scenario("a probe that leaves a file: members deleted, the folder and that file stay",
             [Member("a.txt", b"a\n"), Member("viewer.exe")],
             Expect(0, folder="viewer", left={"viewer/": None, "viewer/mine.log": b"left by the probe\n"},
                    touched=True),
             probe_env={"SFXRUN_PROBE_LEAVE": "mine.log"}),

    Scenario("two launchers of one container at once: two folders, no message, both cleaned up",
             [Member("a.txt", b"a\n"), Member("viewer.exe")], Expect(0, folder="viewer", touched=True),
             probe_env={"SFXRUN_PROBE_SLEEP": "1"}, twin=True, platforms=("posix",)),

    # Extraction failures.
    # A pass that fails part-way removes what it wrote, then the folder: nothing of the run stays.
    Scenario("a member cut by RLIMIT_FSIZE: IDS_CANNOT_CREATE, nothing stays",
             [Member("one.txt", b"one\n" * 25), Member("two.txt", b"two\n" * 25),
              Member("big.bin", random_data(50000, 5)), Member("viewer.exe")],
             Expect(6, "IDS_CANNOT_CREATE", touched=True),
             fsize_limit=20000, platforms=("posix",)),
    Scenario("a member that cannot be created: IDS_CANNOT_CREATE, nothing stays",
             [Member("one.txt", b"one\n"), Member("bad|name.bin", b"bad\n"), Member("viewer.exe")],
             Expect(6, "IDS_CANNOT_CREATE", touched=True),
             platforms=("wine",)),  # '|' is a plain name character on POSIX
    Scenario("an expansion that fails (SZDD of an unknown mode): IDS_CANNOT_CREATE",
             [Member("ok.txt", b"fine\n"),
              Member("broken.txt", how="raw", stored="broken.tx_",
                     stored_bytes=sfxcontainer.szdd(5, b"\xffhello", mode=b"B")),
              Member("viewer.exe")],
             Expect(6, "IDS_CANNOT_CREATE", touched=True)),
    Scenario("an expansion with empty content: IDS_CANNOT_CREATE",
             [Member("empty.txt", how="raw", stored="empty.tx_", stored_bytes=sfxcontainer.szdd(0, b"")),
              Member("viewer.exe")],
             Expect(6, "IDS_CANNOT_CREATE", touched=True)),

    # Compressed members whose stream does not give the member that was packed: Windows' LZ32
    # reports success for all of them.
] + [
    Scenario("a compressed member %s: IDS_CANNOT_CREATE, exit 6" % label,
             [Member("m.txt", how="raw", stored="m.tx_", stored_bytes=stored), Member("viewer.exe")],
             Expect(6, "IDS_CANNOT_CREATE", touched=True))
    for label, stored in [
        ("cut short", sfxcontainer.szdd_literals(text_data(1024, 21))[:14 + 852]),
        ("whose header says 5000 for 1024 bytes", sfxcontainer.szdd(5000, sfxcontainer.szdd_literals(
            text_data(1024, 21))[14:])),
        ("whose header says 10 for 1024 bytes", sfxcontainer.szdd(10, sfxcontainer.szdd_literals(
            text_data(1024, 21))[14:])),
        ("of 10 bytes: the signature without a whole header", sfxcontainer.szdd_literals(text_data(1024, 21))[:10]),
    ]
] + [
    # Windows reserves port 0 and the superscript digits of code page 1252 too (byte 0xB9 is ¹).
    Scenario("device names COM0 and LPT<0xB9> as members: IDS_DAMAGED, exit 5, nothing created",
             [Member("COM0.txt", b"to a port\n"), Member("lpt\udcb9.log", b"to a port\n"), Member("viewer.exe")],
             Expect(5, "IDS_DAMAGED", touched=False), platforms=("wine",)),
    Scenario("the same device names are plain files on POSIX",
             [Member("COM0.txt", b"to a port\n"), Member("lpt0.log", b"to a port\n"), Member("viewer.exe")],
             Expect(0, folder="viewer", touched=True), platforms=("posix",)),

    # Compressed members deep in the work folder: each is expanded up to the longest path at which
    # a file can be written at all (259 characters on Windows).
] + [
    Scenario("a compressed %s at a path of %d characters is expanded" % (what, length),
             [Member("readme.txt", README), Member("long.exe" if what == "program" else "viewer.exe")],
             Expect(0, folder="long" if what == "program" else "viewer", touched=True),
             maker="pack", stretched=1 if what == "program" else 0, path_length=length,
             compressed=("readme.txt", "long.exe") if what == "program" else ("readme.txt",))
    for what in ("member", "program") for length in (127, 128, 200, 259)
] + [
    # Paths the ANSI code page cannot hold: the launcher takes the exact short form of its own file
    # and of the temporary folder, never a look-alike that may name someone else's file or folder.
    Scenario("a temporary folder with ü in code page 932: its short name, never the look-alike Jurgen",
             [Member("a.txt", b"a\n"), Member("viewer.exe")], Expect(0, folder="viewer", touched=True),
             temp_dir="Jürgen", decoys=("Jurgen",), wide_paths=True, platforms=("wine",)),
    Scenario("a temporary folder with 田中 in code page 1252: its short name, not ??",
             [Member("a.txt", b"a\n"), Member("viewer.exe")], Expect(0, folder="viewer", touched=True),
             temp_dir="田中", locale="en", wide_paths=True, platforms=("wine",)),
    Scenario("a container in a folder with 田中 in code page 1252 finds itself by its short name",
             [Member("a.txt", b"a\n"), Member("viewer.exe")], Expect(0, folder="viewer", touched=True),
             container_dir="田中", locale="en", wide_paths=True, platforms=("wine",)),
] + [
    Scenario("%s beside a planted %s in code page 1252: its own program runs" % (own, planted),
             [Member("a.txt", b"a\n"), Member("viewer.exe")], Expect(0, folder="viewer", touched=True),
             container_file=own, planted=planted, locale="en", wide_paths=True, platforms=("wine",))
    for own, planted in (("Łsetup.exe", "Lsetup.exe"), ("Ｓetup.exe", "Setup.exe"))
] + [
    # A small volume under the temporary folder (the POSIX rows are reliability.py's diskfull): a
    # payload the record says cannot fit creates nothing; one that fills the volume part-way, from a
    # container without the record, leaves nothing of the run; a file already there stays.
    Scenario("a payload that fits on a 12 MiB volume runs there",
             [Member("fits.bin", random_data(1 << 20, 7)), Member("viewer.exe")],
             Expect(0, folder="viewer", touched=True), maker="pack-store", tmpfs_temp=12,
             taken=[("already-there.txt", "file")], platforms=("wine",)),
    Scenario("a recorded payload of 3 MiB on a 12 MiB volume: IDS_NO_SPACE, exit 3, nothing created",
             [Member("big.bin", random_data(3 << 20, 8)), Member("viewer.exe")],
             Expect(3, "IDS_NO_SPACE", touched=False), maker="pack-store", tmpfs_temp=12,
             taken=[("already-there.txt", "file")], platforms=("wine",)),
    Scenario("14 MiB without the record filling a 12 MiB volume: IDS_CANNOT_CREATE, nothing stays",
             [Member("first.bin", random_data(7 << 20, 9)), Member("second.bin", random_data(7 << 20, 10)),
              Member("viewer.exe")],
             Expect(6, "IDS_CANNOT_CREATE", touched=True), tmpfs_temp=12,
             taken=[("already-there.txt", "file")], platforms=("wine",)),
    Scenario("TMPDIR on a small noexec tmpfs: the program runs from the next candidate, nothing left",
             [Member("a.txt", b"a\n"), Member("sfxrun-noexec-row.sh")],
             Expect(0, folder="sfxrun-noexec-row", touched=False), noexec_temp=True, platforms=("posix",)),
    # Containers refused before anything is created.
    # 日本 then a lone lead byte 0x83: cut at its full stop, the work folder's name would end in the
    # lead byte, which takes the separator after it as its second byte (83 5C is ソ): the members
    # would be written straight into the temporary folder, over the user's 日本ソフト.txt.
    Scenario("a name with a lead byte that nothing completes: IDS_DAMAGED, exit 5, nothing created",
             [Member("フト.txt", b"replaced\n"), Member("日本\udc83.x.exe")],
             Expect(5, "IDS_DAMAGED", touched=False), taken=[("日本ソフト.txt", "file")], platforms=("wine",)),
    Scenario("the stub alone: IDS_DAMAGED, exit 5, nothing created",
             [], Expect(5, "IDS_DAMAGED", touched=False), bare_stub=True),
    Scenario("a member name with a separator: IDS_DAMAGED, exit 5, nothing created",
             [Member("../outside.txt", b"escaped\n"), Member("viewer.exe")], Expect(5, "IDS_DAMAGED", touched=False)),
    Scenario("member data outside the file: IDS_DAMAGED, exit 5, nothing created",
             [Member("far.bin", b"x" * 100, offset=1 << 30), Member("viewer.exe")],
             Expect(5, "IDS_DAMAGED", touched=False)),
] + [
    # One changed byte in a container sfxrun-pack made: the program never starts. A member's bytes
    # are caught in the copy (exit 6, and the pass removes what it wrote); the directory, the record
    # and the count before anything is created (exit 5).
    Scenario("one byte changed in %s: IDS_DAMAGED, exit %d" % (place, status),
             [Member("notes.txt", NOTES), Member("blob.bin", BLOB), Member("viewer.exe")],
             Expect(status, "IDS_DAMAGED", touched=status == 6),
             maker="pack", damage=place, compressed=("notes.txt",), not_compressed=("blob.bin",))
    for place, status in [
        ("a stored member's first byte", 6), ("a stored member's middle byte", 6), ("a stored member's last byte", 6),
        ("a compressed member's header", 6), ("a compressed member's body", 6),
        ("a directory name", 5), ("a directory offset", 5), ("a directory length", 5),
        ("the record", 5), ("the trailer's count", 5),
    ]
] + [
    # Another writer's container, or an older sfxrun-pack's: no record, read as it always was.
    Scenario("a container without the record runs as before",
             [Member("notes.txt", NOTES), Member("blob.bin", BLOB), Member("viewer.exe")],
             Expect(0, folder="viewer", touched=True), maker="pack", no_record=True),
]


# ---- the platforms ----

def read_messages() -> Dict[str, str]:
    return harness.load_messages(os.path.join(SOURCE_DIR, "resources", "messages.def"))


@dataclass
class RunResult:
    exit: int
    messages: List[Tuple[bytes, bytes, int]]  # text, caption, style
    problems: List[str]                        # what the platform itself found wrong with the run
    seconds: float


class Posix:
    name = "posix"
    container_name = "app"
    encoding = "utf-8"  # names as the POSIX launcher's 8-bit calls take them

    def __init__(self, args):
        self.stub = open(args.stub, "rb").read()
        self.stub_name = os.path.basename(args.stub)
        self.probe = open(args.probe, "rb").read()
        self.pack = args.pack
        self.texts = read_messages()

    def path(self, unix_path: str) -> str:
        return unix_path

    def join(self, *parts: str) -> str:
        return "/".join(parts)

    def digest(self, data: bytes) -> str:
        return "sha256:" + hashlib.sha256(data).hexdigest()

    def status(self, code: int) -> int:
        return code & 0xFF  # -1 reaches a POSIX parent as 255

    def pack_stub_args(self, stub_path: str) -> List[str]:
        return ["--stub", stub_path]

    def run_all(self, jobs: List["Job"]) -> List[RunResult]:
        return [self.run(job) for job in jobs]

    def run(self, job: "Job") -> RunResult:
        full_env = dict(os.environ)
        full_env.update(job.env)
        full_env["TMPDIR"] = job.temp_text

        def limit():
            if job.fsize_limit is not None:
                resource.setrlimit(resource.RLIMIT_FSIZE, (job.fsize_limit, job.fsize_limit))

        start = time.monotonic()
        twin = None
        if job.twin:
            twin_env = dict(full_env, SFXRUN_PROBE_REPORT=job.report_path + ".twin")
            twin = subprocess.Popen([job.container] + job.args, cwd=job.cwd, env=twin_env, stdin=subprocess.DEVNULL,
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        done = subprocess.run([job.container] + job.args, cwd=job.cwd, env=full_env, stdin=subprocess.DEVNULL,
                              capture_output=True, preexec_fn=limit, timeout=60)
        problems = []
        if twin is not None:
            out, err = twin.communicate(timeout=60)
            if (twin.returncode, out, err) != (done.returncode, b"", b""):
                problems.append("the twin run gave %d %r %r" % (twin.returncode, out, err))
        seconds = time.monotonic() - start
        messages = []
        # Every line on standard error is one message box: "<caption>: <text>".
        for line in done.stderr.split(b"\n")[:-1]:
            caption, sep, text = line.partition(b": ")
            if not sep:
                problems.append("stray output on stderr: %r" % line)
            messages.append((text, caption, 0x30))
        if done.stderr and not done.stderr.endswith(b"\n"):
            problems.append("stderr does not end in a line feed: %r" % done.stderr)
        if done.stdout:
            problems.append("output on stdout: %r" % done.stdout)
        return RunResult(done.returncode, messages, problems, seconds)

    def message_text(self, message_id: str) -> bytes:
        return self.texts[message_id].encode("utf-8")


class Wine:
    name = "wine"
    container_name = "app.exe"
    encoding = "cp932"  # the ANSI code page in the Japanese locale the runs use

    def __init__(self, args):
        self.stub = open(args.stub, "rb").read()
        self.stub_name = os.path.basename(args.stub)
        self.probe = open(args.probe, "rb").read()
        self.pack = args.pack
        self.parent = args.parent
        self.wine = args.wine
        self.timeout = args.timeout
        self.texts = read_messages()
        self.cp932 = {}

    def path(self, unix_path: str) -> str:
        return harness.windows_path(unix_path)

    def join(self, *parts: str) -> str:
        return "\\".join(parts)

    def digest(self, data: bytes) -> str:
        h = 0xcbf29ce484222325
        for b in data:
            h = ((h ^ b) * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
        return "fnv1a64:%016x" % h

    def status(self, code: int) -> int:
        return code & 0xFFFFFFFF  # -1 reaches a Windows parent as 0xFFFFFFFF

    def pack_stub_args(self, stub_path: str) -> List[str]:
        return ["--stub", stub_path]

    def drive(self, unix_path: str) -> Tuple[str, str]:
        """A free drive letter of the prefix linked to unix_path: its link, and the folder's path on it."""
        prefix = (os.environ.get("SFXRUN_WINE32_PREFIX") if self.wine.endswith("wine32.sh") else None) or \
            os.environ.get("WINEPREFIX") or os.path.expanduser("~/.wine")
        devices = os.path.join(prefix, "dosdevices")
        for letter in "tsrqponmlk":
            link = os.path.join(devices, letter + ":")
            # A link that leads nowhere was left by a stopped run of this table (its scratch is
            # made afresh): the letter is free again.
            if os.path.exists(link):
                continue
            if os.path.lexists(link):
                os.remove(link)
            os.symlink(unix_path, link)
            return link, letter.upper() + ":\\"
        raise Skip("no free drive letter in %s" % devices)

    def message_text(self, message_id: str) -> bytes:
        # The text as a program in code page 932 receives it, converted independently of Python's codec.
        if message_id not in self.cp932:
            self.cp932[message_id] = subprocess.run(["iconv", "-f", "UTF-8", "-t", "CP932"],
                                                    input=self.texts[message_id].encode("utf-8"),
                                                    capture_output=True, check=True).stdout
        return self.cp932[message_id]

    @staticmethod
    def image_range(image: bytes) -> Tuple[int, int]:
        pe = struct.unpack_from("<I", image, 0x3C)[0]
        optional = pe + 24
        magic = struct.unpack_from("<H", image, optional)[0]
        base = struct.unpack_from("<Q", image, optional + 24)[0] if magic == 0x20B else \
            struct.unpack_from("<I", image, optional + 28)[0]
        size = struct.unpack_from("<I", image, optional + 56)[0]
        return base, base + size

    @staticmethod
    def unescape(text: str) -> bytes:
        # Wine's trace escapes: \n \r \t \" \\ and \xNN for every other byte outside printable ASCII.
        out = bytearray()
        i = 0
        while i < len(text):
            c = text[i]
            if c == "\\" and i + 1 < len(text):
                nxt = text[i + 1]
                if nxt == "x":
                    out.append(int(text[i + 2:i + 4], 16))
                    i += 4
                    continue
                out += {"n": b"\n", "r": b"\r", "t": b"\t"}.get(nxt, nxt.encode("latin-1"))
                i += 2
                continue
            out += c.encode("latin-1")
            i += 1
        return bytes(out)

    RELAY = re.compile(r'Call user32\.MessageBoxA\((\w+),\w+(?: "((?:[^"\\]|\\.)*)"(\.\.\.)?)?,'
                       r'\w+(?: "((?:[^"\\]|\\.)*)"(\.\.\.)?)?,(\w+)\) ret=(\w+)')

    LOCALES = {"ja": "ja_JP.UTF-8", "en": "C.UTF-8"}  # code pages 932 and 1252

    def run_all(self, jobs: List["Job"]) -> List[RunResult]:
        """The jobs of each locale in one Windows session: wine and its services start once for them."""
        results: List[Optional[RunResult]] = [None] * len(jobs)
        for locale in sorted({job.locale for job in jobs}):
            picked = [i for i, job in enumerate(jobs) if job.locale == locale]
            for i, result in zip(picked, self.run_session([jobs[i] for i in picked], locale)):
                results[i] = result
        return results

    def run_session(self, jobs: List["Job"], locale: str) -> List[RunResult]:
        job_file = os.path.join(os.path.dirname(jobs[0].folder), "jobs-%s.txt" % locale)
        lines = []
        for job in jobs:
            lines.append("cwd " + self.path(job.cwd))
            for name, value in [("TEMP", job.temp_text), ("TMP", job.temp_text)] + list(job.env.items()):
                lines.append("env %s=%s" % (name, value))
            for arg in [self.path(job.container)] + job.args:
                lines.append("arg " + arg)
            lines.append("end")
        with open(job_file, "wb") as f:
            f.write(("\n".join(lines) + "\n").encode("utf-8"))
        full_env = dict(os.environ)
        full_env.update({"WINEDEBUG": "+relay", "LC_ALL": self.LOCALES[locale],
                         "LOCPATH": os.environ.get("SFXRUN_LOCPATH", "/usr/local/share/sfxrun-locale")})
        done = harness.run_wine([self.wine, self.parent, "--jobs", self.path(job_file)], env=full_env,
                                stdin=subprocess.DEVNULL, timeout=self.timeout)
        exits = {int(m.group(1)): (int(m.group(2), 16), int(m.group(3)))
                 for m in re.finditer(rb"^exit (\d+) 0x([0-9A-F]{8}) (\d+)\r?$", done.stdout, re.M)}
        # The trace of job N lies between the parent's marker for N and the next marker.
        traces = {}
        current = 0
        for line in done.stderr.decode("latin-1").splitlines():
            marker = re.match(r"e2e-parent: job (\d+)$", line)
            if marker:
                current = int(marker.group(1))
            elif "Call user32.MessageBoxA(" in line:
                traces.setdefault(current, []).append(line)
            elif line.startswith("e2e-parent:"):
                traces.setdefault(current, []).append(line)
        results = []
        for number, job in enumerate(jobs, 1):
            if number not in exits:
                results.append(RunResult(-1000, [], ["the parent did not run it: %r %r" % (
                    done.stdout[-500:], done.stderr.decode("latin-1")[-1500:])], 0.0))
                continue
            code, milliseconds = exits[number]
            results.append(self.read_trace(job, traces.get(number, []), code, milliseconds / 1000.0))
        return results

    def read_trace(self, job: "Job", lines: List[str], code: int, seconds: float) -> RunResult:
        low, high = self.image_range(open(job.container, "rb").read())
        problems = []
        messages = []
        for line in lines:
            if line.startswith("e2e-parent:"):
                problems.append(line)
                continue
            call = self.RELAY.search(line)
            if not call:
                problems.append("unreadable MessageBoxA trace: " + line)
                continue
            if not low <= int(call.group(7), 16) < high:
                continue  # a box of the shell or another module, not the launcher's
            if call.group(3) or call.group(5):
                problems.append("the trace cut a message short: " + line)
            messages.append((self.unescape(call.group(2) or ""), self.unescape(call.group(4) or ""),
                             int(call.group(6), 16)))
        return RunResult(code, messages, problems, seconds)


# ---- one scenario ----

def make_tree_entry(path: str, kind: str):
    if kind == "dir":
        os.mkdir(path)
    elif kind == "file":
        with open(path, "wb") as f:
            f.write(b"taken\n")
    else:
        os.symlink(path + ".nowhere", path)


def snapshot(folder: str) -> Dict[str, Optional[bytes]]:
    """Everything under folder: relative path -> bytes; folders end in '/', links map to None."""
    found = {}
    for root, dirs, files in os.walk(folder):
        rel = os.path.relpath(root, folder)
        prefix = "" if rel == "." else rel + "/"
        for d in dirs:
            if os.path.islink(os.path.join(root, d)):
                found[prefix + d] = None
            else:
                found[prefix + d + "/"] = None
        for name in files:
            path = os.path.join(root, name)
            found[prefix + name] = None if os.path.islink(path) else open(path, "rb").read()
    return found


def parse_report(text: str) -> Dict[str, object]:
    report = {"files": {}, "dirs": [], "fds": [], "complete": False}
    for line in text.splitlines():
        parts = line.split("\t")
        if parts[0] in ("path", "cwd", "launcher", "container", "mode", "show", "error"):
            report[parts[0]] = parts[1]
        elif parts[0] == "argc":
            report["argc"] = int(parts[1])
        elif parts[0] == "file":
            report["files"][parts[1]] = (int(parts[2]), int(parts[3]), parts[4])
        elif parts[0] == "dir":
            report["dirs"].append(parts[1])
        elif parts[0] == "fd":
            report["fds"].append(parts[2])
        elif parts[0] == "end":
            report["complete"] = True
    return report


def stage_member(platform, member: Member, folder: str) -> Tuple[str, bytes]:
    """The member's stored name and bytes in a hand-made container."""
    data = platform.probe if member.data == PROBE else member.data
    if member.how == "raw":
        return member.stored, member.stored_bytes
    if member.how == "mscompress":
        source = os.path.join(folder, member.name)
        with open(source, "wb") as f:
            f.write(data)
        subprocess.run(["mscompress", source], check=True, capture_output=True)
        compressed = open(source + "_", "rb").read()
        return member.name[:-1] + "_", compressed
    return member.name, data


def damage_position(container: bytes, place: str) -> int:
    """Where DAMAGE_PLACES' place lies in a pack-made container of notes.txt (compressed, entry 1),
    blob.bin (stored, entry 2) and the program, the trailer ending the file."""
    entries = sfxcontainer.read_directory(container)
    compressed, stored = entries[1], entries[2]
    trailer = len(container) - sfxcontainer.TRAILER_SIZE
    blob_entry = trailer - (len(entries) - 2) * sfxcontainer.ENTRY_SIZE
    return {
        "a stored member's first byte": stored.offset,
        "a stored member's middle byte": stored.offset + stored.length // 2,
        "a stored member's last byte": stored.offset + stored.length - 1,
        # The character the stored name lost: nothing but the checksum notices it.
        "a compressed member's header": compressed.offset + 9,
        "a compressed member's body": compressed.offset + compressed.length // 2,
        "a directory name": blob_entry + 1,
        "a directory offset": blob_entry + 520,
        "a directory length": blob_entry + 524,
        "the record": trailer + sfxcontainer.RECORD_OFFSET + 16,
        "the trailer's count": trailer + 256,
    }[place]
def security_entry(image: bytes) -> int:
    """The file position of the security entry in a PE image's data directories."""
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    optional = pe + 24
    magic = struct.unpack_from("<H", image, optional)[0]
    return optional + (112 if magic == 0x20B else 96) + 4 * 8


def with_checksum(image: bytearray) -> bytes:
    """The image with its PE checksum recomputed, as a signing tool leaves it."""
    at = struct.unpack_from("<I", image, 0x3C)[0] + 24 + 64
    struct.pack_into("<I", image, at, 0)
    padded = bytes(image) + b"\0" * (len(image) % 2)
    total = 0
    for (word,) in struct.iter_unpack("<H", padded):
        total += word
        total = (total & 0xFFFF) + (total >> 16)
    struct.pack_into("<I", image, at, ((total & 0xFFFF) + len(image)) & 0xFFFFFFFF)
    return bytes(image)


def grow_certificate_table(signed: bytes, program: bytes) -> bytes:
    """What an attacker makes of a signed container: a program, a directory and a trailer added
    inside the certificate table, whose two length fields grow to cover them. The signature still
    verifies, since neither the table nor those fields are hashed."""
    entry = security_entry(signed)
    start, size = struct.unpack_from("<II", signed, entry)
    image = bytearray(signed[:start + size])
    image += b"\0" * (-len(image) % 8)
    offset = len(image)
    image += program
    image += sfxcontainer.entry_record(b"stub", b"stub", 0, 0, start)
    image += sfxcontainer.entry_record(b"evil.exe", b"evil.exe", 1_600_000_000, offset, len(program))
    image += sfxcontainer.SIGNATURE + b"\0" * (sfxcontainer.NAME_FIELD - len(sfxcontainer.SIGNATURE))
    image += struct.pack("<iI", 2, 0)
    image += b"\0" * (-len(image) % 8)
    grown = len(image) - start
    struct.pack_into("<I", image, start, grown)         # the WIN_CERTIFICATE's own length
    struct.pack_into("<II", image, entry, start, grown)  # the security entry
    return with_checksum(image)


def sign_container(platform, scenario: Scenario, folder: str, out: str) -> List[str]:
    """Signs out in place as the scenario asks; returns what is wrong with the premise."""
    unsigned = out + ".unsigned"
    os.rename(out, unsigned)
    sign = os.path.join(os.path.dirname(os.path.abspath(__file__)), "sign_container.sh")
    done = subprocess.run(["bash", sign, unsigned, out], cwd=folder, capture_output=True)
    if done.returncode != 0:
        return ["signing failed: %r" % done.stderr]
    data = open(out, "rb").read()
    if scenario.signed == "tampered":
        data = grow_certificate_table(data, platform.probe)
    elif scenario.signed == "fill":
        data += b"\x1a" * 40000
    with open(out, "wb") as f:
        f.write(data)
    if scenario.signed == "tampered":
        checked = subprocess.run(["osslsigncode", "verify", "-CAfile", "cert.pem", "-in", out], cwd=folder,
                                 capture_output=True, text=True)
        if "Signature verification: ok" not in checked.stdout:
            return ["premise: the grown table no longer verifies: %s" % checked.stdout[-400:]]
    return []


def build_container(platform, scenario: Scenario, folder: str, out: str) -> List[str]:
    """Writes the scenario's container to out; returns what is wrong with its premise."""
    problems = []
    if scenario.bare_stub:
        with open(out, "wb") as f:
            f.write(platform.stub)
    elif scenario.maker.startswith("pack"):
        stage = os.path.join(folder, "stage")
        os.mkdir(stage)
        stub_path = os.path.join(folder, "stub")
        with open(stub_path, "wb") as f:
            f.write(platform.stub)
        os.chmod(stub_path, 0o755)
        paths = []
        for member in scenario.members:
            path = os.path.join(stage, member.name)
            with open(path, "wb") as f:
                f.write(platform.probe if member.data == PROBE else member.data)
            os.utime(path, (member.mtime, member.mtime))
            paths.append(path)
        env = dict(os.environ)
        env.pop("SOURCE_DATE_EPOCH", None)
        command = [platform.pack, "-q"] + (["--store"] if scenario.maker == "pack-store" else []) + \
            platform.pack_stub_args(stub_path) + ["-o", out] + paths
        done = subprocess.run(command, capture_output=True, env=env)
        if done.returncode != 0:
            return ["sfxrun-pack failed: %r" % done.stderr]
        listed = {e.expanded.decode(): e for e in sfxcontainer.read_directory(open(out, "rb").read())[1:]}
        for name in scenario.compressed:
            if not listed[name].compressed:
                problems.append("premise: sfxrun-pack stored %s as it is" % name)
        for name in scenario.not_compressed:
            if listed[name].compressed:
                problems.append("premise: sfxrun-pack compressed %s" % name)
        if scenario.damage or scenario.no_record:
            data = bytearray(open(out, "rb").read())
            if scenario.no_record:
                data = bytearray(sfxcontainer.without_record(bytes(data)))
            if scenario.damage:
                data[damage_position(bytes(data), scenario.damage)] ^= 0x01
            with open(out, "wb") as f:
                f.write(data)
    else:
        entries = []
        for member in scenario.members:
            stored, data = stage_member(platform, member, folder)
            # surrogateescape: a name may carry bytes that are no character of the encoding.
            entries.append(sfxcontainer.Entry(stored.encode(platform.encoding, "surrogateescape"),
                                              member.name.encode(platform.encoding, "surrogateescape"),
                                              data, member.mtime,
                                              offset=member.offset))
        with open(out, "wb") as f:
            f.write(sfxcontainer.build(platform.stub, entries, count=scenario.count, gap=scenario.gap,
                                       tail=scenario.tail))
    if scenario.signed and not problems:
        problems += sign_container(platform, scenario, folder, out)
    os.chmod(out, 0o755)
    return problems


def check_report(platform, scenario: Scenario, report_path: str, temp: str, cwd: str, container: str,
                 entries, temp_text: Optional[str] = None) -> List[str]:
    if scenario.twin:
        # Whichever run came first took the base name; the other must have made a folder of its own.
        folders = []
        for path in (report_path, report_path + ".twin"):
            if os.path.exists(path):
                folders.append(os.path.basename(os.path.dirname(parse_report(open(path).read()).get("path", ""))))
        base = scenario.expect.folder
        problems = []
        if sorted(folders) != sorted([base, base + "(1)"]):
            return ["the two runs worked in %r, expected %r and %r" % (folders, base, base + "(1)")]
        for path in (report_path, report_path + ".twin"):
            folder = os.path.basename(os.path.dirname(parse_report(open(path).read())["path"]))
            one = Scenario(scenario.name, scenario.members, Expect(0, folder=folder))
            problems += check_report(platform, one, path, temp, cwd, container, entries)
        return problems
    e = scenario.expect
    if e.folder is None:
        return ["the program ran, though no start was expected"] if os.path.exists(report_path) else []
    if not os.path.exists(report_path):
        return ["the program did not run"]
    raw = open(report_path, "rb").read()
    report = parse_report(raw.decode(platform.encoding, errors="replace"))
    problems = []
    if not report["complete"]:
        problems.append("the report is incomplete")
    program = scenario.members[-1].name
    shown = temp_text.rstrip("\\") if temp_text else platform.path(temp.rstrip("/"))
    expected_path = platform.join(shown, e.folder, program)
    path_seen = report.get("path")
    if scenario.wide_paths:
        wide = re.search(rb"^wpath\t([0-9a-f]*)\r?$", raw, re.M)
        path_seen = bytes.fromhex(wide.group(1).decode()).decode("utf-8") if wide else None
    if path_seen != expected_path:
        problems.append("program path %r, expected %r" % (path_seen, expected_path))
    if report.get("cwd") != platform.path(cwd):
        problems.append("working folder %r, expected the launcher's %r" % (report.get("cwd"), platform.path(cwd)))
    if report.get("argc") != 0:
        problems.append("the program got %r arguments" % report.get("argc"))
    if report["dirs"]:
        problems.append("folders beside the program: %r" % report["dirs"])
    expected_files = {}
    for member, entry in zip(scenario.members, entries[1:]):
        data = platform.probe if member.data == PROBE else member.data
        # An expanded member keeps the stamp too: LZCopy hands the source's time on to what it writes.
        stamp = low_half(entry.mtime)
        expected_files[member.name] = (len(data), stamp, platform.digest(data))
    seen = report["files"]
    for name in sorted(set(seen) | set(expected_files)):
        if name not in seen:
            problems.append("%s is missing beside the program" % name)
        elif name not in expected_files:
            problems.append("unexpected file beside the program: %s" % name)
        else:
            size, stamp, digest = expected_files[name]
            got_size, got_stamp, got_digest = seen[name]
            if (got_size, got_digest) != (size, digest):
                problems.append("%s: %d bytes %s, expected %d bytes %s" % (name, got_size, got_digest, size, digest))
            if stamp is not None and got_stamp != stamp:
                problems.append("%s: stamp %d, expected %d" % (name, got_stamp, stamp))
    if platform.name == "posix":
        if report.get("launcher") != container:
            problems.append("the program's parent is %r, not the launcher" % report.get("launcher"))
        if container in report["fds"]:
            problems.append("the launcher holds its own file open while the program runs")
        # The temporary folder is shared by every user: the work folder must be the user's alone.
        if report.get("mode") != "700":
            problems.append("the work folder's mode is %s, not 700" % report.get("mode"))
    else:
        if report.get("container") != "free":
            problems.append("the launcher's own file is %s while the program runs" % report.get("container"))
        # SW_SHOW (5), whatever show state the launcher itself was started with.
        if report.get("show") != "5":
            problems.append("the program was started with show state %s, not SW_SHOW" % report.get("show"))
    return problems


@dataclass
class Job:
    """One prepared run: the container in place, the temporary folder made, what to compare after."""
    folder: str
    container: str
    cwd: str
    temp: str
    temp_text: str
    report_path: str
    env: Dict[str, str]
    args: List[str]
    fsize_limit: Optional[int]
    before_tree: Dict[str, Optional[bytes]]
    container_digest: str
    twin: bool = False
    locale: str = "ja"
    run_temp: Optional[str] = None  # where the work folder must be, when not in temp (its mount point)
    drive: Optional[str] = None     # Wine: the drive letter's link to temp in the prefix, removed after the run


def stretch(platform, scenario: Scenario, folder: str) -> Scenario:
    """The scenario with its stretched member renamed to reach its path length, premises following."""
    if scenario.stretched is None:
        return scenario
    temp = platform.path(os.path.join(folder, scenario.temp_dir))
    members = list(scenario.members)
    work = members[-1].name.split(".")[0]
    name = members[scenario.stretched].name
    stem, dot, extension = name.partition(".")
    # The program keeps its stem, which names the work folder: it grows after its first full stop.
    if scenario.stretched == len(members) - 1:
        stem, extension = stem + ".", extension
    room = scenario.path_length - (len(temp) + 1 + len(work) + 1) - len(stem) - len(dot) - len(extension)
    if room < 0:
        raise ValueError("the scratch folder is too deep for a path of %d characters" % scenario.path_length)
    grown = stem + "x" * room + dot + extension
    members[scenario.stretched] = dataclasses.replace(members[scenario.stretched], name=grown)
    renamed = lambda names: tuple(grown if n == name else n for n in names)  # noqa: E731
    return dataclasses.replace(scenario, members=members, compressed=renamed(scenario.compressed),
                               not_compressed=renamed(scenario.not_compressed))


class Skip(Exception):
    """A scenario this host cannot set up; the table reports it and goes on."""


def executable_temp_candidate() -> Optional[str]:
    """The POSIX launcher's next candidate after TMPDIR: a writable folder that can run programs."""
    for candidate in ("/tmp", "/var/tmp", os.environ.get("XDG_RUNTIME_DIR")):
        if candidate and os.path.isdir(candidate) and os.access(candidate, os.W_OK | os.X_OK) and \
                not os.statvfs(candidate).f_flag & os.ST_NOEXEC:
            return candidate
    return None


def mount_tmpfs(path: str, options: str):
    done = subprocess.run(["mount", "-t", "tmpfs", "-o", options, "tmpfs", path], capture_output=True)
    if done.returncode != 0:
        raise Skip("mounting a tmpfs (%s) is not permitted here: %s" %
                   (options, done.stderr.decode(errors="replace").strip()))


def prepare(platform, scenario: Scenario, folder: str) -> Tuple[Optional[Job], List[str]]:
    bin_dir, cwd, temp = (os.path.join(folder, d) for d in (scenario.container_dir, "cwd", scenario.temp_dir))
    for d in (bin_dir, cwd, temp) + tuple(os.path.join(folder, d) for d in scenario.decoys):
        os.makedirs(d)
    # The stub alone runs under its own file name.
    container = os.path.join(bin_dir, platform.stub_name if scenario.bare_stub else
                             scenario.container_file or platform.container_name)
    problems = build_container(platform, scenario, folder, container)
    if problems:
        return None, problems
    if scenario.planted:
        planted_folder = os.path.join(folder, "planted")
        os.makedirs(planted_folder)
        problems = build_container(platform, Scenario("planted", [Member("planted.exe")], scenario.expect, maker="pack"),
                                   planted_folder, os.path.join(bin_dir, scenario.planted))
        if problems:
            return None, problems
    run_temp = None
    if scenario.noexec_temp or (scenario.temp_missing and platform.name == "posix"):
        run_temp = executable_temp_candidate()
        if run_temp is None:
            raise Skip("no folder after TMPDIR here can run programs")
        # A work folder of an earlier run that was stopped would move this one to "(1)".
        shutil.rmtree(os.path.join(run_temp, scenario.expect.folder), ignore_errors=True)
    if scenario.noexec_temp:
        mount_tmpfs(temp, "noexec,size=1m")
    if scenario.tmpfs_temp:
        mount_tmpfs(temp, "size=%dm" % scenario.tmpfs_temp)
    for name, kind in scenario.taken:
        make_tree_entry(os.path.join(temp, name), kind)
    before_tree = snapshot(temp)
    if scenario.temp_mode is not None:
        os.chmod(temp, scenario.temp_mode)
    if scenario.temp_owner is not None:
        if os.geteuid() != 0 and os.geteuid() != scenario.temp_owner:
            return None, ["premise: only root can give the temporary folder to another user"]
        os.chown(temp, scenario.temp_owner, -1)
    os.utime(temp, (OLD_STAMP, OLD_STAMP))
    report_path = os.path.join(folder, "report.txt")
    env = {"SFXRUN_PROBE_REPORT": platform.path(report_path), "SFXRUN_PROBE_CONTAINER": platform.path(container)}
    env.update(scenario.probe_env)
    if scenario.temp_missing:
        os.rmdir(temp)
        temp = os.path.join(temp, "missing")
        before_tree = {}
    temp_text = platform.path(temp) + (platform.join("", "") if scenario.temp_trailing_separator else "")
    drive = None
    if scenario.tmpfs_temp and platform.name == "wine":
        drive, temp_text = platform.drive(temp)
    digest = hashlib.sha256(open(container, "rb").read()).hexdigest()
    return Job(folder, container, cwd, temp, temp_text, report_path, env, list(scenario.args),
               scenario.fsize_limit, before_tree, digest, scenario.twin, scenario.locale, run_temp, drive), []


def verify(platform, scenario: Scenario, job: Job, result: RunResult) -> List[str]:
    e = scenario.expect
    problems = list(result.problems)
    if result.exit != platform.status(e.exit):
        problems.append("exit status %#x, expected %#x" % (result.exit, platform.status(e.exit)))
    expected_messages = []
    if e.message:
        expected_messages.append((platform.message_text(e.message),
                                  platform.path(job.container).encode(platform.encoding), 0x30))
    if result.messages != expected_messages:
        problems.append("messages %r, expected %r" % (result.messages, expected_messages))

    entries = [] if scenario.bare_stub else sfxcontainer.read_directory(open(job.container, "rb").read())
    problems += check_report(platform, scenario, job.report_path, job.run_temp or job.temp, job.cwd, job.container,
                             entries, job.temp_text if job.drive else None)
    if job.run_temp and os.path.lexists(os.path.join(job.run_temp, e.folder)):
        problems.append("the work folder stays in %s" % job.run_temp)

    after_tree = snapshot(job.temp) if os.path.isdir(job.temp) else {}
    expected_tree = dict(job.before_tree)
    expected_tree.update(e.left)
    for name in sorted(set(after_tree) | set(expected_tree)):
        if name not in after_tree:
            problems.append("gone from the temporary folder: %s" % name)
        elif name not in expected_tree:
            problems.append("left in the temporary folder: %s" % name)
        elif expected_tree[name] is not None and after_tree[name] != expected_tree[name]:
            problems.append("%s holds %r, expected %r" % (name, after_tree[name][:64], expected_tree[name][:64]))
    if os.path.exists(os.path.join(job.folder, "outside.txt")):
        problems.append("a member was written outside the work folder")
    for decoy in scenario.decoys:
        if os.listdir(os.path.join(job.folder, decoy)):
            problems.append("the launcher wrote into the look-alike folder %s" % decoy)
    touched = os.path.isdir(job.temp) and os.stat(job.temp).st_mtime != OLD_STAMP
    if e.touched is not None and touched != e.touched:
        problems.append("the temporary folder was %s" % ("written" if touched else "not written"))
    if hashlib.sha256(open(job.container, "rb").read()).hexdigest() != job.container_digest:
        problems.append("the container's own bytes changed")
    if scenario.damage:
        problems += builder_refuses(platform, scenario, job)
    return problems


def builder_refuses(platform, scenario: Scenario, job: Job) -> List[str]:
    """sfxrun-pack's verify and extract refuse the damaged container; extract writes nothing of a
    member whose checksum fails."""
    problems = []
    done = subprocess.run([platform.pack, "verify", job.container], capture_output=True)
    member = "blob.bin" if "stored member" in scenario.damage else "notes.txt"
    named = "entry %d:" % (2 if member == "blob.bin" else 1)
    if done.returncode != 1:
        problems.append("verify ended with %d" % done.returncode)
    elif "member" in scenario.damage and named.encode() not in done.stderr:
        problems.append("verify did not name %s: %r" % (member, done.stderr))
    out = os.path.join(job.folder, "extracted")
    done = subprocess.run([platform.pack, "extract", "-q", job.container, out], capture_output=True)
    if done.returncode != 1:
        problems.append("extract ended with %d" % done.returncode)
    if "member" in scenario.damage and os.path.exists(os.path.join(out, member)):
        problems.append("extract wrote the damaged %s" % member)
    return problems


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("platform", choices=("posix", "wine"))
    parser.add_argument("--stub", required=True)
    parser.add_argument("--pack", required=True)
    parser.add_argument("--probe", required=True)
    parser.add_argument("--parent")
    parser.add_argument("--wine", default=os.environ.get("WINE64", "/usr/lib/wine/wine64"),
                        help="what starts a Windows program: wine64, or scripts/wine32.sh for i686 programs")
    parser.add_argument("--timeout", type=float, default=280, help="seconds the whole Windows session may take")
    parser.add_argument("--scratch", required=True)
    parser.add_argument("--keep", action="store_true", help="keep the scratch folder after a passing run")
    parser.add_argument("only", nargs="*")
    args = parser.parse_intermixed_args()

    platform = Posix(args) if args.platform == "posix" else Wine(args)
    # The launcher reports its path as the system resolves it: keep links out of the scratch path.
    scratch = os.path.realpath(args.scratch)
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch)

    passed = failed = 0
    start = time.monotonic()
    chosen = [s for s in SCENARIOS if platform.name in s.platforms and
              (not args.only or any(o in s.name for o in args.only))]
    outcomes = {}
    jobs = []
    for number, scenario in enumerate(chosen, 1):
        folder = os.path.join(scratch, "%02d" % number)
        try:
            scenario = stretch(platform, scenario, folder)
            job, problems = prepare(platform, scenario, folder)
        except Skip as reason:
            job, problems = None, None
            outcomes[number] = ("skip", str(reason))
        except Exception as error:  # a broken scenario fails alone; the table goes on
            job, problems = None, ["the scenario could not be prepared: %r" % error]
        if (scenario.noexec_temp or scenario.tmpfs_temp) and job is None and \
                os.path.ismount(os.path.join(folder, scenario.temp_dir)):
            subprocess.run(["umount", os.path.join(folder, scenario.temp_dir)])
        if problems is None:
            pass
        elif job is None:
            outcomes[number] = (problems, 0.0)
        else:
            jobs.append((number, scenario, job))
    for (number, scenario, job), result in zip(jobs, platform.run_all([job for _, _, job in jobs])):
        try:
            outcomes[number] = (verify(platform, scenario, job, result), result.seconds)
        except Exception as error:
            outcomes[number] = (["the scenario could not be checked: %r" % error], result.seconds)
        if job.drive:
            os.remove(job.drive)
        if os.path.ismount(job.temp):
            subprocess.run(["umount", job.temp])
    for number, scenario in enumerate(chosen, 1):
        problems, seconds = outcomes[number]
        if problems == "skip":
            passed += 1
            print("skip %s: %s" % (scenario.name, seconds))
        elif problems:
            failed += 1
            print("FAIL %s [%s]" % (scenario.name, os.path.join(scratch, "%02d" % number)))
            for problem in problems:
                print("     " + problem)
        else:
            passed += 1
            print("ok   %s (%.2f s)" % (scenario.name, seconds))
    print("%s: %d scenarios in %.1f s" % (platform.name, len(chosen), time.monotonic() - start))
    if failed == 0 and not args.keep:
        shutil.rmtree(scratch, ignore_errors=True)
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed or not chosen else 0


if __name__ == "__main__":
    sys.exit(main())
