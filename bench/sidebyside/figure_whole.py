"""Figures 3 and 4: the whole run (extract, start a program that exits at once, clean up) on Linux,
ours beside makeself, unzipsfx and the floor, over every payload set."""
import os

from . import BenchError, log
from .corpus import payload_files
from .peers import pack_all, whole_run_command
from .tables import whole_run_rows
from .timing import add_process_samples, rotate, run


def whole_run(ctx, kind, container, folder):
    env = dict(os.environ, TMPDIR=ctx.run_tmp)
    sample = run(whole_run_command(ctx, kind, container, folder), cwd=ctx.run_cwd, env=env, rss=True)
    left = os.listdir(ctx.run_tmp)
    if left:
        raise BenchError(f"{kind} left {left} in {ctx.run_tmp}")
    return sample


WHOLE_KINDS = ["sfxrun --store", "sfxrun compressed", "makeself --nocomp", "makeself --gzip", "unzipsfx", "floor"]


def figure_whole(ctx, results, sets):
    """Figures 3 and 4: whole runs over every payload set, all kinds interleaved in each round."""
    packed = {name: pack_all(ctx, folder, name) for name, folder in sets.items()}
    samples = {(name, kind): [] for name in sets for kind in WHOLE_KINDS}
    for r in range(ctx.rounds):
        log(f"whole-run round {r + 1}/{ctx.rounds}")
        for name in sets:
            for kind in rotate(WHOLE_KINDS, r):
                container = packed[name].get(kind, "")
                samples[(name, kind)].append(whole_run(ctx, kind, container, sets[name]))
    for (name, kind), ss in samples.items():
        add_process_samples(results, "3/4 whole run", name, kind, ss)
        size = os.path.getsize(packed[name][kind]) if kind in packed[name] else sum(
            os.path.getsize(p) for p in payload_files(sets[name]) + [os.path.join(sets[name], "run-me")])
        results.add("3/4 whole run", name, kind, "container bytes", "bytes", [size])


def table(results, sets_order):
    """Figures 3 and 4's table: every launcher on every set, in the order given."""
    if not any(r[0] == "3/4 whole run" for r in results.rows):
        return []
    return (["### 3 and 4. Whole run: extract, start a program that exits at once, clean up", ""] +
            whole_run_rows(results, "3/4 whole run", sets_order, WHOLE_KINDS) + [""])
