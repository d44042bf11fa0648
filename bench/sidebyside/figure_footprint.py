"""Figure 5: the stubs' sizes and the reads the stub makes on its own file to find the container."""
import os
import re
import shutil

from . import MB, log
from .tables import fmt
from .timing import median, pack, run


def count_locating_reads(ctx, container):
    """Reads (read, pread64) on the container's own file before the work folder is made."""
    trace = os.path.join(ctx.work, "strace.txt")
    env = dict(os.environ, TMPDIR=ctx.run_tmp)
    run(["strace", "-f", "-y", "-o", trace, "-e", "trace=read,pread64,mkdir,mkdirat,openat", container],
        cwd=ctx.run_cwd, env=env)
    me = re.escape(os.path.realpath(container))
    reads = 0
    read_bytes = 0
    pattern = re.compile(r"(?:read|pread64)\(\d+<" + me + r">.*\)\s+=\s+(\d+)")
    with open(trace) as f:
        for line in f:
            if "mkdir(" in line or "mkdirat(" in line:
                break
            m = pattern.search(line)
            if m:
                reads += 1
                read_bytes += int(m.group(1))
    os.remove(trace)
    return reads, read_bytes


def figure_footprint(ctx, results, small_container):
    for label, path in [("sfxrun-stub.exe (i686)", ctx.stub32), ("sfxrun-stub64.exe (x86_64)", ctx.stub64),
                        ("sfxrun-stub (POSIX x86_64)", ctx.stub)]:
        if os.path.exists(path):
            results.add("5 footprint", "stub size", label, "file bytes", "bytes", [os.path.getsize(path)])
    reads, got = count_locating_reads(ctx, small_container)
    label = f"{os.path.getsize(small_container) / MB:.1f} MB container"
    results.add("5 footprint", label, "sfxrun-stub", "reads on own file to locate", "reads", [reads])
    results.add("5 footprint", label, "sfxrun-stub", "bytes read to locate", "bytes", [got])
    big_dir = os.path.join(ctx.work, "big")
    shutil.rmtree(big_dir, ignore_errors=True)
    os.makedirs(big_dir)
    free = shutil.disk_usage(big_dir).free
    if free < 3 * ctx.big_bytes + (2 << 30):
        log("not enough free disk for the large container: left out")
        return
    try:
        zeros = os.path.join(big_dir, "zeros.bin")
        with open(zeros, "wb") as f:
            f.truncate(ctx.big_bytes)
        big = os.path.join(big_dir, "big.sfx")
        log(f"packing a {ctx.big_bytes >> 20} MiB stored container for the read count")
        pack([ctx.pack, "--store", "-q", "-o", big, zeros, ctx.exit_program])
        os.remove(zeros)
        reads, got = count_locating_reads(ctx, big)
        label = f"{os.path.getsize(big) / (1 << 30):.2f} GiB container"
        results.add("5 footprint", label, "sfxrun-stub", "reads on own file to locate", "reads", [reads])
        results.add("5 footprint", label, "sfxrun-stub", "bytes read to locate", "bytes", [got])
    finally:
        shutil.rmtree(big_dir, ignore_errors=True)


def table(results):
    """Figure 5's table: stub sizes, then the reads to locate in each container."""
    lines = []
    if any(r[0] == "5 footprint" for r in results.rows):
        lines.append("### 5. Footprint")
        lines.append("")
        lines.append("| what | figure |")
        lines.append("| --- | ---: |")
        for row in [r for r in results.rows if r[0] == "5 footprint"]:
            what = row[2] if row[1] == "stub size" else f"{row[1]}: {row[3]}"
            lines.append(f"| {what} | {fmt(median(row[5]), row[4])} |")
        lines.append("")
    return lines
