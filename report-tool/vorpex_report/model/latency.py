"""Latency distributions as counts per whole microsecond: a run of one file,
or the runs of one phase's per-stream files merged into one."""

import math
from collections import Counter

import numpy

PERCENTILES = (50, 90, 99, 99.9)
COLUMNS = ["count", "min", "p50", "p90", "p99", "p99.9", "max"]


class LatencyRun:
    """label: the file (and run) it came from; index: 1 for the file's first
    header line, 0 for a merged distribution."""

    def __init__(self, index, label=""):
        self.index = index
        self.label = label
        self.counts = Counter()  # latency in microseconds -> records
        self.count = 0

    def add(self, latencies):
        """latencies: an integer numpy array or a list of ints."""
        if isinstance(latencies, numpy.ndarray):
            values, counts = numpy.unique(latencies, return_counts=True)
            self.counts.update(dict(zip(values.tolist(), counts.tolist())))
        else:
            self.counts.update(latencies)
        self.count += len(latencies)

    def values(self):
        """[(latency_us, count)] in increasing latency."""
        return sorted(self.counts.items())

    def summary(self):
        """count, min, p50, p90, p99, p99.9, max; a percentile p is the
        smallest latency that at least p % of the records do not exceed."""
        values = self.values()
        if not values:
            return {"count": 0}
        result = {"count": self.count, "min": values[0][0], "max": values[-1][0]}
        ranks = [(p, max(1, math.ceil(p / 100 * self.count - 1e-9))) for p in PERCENTILES]
        seen = 0
        for latency, n in values:
            seen += n
            while ranks and seen >= ranks[0][1]:
                result["p%g" % ranks[0][0]] = latency
                ranks.pop(0)
        return result


def merged(runs, label):
    """One distribution of all the runs' records."""
    whole = LatencyRun(0, label)
    for run in runs:
        whole.counts.update(run.counts)
        whole.count += run.count
    return whole
