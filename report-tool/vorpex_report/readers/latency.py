"""Latency files written with -Q ("wol.dat" and its siblings, per stream
"Child_N_wol.dat" ...): a header line, then one line per record with its
offset in KB, its latency in microseconds and its size in bytes; the single-
stream files end each pass with a summary line. The files are opened for
appending, so each header starts a new run.

Latencies are whole microseconds, so a run is held as counts per value: the
memory follows the number of distinct latencies, not the file's length, and
the percentiles are exact."""

import re

import numpy

from .. import ReportError
from ..model.latency import LatencyRun
from . import files

HEADER_START = b"Offset in Kbytes"
# At most 18 digits a field: every value fits a 64-bit integer.
RECORD = re.compile(rb"^[ \t]*-?\d{1,18}[ \t]+(-?\d{1,18})[ \t]+-?\d{1,18}[ \t]*$", re.M)
SUMMARY = re.compile(rb"^System time .*\(seconds\)[ \t]*$", re.M)
BLANK = re.compile(rb"^[ \t]*$", re.M)
CHUNK_BYTES = 2 << 20
MAX_LINE_BYTES = 4096  # the programs' lines are under 80 bytes
MAX_RUNS = 1000  # header lines of one file: each appending run writes one


FIELD_WIDTH = 10
LINE_WIDTH = 3 * FIELD_WIDTH + 3  # two blanks and the newline
FIELD_STARTS = (0, FIELD_WIDTH + 1, 2 * FIELD_WIDTH + 2)
FIELD_ENDS = [start + FIELD_WIDTH - 1 for start in FIELD_STARTS]
SEPARATORS = [FIELD_WIDTH, 2 * FIELD_WIDTH + 1]
RECORD_BYTES = b"0123456789- \n"
LATENCY_FIELD = 1
SUMMARY_START = b"System time "
BLANK_BYTE, NEWLINE_BYTE, MINUS_BYTE, ZERO_BYTE, NINE_BYTE = b" \n-09"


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
    with files.open_input(path, files.LATENCY_BYTES) as f:
        while True:
            chunk = f.read(CHUNK_BYTES)
            data = pending + chunk
            if not chunk:
                cut = len(data)
            else:
                cut = data.rfind(b"\n") + 1
                if cut == 0:
                    if len(data) > MAX_LINE_BYTES:
                        raise ReportError("%s:%d: a line longer than %d bytes"
                                          % (path, line_number, MAX_LINE_BYTES))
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
                if len(runs) == MAX_RUNS:
                    raise ReportError("%s:%d: more than %d header lines (runs) in one file"
                                      % (path, line_number, MAX_RUNS))
                runs.append(LatencyRun(len(runs) + 1, path))
                line_number += 1
                start = header_end
            if not chunk:
                break
    if not runs:
        raise ReportError("%s: no latency header line (an empty or foreign file)" % path)
    if not any(run.count for run in runs):
        raise ReportError("%s: no latency records" % path)
    return runs
