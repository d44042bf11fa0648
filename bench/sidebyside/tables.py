"""What the figures' tables share: how a value is written, ratios, and the table shapes used twice."""


def fmt(value, unit):
    if value != value:
        return "n/a"
    if unit == "bytes":
        return f"{int(value):,}"
    if unit == "KiB":
        return f"{value / 1024:.1f} MiB"
    if unit == "s":
        return f"{value * 1000:.0f} ms" if value < 10 else f"{value:.1f} s"
    if unit == "MB/s":
        return f"{value:.1f}"
    return f"{value:g}"


def ratio(a, b):
    return a / b if b and b == b and a == a else float("nan")


def grid(results, figure, corner, metric, cell):
    """A row per case, a column per variant, in the order the figure added them; none when it did not run."""
    rows = [r for r in results.rows if r[0] == figure]
    if not rows:
        return []
    variants = list(dict.fromkeys(r[2] for r in rows))
    cases = list(dict.fromkeys(r[1] for r in rows))
    lines = ["| " + corner + " | " + " | ".join(variants) + " |", "| --- |" + " ---: |" * len(variants)]
    for case in cases:
        lines.append(f"| {case} | " + " | ".join(cell(results.get(figure, case, v, metric)) for v in variants) + " |")
    return lines


def whole_run_rows(results, figure, names, kinds):
    """The whole-run table: every launcher kind on every set named."""
    lines = ["| payload | launcher | wall | CPU | peak RSS | container |", "| --- | --- | ---: | ---: | ---: | ---: |"]
    for name in names:
        for kind in kinds:
            g = lambda m: results.get(figure, name, kind, m)
            lines.append(f"| {name} | {kind} | {fmt(g('wall'), 's')} | {fmt(g('cpu (user+sys)'), 's')} | "
                         f"{fmt(g('peak RSS'), 'KiB')} | {fmt(g('container bytes'), 'bytes')} |")
    return lines
