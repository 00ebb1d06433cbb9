"""Tidy rows of a run's tables: one row per cell with its test, sizes,
stream count, value and unit; the same rows whatever the run was read from."""

import math

FIELDS = ["report", "test", "file_kb", "record_kb", "streams", "value", "unit"]


def number(value):
    if value is None or (isinstance(value, float) and not math.isfinite(value)):
        return None  # JSON has no nan or infinity
    return int(value) if isinstance(value, float) and value.is_integer() else value


def tidy_rows(table):
    """[{field: value}] of one table; a skipped cell has value None."""
    rows = []
    if table.kind == "grid":
        for file_kb, record_kb, value in table.cells:
            rows.append({"report": table.name, "test": table.title, "file_kb": file_kb,
                         "record_kb": record_kb, "streams": None, "value": number(value),
                         "unit": table.unit})
    else:
        sizes = table.file_kb or [None] * len(table.streams)
        for phase, values in table.lines:
            for streams, file_kb, value in zip(table.streams, sizes, values):
                rows.append({"report": table.name, "test": phase, "file_kb": file_kb,
                             "record_kb": table.record_kb, "streams": streams,
                             "value": number(value), "unit": table.unit})
    return rows


def run_document(run):
    return {
        "source": run.source,
        "command": run.command,
        "unit": run.unit,
        "reports": [{"report": t.name, "title": t.title, "unit": t.unit,
                     "rows": tidy_rows(t)} for t in run.tables],
    }


def dentra_document(operations, rows, source):
    def clean(value):
        return None if isinstance(value, float) and math.isinf(value) else value
    return {"source": source, "unit": "ops/s", "operations": operations,
            "rows": [{k: clean(v) for k, v in row.items()} for row in rows]}
