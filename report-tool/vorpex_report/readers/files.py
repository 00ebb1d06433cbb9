"""Opening an input: only a regular file is read, never more than a reader
takes, and numbers are read with a bound on their digits, so a FIFO, a
device, a huge file or a number of thousands of digits ends in one message
instead of a hang, a memory error or a traceback."""

import os
import re
import stat

from .. import ReportError

MB = 1 << 20
# What each kind of input may hold: far above what a run writes (a full
# sweep's worksheet is under 1 MB, a latency file of 10 million records 330 MB).
WORKSHEET_BYTES = 64 * MB
TEXT_BYTES = 64 * MB
DENTRA_BYTES = 16 * MB
LATENCY_BYTES = 4096 * MB
MAX_DIGITS = 24  # a number's digits, before and after the point together

NUMBER = re.compile(r"-?(?:\d+(?:\.\d*)?|\.\d+)")
KINDS = [(stat.S_ISDIR, "a directory"), (stat.S_ISFIFO, "a FIFO"),
         (stat.S_ISCHR, "a character device"), (stat.S_ISBLK, "a block device"),
         (stat.S_ISSOCK, "a socket")]


def _kind(mode):
    for test, name in KINDS:
        if test(mode):
            return name
    return "not a regular file"


def open_input(path, limit_bytes):
    """A binary file object of a regular file of at most limit_bytes. The
    file is opened without blocking (a FIFO with no writer would hold the
    open) and checked on the open descriptor, so a swap of the name after a
    check cannot slip a device in."""
    flags = os.O_RDONLY | os.O_NONBLOCK | os.O_NOCTTY | getattr(os, "O_CLOEXEC", 0)
    fd = os.open(path, flags)
    try:
        info = os.fstat(fd)
        if not stat.S_ISREG(info.st_mode):
            raise ReportError("%s: %s, not a regular file; nothing read" % (path,
                                                                           _kind(info.st_mode)))
        if info.st_size > limit_bytes:
            raise ReportError("%s: %d bytes, more than the %d MB this input may hold"
                              % (path, info.st_size, limit_bytes // MB))
        os.set_blocking(fd, True)
        return os.fdopen(fd, "rb")
    except BaseException:
        os.close(fd)
        raise


def read_input(path, limit_bytes):
    """The bytes of a regular file; a file that grew past the limit while it
    was read is refused like one that was too large from the start."""
    with open_input(path, limit_bytes) as f:
        data = f.read(limit_bytes + 1)
    if len(data) > limit_bytes:
        raise ReportError("%s: more than the %d MB this input may hold" % (path,
                                                                         limit_bytes // MB))
    return data


def identity(path):
    """(device, inode) of what a path names, through links; None when it
    names nothing."""
    try:
        info = os.stat(path)
    except OSError:
        return None
    return (info.st_dev, info.st_ino)


def number(text, where, what="value"):
    """A decimal number of at most MAX_DIGITS digits as a float; anything
    else ("1.2.3", "-", ".", 5,000 digits) is one message naming where."""
    text = text.strip()
    digits = sum(c.isdigit() for c in text)
    if not NUMBER.fullmatch(text) or digits > MAX_DIGITS:
        raise ReportError("%s: the %s %r is not a number" % (where, what, shown(text)))
    return float(text)


def count(text, where, what, low, high):
    """A whole number from low to high; the text is checked before it is
    converted, so a 5,000-digit count costs nothing."""
    text = text.strip()
    if not re.fullmatch(r"-?\d{1,%d}" % MAX_DIGITS, text) or not low <= int(text) <= high:
        raise ReportError("%s: the %s %s is not a whole number from %d to %d"
                          % (where, what, shown(text), low, high))
    return int(text)


def shown(text, width=40):
    """A piece of hostile text short enough for a one-line message."""
    return text if len(text) <= width else text[:width] + "..."
