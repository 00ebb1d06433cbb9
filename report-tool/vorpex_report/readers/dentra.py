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
    for line in text.split("\n"):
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
            kind, force, rates, files = match.groups()
            row = {"row": ROW_KINDS[kind], "force": int(force), "files": int(files)}
            for name, value in zip(operations, rates.split()):
                row[name] = _rate(value)
            rows.append(row)
    if not rows:
        raise ReportError("%s: no dentra result rows (A, B or W) in this text" % source)
    return operations, rows


def read_dentra(path):
    return parse_dentra(files.read_input(path, files.DENTRA_BYTES).decode("latin-1"), path)
