"""The command line: the profile, the paths of the build, the corpus and sets, then each figure in turn."""
import argparse
import hashlib
import os
import shutil
import subprocess

from . import MB, Context, log
from . import __doc__ as PACKAGE_DOC
from .corpus import MixedStream, build_base, build_set, kind_samples
from .figure_codec import figure_codec
from .figure_footprint import figure_footprint
from .figure_in_process import figure_in_process
from .figure_instructions import figure_instructions
from .figure_kinds import figure_kinds
from .figure_packer import figure_packer
from .figure_whole import figure_whole
from .figure_windows import figure_windows
from .peers import pack_all
from .report import chart_from_csv, machine_description, markdown, write_chart, write_csv
from .timing import Results

# bench/, the folder above this package.
BENCH_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# Profiles: "full" is the figure set the documentation quotes; "quick" shows every figure in about a
# minute or two on a small corpus, for a first look.
PROFILES = {
    "full": dict(base_file=1_250_000, sizes=[1, 25, 250], counts=[1, 20, 250], codec_mb=4, rounds=5,
                 big_bytes=1 << 30, packer_bytes=1 << 30),
    "quick": dict(base_file=200_000, sizes=[1, 4, 16], counts=[1, 20, 100], codec_mb=1, rounds=3,
                  big_bytes=128 << 20, packer_bytes=128 << 20),
}


def main():
    parser = argparse.ArgumentParser(description=PACKAGE_DOC.splitlines()[0])
    parser.add_argument("--build", help="build folder made by bench/run.sh")
    parser.add_argument("--chart-from", metavar="CSV",
                        help="only draw the chart again from a stored results CSV (beside it), running nothing")
    parser.add_argument("--quick", action="store_true", help="small corpus, fewer rounds")
    parser.add_argument("--rounds", type=int, help="rounds per figure (default: 5, quick: 3)")
    parser.add_argument("--out", help="results folder (default: BUILD/results)")
    parser.add_argument("--skip", default="", help="comma list of figures to leave out: codec,whole,windows,footprint,packer")
    parser.add_argument("--baseline-szdd", help="bench_szdd built from an earlier revision, timed beside ours")
    parser.add_argument("--baseline-label", default="baseline", help="how the baseline's rows are named")
    parser.add_argument("--decode-ab", help="bench_decode_ab: our decoders and the baseline's in one process")
    args = parser.parse_args()
    if args.chart_from:
        return chart_from_csv(args.chart_from)
    if not args.build:
        parser.error("--build is required")

    ctx = Context()
    ctx.profile = "quick" if args.quick else "full"
    p = PROFILES[ctx.profile]
    ctx.rounds = args.rounds or p["rounds"]
    ctx.build = os.path.abspath(args.build)
    bindir = os.path.join(ctx.build, "native", "bin")
    ctx.stub = os.path.join(bindir, "sfxrun-stub")
    ctx.pack = os.path.join(bindir, "sfxrun-pack")
    ctx.szdd = os.path.join(bindir, "bench_szdd")
    ctx.mspack = os.path.join(bindir, "bench_mspack")
    ctx.lz32_exe = os.path.join(bindir, "bench_lz32_copy.exe")
    ctx.exit_program = os.path.join(bindir, "bench_exit_at_once")
    ctx.exit_source = os.path.join(BENCH_DIR, "peers", "exit_at_once.c")
    ctx.stub32 = os.path.join(ctx.build, "win32", "bin", "sfxrun-stub.exe")
    ctx.stub64 = os.path.join(ctx.build, "win64", "bin", "sfxrun-stub64.exe")
    ctx.baseline_szdd = os.path.abspath(args.baseline_szdd) if args.baseline_szdd else None
    ctx.baseline_label = args.baseline_label
    ctx.decode_ab = os.path.abspath(args.decode_ab) if args.decode_ab else None
    ctx.work = os.path.join(ctx.build, "work-" + ctx.profile)
    ctx.wineprefix = os.path.join(ctx.build, "wineprefix")
    ctx.big_bytes = p["big_bytes"]
    ctx.packer_bytes = p["packer_bytes"]
    out_dir = os.path.abspath(args.out or os.path.join(ctx.build, "results"))
    os.makedirs(out_dir, exist_ok=True)
    ctx.run_tmp = os.path.join(ctx.work, "tmp")
    ctx.run_cwd = os.path.join(ctx.work, "cwd")
    for d in (ctx.run_tmp, ctx.run_cwd):
        shutil.rmtree(d, ignore_errors=True)
        os.makedirs(d)
    skip = set(filter(None, args.skip.split(",")))
    ctx.machine = machine_description(ctx.work)
    tree = subprocess.run(["git", "-C", BENCH_DIR, "describe", "--always", "--dirty"],
                          capture_output=True, text=True).stdout.strip()
    ctx.machine += f"; source tree {tree or 'unknown'}"
    log(ctx.machine)

    log("making the corpus")
    base, binaries = build_base(os.path.join(ctx.work, "corpus"), p["base_file"])
    mixed = MixedStream(base)
    ctx.digest = hashlib.sha256(mixed.period).hexdigest()[:16]
    with open(os.path.join(out_dir, f"corpus-{ctx.profile}.txt"), "w") as f:
        f.write(f"mixed stream digest {ctx.digest}, {len(mixed.period)} bytes\n")
        f.write("binaries: " + " ".join(binaries) + "\n")
    base_total = sum(os.path.getsize(x) for x in base)
    base_mb = base_total // MB

    sets = {}
    size_sets = []
    for mb in p["sizes"]:
        name = f"{mb} MB, 20 files"
        sets[name] = build_set(ctx.work, f"s{mb}-n20", mb * MB, 20, base, mixed, ctx.exit_program)
        size_sets.append((mb, name))
    count_sets = []
    for n in p["counts"]:
        name = f"{base_mb} MB, {n} files"
        sets[name] = build_set(ctx.work, f"s{base_mb}-n{n}", base_total, n, base, mixed, ctx.exit_program)
        count_sets.append((n, name))
    main_set = f"{base_mb} MB, 20 files"

    ctx.codec_bytes = p["codec_mb"] * MB
    sample = os.path.join(ctx.work, "codec", "sample.bin")
    os.makedirs(os.path.dirname(sample), exist_ok=True)
    mixed.write(sample, 0, ctx.codec_bytes)

    results = Results()
    if "codec" not in skip:
        figure_codec(ctx, results, sample)
        kinds = kind_samples(ctx, base)
        figure_kinds(ctx, results, kinds)
        figure_instructions(ctx, results, sample, kinds)
        figure_in_process(ctx, results, sample, kinds)
    if "whole" not in skip:
        figure_whole(ctx, results, sets)
    if "windows" not in skip:
        # The largest set repeats its 25 MB mixed stream, and 7z's 32 MiB dictionary reaches back over
        # a whole lap, so 7-Zip decodes most of it as a few long matches; the same size that never
        # repeats shows both sides on data that does not flatter either.
        windows_sets = dict(sets)
        largest = max(p["sizes"])
        name = f"{largest} MB, 20 files, not repeating"
        windows_sets[name] = build_set(ctx.work, f"s{largest}-n20-vary", largest * MB, 20, base, mixed,
                                       ctx.exit_program, vary=True)
        figure_windows(ctx, results, windows_sets)
    if "footprint" not in skip:
        small = pack_all(ctx, sets[size_sets[0][1]], size_sets[0][1])["sfxrun --store"]
        figure_footprint(ctx, results, small)
    if "packer" not in skip:
        figure_packer(ctx, results, mixed)

    ctx.machine += f"; load average at end {os.getloadavg()[0]:.1f}"
    order = [name for _, name in size_sets] + [name for _, name in count_sets if name != main_set]
    text = markdown(ctx, results, order, main_set)
    print(text)
    with open(os.path.join(out_dir, f"results-{ctx.profile}.md"), "w") as f:
        f.write(text)
    write_csv(os.path.join(out_dir, f"results-{ctx.profile}.csv"), results)
    if not {"whole", "windows"} <= skip:
        write_chart(os.path.join(out_dir, f"scale-{ctx.profile}.png"), ctx, results, size_sets, count_sets)
    log(f"results in {out_dir}")
    return 0

