#!/usr/bin/env python3
"""The WebAssembly builder's bench row: packing a mixed sample (compressed) through sfxrun-pack.wasm
under Node against the native encoder on one thread, as a ratio of speeds (of the best run of each,
and each round's); and the WebAssembly memory a pack of one large member ends with (memory only grows, so that is its peak).
A figure to read, never a pass/fail test.

Usage: bench/wasm_pack.py [--native build/native] [--wasm build/wasm] [--work DIR]
                          [--sample-mb 16] [--large-mb 1024] [--rounds 3]
"""
import argparse
import os
import random
import resource
import statistics
import subprocess
import sys
import tempfile
import time

MIX_BLOCK = 64 * 1024
WORDS = ("the of and to in a is that for it as was with be by on not this are or from at which have "
         "an they you were one all we their has would when if so no will more can out up what about "
         "launcher folder file member program container archive install window system setup version "
         "data value table record index offset length buffer stream copy extract expand").split()


def mixed_sample(path, size):
    """64 KiB blocks in turn of generated text, machine binaries, a generated table and noise: the
    blend of kinds a download carries."""
    rng = random.Random(29)
    text = " ".join(rng.choices(WORDS, k=size // 5)).encode()
    binaries = b""
    for name in sorted(os.listdir("/usr/bin")):
        p = os.path.join("/usr/bin", name)
        if len(binaries) >= size // 4 or os.path.islink(p) or not os.path.isfile(p):
            continue
        with open(p, "rb") as f:
            head = f.read()
        if head[:4] == b"\x7fELF" and len(head) > 100_000:
            binaries += head
    table = "".join(f"{n},{2000 + n % 25}-{1 + n % 12:02d},{rng.randint(0, 999999) / 100:.2f}\n"
                    for n in range(size // 24)).encode()
    noise = rng.randbytes(size // 4)
    kinds = [text, binaries, table, noise]
    out = bytearray()
    at = 0
    while len(out) < size:
        for kind in kinds:
            out += kind[at % max(1, len(kind) - MIX_BLOCK):][:MIX_BLOCK]
        at += MIX_BLOCK
    with open(path, "wb") as f:
        f.write(out[:size])


def cpu_seconds(command, env=None):
    """CPU time of one run (user and system): on a shared machine it moves far less than the
    wall clock, and both sides here use one thread."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, env=env)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


def interleaved(commands, rounds, env):
    """The CPU times of each command over rounds taken in turn, so both meet the same load."""
    times = [[] for _ in commands]
    for _ in range(rounds):
        for i, command in enumerate(commands):
            times[i].append(cpu_seconds(command, env))
    return times


PEAK_SCRIPT = r"""
import fs from 'node:fs';
const [lib, wasm, ...args] = process.argv.slice(1);
const { compile, run } = await import(lib + '/sfxrun.mjs');
const { nodeHost, writeFully } = await import(lib + '/node-host.mjs');
let peak = 0;
const status = run(await compile(fs.readFileSync(wasm)), args, nodeHost, {
  stdout: (b) => writeFully(1, b), stderr: (b) => writeFully(2, b), onMemory: (bytes) => { peak = bytes; } });
console.log(JSON.stringify({ status, peak }));
"""


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--native", default="build/native")
    parser.add_argument("--wasm", default="build/wasm")
    parser.add_argument("--work", default=None)
    parser.add_argument("--sample-mb", type=int, default=16)
    parser.add_argument("--large-mb", type=int, default=1024, help="0 leaves the memory row out")
    parser.add_argument("--rounds", type=int, default=3)
    a = parser.parse_args()
    package = os.path.abspath(os.path.join(a.wasm, "web", "npm", "package"))
    command = ["node", os.path.join(package, "bin", "sfxrun-pack.mjs")]
    encoder = os.path.abspath(os.path.join(a.native, "bin", "bench_szdd"))
    work = a.work or tempfile.mkdtemp(prefix="sfxrun-wasm-bench-")
    os.makedirs(work, exist_ok=True)

    sample = os.path.join(work, "sample.exe")   # the program last, so no warning about starting it
    mixed_sample(sample, a.sample_mb * 1_000_000)
    mb = os.path.getsize(sample) / 1e6
    out = os.path.join(work, "out")
    env = dict(os.environ, SOURCE_DATE_EPOCH="1700000000")
    natives, wasms, starts = interleaved([[encoder, "encode-one-thread", sample, out + ".szdd"],
                                          command + ["--windows", "-q", "-o", out + ".exe", sample],
                                          ["node", "-e", ""]], a.rounds, env)
    native, wasm = min(natives), min(wasms)
    # Each round's ratio as well: on a shared machine their spread says how far to trust the best.
    ratios = sorted(n / w for n, w in zip(natives, wasms))
    node = subprocess.check_output(["node", "--version"], text=True).strip()
    print(f"| case (MB/s of input by CPU time, best of {a.rounds}) | native encoder, one thread | "
          f"sfxrun-pack.wasm under Node {node} | ratio of the best | ratio by round: median (min to max) |")
    print("|---|---|---|---|---|")
    print(f"| mixed sample {mb:.0f} MB, compressed | {mb / native:.1f} MB/s | {mb / wasm:.1f} MB/s | "
          f"{native / wasm:.2f}× | {statistics.median(ratios):.2f}× ({ratios[0]:.2f} to {ratios[-1]:.2f}) |")
    print(f"| (of which Node's own start-up, `node -e ''`) | | {min(starts):.3f} s | | |")

    if a.large_mb > 0:
        large = os.path.join(work, "large.exe")
        with open(sample, "rb") as f:
            piece = f.read()
        with open(large, "wb") as f:
            for _ in range(a.large_mb * 1024 * 1024 // len(piece)):
                f.write(piece)
            f.write(piece[:a.large_mb * 1024 * 1024 % len(piece)])
        for store in (["--store"], []):
            start = time.perf_counter()
            result = subprocess.run(["node", "--input-type=module", "-e", PEAK_SCRIPT, package + "/lib",
                                     package + "/sfxrun-pack.wasm", "--windows", "-q", *store, "-o",
                                     out + "-large.exe", large], capture_output=True, text=True, env=env)
            seconds = time.perf_counter() - start
            line = result.stdout.strip().splitlines()[-1] if result.stdout.strip() else "{}"
            print(f"| {a.large_mb} MiB member{' stored' if store else ', compressed'} | peak WebAssembly memory "
                  f"{line} | {seconds:.1f} s | {result.stderr.strip()[:200]} |")
        os.remove(large)
    return 0


if __name__ == "__main__":
    sys.exit(main())
