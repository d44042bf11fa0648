"""Figures 1 and 2: SZDD decode and encode of one sample of the mixed stream, ours beside the peers."""
import glob
import os
import shutil

from . import MB, BenchError, log
from .corpus import same_file
from .peers import WINE64, prepare_wine, windows_path, wine_env
from .tables import fmt
from .timing import median, rotate, run


def figure_codec(ctx, results, sample_path):
    """Figures 1 and 2: SZDD decode and encode on one sample of the mixed stream."""
    size = os.path.getsize(sample_path)
    codec = os.path.join(ctx.work, "codec")
    stream = os.path.join(codec, "sample.szdd")
    run([ctx.szdd, "encode", sample_path, stream])
    have_wine = prepare_wine(ctx)

    def out(name):
        return os.path.join(codec, "out-" + name)

    # The in-memory decoders and the LZ service each run REPEATS times in their process and report
    # the fastest: a decode of the sample lasts a few milliseconds, shorter than the turns other
    # users of a shared machine take.
    repeats = "5"
    decoders = {
        "sfxlz SzddDecode, memory to memory": lambda: run([ctx.szdd, "decode", stream, out("ours-mem"), repeats]),
        "sfxlz SzddStreamDecode, memory to memory": lambda: run([ctx.szdd, "stream", stream, out("ours-stream"),
                                                                  repeats]),
        "sfxrun LZ service (LZCopy), file to file": lambda: run([ctx.szdd, "lzcopy", stream, out("ours-lz"), repeats]),
        "libmspack, memory to memory": lambda: run([ctx.mspack, "memory", stream, out("mspack-mem"), repeats]),
        "libmspack, file to file": lambda: run([ctx.mspack, "files", stream, out("mspack-file")]),
        "msexpand, stdin to stdout": lambda: run(["msexpand"], stdin_path=stream, stdout_path=out("msexpand")),
    }
    ours_timed = ["sfxlz SzddDecode, memory to memory", "sfxlz SzddStreamDecode, memory to memory",
                  "sfxrun LZ service (LZCopy), file to file"]
    outputs = {"sfxlz SzddDecode, memory to memory": "ours-mem", "sfxlz SzddStreamDecode, memory to memory": "ours-stream",
               "sfxrun LZ service (LZCopy), file to file": "ours-lz",
               "libmspack, memory to memory": "mspack-mem", "libmspack, file to file": "mspack-file",
               "msexpand, stdin to stdout": "msexpand", "Wine LZ32 LZCopy under wine64": "wine"}
    if ctx.baseline_szdd:
        # The same three of ours as built from the baseline revision, in the same rounds.
        for name, mode in zip(ours_timed, ["decode", "stream", "lzcopy"]):
            label = f"{name} ({ctx.baseline_label})"
            key = "base-" + mode
            decoders[label] = lambda mode=mode, key=key: run([ctx.baseline_szdd, mode, stream, out(key), repeats])
            outputs[label] = key
    if have_wine:
        decoders["Wine LZ32 LZCopy under wine64"] = lambda: run(
            [WINE64, ctx.lz32_exe, windows_path(stream), windows_path(out("wine"))], env=wine_env(ctx))
    inner_timed = {name for name in decoders if name != "msexpand, stdin to stdout"}

    mscomp_in = os.path.join(codec, "mscompress-input")
    shutil.copyfile(sample_path, mscomp_in)
    encoders = {
        "sfxlz SzddEncode": lambda: run([ctx.szdd, "encode", sample_path, os.path.join(codec, "enc-ours")]),
        # The same call told to stay on one thread: what the encoder costs where no second core is free.
        "sfxlz SzddEncode, one thread": lambda: run([ctx.szdd, "encode-one-thread", sample_path,
                                                     os.path.join(codec, "enc-ours-1")]),
        # The helper thread started whatever the load; the default starts it only where the load
        # average leaves a core free.
        "sfxlz SzddEncode, two threads": lambda: run([ctx.szdd, "encode-two-threads", sample_path,
                                                      os.path.join(codec, "enc-ours-2")]),
        "mscompress": lambda: (os.path.exists(mscomp_in + "_") and os.remove(mscomp_in + "_"),
                               run(["mscompress", mscomp_in]))[1],
        "gzip -9 (reference)": lambda: run(["gzip", "-9", "-c", sample_path],
                                           stdout_path=os.path.join(codec, "enc-gzip")),
    }
    encoded = {"sfxlz SzddEncode": os.path.join(codec, "enc-ours"),
               "sfxlz SzddEncode, one thread": os.path.join(codec, "enc-ours-1"),
               "sfxlz SzddEncode, two threads": os.path.join(codec, "enc-ours-2"), "mscompress": mscomp_in + "_",
               "gzip -9 (reference)": os.path.join(codec, "enc-gzip")}

    dec = {k: [] for k in decoders}
    dec_cpu = {k: [] for k in decoders}
    enc_cpu = {k: [] for k in encoders}
    dec_wall = {k: [] for k in decoders}
    enc = {k: [] for k in encoders}
    enc_wall = {k: [] for k in encoders}
    enc_bytes = {}
    for r in range(ctx.rounds):
        log(f"codec round {r + 1}/{ctx.rounds}")
        for name in rotate(list(decoders), r):
            s = decoders[name]()
            seconds = s.inner if name in inner_timed else s.wall
            dec[name].append(size / MB / seconds)
            cpu = s.inner_cpu if name in inner_timed else s.cpu
            # Wine's in-process figure has no CPU twin: its process CPU is mostly Wine's own start-up.
            dec_cpu[name].append(size / MB / max(cpu, 1e-6) if cpu is not None else float("nan"))
            dec_wall[name].append(s.wall)
            if r == 0 and not same_file(out(outputs[name]), sample_path):
                raise BenchError(f"{name} did not give back the sample")
        for name in rotate(list(encoders), r):
            s = encoders[name]()
            seconds = s.inner if s.inner is not None else s.wall
            enc[name].append(size / MB / seconds)
            cpu = s.inner_cpu if s.inner_cpu is not None else s.cpu
            enc_cpu[name].append(size / MB / max(cpu, 1e-6))
            enc_wall[name].append(s.wall)
            enc_bytes[name] = os.path.getsize(encoded[name])
    for variant in ["sfxlz SzddEncode, one thread", "sfxlz SzddEncode, two threads"]:
        if not same_file(encoded["sfxlz SzddEncode"], encoded[variant]):
            raise BenchError(f"our encoder gave different bytes by default and as '{variant}'")
    # The other decoders must accept our encoder's output: msexpand above did; check ours on theirs too.
    run([ctx.szdd, "decode", encoded["mscompress"], out("ours-on-mscompress")])
    if not same_file(out("ours-on-mscompress"), sample_path):
        raise BenchError("our decoder misread mscompress's stream")
    for name in decoders:
        basis = "in-process timer" if name in inner_timed else "process wall time"
        results.add("1 decode", f"{size / MB:g} MB sample", name, f"MB/s of output ({basis})", "MB/s", dec[name])
        results.add("1 decode", f"{size / MB:g} MB sample", name, "process wall", "s", dec_wall[name])
        results.add("1 decode", f"{size / MB:g} MB sample", name, "MB/s of output by CPU time", "MB/s", dec_cpu[name])
    for name in encoders:
        basis = "in-process timer" if name.startswith("sfxlz SzddEncode") else "process wall time"
        results.add("2 encode", f"{size / MB:g} MB sample", name, f"MB/s of input ({basis})", "MB/s", enc[name])
        results.add("2 encode", f"{size / MB:g} MB sample", name, "process wall", "s", enc_wall[name])
        results.add("2 encode", f"{size / MB:g} MB sample", name, "MB/s of input by CPU time", "MB/s", enc_cpu[name])
        results.add("2 encode", f"{size / MB:g} MB sample", name, "compressed bytes", "bytes", [enc_bytes[name]])
    for f in glob.glob(os.path.join(codec, "out-*")):
        os.remove(f)


def decode_table(results):
    """Figure 1's table: every decoder's speed by wall and by CPU time."""
    lines = []
    lines.append("### 1. SZDD decode (our encoder's stream of the mixed sample)")
    lines.append("")
    lines.append("| decoder | MB/s of output (wall) | MB/s of output (CPU) | timed by |")
    lines.append("| --- | ---: | ---: | --- |")
    dec_rows = [r for r in results.rows if r[0] == "1 decode" and r[3].startswith("MB/s of output (")]
    for row in dec_rows:
        basis = row[3].split("(")[1].rstrip(")")
        cpu = results.get("1 decode", row[1], row[2], "MB/s of output by CPU time")
        lines.append(f"| {row[2]} | {median(row[5]):.1f} | {fmt(cpu, 'MB/s')} | {basis} |")
    lines.append("")
    return lines


def encode_table(ctx, results):
    """Figure 2's table: every encoder's output size and speed."""
    lines = []
    lines.append("### 2. SZDD encode (same sample)")
    lines.append("")
    lines.append("| encoder | compressed bytes | of input | MB/s of input (wall) | MB/s (CPU) | timed by |")
    lines.append("| --- | ---: | ---: | ---: | ---: | --- |")
    sample_size = ctx.codec_bytes
    for row in [r for r in results.rows if r[0] == "2 encode" and r[3].startswith("MB/s of input (")]:
        size = results.get("2 encode", row[1], row[2], "compressed bytes")
        basis = row[3].split("(")[1].rstrip(")")
        cpu = results.get("2 encode", row[1], row[2], "MB/s of input by CPU time")
        lines.append(f"| {row[2]} | {int(size):,} | {100 * size / sample_size:.1f}% | {median(row[5]):.1f} | "
                     f"{fmt(cpu, 'MB/s')} | {basis} |")
    lines.append("")
    return lines
