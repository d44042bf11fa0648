"""Figure 6: sfxrun-pack on one large member, stored and compressed: peak RSS and time."""
import os
import shutil

from . import log
from .tables import fmt
from .timing import run


def figure_packer(ctx, results, mixed):
    """sfxrun-pack on one large member, stored and compressed: it works through a bounded window of
    the member, so its peak RSS must stay flat whatever the member's size. One round: each run is
    long, and the peak does not vary."""
    folder = os.path.join(ctx.work, "packer")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    size = ctx.packer_bytes
    label = f"{size / (1 << 30):g} GiB" if size >= 1 << 30 else f"{size >> 20} MiB"
    try:
        for kind in ("mixed", "zeros"):
            data = os.path.join(folder, f"{kind}.bin")
            if kind == "mixed":
                mixed.write(data, 0, size)
            else:
                with open(data, "wb") as f:
                    f.truncate(size)
            for variant, options in (("stored", ["--store"]), ("compressed", [])):
                out = os.path.join(folder, "out.sfx")
                log(f"packing {label} of {kind} data, {variant}")
                s = run([ctx.pack, "-q", *options, "--stub", ctx.stub, "-o", out, data, ctx.exit_program], rss=True)
                case = f"{label} {kind}"
                results.add("6 packer", case, variant, "peak RSS", "KiB", [s.maxrss_kb])
                results.add("6 packer", case, variant, "wall", "s", [s.wall])
                results.add("6 packer", case, variant, "cpu (user+sys)", "s", [s.cpu])
                results.add("6 packer", case, variant, "container bytes", "bytes", [os.path.getsize(out)])
                os.remove(out)
            os.remove(data)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def table(results):
    """Figure 6's table: each member and variant with its peak RSS, time and output size."""
    lines = []
    if any(r[0] == "6 packer" for r in results.rows):
        lines.append("### 6. Packer: one large member, peak RSS and time")
        lines.append("")
        lines.append("| member | sfxrun-pack | peak RSS | wall | CPU | container |")
        lines.append("| --- | --- | ---: | ---: | ---: | ---: |")
        packer_cases = []
        for row in results.rows:
            if row[0] == "6 packer" and (row[1], row[2]) not in packer_cases:
                packer_cases.append((row[1], row[2]))
        for case, variant in packer_cases:
            g = lambda m: results.get("6 packer", case, variant, m)
            lines.append(f"| {case} | {variant} | {fmt(g('peak RSS'), 'KiB')} | {fmt(g('wall'), 's')} | "
                         f"{fmt(g('cpu (user+sys)'), 's')} | {fmt(g('container bytes'), 'bytes')} |")
        lines.append("")
    return lines
