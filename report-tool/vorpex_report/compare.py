"""Two runs of the same grid compared cell by cell: the ratio B/A as a
diverging heat map per report and a table of the largest gains and losses."""

import csv
import os

from . import ReportError

TOP_CHANGES = 10


def _axes(table):
    if table.kind == "grid":
        # The record sizes that hold a cell: a worksheet's heading also lists
        # sizes above the largest file, a saved text output does not.
        measured = sorted({record_kb for _, record_kb, _ in table.cells})
        return [("file sizes", sorted(table.file_kb)), ("record sizes", measured)]
    return [("phases", [p for p, _ in table.lines]), ("stream counts", table.streams)]


def paired_tables(a, b):
    """[(table of A, table of B)] of the reports both runs hold, in A's order;
    raises when they share none or when a shared report's axes differ."""
    tables_b = {t.name: t for t in b.tables}
    pairs = [(ta, tables_b[ta.name]) for ta in a.tables if ta.name in tables_b]
    if not pairs:
        raise ReportError("the runs share no report: %s and %s"
                          % (", ".join(t.name for t in a.tables),
                             ", ".join(t.name for t in b.tables)))
    for ta, tb in pairs:
        if ta.unit != tb.unit:
            raise ReportError("the runs differ in the unit of the %s: %s and %s"
                              % (ta.title, ta.unit, tb.unit))
        for (axis, values_a), (_, values_b) in zip(_axes(ta), _axes(tb)):
            if values_a != values_b:
                raise ReportError("the runs differ in the %s of the %s: %s and %s"
                                  % (axis, ta.title, values_a, values_b))
    return pairs


def unpaired(a, b):
    """Names of the reports only one of the runs holds."""
    names_a = {t.name for t in a.tables}
    names_b = {t.name for t in b.tables}
    return [t.name for t in a.tables + b.tables if t.name not in names_a & names_b]


def ratio(va, vb):
    if va is None or vb is None or va == 0:
        return None
    return vb / va


def changes(pairs):
    """[(report, test, file_kb, record_kb, streams, a, b, ratio)] of every
    cell both runs measured."""
    found = []
    for ta, tb in pairs:
        if ta.kind == "grid":
            grid_b = tb.grid()
            for (f, r), va in ta.grid().items():
                vb = grid_b.get((f, r))
                q = ratio(va, vb)
                if q is not None:
                    found.append((ta.name, ta.title, f, r, None, va, vb, q))
        else:
            lines_b = dict(tb.lines)
            for phase, values in ta.lines:
                for n, va, vb in zip(ta.streams, values, lines_b.get(phase, [])):
                    q = ratio(va, vb)
                    if q is not None:
                        found.append((ta.name, phase, None, ta.record_kb, n, va, vb, q))
    return found


def lower_is_better(table):
    return table.unit == "µs/op"


def gains_and_losses(pairs):
    """(gains, losses): the cells where B did best and worst against A, at most
    TOP_CHANGES each; microseconds per operation and CPU percent count a
    lower value as a gain."""
    better_low = {ta.name: lower_is_better(ta) or ta.unit == "%" for ta, _ in pairs}

    def gain(change):
        q = change[7]
        return 1 / q if better_low[change[0]] and q else q

    cells = [c for c in changes(pairs) if c[7] > 0]
    ordered = sorted(cells, key=gain, reverse=True)
    gains = [c for c in ordered if gain(c) > 1][:TOP_CHANGES]
    losses = [c for c in reversed(ordered) if gain(c) < 1][:TOP_CHANGES]
    return gains, losses


HEADER = ["kind", "report", "test", "file_kb", "record_kb", "streams", "a", "b", "ratio"]


def write_changes(gains, losses, path):
    with open(path, "w", newline="") as f:
        writer = csv.writer(f, lineterminator="\n")
        writer.writerow(HEADER)
        for kind, rows in (("gain", gains), ("loss", losses)):
            for row in rows:
                writer.writerow([kind] + ["" if v is None else v for v in row[:7]]
                                + ["%.4f" % row[7]])


def _value(value):
    return "%.0f" % value if abs(value) >= 100 else "%.3g" % value


def format_changes(gains, losses):
    lines = []
    for kind, rows in (("Largest gains (B/A)", gains), ("Largest losses (B/A)", losses)):
        lines.append(kind + ":")
        if not rows:
            lines.append("  none")
        for name, test, f, r, n, va, vb, q in rows:
            where = ("%s KB file, %s KB records" % (f, r)) if n is None \
                else "%s streams, %s KB records" % (n, r)
            lines.append("  %-16s %-28s %8.3f  (%s -> %s)" % (name, where, q, _value(va),
                                                                _value(vb)))
    return "\n".join(lines)


def ratio_maps(pairs, directory):
    """A diverging heat map of B/A per report; the paths written."""
    import numpy
    from matplotlib.colors import LogNorm
    from . import plot

    os.makedirs(directory, exist_ok=True)
    paths = []
    for ta, tb in pairs:
        if ta.kind != "grid":
            paths += _throughput_ratio_chart(ta, tb, directory)
            continue
        files, records, ma = plot.grid_matrix(ta)
        _, _, mb = plot.grid_matrix(tb)
        with numpy.errstate(divide="ignore", invalid="ignore"):
            q = numpy.where(ma > 0, mb / ma, numpy.nan)
        q[~numpy.isfinite(q) | (q <= 0)] = numpy.nan
        logs = numpy.log2(q)
        spread = numpy.nanmax(numpy.abs(logs)) if numpy.isfinite(logs).any() else 1.0
        spread = spread if spread > 0 else 1.0
        norm = LogNorm(vmin=2 ** -spread, vmax=2 ** spread)
        fig, ax = plot.figure()
        mesh = plot.draw_heat_map(ax, files, records, q, norm, "RdBu",
                                  "%s: B/A" % ta.title)
        plot.colour_bar(fig, ax, mesh, norm, "B/A ratio of %s" % ta.unit)
        paths += plot.save(fig, directory, ta.name + "_ratio")
    return paths


def _throughput_ratio_chart(ta, tb, directory):
    """B/A against the stream count, one line per phase."""
    from . import plot

    lines_b = dict(tb.lines)
    lines = [(phase, [ratio(va, vb) for va, vb in zip(values, lines_b.get(phase, []))])
             for phase, values in ta.lines]
    return plot.stream_chart(ta.streams, lines, ta.stream_word, "B/A ratio of %s" % ta.unit,
                             "%s: B/A" % plot.throughput_title(ta), directory,
                             ta.name + "_ratio", reference=1.0)
