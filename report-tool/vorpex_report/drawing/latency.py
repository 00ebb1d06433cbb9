"""Latency charts on log axes: a histogram with log-spaced bins and a CDF,
p50, p99 and p99.9 marked; and, for the per-stream files of one phase, their
percentiles side by side."""

import os

import numpy
from matplotlib.ticker import NullFormatter

from . import charts

MARKED = ("p50", "p99", "p99.9")
LOWEST_US = 0.5  # latencies below 1 µs (0 and less) are drawn here on the log axis
BINS = 40


def _stem(label):
    return os.path.basename(label).replace(".dat", "")


def distribution_chart(name, runs, note=(), stem=None):
    """A histogram and a CDF of each run of one file (or of a merged
    distribution); the percentiles of the last run are marked."""
    fig, (hist, cdf) = charts.figure(10, 4.4, 2)
    largest = max(max(run.counts) for run in runs if run.count)
    edges = numpy.geomspace(LOWEST_US, max(largest, 1) * 1.25, BINS + 1)
    for run in runs:
        if not run.count:
            continue
        values = run.values()
        xs = numpy.maximum([v for v, _ in values], LOWEST_US)
        ns = numpy.array([n for _, n in values], dtype=float)
        label = "%s (%d records)" % ("run %d" % run.index if run.index else "merged", run.count)
        hist.hist(xs, bins=edges, weights=ns, histtype="step", label=label)
        cdf.step(xs, numpy.cumsum(ns) / run.count, where="post", label=label)
    summary = [run for run in runs if run.count][-1].summary()
    for ax in (hist, cdf):
        for name_p, style in zip(MARKED, (":", "--", "-.")):
            value = max(summary[name_p], LOWEST_US)
            ax.axvline(value, color="0.3", linestyle=style, linewidth=0.9,
                       label="%s %s µs" % (name_p, summary[name_p]))
        ax.set_xscale("log")
        ax.set_xlim(edges[0], edges[-1])
        ax.xaxis.set_major_formatter(charts.FuncFormatter(charts.short_number))
        ax.xaxis.set_minor_formatter(NullFormatter())
        ax.set_xlabel("Latency (microseconds)")
        ax.grid(True, alpha=0.3, which="both")
        ax.legend(fontsize=6)
    hist.set_yscale("log")
    hist.set_ylabel("Records")
    hist.set_title("Latency histogram of %s" % name, fontsize=10)
    cdf.set_ylabel("Fraction of records")
    cdf.set_title("Latency CDF of %s" % name, fontsize=10)
    charts.footer(fig, note)
    return charts.render(fig, stem or _stem(name) + "_latency")


def per_stream_chart(runs, stem, note=()):
    """p50, p99 and p99.9 of each stream's run, side by side, log scale."""
    fig, ax = charts.figure(max(6, 1 + 0.5 * len(runs)), 4.4)
    width = 0.8 / len(MARKED)
    lowest, highest = LOWEST_US, LOWEST_US
    for i, name_p in enumerate(MARKED):
        values = [run.summary()[name_p] for run in runs]
        ys = [max(v, LOWEST_US) for v in values]
        lowest, highest = min([lowest] + ys), max([highest] + ys)
        bars = ax.bar([j + i * width for j in range(len(runs))], ys, width, label=name_p)
        ax.bar_label(bars, labels=[str(v) for v in values], fontsize=6)
    ax.set_xticks([j + width for j in range(len(runs))])
    ax.set_xticklabels([os.path.basename(run.label) for run in runs], rotation=30, ha="right",
                       fontsize=7)
    ax.set_yscale("log")
    ax.set_ylim(lowest / 2, highest * 2)  # every bar rises from below, its label fits above
    ax.yaxis.set_major_formatter(charts.FuncFormatter(charts.short_number))
    ax.yaxis.set_minor_formatter(NullFormatter())
    ax.set_ylabel("Latency (microseconds)")
    ax.set_title("Percentiles per stream", fontsize=10)
    ax.legend(fontsize=7)
    ax.grid(True, alpha=0.3, axis="y", which="both")
    charts.footer(fig, note)
    return charts.render(fig, stem)


def latency_charts(results, merged=None):
    """results: [(path, run)]; a chart per file, and with a merged
    distribution of per-stream files its chart and the per-stream one."""
    by_file = {}
    for path, run in results:
        by_file.setdefault(path, []).append(run)
    found = [distribution_chart(path, runs) for path, runs in by_file.items()
             if any(run.count for run in runs)]
    if merged is not None:
        last = [runs[-1] for runs in by_file.values()]
        found.append(distribution_chart(merged.label, [merged], stem="merged_latency"))
        found.append(per_stream_chart(last, "per_stream_percentiles"))
    return found
