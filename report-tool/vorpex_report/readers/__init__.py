"""The readers, one module per kind of input: worksheets (biff, sheet),
saved text output (textrun), latency files and dentra output. Each bounds
what it takes and ends in one ReportError naming the file and the fault."""

from .. import ReportError
from . import files


def read_run(path):
    """A worksheet, or a saved text output when the file is not one."""
    from .sheet import read_worksheet
    from .textrun import read_text

    with files.open_input(path, max(files.WORKSHEET_BYTES, files.TEXT_BYTES)) as f:
        start = f.read(4096)
    if start[:2] == b"\x09\x00":  # the BOF record
        return read_worksheet(path)
    if b"\x00" in start:
        raise ReportError("%s: not a vorpex worksheet or text output" % path)
    return read_text(path)
