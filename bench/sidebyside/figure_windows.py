"""Figure 3w: the whole run under wine64, our 64-bit stub beside 7-Zip's SFX module (7zS2)."""
import os
import subprocess

from . import BenchError, log
from .peers import WINE64, pack_windows, prepare_7zip_sfx, prepare_wine, wine_env, wine_temp_entries
from .tables import whole_run_rows
from .timing import add_process_samples, rotate, run

WINDOWS_KINDS = ["sfxrun64 --store", "sfxrun64 compressed", "7-Zip SFX (7zS2)", "wine64 floor"]


def figure_windows(ctx, results, sets):
    """Figure 3w: the whole run under wine64, Wine's own start included, all kinds interleaved."""
    if not (prepare_wine(ctx) and prepare_7zip_sfx(ctx)):
        return
    packed = {name: pack_windows(ctx, folder, name) for name, folder in sets.items()}
    env = wine_env(ctx)
    # A wine server that stays up for the whole figure: each run pays for starting Wine's process,
    # not for starting the server, and no run finds the server of the run before it shutting down.
    subprocess.run(["/usr/lib/wine/wineserver", "-p"], env=env, check=False)
    try:
        left_before = wine_temp_entries(ctx)
        samples = {(name, kind): [] for name in sets for kind in WINDOWS_KINDS}
        empty_left = {}
        for r in range(ctx.rounds):
            log(f"Windows whole-run round {r + 1}/{ctx.rounds}")
            for name in sets:
                for kind in rotate(WINDOWS_KINDS, r):
                    program = ctx.exit_exe if kind == "wine64 floor" else packed[name][kind]
                    samples[(name, kind)].append(run([WINE64, program], cwd=ctx.run_cwd, env=env, rss=True))
                    new = sorted(set(wine_temp_entries(ctx)) - set(left_before))
                    # An empty folder is counted and removed, so that the figure can name the
                    # launcher that leaves one; a file left behind stops the run.
                    for path in new:
                        if not os.path.isdir(path) or os.listdir(path):
                            raise BenchError(f"{kind} left {path} in Wine's temporary folder")
                        os.rmdir(path)
                        empty_left[kind] = empty_left.get(kind, 0) + 1
    finally:
        subprocess.run(["/usr/lib/wine/wineserver", "-k"], env=env, check=False)
    for (name, kind), ss in samples.items():
        add_process_samples(results, "3w windows whole run", name, kind, ss)
        container = ctx.exit_exe if kind == "wine64 floor" else packed[name][kind]
        results.add("3w windows whole run", name, kind, "container bytes", "bytes", [os.path.getsize(container)])
    for kind in WINDOWS_KINDS:
        results.add("3w windows whole run", "all sets", kind, "empty work folders left", "runs",
                    [empty_left.get(kind, 0)])


def table(ctx, results, sets_order):
    """Figure 3w's table, and a line for each launcher that left empty work folders behind."""
    if not any(r[0] == "3w windows whole run" for r in results.rows):
        return []
    windows_cases = [c for c in dict.fromkeys(r[1] for r in results.rows if r[0] == "3w windows whole run")
                     if c != "all sets"]
    names = [n for n in sets_order if n in windows_cases] + [n for n in windows_cases if n not in sets_order]
    lines = ["### 3w. Windows whole run under wine64 (Wine's process start included in every row)", ""]
    lines += whole_run_rows(results, "3w windows whole run", names, WINDOWS_KINDS) + [""]
    runs = ctx.rounds * len(windows_cases)
    for kind in WINDOWS_KINDS:
        left = results.get("3w windows whole run", "all sets", kind, "empty work folders left")
        if left == left and left > 0:
            lines.append(f"{kind} left its work folder, empty, in {int(left)} of {runs} runs "
                         "(removed by the harness after each).  ")
    lines.append("")
    return lines
