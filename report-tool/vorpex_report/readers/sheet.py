"""The reports of a run: the worksheet's cells, or a saved text output,
turned into tables with named axes."""

import math
import re

from .. import ReportError
from ..model.run import CPU_UNIT, GridTable, Run, ThroughputTable
from .biff import read_cells
from .command import MAX_STREAMS, RunSettings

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
# Bounds far above any run: sizes to 2^40 KB (1 PB), values to 1e18, at most
# MAX_AXIS file or record sizes per report (a default sweep has 14 and 13).
MAX_SIZE_KB = 1 << 40
MAX_VALUE = 1e18
MAX_AXIS = 128
MAX_PHASES = 100  # the rows of a throughput report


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
    if not math.isfinite(value) or value < 0 or not value.is_integer() or value > MAX_SIZE_KB:
        raise ReportError("%s: damaged worksheet (a size cell holds %r)" % (source, value))
    return int(value)


def _value(value, source, where):
    """A result cell: a finite number no run reaches beyond."""
    if not math.isfinite(value) or abs(value) > MAX_VALUE:
        raise ReportError("%s: damaged worksheet (the %s holds %r, beyond what a run "
                          "measures)" % (source, where, value))
    return value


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
    if len(table.record_kb) > MAX_AXIS:
        raise ReportError("%s: the %s has more than %d record sizes" % (source, label, MAX_AXIS))
    while _follows(order, i) and isinstance(rows[order[i]].get(0), float):
        line = rows[order[i]]
        file_kb = _kb(line[0], source)
        values = _numbers_from(line, 1)
        if len(values) > len(table.record_kb):
            raise ReportError("%s: the %s has more values in the %s KB line than record sizes"
                              % (source, label, file_kb))
        for record_kb, value in zip(table.record_kb, values):
            value = _value(value, source, "%s KB line of the %s" % (file_kb, label))
            skipped = settings.skipped(file_kb, record_kb, value)
            table.cells.append((file_kb, record_kb, None if skipped else value))
        i += 1
        if len(table.file_kb) > MAX_AXIS:
            raise ReportError("%s: the %s has more than %d file sizes" % (source, label,
                                                                          MAX_AXIS))
    return table.complete(), i


def _throughput_table(rows, order, i, match, settings, source):
    """The throughput (or its CPU) report whose title row was just read: the
    record size and unit rows, then one row per phase with the runs from
    column 2 on. Returns (table, next i)."""
    label = match.group(0)
    head = [rows[r].get(0) for r in order[i:i + 2]]
    record = re.match(r"Record size = (\d{1,12}) Kbytes", str(head[0] if head else ""))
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
        phase = line[0].strip()
        values = [_value(v, source, "%s line of the %s" % (phase, label))
                  for v in _numbers_from(line, 2)]
        if len(values) > MAX_STREAMS or len(table.lines) >= MAX_PHASES:
            raise ReportError("%s: the %s has more than %d runs or %d phases"
                              % (source, label, MAX_STREAMS, MAX_PHASES))
        table.lines.append((phase, values))
        i += 1
    runs = max((len(values) for _, values in table.lines), default=0)
    table.lines = [(p, v + [None] * (runs - len(v))) for p, v in table.lines]
    streams = settings.streams
    table.streams = streams if streams and len(streams) == runs else list(range(1, runs + 1))
    if streams and len(streams) == runs:
        table.file_kb = [settings.stream_file_kb(n) for n in table.streams]
    elif not settings.aggregate:
        table.file_kb = [settings.file_kb] * runs
    return table, i


def tables_from_cells(cells, source):
    """A Run from worksheet cells; the layout is the one vorpex writes."""
    rows = _rows(cells)
    order = sorted(rows)
    if not order or not isinstance(rows[order[0]].get(0), str):
        raise ReportError("%s: no vorpex report in this worksheet (no command line label)"
                          % source)
    command = rows[order[0]][0]
    settings = RunSettings(command, source)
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
        if table.cells if table.kind == "grid" else table.lines and table.streams:
            tables.append(table)  # a title without lines is no report
    if not tables:
        raise ReportError("%s: no vorpex report in this worksheet" % source)
    return Run(source, command, tables, settings)


def read_worksheet(path):
    return tables_from_cells(read_cells(path), path)
