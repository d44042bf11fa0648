"""Side-by-side figures of sfxrun against its peers (run through bench/run.sh); prints, never fails a build.

Makes its corpus deterministically, runs every figure for several rounds with ours and the peers
interleaved (the order rotates each round, so drift on a shared machine hits all of them alike),
and writes a Markdown table of medians and ratios, a CSV of every sample, and a PNG of the scale rows.

One module per job: corpus (the data), peers (the other launchers and how each is packed and
run), timing (running a process and keeping its samples), one figure_* module per figure, report
(the tables, the CSV and the chart) and cli (the command line).
"""
import sys

MB = 1_000_000


class BenchError(Exception):
    pass


class Context:
    """The run's settings and paths, filled in by the command line."""


def log(message):
    print(f"[bench] {message}", file=sys.stderr, flush=True)
