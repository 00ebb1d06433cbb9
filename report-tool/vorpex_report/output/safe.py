"""Writing outputs without damage: an output that is the same file as an
input (the same device and inode, through links too) is refused, and each
output is written to a new temporary file in its directory and renamed into
place, so a planted link is replaced, never written through, and a reader
never sees half a file."""

import os
import sys
import tempfile

from .. import ReportError
from ..readers.files import identity

_inputs = {}  # (device, inode) -> the path the user gave

_umask = os.umask(0)
os.umask(_umask)


def protect(*paths):
    """Remember the inputs of this command; no output may replace one."""
    for path in paths:
        found = identity(path)
        if found:
            _inputs[found] = path


def _check(path):
    found = identity(path)
    if found in _inputs:
        raise ReportError("%s: the same file as the input %s; not overwritten"
                          % (path, _inputs[found]))


def directory(path):
    """Make an output directory (and its parents) when missing."""
    if os.path.lexists(path) and not os.path.isdir(path):
        raise ReportError("%s: not a directory; the outputs need one" % path)
    os.makedirs(path, exist_ok=True)
    return path


def write_bytes(path, data):
    """data into path, or to standard output for "-"."""
    if path == "-":
        sys.stdout.buffer.write(data)
        sys.stdout.flush()
        return path
    _check(path)
    where = os.path.dirname(path) or "."
    fd, temporary = tempfile.mkstemp(prefix="." + os.path.basename(path) + ".", dir=where)
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(data)
            os.fchmod(f.fileno(), 0o666 & ~_umask)
        _check(path)  # a link planted while the data was written
        os.replace(temporary, path)
    except BaseException:
        try:
            os.unlink(temporary)
        except OSError:
            pass
        raise
    return path


def write_text(path, text):
    return write_bytes(path, text.encode("utf-8"))
