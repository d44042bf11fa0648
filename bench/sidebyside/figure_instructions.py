"""Figure 1c: instructions per output byte of our decoders, counted by callgrind."""
import os
import re
import shutil
import subprocess

from . import log
from .figure_kinds import decoded_streams
from .tables import grid


def callgrind_per_byte(tool, mode, stream, out, function):
    """Instructions per output byte inside one function, by callgrind: a count the load cannot move."""
    counts = out + ".callgrind"
    subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={counts}", f"--toggle-collect={function}",
                    tool, mode, stream, out], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    text = subprocess.run(["callgrind_annotate", counts], capture_output=True, text=True, check=True).stdout
    os.remove(counts)
    found = re.search(r"^\s*([0-9,]+)\s.*PROGRAM TOTALS", text, re.M)
    size = os.path.getsize(out)
    os.remove(out)
    return int(found.group(1).replace(",", "")) / size if found and size else float("nan")


def figure_instructions(ctx, results, sample_path, kinds):
    """Figure 1c: instructions per output byte of our decoders (and the baseline's), by callgrind."""
    if shutil.which("valgrind") is None or shutil.which("callgrind_annotate") is None:
        log("valgrind is missing: no instruction counts")
        return
    codec = os.path.join(ctx.work, "codec")
    cases = decoded_streams(ctx, kinds)
    builds = {"": ctx.szdd}
    if ctx.baseline_szdd:
        builds[f" ({ctx.baseline_label})"] = ctx.baseline_szdd
    functions = [("SzddDecode", "decode", "sfxlz::SzddDecode*"), ("SzddStreamDecode", "stream", "sfxlz::SzddStream*"),
                 ("LZ service (LZCopy)", "lzcopy", "PosixLZCopy*")]
    log("counting instructions with callgrind")
    for case, stream in cases.items():
        if not os.path.exists(stream):
            continue
        for suffix, tool in builds.items():
            for label, mode, function in functions:
                if mode == "lzcopy" and case != "mixed sample":
                    continue
                value = callgrind_per_byte(tool, mode, stream, os.path.join(codec, "out-callgrind"), function)
                results.add("1c instructions", case, label + suffix, "instructions per output byte", "Ir/B", [value])


def table(results):
    """Figure 1c's table: a row per data set, a column per decoder; none when the figure did not run."""
    rows = grid(results, "1c instructions", "data", "instructions per output byte",
                lambda value: "" if value != value else f"{value:.2f}")
    if not rows:
        return []
    return ["#### 1c. Instructions per output byte (callgrind, inside the function)", ""] + rows + [""]
