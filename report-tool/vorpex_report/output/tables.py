"""Tables as files: the tidy rows of a run as CSV or JSON, the rows of a
dentra run, and the cells of a comparison; each written by output.safe."""

import csv
import io
import json
import math
import os

from ..model.tidy import FIELDS, tidy_rows
from . import safe


def csv_text(header, rows):
    """CSV of rows (lists); None is an empty field."""
    out = io.StringIO()
    writer = csv.writer(out, lineterminator="\n")
    writer.writerow(header)
    for row in rows:
        writer.writerow(["" if v is None else v for v in row])
    return out.getvalue()


def write_run_csv(run, directory):
    """One CSV per report, named after it; an empty value is a skipped cell.
    Returns the paths written."""
    safe.directory(directory)
    paths = []
    for table in run.tables:
        rows = [[row[k] for k in FIELDS] for row in tidy_rows(table)]
        paths.append(safe.write_text(os.path.join(directory, table.name + ".csv"),
                                     csv_text(FIELDS, rows)))
    return paths


def write_json(document, path):
    """The document as JSON into a file, or to standard output for "-"."""
    return [safe.write_text(path, json.dumps(document, indent=1, ensure_ascii=False) + "\n")]


def _rate_text(value):
    if value is None:
        return ""
    if math.isinf(value) or not value.is_integer():
        return repr(value)
    return str(int(value))


def dentra_csv(operations, rows):
    return csv_text(["row", "force", "files"] + operations,
                    [[row["row"], row["force"], row["files"]]
                     + [_rate_text(row[op]) for op in operations] for row in rows])


CHANGE_FIELDS = ["report", "test", "file_kb", "record_kb", "streams", "a", "b", "ratio",
                 "kind"]


def changes_csv(cells):
    """Every compared cell; kind is gain, loss or same (B against A, a lower
    time per operation or CPU share counting as a gain)."""
    return csv_text(CHANGE_FIELDS, [[c.report, c.test, c.file_kb, c.record_kb, c.streams,
                                     c.a, c.b, "%.4f" % c.ratio if c.ratio is not None
                                     else None, c.kind] for c in cells])
