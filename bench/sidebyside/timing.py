"""Running the programs being measured: wall and CPU time, peak RSS, the results of every round."""
import os
import re
import statistics
import subprocess
import tempfile
import time

from . import BenchError


class Sample:
    def __init__(self, wall, cpu, maxrss_kb, inner=None, inner_cpu=None, stdout=""):
        self.wall = wall
        self.cpu = cpu
        self.maxrss_kb = maxrss_kb
        self.inner = inner          # seconds the program measured itself, when it reports them
        self.inner_cpu = inner_cpu  # CPU seconds of that same stretch, when it reports them
        self.stdout = stdout


def pack(cmd, cwd=None, env=None, limit=1800):
    """Makes a container; untimed, but bounded, so a stalled packer stops the run with its name."""
    try:
        done = subprocess.run(cmd, cwd=cwd, env=env, stdin=subprocess.DEVNULL, capture_output=True, timeout=limit)
    except subprocess.TimeoutExpired:
        raise BenchError(f"{' '.join(map(str, cmd))[:300]} took more than {limit} s")
    if done.returncode != 0:
        raise BenchError(f"{' '.join(map(str, cmd))[:300]} exited with {done.returncode}: {done.stderr.decode()[:500]}")


def run(cmd, cwd=None, env=None, stdin_path=None, stdout_path=None, rss=False):
    """Runs cmd, returns wall time and CPU time; with rss, the peak RSS of the process tree too.

    The peak comes from GNU time rather than from our own wait4: Linux carries a process's peak over
    exec, so a child forked from this Python process would report Python's size as its own.
    """
    rss_file = None
    if rss:
        rss_file = tempfile.NamedTemporaryFile(delete=False)
        rss_file.close()
        cmd = ["/usr/bin/time", "-f", "%M", "-o", rss_file.name] + list(cmd)
    stdin = open(stdin_path, "rb") if stdin_path else subprocess.DEVNULL
    stdout = open(stdout_path, "wb") if stdout_path else tempfile.TemporaryFile()
    stderr = tempfile.TemporaryFile()
    try:
        start = time.perf_counter()
        process = subprocess.Popen(cmd, cwd=cwd, env=env, stdin=stdin, stdout=stdout, stderr=stderr)
        _, status, usage = os.wait4(process.pid, 0)
        wall = time.perf_counter() - start
        process.returncode = os.waitstatus_to_exitcode(status)
        stderr.seek(0)
        err = stderr.read().decode(errors="replace")
        text = ""
        if not stdout_path:
            stdout.seek(0)
            text = stdout.read().decode(errors="replace")
    finally:
        for f in (stdin, stdout, stderr):
            if hasattr(f, "close"):
                f.close()
    if process.returncode != 0:
        raise BenchError(f"{' '.join(map(str, cmd))} exited with {process.returncode}: {err.strip()[:500]}")
    maxrss = usage.ru_maxrss
    if rss_file:
        with open(rss_file.name) as f:
            maxrss = int(f.read().split()[-1])
        os.remove(rss_file.name)
    inner = None
    found = re.search(r"seconds=([0-9.]+)", text)
    if found:
        inner = float(found.group(1))
    found = re.search(r"cpu=([0-9.]+)", text)
    inner_cpu = float(found.group(1)) if found else None
    return Sample(wall, usage.ru_utime + usage.ru_stime, maxrss, inner, inner_cpu, text)


def median(values):
    return statistics.median(values) if values else float("nan")


class Results:
    def __init__(self):
        self.rows = []   # (figure, case, variant, metric, unit, samples)

    def add(self, figure, case, variant, metric, unit, samples):
        self.rows.append((figure, case, variant, metric, unit, list(samples)))

    def get(self, figure, case, variant, metric):
        for row in self.rows:
            if row[:4] == (figure, case, variant, metric):
                return median(row[5])
        return float("nan")


def add_process_samples(results, figure, case, variant, samples):
    """A process's wall time, CPU time and peak RSS in every round, as three rows of the figure."""
    results.add(figure, case, variant, "wall", "s", [s.wall for s in samples])
    results.add(figure, case, variant, "cpu (user+sys)", "s", [s.cpu for s in samples])
    results.add(figure, case, variant, "peak RSS", "KiB", [s.maxrss_kb for s in samples])


def rotate(items, round_index):
    k = round_index % len(items)
    return items[k:] + items[:k]
