"""Figure 1b: the decoders on one file of each kind of data."""
import os

from . import MB, BenchError
from .corpus import same_file
from .tables import fmt, grid
from .timing import rotate, run


def decoded_streams(ctx, kinds):
    """The SZDD streams the decoder figures read: the mixed sample's, then one per kind (those that
    figure 1b wrote)."""
    streams = {"mixed sample": os.path.join(ctx.work, "codec", "sample.szdd")}
    streams.update({kind: os.path.join(ctx.work, "kinds", kind + ".szdd") for kind in kinds})
    return streams


def figure_kinds(ctx, results, kinds):
    """Figure 1b: the decoders on one file of each kind, so a gain on the mix hides no loss elsewhere."""
    folder = os.path.join(ctx.work, "kinds")
    # Each process decodes its file ten times and reports its fastest run: one decode lasts about a
    # millisecond, shorter than the turns other users of a shared machine take.
    variants = {"SzddDecode": (ctx.szdd, "decode"), "SzddStreamDecode": (ctx.szdd, "stream")}
    if ctx.baseline_szdd:
        variants[f"SzddDecode ({ctx.baseline_label})"] = (ctx.baseline_szdd, "decode")
        variants[f"SzddStreamDecode ({ctx.baseline_label})"] = (ctx.baseline_szdd, "stream")
    variants["libmspack, memory to memory"] = (ctx.mspack, "memory")
    for kind, path in kinds.items():
        stream = os.path.join(folder, kind + ".szdd")
        run([ctx.szdd, "encode", path, stream])
        size = os.path.getsize(path)
        samples = {v: [] for v in variants}
        for r in range(ctx.rounds):
            for v in rotate(list(variants), r):
                tool, mode = variants[v]
                target = os.path.join(folder, "out-" + kind)
                s = run([tool, mode, stream, target] + (["10"] if tool != ctx.mspack else []))
                samples[v].append(size / MB / max(s.inner_cpu, 1e-6))
                if r == 0 and not same_file(target, path):
                    raise BenchError(f"{v} did not give back the {kind} sample")
                os.remove(target)
        for v, values in samples.items():
            results.add("1b kinds", kind, v, "MB/s of output by CPU time", "MB/s", values)


def table(results):
    """Figure 1b's table: a row per kind, a column per decoder; none when the figure did not run."""
    rows = grid(results, "1b kinds", "kind", "MB/s of output by CPU time", lambda value: fmt(value, "MB/s"))
    if not rows:
        return []
    return ["#### 1b. Decode by kind of data (MB/s of output by CPU time, one base file each; ours: best of 10 in "
            "each process)", ""] + rows + [""]
