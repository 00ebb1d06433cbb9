"""The reports of a run: the worksheet's cells, or a saved text output,
turned into tables with named axes."""

import math
import re

from . import ReportError
from .biff import read_cells
from .command import RunSettings

# Worksheet title -> short test name, in report order.
GRID_REPORTS = [
    ("Writer", "write"), ("Re-writer", "rewrite"), ("Reader", "read"),
    ("Re-reader", "reread"), ("Random Read", "random_read"),
    ("Random Write", "random_write"), ("Backward Read", "backward_read"),
    ("Record Rewrite", "record_rewrite"), ("Stride Read", "stride_read"),
    ("Fwrite", "fwrite"), ("Re-fwrite", "frewrite"), ("Fread", "fread"),
    ("Re-fread", "freread"),
]
CPU_SUFFIX = " CPU utilization report (Zero values should be ignored)"
GRID_TITLES = {}
for _title, _test in GRID_REPORTS:
    GRID_TITLES[_title + " Report"] = (_test, False)
    GRID_TITLES[_title + CPU_SUFFIX] = (_test + "_cpu", True)
THROUGHPUT_TITLE = re.compile(
    r"(Throughput|CPU utilization) report Y-axis is type of test X-axis is number of "
    r"(processes|threads)$")
THROUGHPUT_UNITS = {"Kbytes/sec": "KB/s", "ops/sec": "ops/s", "CPU%": "%"}
CPU_UNIT = "%"


class GridTable:
    """One single-stream report: file sizes down, record sizes across.
    cells: [(file_kb, record_kb, value or None)] in worksheet order; None
    marks a cell the sweep skipped."""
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


class ThroughputTable:
    """The throughput report: one line per phase, one column per run.
    lines: [(phase, [value per run])]; streams: the stream count of each run
    (run numbers 1, 2, ... when the command line does not tell)."""
    kind = "throughput"

    def __init__(self, name, title, unit, record_kb, streams, stream_word):
        self.name, self.title, self.unit = name, title, unit
        self.record_kb, self.streams, self.stream_word = record_kb, streams, stream_word
        self.lines = []


class Run:
    def __init__(self, source, command, tables):
        self.source = source
        self.settings = RunSettings(command)
        self.command = command.strip()
        self.tables = tables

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


def _rows(cells):
    rows = {}
    for (row, column), value in cells.items():
        rows.setdefault(row, {})[column] = value
    return rows


def _numbers_from(row, first_column):
    """The numbers of a row from a column on, stopping at the first gap."""
    values = []
    column = first_column
    while isinstance(row.get(column), float):
        values.append(row[column])
        column += 1
    return values


def _kb(value, source):
    """A size cell as a whole number of KB."""
    if not math.isfinite(value) or value < 0 or not value.is_integer():
        raise ReportError("%s: damaged worksheet (a size cell holds %r)" % (source, value))
    return int(value)


def _follows(order, i):
    """Whether row number i of the sheet comes right after the one before it."""
    return i < len(order) and order[i] == order[i - 1] + 1


def _grid_table(rows, order, i, label, settings, source):
    """The single-stream report whose title row was just read: the heading
    of record sizes, then one line per file size. Returns (table, next i)."""
    name, cpu = GRID_TITLES[label]
    table = GridTable(name, label, CPU_UNIT if cpu else settings.unit)
    if _follows(order, i):
        table.record_kb = [_kb(v, source) for v in _numbers_from(rows[order[i]], 1)]
        i += 1
    while _follows(order, i) and isinstance(rows[order[i]].get(0), float):
        line = rows[order[i]]
        file_kb = _kb(line[0], source)
        values = _numbers_from(line, 1)
        if len(values) > len(table.record_kb):
            raise ReportError("%s: the %s has more values in the %s KB line than record sizes"
                              % (source, label, file_kb))
        for record_kb, value in zip(table.record_kb, values):
            skipped = settings.skipped(file_kb, record_kb, value)
            table.cells.append((file_kb, record_kb, None if skipped else value))
        i += 1
    return table, i


def _throughput_table(rows, order, i, match, settings, source):
    """The throughput (or its CPU) report whose title row was just read: the
    record size and unit rows, then one row per phase with the runs from
    column 2 on. Returns (table, next i)."""
    label = match.group(0)
    head = [rows[r].get(0) for r in order[i:i + 2]]
    record = re.match(r"Record size = (\d+) Kbytes", str(head[0] if head else ""))
    unit = re.match(r"Output is in (\S+)", str(head[1] if len(head) > 1 else ""))
    if not record or not unit:
        raise ReportError("%s: the %s lacks its record size or unit line" % (source, label))
    i += 2
    cpu = match.group(1) != "Throughput"
    table = ThroughputTable("throughput_cpu" if cpu else "throughput", label,
                            THROUGHPUT_UNITS.get(unit.group(1), unit.group(1)),
                            int(record.group(1)), None, match.group(2))
    while _follows(order, i):
        line = rows[order[i]]
        if not isinstance(line.get(0), str) or THROUGHPUT_TITLE.match(line[0]):
            break
        table.lines.append((line[0].strip(), _numbers_from(line, 2)))
        i += 1
    runs = max((len(values) for _, values in table.lines), default=0)
    streams = settings.streams
    table.streams = streams if streams and len(streams) == runs else list(range(1, runs + 1))
    return table, i


def tables_from_cells(cells, source):
    """A Run from worksheet cells; the layout is the one vorpex writes."""
    rows = _rows(cells)
    order = sorted(rows)
    if not order or not isinstance(rows[order[0]].get(0), str):
        raise ReportError("%s: no vorpex report in this worksheet (no command line label)"
                          % source)
    command = rows[order[0]][0]
    settings = RunSettings(command)
    tables = []
    i = 1
    while i < len(order):
        label = rows[order[i]].get(0)
        i += 1
        if not isinstance(label, str):
            continue
        match = THROUGHPUT_TITLE.match(label)
        if label in GRID_TITLES:
            table, i = _grid_table(rows, order, i, label, settings, source)
        elif match:
            table, i = _throughput_table(rows, order, i, match, settings, source)
        else:
            continue
        tables.append(table)
    if not tables:
        raise ReportError("%s: no vorpex report in this worksheet" % source)
    return Run(source, command, tables)


def read_worksheet(path):
    return tables_from_cells(read_cells(path), path)
