#!/usr/bin/env python3
"""Times two commands side by side: A B, B A, A B, ..., after one warm-up run of each, so that a drift
in the machine's speed meets both alike and neither always runs first (after the other's clean-up).
Each run's wall time is a monotonic clock around it; its user and system times are the kernel's
accounting of the child and what it waited for (wait4). Prints every pair, then min, median and
max of each side and of the pair ratios A/B. Judges nothing.

usage: pairs.py RUNS COMMAND_A... --vs COMMAND_B...
The commands inherit the environment and get an empty standard input; their output is discarded."""

import os
import statistics
import subprocess
import sys
import time


def run(command):
    start = time.monotonic()
    child = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.monotonic() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    return wall, usage.ru_utime, usage.ru_stime, child.returncode


def spread(values, digits=3):
    form = "%%.%df" % digits
    return "%s  (min %s, max %s)" % (form % statistics.median(values), form % min(values), form % max(values))


def main():
    if len(sys.argv) < 5 or "--vs" not in sys.argv:
        print(__doc__, file=sys.stderr)
        return 2
    runs = int(sys.argv[1])
    split = sys.argv.index("--vs")
    a, b = sys.argv[2:split], sys.argv[split + 1:]
    run(a)
    run(b)
    rows = []
    for i in range(runs):
        if i % 2 == 0:
            ra, rb = run(a), run(b)
        else:
            rb, ra = run(b), run(a)
        rows.append((ra, rb))
        print("pair %d: A %.3f s wall, %.3f s user, %.3f s sys, exit %d | B %.3f s wall, %.3f s user, "
              "%.3f s sys, exit %d | A/B wall %.3f" % ((i + 1,) + ra + rb + (ra[0] / rb[0],)), flush=True)
    for side, index in (("A", 0), ("B", 1)):
        print("%s: wall %s s; user %s s; sys %s s; user+sys %s s" % (
            side, spread([r[index][0] for r in rows]), spread([r[index][1] for r in rows]),
            spread([r[index][2] for r in rows]), spread([r[index][1] + r[index][2] for r in rows])))
    # On a loaded machine the wall time stretches with the processor time each side needs; the
    # processor time itself (user+sys: the split is sampled, the sum is the scheduler's) stretches less.
    cpu = lambda r: r[1] + r[2]  # noqa: E731
    print("A/B wall: %s; A/B user+sys: %s; A-B user+sys: %s s" % (
        spread([ra[0] / rb[0] for ra, rb in rows]), spread([cpu(ra) / cpu(rb) for ra, rb in rows]),
        spread([cpu(ra) - cpu(rb) for ra, rb in rows])))
    return 0


if __name__ == "__main__":
    sys.exit(main())
