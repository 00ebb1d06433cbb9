"""The result rows of a saved dentra run: per pass an average row (A) and,
with -b and -w, a best (B) and a worst (W) row, in operations per second for
each metadata operation, then the pass's file count X^3."""

import csv
import math
import os
import re

from . import ReportError

OPERATIONS = ["mkdir", "chdir", "rmdir", "create", "open", "read", "write", "close", "stat",
              "access", "chmod", "readdir", "delete"]
ROW_KINDS = {"A": "average", "B": "best", "W": "worst"}
HEADER = re.compile(r"^ \.\s+(.*?)\s+Total_files\s*$")
RATE = r"(?:-?\d+(?:\.\d*)?|-?nan|-?inf)"
ROW = re.compile(r"^([ABW]) +(\d+) +((?:%s +){%d})(-?\d+) *$" % (RATE, len(OPERATIONS)))


def _rate(text):
    value = float(text)
    return None if math.isnan(value) else value


def parse_dentra(text, source):
    """[{row, force, files, op: rate, ...}] in output order; nan becomes None."""
    operations = OPERATIONS
    rows = []
    for line in text.split("\n"):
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
    with open(path, "rb") as f:
        return parse_dentra(f.read().decode("latin-1"), path)


def write_csv(operations, rows, out):
    writer = csv.writer(out, lineterminator="\n")
    writer.writerow(["row", "force", "files"] + operations)
    for row in rows:
        writer.writerow([row["row"], row["force"], row["files"]]
                        + [_text(row[op]) for op in operations])


def _text(value):
    if value is None:
        return ""
    if math.isinf(value) or not value.is_integer():
        return repr(value)
    return str(int(value))


def as_json(operations, rows, source):
    def clean(value):
        return None if isinstance(value, float) and math.isinf(value) else value
    return {"source": source, "unit": "ops/s", "operations": operations,
            "rows": [{k: clean(v) for k, v in row.items()} for row in rows]}


def plot_dentra(operations, rows, directory):
    """A bar chart per operation: the rate of each pass's rows, grouped by
    force factor; the paths written."""
    from . import plot

    os.makedirs(directory, exist_ok=True)
    forces = []
    for row in rows:
        if row["force"] not in forces:
            forces.append(row["force"])
    kinds = [k for k in ROW_KINDS.values() if any(r["row"] == k for r in rows)]
    width = 0.8 / len(kinds)
    paths = []
    for op in operations:
        fig, ax = plot.figure(6, 4)
        for i, kind in enumerate(kinds):
            values = {r["force"]: r[op] for r in rows if r["row"] == kind}
            xs = [j + i * width for j, f in enumerate(forces)]
            ys = [values.get(f) or 0 for f in forces]
            ys = [0 if math.isinf(y) else y for y in ys]
            ax.bar(xs, ys, width, label=kind)
        ax.set_xticks([j + width * (len(kinds) - 1) / 2 for j in range(len(forces))])
        ax.set_xticklabels(["X = %d" % f for f in forces])
        ax.set_xlabel("Force factor (X^3 files)")
        ax.set_ylabel("ops/s")
        ax.set_title("dentra %s" % op)
        ax.legend(fontsize=7)
        paths += plot.save(fig, directory, "dentra_" + op)
    return paths
