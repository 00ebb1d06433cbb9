"""Tidy rows of a run's tables: one row per cell, with its test, sizes,
stream count, value and unit."""

import csv
import json
import math
import os
import sys

FIELDS = ["report", "test", "file_kb", "record_kb", "streams", "value", "unit"]


def _number(value):
    if value is None or (isinstance(value, float) and not math.isfinite(value)):
        return None  # JSON has no nan or infinity
    return int(value) if isinstance(value, float) and value.is_integer() else value


def tidy_rows(table):
    """[{field: value}] of one table; a skipped cell has value None."""
    rows = []
    if table.kind == "grid":
        for file_kb, record_kb, value in table.cells:
            rows.append({"report": table.name, "test": table.title, "file_kb": file_kb,
                         "record_kb": record_kb, "streams": None, "value": _number(value),
                         "unit": table.unit})
    else:
        for phase, values in table.lines:
            for streams, value in zip(table.streams, values):
                rows.append({"report": table.name, "test": phase, "file_kb": None,
                             "record_kb": table.record_kb, "streams": streams,
                             "value": _number(value), "unit": table.unit})
    return rows


def write_csv(run, directory):
    """One CSV per report, named after it; an empty field is a skipped cell.
    Returns the paths written."""
    os.makedirs(directory, exist_ok=True)
    paths = []
    for table in run.tables:
        path = os.path.join(directory, table.name + ".csv")
        with open(path, "w", newline="") as f:
            writer = csv.DictWriter(f, FIELDS, lineterminator="\n")
            writer.writeheader()
            for row in tidy_rows(table):
                writer.writerow({k: "" if v is None else v for k, v in row.items()})
        paths.append(path)
    return paths


def as_json(run):
    return {
        "source": run.source,
        "command": run.command,
        "unit": run.unit,
        "reports": [{"report": t.name, "title": t.title, "unit": t.unit,
                     "rows": tidy_rows(t)} for t in run.tables],
    }


def write_json(document, path):
    """The document as JSON into a file, or to standard output for "-"."""
    text = json.dumps(document, indent=1, ensure_ascii=False) + "\n"
    if path == "-":
        sys.stdout.write(text)
    else:
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
    return [path]
