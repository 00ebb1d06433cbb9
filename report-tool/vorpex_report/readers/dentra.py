"""The result rows of a saved dentra run: per pass an average row (A) and,
with -b and -w, a best (B) and a worst (W) row, in operations per second for
each metadata operation, then the pass's file count X^3."""

import math
import re

from .. import ReportError
from . import files

OPERATIONS = ["mkdir", "chdir", "rmdir", "create", "open", "read", "write", "close", "stat",
              "access", "chmod", "readdir", "delete"]
MAX_LINE_CHARS = 1024
ROW_START = re.compile(r"[ABW] +\d")
ROW_FIELDS = 3 + len(OPERATIONS)  # kind, force, the rates, files
ROW_KINDS = {"A": "average", "B": "best", "W": "worst"}
HEADER = re.compile(r"^ \.\s+(.*?)\s+Total_files\s*$")
# Digits are bounded: a rate of thousands of digits is no row of dentra's.
RATE = r"(?:-?\d{1,20}(?:\.\d{0,20})?|-?nan|-?inf)"
ROW = re.compile(r"^([ABW]) +(\d{1,9}) +((?:%s +){%d})(-?\d{1,20}) *$" % (RATE, len(OPERATIONS)))


def _rate(text):
    value = float(text)
    return None if math.isnan(value) else value


def parse_dentra(text, source):
    """[{row, force, files, op: rate, ...}] in output order; nan becomes None."""
    operations = OPERATIONS
    rows = []
    for number, line in enumerate(text.split("\n"), 1):
        if ROW_START.match(line[:40]) and len(line.split()) >= ROW_FIELDS \
                and (len(line) > MAX_LINE_CHARS or not ROW.match(line)):
            # A row's shape with a field no dentra row holds: refused, not skipped, so a
            # pass is never silently missing.
            raise ReportError("%s:%d: not a dentra result row: %r"
                              % (source, number, files.shown(line, 60)))
        if len(line) > MAX_LINE_CHARS:
            continue  # no line of dentra's; the patterns need not look at it
        header = HEADER.match(line)
        if header:
            names = header.group(1).split()
            if len(names) == len(OPERATIONS):
                operations = names
            continue
        match = ROW.match(line)
        if match:
            kind, force, rates, file_count = match.groups()
            row = {"row": ROW_KINDS[kind], "force": int(force), "files": int(file_count)}
            for name, value in zip(operations, rates.split()):
                row[name] = _rate(value)
            rows.append(row)
    if not rows:
        raise ReportError("%s: no dentra result rows (A, B or W) in this text" % source)
    return operations, rows


def read_dentra(path):
    return parse_dentra(files.read_input(path, files.DENTRA_BYTES).decode("latin-1"), path)
