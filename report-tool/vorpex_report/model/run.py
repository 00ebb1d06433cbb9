"""A run as plain data: its settings and its tables, whatever it was read
from, and the one grid every source fills the same way."""

import numpy

CPU_UNIT = "%"


def size_text(kb):
    """64 -> "64 KB", 2048 -> "2 MB", 1048576 -> "1 GB"."""
    for unit, scale in (("GB", 1 << 20), ("MB", 1 << 10)):
        if kb >= scale and kb % scale == 0:
            return "%d %s" % (kb // scale, unit)
    return "%g KB" % kb


class GridTable:
    """One single-stream report: file sizes down, record sizes across.
    cells: [(file_kb, record_kb, value or None)]; None marks a cell the
    sweep skipped."""
    kind = "grid"

    def __init__(self, name, title, unit):
        self.name, self.title, self.unit = name, title, unit
        self.record_kb = []
        self.cells = []

    @property
    def file_kb(self):
        seen = []
        for file_kb, _, _ in self.cells:
            if file_kb not in seen:
                seen.append(file_kb)
        return seen

    def grid(self):
        """{(file_kb, record_kb): value}; a repeated pair keeps its last value."""
        return {(f, r): v for f, r, v in self.cells}

    def complete(self):
        """The cells in one order whatever the source: file sizes, then record
        sizes, ascending; every record size of the run that fits into a file
        has a cell, None where nothing was measured. A worksheet holds the
        skipped cells of a sweep as zeros, a saved text output leaves them
        out; both become the same rows."""
        grid = self.grid()
        largest_file = max(self.file_kb, default=0)
        # A worksheet's heading also names record sizes above every file.
        records = sorted({r for _, r in grid} | {r for r in self.record_kb if r <= largest_file})
        pairs = set(grid)
        for file_kb in self.file_kb:
            pairs.update((file_kb, r) for r in records if r <= file_kb)
        self.cells = [(f, r, grid.get((f, r))) for f, r in sorted(pairs)]
        self.record_kb = records
        return self


class ThroughputTable:
    """The throughput report: one line per phase, one column per run.
    lines: [(phase, [value or None per run])]; streams: the stream count of
    each run (run numbers 1, 2, ... when the command line does not tell);
    file_kb: the file size of each stream, per run, or None."""
    kind = "throughput"

    def __init__(self, name, title, unit, record_kb, streams, stream_word):
        self.name, self.title, self.unit = name, title, unit
        self.record_kb, self.streams, self.stream_word = record_kb, streams, stream_word
        self.lines = []
        self.file_kb = None

    def line(self, phase):
        for name, values in self.lines:
            if name == phase:
                return values
        return None


class Run:
    """settings: what the command line says (unit, streams, sizes); began and
    host: the date of the run and its machine when the input holds them."""

    def __init__(self, source, command, tables, settings, began=None, host=None):
        self.source = source
        self.command = command.strip()
        self.settings = settings
        self.tables = tables
        self.began, self.host = began, host

    @property
    def unit(self):
        for table in self.tables:
            if table.unit != CPU_UNIT:
                return table.unit
        return self.settings.unit

    def table(self, name):
        for table in self.tables:
            if table.name == name:
                return table
        return None

    def footer(self):
        """The lines a chart carries about the run it shows: its command
        line, then the date and host when the input holds them."""
        when = (["run began " + self.began] if self.began else []) \
            + (["host " + self.host] if self.host else [])
        return [self.command or self.source] + (["  |  ".join(when)] if when else [])


def grid_matrix(table, files=None, records=None):
    """(file sizes, record sizes, matrix) with NaN where no value stands."""
    files = sorted(table.file_kb) if files is None else files
    if records is None:
        # Record sizes above every file size have no cell; they get no column.
        measured = {r for _, r, _ in table.cells}
        records = sorted(r for r in table.record_kb if r in measured)
    matrix = numpy.full((len(files), len(records)), numpy.nan)
    row_of = {f: i for i, f in enumerate(files)}
    column_of = {r: j for j, r in enumerate(records)}
    for file_kb, record_kb, value in table.cells:
        if value is not None and record_kb in column_of and file_kb in row_of:
            matrix[row_of[file_kb], column_of[record_kb]] = value
    return files, records, matrix
