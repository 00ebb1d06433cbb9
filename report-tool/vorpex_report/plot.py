"""Charts of a run: a heat map per single-stream report (file size down,
record size across, both on log2 scales) and a throughput chart (rate against
stream count, one line per phase), each as PNG and SVG."""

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

FORMATS = ("png", "svg")
DPI = 80
# Separate processes pay off once there are a few charts to draw.
PARALLEL_FROM = 4


def size_label(kb):
    """64 -> "64 KB", 2048 -> "2 MB", 1048576 -> "1 GB"."""
    for unit, scale in (("GB", 1 << 20), ("MB", 1 << 10)):
        if kb >= scale and kb % scale == 0:
            return "%d %s" % (kb // scale, unit)
    return "%g KB" % kb


def grid_matrix(table):
    """(file sizes, record sizes, matrix) with NaN where no value stands."""
    files = sorted(table.file_kb)
    # Record sizes above every file size have no cell; they get no column.
    measured = {r for _, r, _ in table.cells}
    records = sorted(r for r in table.record_kb if r in measured)
    matrix = numpy.full((len(files), len(records)), numpy.nan)
    row_of = {f: i for i, f in enumerate(files)}
    column_of = {r: j for j, r in enumerate(records)}
    for file_kb, record_kb, value in table.cells:
        if value is not None and record_kb in column_of:
            matrix[row_of[file_kb], column_of[record_kb]] = value
    return files, records, matrix


def log2_edges(sizes):
    """Cell edges on a log2 axis: halfway (in log2) between neighbours."""
    logs = [math.log2(s) if s > 0 else 0.0 for s in sizes]
    if len(logs) == 1:
        return [logs[0] - 0.5, logs[0] + 0.5]
    edges = [logs[0] - (logs[1] - logs[0]) / 2]
    edges += [(a + b) / 2 for a, b in zip(logs, logs[1:])]
    edges.append(logs[-1] + (logs[-1] - logs[-2]) / 2)
    return edges


def draw_heat_map(ax, files, records, matrix, norm, cmap, title):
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
    ax.set_title(title)
    return mesh


def short_number(value, _position=None):
    """2000000 -> "2M", 500 -> "500", 0.25 -> "0.25"."""
    for suffix, scale in (("G", 1e9), ("M", 1e6), ("k", 1e3)):
        if abs(value) >= scale:
            return "%g%s" % (value / scale, suffix)
    return "%g" % value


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
    fig.subplots_adjust(left=0.13, right=0.97, bottom=0.2, top=0.92, wspace=0.3)
    return fig, axes


def save(fig, directory, stem):
    paths = []
    for fmt in FORMATS:
        path = os.path.join(directory, "%s.%s" % (stem, fmt))
        fig.savefig(path, format=fmt, dpi=DPI,
                    metadata={"Date": None} if fmt == "svg" else None)
        paths.append(path)
    plt.close(fig)
    return paths


def heat_map(table, directory, title_prefix=""):
    files, records, matrix = grid_matrix(table)
    if table.unit == "%":
        # A zero CPU share is a pass measured without CPU accounting.
        matrix[matrix == 0] = numpy.nan
        norm = None
    else:
        norm = value_norm(matrix)
    fig, ax = figure()
    mesh = draw_heat_map(ax, files, records, matrix, norm, "viridis", title_prefix + table.title)
    colour_bar(fig, ax, mesh, norm, table.unit)
    return save(fig, directory, table.name)


def stream_chart(streams, lines, stream_word, unit, title, directory, stem, reference=None):
    """A value against the stream count, one line per phase; lines are
    (phase, [value or None per stream count])."""
    fig, ax = figure()
    for phase, values in lines:
        points = [(n, v) for n, v in zip(streams, values) if v is not None]
        if points:
            ax.plot([n for n, _ in points], [v for _, v in points], marker="o", label=phase,
                    gid="phase_%d" % (len(ax.lines) + 1))
    if reference is not None:
        ax.axhline(reference, color="grey", linewidth=0.8)
    ax.set_xlabel("Number of %s" % stream_word)
    ax.set_ylabel(unit)
    ax.set_xticks(streams)
    ax.set_title(title)
    ax.grid(True, alpha=0.3)
    if ax.lines:
        ax.legend(fontsize=7)
    return save(fig, directory, stem)


def throughput_title(table):
    return table.title.split(" Y-axis")[0]


def throughput_chart(table, directory):
    title = throughput_title(table)
    if table.record_kb:
        title += " (records of %s)" % size_label(table.record_kb)
    return stream_chart(table.streams, table.lines, table.stream_word, table.unit, title,
                        directory, table.name)


def _draw(job):
    kind, table, directory = job
    return heat_map(table, directory) if kind == "grid" else throughput_chart(table, directory)


def plot_run(run, directory):
    """Every chart of the run into the directory; the paths written, in
    report order."""
    os.makedirs(directory, exist_ok=True)
    jobs = [(t.kind, t, directory) for t in run.tables]
    if len(jobs) >= PARALLEL_FROM and (os.cpu_count() or 1) > 1:
        with ProcessPoolExecutor(min(len(jobs), os.cpu_count() or 1)) as pool:
            results = list(pool.map(_draw, jobs))
    else:
        results = [_draw(job) for job in jobs]
    return [path for paths in results for path in paths]
