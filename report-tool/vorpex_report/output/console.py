"""What the commands print on standard output: a comparison's largest gains
and losses, and the latency percentiles."""

from ..model.latency import COLUMNS


def _value(value):
    return "%.0f" % value if abs(value) >= 100 else "%.3g" % value


def changes_text(gains, losses):
    """Every line names its report and where the cell is (the phase too)."""
    lines = []
    for kind, rows in (("Largest gains (B/A)", gains), ("Largest losses (B/A)", losses)):
        lines.append(kind + ":")
        if not rows:
            lines.append("  none")
        for c in rows:
            lines.append("  %-16s %-36s %8.3f  (%s -> %s)" % (c.report, c.where(), c.ratio,
                                                            _value(c.a), _value(c.b)))
    return "\n".join(lines)


def latency_text(results):
    """results: [(label, run)]; a text table in microseconds."""
    width = max([len("file")] + [len(p) for p, _ in results])
    lines = ["%-*s %4s %10s %9s %9s %9s %9s %9s %9s" % ((width, "file", "run") + tuple(COLUMNS))
             + "   (microseconds)"]
    for label, run in results:
        s = run.summary()
        cells = [str(s.get(c, "-")) for c in COLUMNS]
        lines.append("%-*s %4s %10s %9s %9s %9s %9s %9s %9s"
                     % ((width, label, run.index or "all") + tuple(cells)))
    return "\n".join(lines)
