"""Charts of a comparison: a diverging heat map of B/A per single-stream
report and B/A against the stream count per phase; every title names A and
B."""

import numpy
from matplotlib.colors import LogNorm

from ..model.compare import ratio
from . import charts


def _names(comparison):
    return "A = %s, B = %s" % (comparison.a.source, comparison.b.source)


def _ratio_map(pair, names, note):
    files, records, ma = charts.grid_matrix(pair.a, pair.file_kb, pair.record_kb)
    _, _, mb = charts.grid_matrix(pair.b, pair.file_kb, pair.record_kb)
    with numpy.errstate(divide="ignore", invalid="ignore"):
        q = numpy.where(ma > 0, mb / ma, numpy.nan)
    q[~numpy.isfinite(q) | (q <= 0)] = numpy.nan
    with numpy.errstate(divide="ignore", invalid="ignore"):
        logs = numpy.log2(q)
    spread = numpy.nanmax(numpy.abs(logs)) if numpy.isfinite(logs).any() else 1.0
    spread = min(spread, 60.0) if spread > 0 else 1.0
    norm = LogNorm(vmin=2 ** -spread, vmax=2 ** spread)
    fig, ax = charts.figure()
    mesh = charts.draw_heat_map(ax, files, records, q, norm, "RdBu",
                                "%s: B/A\n%s" % (pair.title, names), text=lambda v: "%.3g" % v)
    charts.colour_bar(fig, ax, mesh, norm, "B/A ratio of %s" % pair.unit)
    charts.footer(fig, note)
    return charts.render(fig, pair.name + "_ratio")


def _throughput_ratio(pair, names, note):
    lines = []
    for phase in pair.phases:
        a = dict(zip(pair.a.streams, pair.a.line(phase)))
        b = dict(zip(pair.b.streams, pair.b.line(phase)))
        lines.append((phase, [ratio(a.get(n), b.get(n)) for n in pair.streams]))
    return charts.stream_chart(pair.streams, lines, pair.a.stream_word,
                               "B/A ratio of %s" % pair.unit,
                               "%s: B/A\n%s" % (charts.throughput_title(pair.a), names),
                               pair.name + "_ratio", note, reference=1.0)


def _draw(job):
    pair, names, note = job
    if pair.kind == "grid":
        return _ratio_map(pair, names, note)
    return _throughput_ratio(pair, names, note)


def comparison_charts(comparison):
    names = _names(comparison)
    note = ["A: " + comparison.a.footer()[0], "B: " + comparison.b.footer()[0]]
    jobs = [(p, names, note) for p in comparison.pairs
            if (p.kind == "grid" and p.file_kb and p.record_kb)
            or (p.kind != "grid" and p.phases and p.streams)]
    return charts.parallel(_draw, jobs)
