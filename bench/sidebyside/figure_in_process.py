"""Figure 1d: our decoders against the baseline's and libmspack's in one process (bench_decode_ab)."""
import os
import subprocess

from . import BenchError, log
from .figure_kinds import decoded_streams

# What bench_decode_ab prints, in the order of figure 1d's columns.
IN_PROCESS_FIELDS = [("whole_ratio", "×"), ("stream_ratio", "×"), ("whole", "MB/s"), ("whole_base", "MB/s"),
                     ("stream", "MB/s"), ("stream_base", "MB/s"), ("mspack", "MB/s"), ("whole_mspack_ratio", "×"),
                     ("stream_mspack_ratio", "×")]


def figure_in_process(ctx, results, sample_path, kinds):
    """Figure 1d: our decoders against the baseline's in one process, on the sample and each kind."""
    if not ctx.decode_ab:
        return
    cases = decoded_streams(ctx, kinds)
    rounds = str(max(41, 8 * ctx.rounds + 1))
    for case, stream in cases.items():
        if not os.path.exists(stream):
            continue
        log(f"in-process comparison: {case}")
        out = subprocess.run([ctx.decode_ab, stream, rounds], capture_output=True, text=True)
        if out.returncode != 0:
            raise BenchError(f"bench_decode_ab failed on {case}: {out.stderr.strip()}")
        values = dict(item.split("=") for item in out.stdout.split())
        for key, unit in IN_PROCESS_FIELDS:
            if key in values:
                results.add("1d in process", case, key, key, unit, [float(values[key])])


def table(ctx, results):
    """Figure 1d's table: a row per data set with the fields of IN_PROCESS_FIELDS; none without a baseline."""
    lines = []
    ab_rows = [r for r in results.rows if r[0] == "1d in process"]
    if ab_rows:
        cases = list(dict.fromkeys(r[1] for r in ab_rows))
        ab = lambda case, key: results.get("1d in process", case, key, key)
        lines.append(f"#### 1d. Against {ctx.baseline_label} in one process (CPU time of the thread; ratio: median "
                     "of the rounds' ratios; MB/s: fastest round)")
        lines.append("")
        lines.append("| data | SzddDecode × baseline | SzddStreamDecode × baseline | SzddDecode MB/s | baseline | "
                     "SzddStreamDecode MB/s | baseline | libmspack MB/s | SzddDecode × libmspack | "
                     "SzddStreamDecode × libmspack |")
        lines.append("| --- | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: |")
        cell = lambda value, unit: "n/a" if value != value else f"{value:.2f}×" if unit == "×" else f"{value:.0f}"
        for case in cases:
            lines.append(f"| {case} | " + " | ".join(cell(ab(case, key), unit) for key, unit in IN_PROCESS_FIELDS) +
                         " |")
        lines.append("")
    return lines
