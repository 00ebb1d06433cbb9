"""Charts of a run: a heat map per single-stream report (file size down,
record size across, both on log2 scales) and a throughput chart (rate against
stream count, one line per phase). A chart is (stem, {format: bytes}); the
caller writes it or embeds it. Drawing only prints what the model holds."""

import io
import math
import os
from concurrent.futures import ProcessPoolExecutor

import matplotlib

matplotlib.use("Agg")
matplotlib.rcParams["svg.fonttype"] = "none"  # SVG text stays text
matplotlib.rcParams["svg.hashsalt"] = "vorpex-report"  # the same input, the same SVG
import matplotlib.pyplot as plt  # noqa: E402
import numpy  # noqa: E402
from matplotlib.colors import LogNorm  # noqa: E402
from matplotlib.ticker import FuncFormatter, LogLocator  # noqa: E402

from ..model.run import size_text as size_label  # noqa: E402
from ..model.run import grid_matrix  # noqa: E402,F401: the drawing's matrices

FORMATS = ("png", "svg")
DPI = 80
# Separate processes pay off once there are a few charts to draw.
PARALLEL_FROM = 4
MAX_WORKERS = 8
FOOTER_CHARS = 160
# Up to this many rows and columns each cell carries its number.
LABELLED_ROWS, LABELLED_COLUMNS = 12, 14
# Rates in KB/s shown in the unit that fits the largest value.
RATE_UNITS = [("GB/s", 1 << 20), ("MB/s", 1 << 10), ("KB/s", 1)]


def log2_edges(sizes):
    """Cell edges on a log2 axis: halfway (in log2) between neighbours."""
    logs = [math.log2(s) if s > 0 else 0.0 for s in sizes]
    if len(logs) == 1:
        return [logs[0] - 0.5, logs[0] + 0.5]
    edges = [logs[0] - (logs[1] - logs[0]) / 2]
    edges += [(a + b) / 2 for a, b in zip(logs, logs[1:])]
    edges.append(logs[-1] + (logs[-1] - logs[-2]) / 2)
    return edges


def short_number(value, _position=None):
    """2000000 -> "2M", 500 -> "500", 0.25 -> "0.25"."""
    for suffix, scale in (("G", 1e9), ("M", 1e6), ("k", 1e3)):
        if abs(value) >= scale:
            return "%.3g%s" % (value / scale, suffix)
    return "%.3g" % value


def label_cells(ax, records, files, matrix, norm, cmap, text=short_number):
    """The value in each cell of a small grid: a single cell, or a grid of a
    few sizes, says more as numbers than as colours."""
    if not (matrix.size == 1 or (len(files) <= LABELLED_ROWS
                                 and len(records) <= LABELLED_COLUMNS)):
        return
    xs, ys = log2_edges(records), log2_edges(files)
    colours = matplotlib.colormaps[cmap]
    for i in range(len(files)):
        for j in range(len(records)):
            value = matrix[i, j]
            if numpy.isfinite(value):
                shade = colours(norm(value)) if norm is not None else colours(0.5)
                light = 0.299 * shade[0] + 0.587 * shade[1] + 0.114 * shade[2] > 0.5
                ax.text((xs[j] + xs[j + 1]) / 2, (ys[i] + ys[i + 1]) / 2, text(value),
                        ha="center", va="center", fontsize=7 if matrix.size > 20 else 10,
                        color="black" if light else "white")


def draw_heat_map(ax, files, records, matrix, norm, cmap, title, text=short_number):
    shown = numpy.ma.masked_invalid(matrix)
    mesh = ax.pcolormesh(log2_edges(records), log2_edges(files), shown, norm=norm, cmap=cmap,
                         shading="flat")
    ax.set_xticks([math.log2(r) for r in records if r > 0])
    ax.set_xticklabels([size_label(r) for r in records if r > 0], rotation=60, ha="right",
                       fontsize=7)
    ax.set_yticks([math.log2(f) for f in files if f > 0])
    ax.set_yticklabels([size_label(f) for f in files if f > 0], fontsize=7)
    ax.set_xlabel("Record size")
    ax.set_ylabel("File size")
    ax.set_title(title, fontsize=10)
    label_cells(ax, records, files, matrix, norm, cmap, text)
    return mesh


def colour_bar(fig, ax, mesh, norm, label):
    bar = fig.colorbar(mesh, ax=ax, label=label)
    if isinstance(norm, LogNorm):
        # 1, 2 and 5 of each decade, written short: a log bar shows few powers of ten.
        bar.locator = LogLocator(subs=(1, 2, 5))
        bar.formatter = FuncFormatter(short_number)
        bar.minorticks_off()
        bar.update_ticks()
    return bar


def value_norm(matrix):
    finite = matrix[numpy.isfinite(matrix) & (matrix > 0)]
    if finite.size and finite.max() > finite.min():
        return LogNorm(vmin=finite.min(), vmax=finite.max())
    return None


def figure(width=7, height=4.8, columns=1):
    """A figure with fixed margins that fit the size labels: a layout engine
    would measure every text again at each save and double the cost."""
    fig, axes = plt.subplots(1, columns, figsize=(width, height))
    fig.subplots_adjust(left=0.13, right=0.97, bottom=0.22, top=0.9, wspace=0.3)
    return fig, axes


def footer(fig, lines):
    """The run a chart shows (command line, date, host), small, at its foot."""
    for i, text in enumerate(reversed(lines or [])):
        shown = text if len(text) <= FOOTER_CHARS else text[:FOOTER_CHARS - 3] + "..."
        fig.text(0.01, 0.01 + 0.03 * i, shown, fontsize=6, color="0.35", ha="left",
                 va="bottom")


def render(fig, stem):
    """(stem, {format: bytes}); the figure is closed."""
    images = {}
    for fmt in FORMATS:
        out = io.BytesIO()
        fig.savefig(out, format=fmt, dpi=DPI, metadata={"Date": None} if fmt == "svg" else None)
        images[fmt] = out.getvalue()
    plt.close(fig)
    return stem, images


def heat_map(table, note=()):
    files, records, matrix = grid_matrix(table)
    if table.unit == "%":
        # A zero CPU share is a pass measured without CPU accounting.
        matrix[matrix == 0] = numpy.nan
        norm = None
    else:
        norm = value_norm(matrix)
    fig, ax = figure()
    mesh = draw_heat_map(ax, files, records, matrix, norm, "viridis", table.title)
    colour_bar(fig, ax, mesh, norm, table.unit)
    footer(fig, note)
    return render(fig, table.name)


def rate_scale(unit, values):
    """(unit, divisor) that fits the largest of the values: KB/s becomes
    MB/s or GB/s; other units stay."""
    if unit != "KB/s":
        return unit, 1
    largest = max((abs(v) for v in values if v is not None), default=0)
    for name, scale in RATE_UNITS:
        if largest >= scale:
            return name, scale
    return unit, 1


def stream_chart(streams, lines, stream_word, unit, title, stem, note=(), reference=None):
    """A value against the stream count, one line per phase; lines are
    (phase, [value or None per stream count])."""
    unit, scale = rate_scale(unit, [v for _, values in lines for v in values])
    fig, ax = figure()
    for phase, values in lines:
        points = [(n, v / scale) for n, v in zip(streams, values) if v is not None]
        if points:
            ax.plot([n for n, _ in points], [v for _, v in points], marker="o", label=phase,
                    gid="phase_%d" % (len(ax.lines) + 1))
    if reference is not None:
        ax.axhline(reference, color="grey", linewidth=0.8)
    ax.set_xlabel("Number of %s" % stream_word)
    ax.set_ylabel(unit)
    ax.ticklabel_format(axis="y", style="plain", useOffset=False)
    ax.set_xticks(streams)
    ax.set_title(title, fontsize=10)
    ax.grid(True, alpha=0.3)
    if ax.lines:
        ax.legend(fontsize=7)
    footer(fig, note)
    return render(fig, stem)


def throughput_title(table):
    return table.title.split(" Y-axis")[0]


def throughput_chart(table, note=()):
    title = throughput_title(table)
    if table.record_kb:
        title += " (records of %s)" % size_label(table.record_kb)
    return stream_chart(table.streams, table.lines, table.stream_word, table.unit, title,
                        table.name, note)


def _draw(job):
    table, note = job
    return heat_map(table, note) if table.kind == "grid" else throughput_chart(table, note)


def parallel(function, jobs):
    """function over the jobs, in separate processes when there are a few."""
    if len(jobs) >= PARALLEL_FROM and (os.cpu_count() or 1) > 1:
        with ProcessPoolExecutor(min(len(jobs), os.cpu_count() or 1, MAX_WORKERS)) as pool:
            return list(pool.map(function, jobs))
    return [function(job) for job in jobs]


def run_charts(run):
    """Every chart of the run, in report order."""
    return parallel(_draw, [(t, run.footer()) for t in run.tables
                            if (t.cells if t.kind == "grid" else t.streams)])
