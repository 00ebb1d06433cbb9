"""A saved text output of a vorpex run (vorpex ... > run.txt) read back into
the same tables as a worksheet: the live result rows of the single-stream
tests and the "Children see" lines of a throughput run."""

import re

from .. import ReportError
from ..model.run import CPU_UNIT, GridTable, Run, ThroughputTable
from . import files
from .command import MAX_STREAMS, RunSettings
from .sheet import CPU_SUFFIX, GRID_REPORTS, GRID_TITLES, MAX_AXIS, MAX_PHASES

# Column widths of a result row: file size, record size, then one column per
# test in report order. A fast value can fill its column and touch its
# neighbour, so a row is cut by width, never by blanks.
RESULT_LINES = ("\tChildren see", "\tCommand line used", "\tEach ")
MAX_LINE_CHARS = 5000  # the echoed command line is the longest line vorpex writes
ROW_WIDTHS = [16, 8, 8, 8, 9, 9, 8, 8, 8, 9, 9, 9, 9, 8, 9]
ROW_SHAPE = re.compile(r" *[0-9]+ +[0-9]+(?: +[0-9]+| *$).*")
FIELD = re.compile(r"[0-9]+")
HEADING = re.compile(r" +KB +reclen +write")
COMMAND = re.compile(r"\tCommand line used: (.*)$")
CHILDREN = re.compile(r"\tChildren see throughput for +(\S+) ([a-z -]{1,40}?) \t+= +(\S+) "
                      r"(\S+)/sec$")
EACH = re.compile(r"\tEach (?:process|thread) writes a ([0-9]{1,15}) Kbyte file in "
                  r"(?:([0-9]{1,15}) Kbyte|telemetry controlled) records$")
BEGAN = re.compile(r"\tRun began: (.{1,60})$")
MACHINE = re.compile(r"\tMachine = \S+ (\S{1,64})")
# The CPU reports of -R -+u, which the result rows do not hold: a quoted title,
# a heading of quoted record sizes, one line per file size.
CPU_TITLE = re.compile(r'"([A-Za-z -]{1,20}) CPU utilization report \(Zero values should be '
                       r'ignored\)"$')
CPU_NAMES = {title.lower(): title for title, _ in GRID_REPORTS}
QUOTED_HEADING = re.compile(r' *((?:"[0-9]{1,15}" *){1,%d})$' % MAX_AXIS)
QUOTED_ROW = re.compile(r'"([0-9]{1,15})" +((?:[-0-9.]{1,30} +){0,%d}[-0-9.]{1,30}) *$'
                        % MAX_AXIS)
THROUGHPUT_TITLE = "Throughput report Y-axis is type of test X-axis is number of %s"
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
        if text and not FIELD.fullmatch(text):
            raise ReportError("%s:%d: %r is not a result value" % (source, line_number, text))
        fields.append(int(text) if text else None)
    if fields[0] is None or fields[1] is None:
        raise ReportError("%s:%d: a result row without its file or record size"
                          % (source, line_number))
    return fields


def _cpu_reports(lines, settings, source):
    """The grid CPU reports a text output holds, in report order."""
    found = {}
    table = None
    for number, line in enumerate(lines, 1):
        title = CPU_TITLE.match(line) if len(line) < 200 else None
        if title and title.group(1).lower() in CPU_NAMES:
            # The text's titles are cased otherwise ("Re-Reader"); the table keeps the
            # worksheet's, so both sources export the same rows.
            report = CPU_NAMES[title.group(1).lower()]
            name, _ = GRID_TITLES[report + CPU_SUFFIX]
            table = found[name] = GridTable(name, report + CPU_SUFFIX, CPU_UNIT)
            continue
        if table is None:
            continue
        heading = QUOTED_HEADING.fullmatch(line) if not table.record_kb else None
        row = QUOTED_ROW.fullmatch(line) if table.record_kb else None
        if heading:
            table.record_kb = [int(v) for v in re.findall(r'"([0-9]+)"', heading.group(1))]
        elif row:
            where = "%s:%d" % (source, number)
            file_kb = int(row.group(1))
            values = [files.number(v, where, "CPU share") for v in row.group(2).split()]
            if len(values) > len(table.record_kb):
                raise ReportError("%s: more CPU shares than record sizes" % where)
            for record_kb, value in zip(table.record_kb, values):
                skipped = settings.skipped(file_kb, record_kb, value)
                table.cells.append((file_kb, record_kb, None if skipped else value))
            if len(table.file_kb) > MAX_AXIS:
                raise ReportError("%s: more than %d file sizes" % (where, MAX_AXIS))
        else:
            table = None
    return [found[name + "_cpu"].complete() for _, name in GRID_REPORTS
            if name + "_cpu" in found and found[name + "_cpu"].cells]


def parse_text(text, source):
    command = ""
    began = host = None
    grid_rows = []
    throughput = {}  # phase -> {streams: value}
    counts = []  # stream counts in the order of the run
    stream_sizes = {}  # streams -> (file_kb, record_kb) of "Each ... writes"
    sizes = None
    throughput_unit = None
    in_rows = False
    lines = text.split("\n")
    for number, line in enumerate(lines, 1):
        if len(line) > MAX_LINE_CHARS:
            if in_rows and ROW_SHAPE.fullmatch(line[:MAX_LINE_CHARS]):
                _row_values(line, number, source)  # names the overflow
            if line.startswith(RESULT_LINES):
                raise ReportError("%s:%d: a line of %d characters, longer than any vorpex "
                                  "writes" % (source, number, len(line)))
            continue  # foreign text; the patterns need not look at it
        match = COMMAND.match(line)
        if match and not command:
            command = match.group(1)
            continue
        if not began and (match := BEGAN.match(line)):
            began = match.group(1).strip()
        if not host and (match := MACHINE.match(line)):
            host = match.group(1)
        match = EACH.match(line)
        if match:
            sizes = (int(match.group(1)), int(match.group(2)) if match.group(2) else 0)
            continue
        if HEADING.match(line):
            in_rows = True
            continue
        match = CHILDREN.match(line)
        if match:
            streams, phase, value, unit = match.groups()
            where = "%s:%d" % (source, number)
            streams = files.count(streams, where, "stream count", 1, MAX_STREAMS)
            value = files.number(value, where, "throughput")
            phase = PHASES.get(phase, phase)
            if phase not in throughput and len(throughput) >= MAX_PHASES:
                raise ReportError("%s: more than %d throughput phases" % (where, MAX_PHASES))
            throughput.setdefault(phase, {})[streams] = value
            if streams not in counts:
                counts.append(streams)
            if sizes and streams not in stream_sizes:
                stream_sizes[streams] = sizes
            throughput_unit = THROUGHPUT_UNIT.get(unit[:20], unit[:20] + "/s")
            continue
        if in_rows and ROW_SHAPE.fullmatch(line):
            grid_rows.append(_row_values(line, number, source))
    if not grid_rows and not throughput:
        raise ReportError("%s: no vorpex result rows or throughput lines in this text" % source)
    settings = RunSettings(command, source)
    for axis, index in (("file", 0), ("record", 1)):
        if len({row[index] for row in grid_rows}) > MAX_AXIS:
            raise ReportError("%s: more than %d %s sizes in the result rows" % (source, MAX_AXIS,
                                                                              axis))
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
            tables.append(table.complete())
    if tables:
        tables += _cpu_reports(lines, settings, source)
    if throughput:
        word = "threads" if settings.threads else "processes"
        first = stream_sizes.get(counts[0], (None, settings.record_kb))
        table = ThroughputTable("throughput", THROUGHPUT_TITLE % word, throughput_unit,
                                first[1], counts, word)
        table.file_kb = [stream_sizes[n][0] if n in stream_sizes else settings.stream_file_kb(n)
                         for n in counts]
        for phase, values in throughput.items():
            table.lines.append((phase, [values.get(n) for n in counts]))
        tables.append(table)
    return Run(source, command, tables, settings, began, host)


def read_text(path):
    return parse_text(files.read_input(path, files.TEXT_BYTES).decode("latin-1"), path)
