"""A saved text output of a vorpex run (vorpex ... > run.txt) read back into
the same tables as a worksheet: the live result rows of the single-stream
tests and the "Children see" lines of a throughput run."""

import re

from . import ReportError
from .command import RunSettings
from .sheet import GRID_REPORTS, GridTable, Run, ThroughputTable

# Column widths of a result row: file size, record size, then one column per
# test in report order. A fast value can fill its column and touch its
# neighbour, so a row is cut by width, never by blanks.
ROW_WIDTHS = [16, 8, 8, 8, 9, 9, 8, 8, 8, 9, 9, 9, 9, 8, 9]
ROW_SHAPE = re.compile(r" *\d+ +\d+(?: +\d+| *$).*")
HEADING = re.compile(r" +KB +reclen +write")
COMMAND = re.compile(r"\tCommand line used: (.*)$")
CHILDREN = re.compile(r"\tChildren see throughput for +(\d+) (.+?) \t+= +([-0-9.]+) (\S+)/sec$")
# Phase words of the "Children see" lines -> the throughput report's names.
PHASES = {
    "initial writers": "Initial write", "rewriters": "Rewrite", "readers": "Read",
    "re-readers": "Re-read", "reverse readers": "Reverse Read", "stride readers": "Stride read",
    "random readers": "Random read", "mixed workload": "Mixed workload",
    "random writers": "Random write",
}
THROUGHPUT_UNIT = {"KB": "KB/s", "ops": "ops/s"}


def _row_values(line, line_number, source):
    """The fields of one result row, None for a blank (unselected) column."""
    if len(line.rstrip()) > sum(ROW_WIDTHS):
        raise ReportError("%s:%d: a value overflows its column; the row cannot be cut"
                          % (source, line_number))
    fields, at = [], 0
    for width in ROW_WIDTHS:
        text = line[at:at + width].strip()
        at += width
        if text and not text.isdigit():
            raise ReportError("%s:%d: %r is not a result value" % (source, line_number, text))
        fields.append(int(text) if text else None)
    return fields


def parse_text(text, source):
    command = ""
    grid_rows = []
    throughput = {}  # phase -> {streams: value}
    throughput_unit = None
    in_rows = False
    for number, line in enumerate(text.split("\n"), 1):
        match = COMMAND.match(line)
        if match and not command:
            command = match.group(1)
            continue
        if HEADING.match(line):
            in_rows = True
            continue
        match = CHILDREN.match(line)
        if match:
            streams, phase, value, unit = match.groups()
            phase = PHASES.get(phase, phase)
            throughput.setdefault(phase, {})[int(streams)] = float(value)
            throughput_unit = THROUGHPUT_UNIT.get(unit, unit + "/s")
            continue
        if in_rows and ROW_SHAPE.fullmatch(line):
            grid_rows.append(_row_values(line, number, source))
    if not grid_rows and not throughput:
        raise ReportError("%s: no vorpex result rows or throughput lines in this text" % source)
    settings = RunSettings(command)
    tables = []
    for index, (title, name) in enumerate(GRID_REPORTS):
        table = GridTable(name, title + " Report", settings.unit)
        for row in grid_rows:
            if row[2 + index] is not None:
                table.cells.append((row[0], row[1], float(row[2 + index])))
        if table.cells:
            for _, record_kb, _ in table.cells:
                if record_kb not in table.record_kb:
                    table.record_kb.append(record_kb)
            table.record_kb.sort()
            tables.append(table)
    if throughput:
        counts = sorted({n for values in throughput.values() for n in values})
        word = "threads" if settings.threads else "processes"
        table = ThroughputTable("throughput", "Throughput report", throughput_unit, None,
                                counts, word)
        for phase, values in throughput.items():
            table.lines.append((phase, [values.get(n) for n in counts]))
        tables.append(table)
    return Run(source, command, tables)


def read_text(path):
    with open(path, "rb") as f:
        data = f.read()
    return parse_text(data.decode("latin-1"), path)
