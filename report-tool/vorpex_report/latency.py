"""Latency files written with -Q ("wol.dat" and its siblings, per stream
"Child_N_wol.dat" ...): a header line, then one line per record with its
offset in KB, its latency in microseconds and its size in bytes; the single-
stream files end each pass with a summary line. The files are opened for
appending, so each header starts a new run.

Latencies are whole microseconds, so a run is held as counts per value: the
memory follows the number of distinct latencies, not the file's length, and
the percentiles are exact."""

import math
import re
from collections import Counter

import numpy

from . import ReportError

HEADER_START = b"Offset in Kbytes"
RECORD = re.compile(rb"^[ \t]*-?\d+[ \t]+(-?\d+)[ \t]+-?\d+[ \t]*$", re.M)
SUMMARY = re.compile(rb"^System time .*\(seconds\)[ \t]*$", re.M)
BLANK = re.compile(rb"^[ \t]*$", re.M)
CHUNK_BYTES = 2 << 20
PERCENTILES = (50, 90, 99, 99.9)


FIELD_WIDTH = 10
LINE_WIDTH = 3 * FIELD_WIDTH + 3  # two blanks and the newline
FIELD_STARTS = (0, FIELD_WIDTH + 1, 2 * FIELD_WIDTH + 2)
FIELD_ENDS = [start + FIELD_WIDTH - 1 for start in FIELD_STARTS]
SEPARATORS = [FIELD_WIDTH, 2 * FIELD_WIDTH + 1]
RECORD_BYTES = b"0123456789- \n"
LATENCY_FIELD = 1
SUMMARY_START = b"System time "
BLANK_BYTE, NEWLINE_BYTE, MINUS_BYTE, ZERO_BYTE, NINE_BYTE = b" \n-09"


class LatencyRun:
    def __init__(self, index):
        self.index = index  # 1 for the first header of the file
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


def _without_summaries(piece):
    """The piece with its summary lines (and the blank line before each) cut
    out, or None when a summary line is not where one belongs."""
    if SUMMARY_START not in piece:
        return piece
    parts, start = [], 0
    while True:
        at = piece.find(SUMMARY_START, start)
        if at < 0:
            parts.append(piece[start:])
            return b"".join(parts)
        end = piece.find(b"\n", at)
        end = len(piece) if end < 0 else end + 1
        if (at > 0 and piece[at - 1] != NEWLINE_BYTE) or \
                not SUMMARY.fullmatch(piece[at:end].rstrip(b"\n")):
            return None
        cut = at - 1 if at >= 2 and piece[at - 2] == NEWLINE_BYTE else at
        parts.append(piece[start:cut])
        start = end


def _fast_records(piece):
    """The latencies of a piece of record lines as an array, or None when
    the piece holds anything else (blank lines, foreign text, wider
    numbers): the careful scan decides then. The programs write three
    right-aligned numbers of ten columns, blank-separated, so every line has
    the same width and the piece can be checked and read as a byte table."""
    records = _without_summaries(piece)
    if records is None or records.translate(None, RECORD_BYTES):
        return None
    count = len(records) // LINE_WIDTH
    if count * LINE_WIDTH != len(records) or records.count(b"\n") != count:
        return None
    lines = numpy.frombuffer(records, numpy.uint8).reshape(count, LINE_WIDTH)
    blank = lines == BLANK_BYTE
    if not (lines[:, LINE_WIDTH - 1] == NEWLINE_BYTE).all() or not blank[:, SEPARATORS].all():
        return None
    # Within a field, blanks only before the number and a minus only as its
    # first character; each field ends in a digit.
    filled_then_blank = ~blank[:, :-1] & blank[:, 1:]
    filled_then_blank[:, [s - 1 for s in SEPARATORS]] = False
    if filled_then_blank.any() or (~blank[:, :-1] & (lines[:, 1:] == MINUS_BYTE)).any():
        return None
    if not (lines[:, FIELD_ENDS] >= ZERO_BYTE).all():
        return None
    start = FIELD_STARTS[LATENCY_FIELD]
    field = lines[:, start:start + FIELD_WIDTH]
    digits = field.astype(numpy.int64) - ZERO_BYTE
    digits[digits < 0] = 0  # blanks and the minus
    magnitude = digits @ (10 ** numpy.arange(FIELD_WIDTH - 1, -1, -1, dtype=numpy.int64))
    return numpy.where((field == MINUS_BYTE).any(axis=1), -magnitude, magnitude)


def _check_block(block, path, first_line):
    """Every line of a block is a record, a summary line or blank; names the
    first line that is none of these."""
    for offset, line in enumerate(block.split(b"\n")):
        if not (RECORD.fullmatch(line) or SUMMARY.fullmatch(line) or BLANK.fullmatch(line)):
            shown = line[:60].decode("latin-1")
            raise ReportError("%s:%d: not a latency line: %r" % (path, first_line + offset, shown))


def _scan_block(block, run, path, first_line):
    latencies = _fast_records(block)
    if latencies is None:
        _check_block(block, path, first_line)
        latencies = [int(text) for text in RECORD.findall(block)]
    run.add(latencies)


def read_latency(path):
    """[LatencyRun] of a file, one per header line, in file order."""
    runs = []
    line_number = 1
    pending = b""
    with open(path, "rb") as f:
        while True:
            chunk = f.read(CHUNK_BYTES)
            data = pending + chunk
            if not chunk:
                cut = len(data)
            else:
                cut = data.rfind(b"\n") + 1
                if cut == 0:
                    pending = data
                    continue
            block, pending = data[:cut], data[cut:]
            start = 0
            while start < len(block):
                at = block.find(HEADER_START, start)
                while at > 0 and block[at - 1] != 0x0A:
                    at = block.find(HEADER_START, at + 1)
                end = len(block) if at < 0 else at
                piece = block[start:end]
                if piece:
                    if not runs:
                        if piece.strip():
                            raise ReportError("%s:%d: records before the first header line"
                                              % (path, line_number))
                    else:
                        _scan_block(piece, runs[-1], path, line_number)
                    line_number += piece.count(b"\n")
                if at < 0:
                    break
                header_end = block.find(b"\n", at)
                header_end = len(block) if header_end < 0 else header_end + 1
                runs.append(LatencyRun(len(runs) + 1))
                line_number += 1
                start = header_end
            if not chunk:
                break
    if not runs:
        raise ReportError("%s: no latency header line (an empty or foreign file)" % path)
    if not any(run.count for run in runs):
        raise ReportError("%s: no latency records" % path)
    return runs


COLUMNS = ["count", "min", "p50", "p90", "p99", "p99.9", "max"]


def format_table(results):
    """results: [(path, run)]; a text table in microseconds."""
    width = max([len("file")] + [len(p) for p, _ in results])
    lines = ["%-*s %4s %10s %9s %9s %9s %9s %9s %9s" % ((width, "file", "run") + tuple(COLUMNS))
             + "   (microseconds)"]
    for path, run in results:
        s = run.summary()
        cells = [str(s.get(c, "-")) for c in COLUMNS]
        lines.append("%-*s %4d %10s %9s %9s %9s %9s %9s %9s" % ((width, path, run.index)
                                                                 + tuple(cells)))
    return "\n".join(lines)


def plot_latency(results, directory):
    """A histogram and a CDF per file, one series per run; the paths written."""
    import os

    from . import plot

    os.makedirs(directory, exist_ok=True)
    by_file = {}
    for path, run in results:
        by_file.setdefault(path, []).append(run)
    written = []
    for path, runs in by_file.items():
        stem = os.path.basename(path).replace(".dat", "")
        fig, (hist, cdf) = plot.figure(10, 4, 2)
        for run in runs:
            values = run.values()
            if not values:
                continue
            xs = [v for v, _ in values]
            ns = [n for _, n in values]
            label = "run %d (%d records)" % (run.index, run.count)
            hist.hist(xs, bins=min(50, len(xs)), weights=ns, histtype="step", label=label)
            total, cumulative = float(run.count), []
            seen = 0
            for n in ns:
                seen += n
                cumulative.append(seen / total)
            cdf.step(xs, cumulative, where="post", label=label)
        hist.set_xlabel("Latency (microseconds)")
        hist.set_ylabel("Records")
        hist.set_title("Latency histogram of %s" % os.path.basename(path))
        cdf.set_xlabel("Latency (microseconds)")
        cdf.set_ylabel("Fraction of records")
        cdf.set_title("Latency CDF of %s" % os.path.basename(path))
        for ax in (hist, cdf):
            ax.legend(fontsize=7)
            ax.grid(True, alpha=0.3)
        written += plot.save(fig, directory, stem + "_latency")
    return written
