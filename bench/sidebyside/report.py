"""The run's report: the Markdown tables and target lines, the CSV of every sample, the scale chart."""
import csv
import os
import platform
import re
import subprocess

from . import MB, BenchError, Context, log
from . import figure_codec, figure_footprint, figure_in_process, figure_instructions, figure_kinds
from . import figure_packer, figure_whole, figure_windows
from .corpus import BASE_FILES
from .figure_whole import WHOLE_KINDS
from .figure_windows import WINDOWS_KINDS
from .tables import fmt, ratio
from .timing import Results, median


def machine_description(work):
    def sh(cmd):
        try:
            return subprocess.run(cmd, shell=True, capture_output=True, text=True).stdout.strip()
        except OSError:
            return ""
    model = sh("lscpu | sed -n 's/^Model name:[ \\t]*//p' | head -1")
    mem = sh("free -h | awk '/^Mem:/ {print $2}'")
    disk = sh(f"df -h {work} | awk 'NR==2 {{print $1\" \"$2\" (\"$4\" free)\"}}'")
    fs = sh(f"df --output=fstype {work} | tail -1")
    return (f"nproc {os.cpu_count()}, CPU {model or platform.processor()}, memory {mem}, disk {disk} {fs}, "
            f"kernel {platform.release()}, load average at start {os.getloadavg()[0]:.1f}")


def markdown(ctx, results, sets_order, main_set):
    lines = []
    lines.append(f"Machine: {ctx.machine}.  ")
    lines.append(f"Profile `{ctx.profile}`, {ctx.rounds} rounds, medians; corpus digest {ctx.digest}.")
    lines.append("")
    lines += figure_codec.decode_table(results)
    lines += figure_kinds.table(results)
    lines += figure_instructions.table(results)
    lines += figure_in_process.table(ctx, results)
    lines += figure_codec.encode_table(ctx, results)
    lines += figure_whole.table(results, sets_order)
    lines += figure_windows.table(ctx, results, sets_order)
    lines += figure_footprint.table(results)
    lines += figure_packer.table(results)
    lines.append("### Targets (ratios from this run)")
    lines.append("")
    lines.append("| target | measured | met |")
    lines.append("| --- | ---: | --- |")
    case = f"{ctx.codec_bytes / MB:g} MB sample"
    d = ratio(results.get("1 decode", case, "sfxlz SzddDecode, memory to memory", "MB/s of output (in-process timer)"),
              results.get("1 decode", case, "libmspack, memory to memory", "MB/s of output (in-process timer)"))
    d2 = ratio(results.get("1 decode", case, "sfxrun LZ service (LZCopy), file to file", "MB/s of output (in-process timer)"),
               results.get("1 decode", case, "libmspack, file to file", "MB/s of output (in-process timer)"))
    eb = ratio(results.get("2 encode", case, "sfxlz SzddEncode", "compressed bytes"),
               results.get("2 encode", case, "mscompress", "compressed bytes"))
    es = results.get("2 encode", case, "sfxlz SzddEncode", "MB/s of input (in-process timer)")
    es_cpu = results.get("2 encode", case, "sfxlz SzddEncode", "MB/s of input by CPU time")
    es1 = results.get("2 encode", case, "sfxlz SzddEncode, one thread", "MB/s of input (in-process timer)")
    d_cpu = ratio(results.get("1 decode", case, "sfxlz SzddDecode, memory to memory", "MB/s of output by CPU time"),
                  results.get("1 decode", case, "libmspack, memory to memory", "MB/s of output by CPU time"))
    c = lambda kind: results.get("3/4 whole run", main_set, kind, "cpu (user+sys)")
    w = lambda kind: results.get("3/4 whole run", main_set, kind, "wall")
    ws = ratio(w("sfxrun --store"), w("floor"))
    wc = ratio(w("sfxrun compressed"), w("makeself --gzip"))
    yes = lambda ok: "yes" if ok else "**no**"
    lines.append(f"| decode ≥ 15× libmspack (memory to memory) | {d:.2f}× | {yes(d >= 15)} |")
    lines.append(f"| (the same by CPU time) | {d_cpu:.2f}× | {yes(d_cpu >= 15)} |")
    lines.append(f"| (LZ service file to file against libmspack file to file) | {d2:.2f}× | {yes(d2 >= 15)} |")
    lines.append(f"| encoder output ≤ 0.94× mscompress's bytes | {eb:.3f}× | {yes(eb <= 0.94)} |")
    lines.append(f"| encoder speed ≥ 20 MB/s | {es:.1f} MB/s | {yes(es >= 20)} |")
    lines.append(f"| (the same by CPU time) | {es_cpu:.1f} MB/s | {yes(es_cpu >= 20)} |")
    lines.append(f"| (the same on one thread) | {es1:.1f} MB/s | {yes(es1 >= 20)} |")
    lines.append(f"| whole run, stored members ≤ 1.5× the floor ({main_set}) | {ws:.2f}× | {yes(ws <= 1.5)} |")
    lines.append(f"| whole run, compressed members ≤ 0.15× makeself --gzip ({main_set}) | {wc:.2f}× | {yes(wc <= 0.15)} |")
    dec = lambda name: results.get("1 decode", case, name, "MB/s of output (in-process timer)")
    dec_cpu = lambda name: results.get("1 decode", case, name, "MB/s of output by CPU time")
    mspack_mem = dec("libmspack, memory to memory")
    for name in ["sfxlz SzddDecode, memory to memory", "sfxlz SzddStreamDecode, memory to memory"]:
        short = name.split(",")[0].replace("sfxlz ", "")
        m = ratio(dec(name), mspack_mem)
        m_cpu = ratio(dec_cpu(name), dec_cpu("libmspack, memory to memory"))
        lines.append(f"| {short} ≥ 9× libmspack (memory to memory) | {m:.2f}× | {yes(m >= 9)} |")
        lines.append(f"| (the same by CPU time) | {m_cpu:.2f}× | {yes(m_cpu >= 9)} |")
        key = "whole_mspack_ratio" if short == "SzddDecode" else "stream_mspack_ratio"
        m_ab = results.get("1d in process", "mixed sample", key, key)
        if m_ab == m_ab:
            lines.append(f"| (the same in one process, figure 1d) | {m_ab:.2f}× | {yes(m_ab >= 9)} |")
        if ctx.baseline_szdd:
            g = ratio(dec(name), dec(f"{name} ({ctx.baseline_label})"))
            g_cpu = ratio(dec_cpu(name), dec_cpu(f"{name} ({ctx.baseline_label})"))
            lines.append(f"| {short} ≥ 1.8× {ctx.baseline_label} (mixed sample) | {g:.2f}× | {yes(g >= 1.8)} |")
            lines.append(f"| (the same by CPU time) | {g_cpu:.2f}× | {yes(g_cpu >= 1.8)} |")
            key = "whole_ratio" if short == "SzddDecode" else "stream_ratio"
            g_ab = results.get("1d in process", "mixed sample", key, key)
            if g_ab == g_ab:
                lines.append(f"| (the same in one process, figure 1d) | {g_ab:.2f}× | {yes(g_ab >= 1.8)} |")
    if ctx.baseline_szdd:
        name = "sfxrun LZ service (LZCopy), file to file"
        g = ratio(dec(name), dec(f"{name} ({ctx.baseline_label})"))
        g_cpu = ratio(dec_cpu(name), dec_cpu(f"{name} ({ctx.baseline_label})"))
        lines.append(f"| LZ service file to file ≥ 1.5× {ctx.baseline_label} | {g:.2f}× | {yes(g >= 1.5)} |")
        lines.append(f"| (the same by CPU time) | {g_cpu:.2f}× | {yes(g_cpu >= 1.5)} |")
        for v in ["SzddDecode", "SzddStreamDecode"] if any(r[0] == "1b kinds" for r in results.rows) else []:
            worst = min((ratio(results.get("1b kinds", k, v, "MB/s of output by CPU time"),
                               results.get("1b kinds", k, f"{v} ({ctx.baseline_label})", "MB/s of output by CPU time")), k)
                        for k in dict.fromkeys(r[1] for r in results.rows if r[0] == "1b kinds"))
            lines.append(f"| {v} not slower than {ctx.baseline_label} on any kind (worst: {worst[1]}) | "
                         f"{worst[0]:.2f}× | {yes(worst[0] >= 1.0)} |")
        ab_kinds = [r[1] for r in results.rows if r[0] == "1d in process" and r[2] == "whole_ratio" and r[1] != "mixed sample"]
        for v, key in [("SzddDecode", "whole_ratio"), ("SzddStreamDecode", "stream_ratio")] if ab_kinds else []:
            worst = min((results.get("1d in process", k, key, key), k) for k in ab_kinds)
            lines.append(f"| (the same in one process, figure 1d: {v}, worst: {worst[1]}) | {worst[0]:.2f}× | "
                         f"{yes(worst[0] >= 1.0)} |")
    gz = results.get("2 encode", case, "gzip -9 (reference)", "MB/s of input by CPU time")
    one = results.get("2 encode", case, "sfxlz SzddEncode, one thread", "MB/s of input by CPU time")
    lines.append(f"| encoder on one thread ≥ 2× gzip -9 (CPU time) | {ratio(one, gz):.2f}× | {yes(ratio(one, gz) >= 2)} |")
    two = results.get("2 encode", case, "sfxlz SzddEncode, two threads", "MB/s of input (in-process timer)")
    lines.append(f"| (second thread: two threads against one, wall time; no target) | {ratio(two, es1):.2f}× | – |")
    ws_cpu = ratio(c("sfxrun --store"), c("floor"))
    wc_cpu = ratio(c("sfxrun compressed"), c("makeself --gzip"))
    lines.append(f"| (stored against the floor by CPU time) | {ws_cpu:.2f}× | {yes(ws_cpu <= 1.5)} |")
    lines.append(f"| (compressed against makeself --gzip by CPU time) | {wc_cpu:.2f}× | {yes(wc_cpu <= 0.15)} |")
    peaks = [r for r in results.rows if r[0] == "6 packer" and r[3] == "peak RSS"]
    if peaks:
        peak = max(median(r[5]) for r in peaks)
        lines.append(f"| packer peak RSS < 64 MiB on a {ctx.packer_bytes >> 20} MiB member | {fmt(peak, 'KiB')} | "
                     f"{yes(peak < 64 * 1024)} |")
    # A target whose figure was left out of this run (--skip) has no line.
    start = lines.index("### Targets (ratios from this run)")
    lines[start:] = [line for line in lines[start:] if "nan×" not in line and "nan MB/s" not in line]
    return "\n".join(lines) + "\n"


def write_csv(path, results):
    with open(path, "w", newline="") as f:
        out = csv.writer(f)
        out.writerow(["figure", "case", "variant", "metric", "unit", "median", "samples"])
        for figure, case, variant, metric, unit, samples in results.rows:
            out.writerow([figure, case, variant, metric, unit, f"{median(samples):.6g}",
                          ";".join(f"{s:.6g}" for s in samples)])


def write_chart(path, ctx, results, size_sets, count_sets):
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        log("matplotlib is missing (python3-matplotlib): no chart")
        return False
    linux = any(r[0] == "3/4 whole run" for r in results.rows)
    windows = any(r[0] == "3w windows whole run" for r in results.rows)
    # A column for each figure the run has: a left-out figure would leave an axis with nothing to scale.
    series = []
    if linux:
        series += [(size_sets, "payload (MB), 20 files", "3/4 whole run", WHOLE_KINDS),
                   (count_sets, "files (25 MB payload)", "3/4 whole run", WHOLE_KINDS)]
    if windows:
        series.append((size_sets, "payload (MB), 20 files: Windows under wine64", "3w windows whole run",
                       WINDOWS_KINDS))
    if not series:
        return False
    fig, axes = plt.subplots(2, len(series), figsize=(max(12, 6 * len(series)), 9.5), squeeze=False)
    series = [(sets, xlabel, col, figure, kinds) for col, (sets, xlabel, figure, kinds) in enumerate(series)]
    for sets, xlabel, col, figure, kinds in series:
        xs = [x for x, _ in sets]
        for kind in kinds:
            times = [results.get(figure, name, kind, "wall") for _, name in sets]
            rss = [results.get(figure, name, kind, "peak RSS") / 1024 for _, name in sets]
            style = "-o" if kind.startswith("sfxrun") else ":k^" if "floor" in kind else "--s"
            axes[0][col].plot(xs, times, style, label=kind)
            axes[1][col].plot(xs, rss, style, label=kind)
        if figure != "3/4 whole run" and linux:
            axes[0][col].legend(fontsize=8, loc="upper left")
        for row, ylabel in [(0, "wall time (s, median)"), (1, "peak RSS (MiB, median)")]:
            ax = axes[row][col]
            ax.set_xscale("log")
            if row == 0:
                ax.set_yscale("log")
            else:
                # From zero, so that a small difference in memory does not look like a large one.
                ax.set_ylim(bottom=0)
            ax.set_xlabel(xlabel)
            ax.set_ylabel(ylabel)
            ax.set_xticks(xs)
            ax.set_xticklabels([str(x) for x in xs])
            ax.grid(True, which="both", alpha=0.3)
    # Every panel draws the same series in the same styles: one legend for all, above the caption.
    handles, labels = axes[0][0].get_legend_handles_labels()
    fig.legend(handles, labels, loc="lower center", ncol=len(WHOLE_KINDS), fontsize=9,
               bbox_to_anchor=(0.5, 0.045), frameon=False)
    captions = []
    if linux:
        captions.append("floor: no launcher, only the work every one of them must do: a /bin/sh -c that copies the "
                        "expanded files into a fresh folder (cp -r), starts the program and removes the folder (rm -r)")
    if windows:
        captions.append("wine64 floor: the exiting program alone under wine64 (Wine's start)")
    fig.text(0.5, 0.012, "; ".join(captions), ha="center", fontsize=9)
    cores = getattr(ctx, "cores", None) or os.cpu_count()
    fig.suptitle(f"Whole run at scale ({ctx.profile} profile, {ctx.rounds} rounds, shared {cores}-core machine)")
    fig.tight_layout(rect=(0, 0.075, 1, 1))
    fig.savefig(path, dpi=100)
    return True


def chart_from_csv(csv_path):
    """Draws the chart again from a stored results CSV, without running anything."""
    results = Results()
    with open(csv_path, newline="") as f:
        for row in csv.DictReader(f):
            samples = [float(x) for x in row["samples"].split(";") if x]
            results.add(row["figure"], row["case"], row["variant"], row["metric"], row["unit"], samples)
    # The scale sets are "<MB> MB, <n> files": the sizes are the sets of 20 files, the counts those
    # of the payload that appears with more than one file count.
    sets = set()
    for figure, case, *_ in results.rows:
        match = re.fullmatch(r"(\d+) MB, (\d+) files", case)
        if figure in ("3/4 whole run", "3w windows whole run") and match:
            sets.add((int(match.group(1)), int(match.group(2))))
    if not sets:
        raise BenchError(f"{csv_path} holds no whole-run rows")
    size_sets = sorted((mb, f"{mb} MB, {n} files") for mb, n in sets if n == BASE_FILES)
    base_mb = max({mb for mb, _ in sets}, key=lambda mb: sum(1 for m, _ in sets if m == mb))
    count_sets = sorted((n, f"{mb} MB, {n} files") for mb, n in sets if mb == base_mb)
    ctx = Context()
    name = os.path.basename(csv_path)
    ctx.profile = re.fullmatch(r"results-(\w+)\.csv", name).group(1) if re.fullmatch(r"results-(\w+)\.csv", name) else "stored"
    ctx.rounds = max(len(row[5]) for row in results.rows)
    # The machine line of the Markdown results beside the CSV tells how many cores the run had.
    md = os.path.join(os.path.dirname(csv_path), f"results-{ctx.profile}.md")
    if os.path.exists(md):
        with open(md) as f:
            found = re.search(r"nproc (\d+)", f.read())
        ctx.cores = int(found.group(1)) if found else None
    out = os.path.join(os.path.dirname(os.path.abspath(csv_path)), f"scale-{ctx.profile}.png")
    if not write_chart(out, ctx, results, size_sets, count_sets):
        return 1
    log(f"chart in {out}")
    return 0
