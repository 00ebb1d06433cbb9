"""Small hand-made inputs: worksheet bytes in the layout vorpex writes, and
the run of the tool's command line."""

import hashlib
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TOOL = os.path.join(HERE, "..", "vorpex-report")
sys.path.insert(0, os.path.join(HERE, ".."))


def record(number, data):
    return struct.pack("<HH", number, len(data)) + data


def label(row, column, text):
    raw = text.encode("latin-1")
    return record(0x0004, struct.pack("<HH3xB", row, column, len(raw)) + raw.ljust(256, b"\0"))


def number(row, column, value):
    return record(0x0003, struct.pack("<HH3xd", row, column, value))


BOF = record(0x0009, struct.pack("<HH", 2, 0x0010))
EOF = record(0x000A, b"")


def worksheet(cells):
    """A BIFF2 worksheet of [(row, column, text or number)]."""
    body = b"".join(label(r, c, v) if isinstance(v, str) else number(r, c, v)
                    for r, c, v in cells)
    return BOF + body + EOF


def grid_sheet(command, title, record_kb, lines):
    """The cells of one single-stream report: lines are (file_kb, values)."""
    cells = [(0, 0, command), (1, 0, " "),
             (2, 0, "The top row is records sizes, the left column is file sizes"),
             (3, 0, title)]
    cells += [(4, 1 + i, float(r)) for i, r in enumerate(record_kb)]
    for n, (file_kb, values) in enumerate(lines):
        cells.append((5 + n, 0, float(file_kb)))
        cells += [(5 + n, 1 + i, float(v)) for i, v in enumerate(values)]
    return worksheet(cells)


def run_tool(*args, cwd=None):
    return subprocess.run([TOOL, *args], capture_output=True, text=True, cwd=cwd, timeout=300)


BUILD = os.path.join(HERE, "..", "..", "build")
VORPEX = os.environ.get("VORPEX", os.path.join(BUILD, "vorpex"))
DENTRA = os.environ.get("DENTRA", os.path.join(BUILD, "dentra"))


def program(directory, *command, output=None):
    """Runs one of the programs in the directory; its standard output, also
    saved as the file output when named."""
    proc = subprocess.run(list(command), cwd=directory, capture_output=True, text=True,
                          timeout=300)
    if proc.returncode != 0:
        raise AssertionError("%s failed: %s" % (command, proc.stdout[-2000:] + proc.stderr))
    if output:
        with open(os.path.join(directory, output), "w") as f:
            f.write(proc.stdout)
    return proc.stdout


def real_inputs(directory):
    """One input of each kind as the programs write it, in the directory:
    sweep.xls/sweep.txt (a sweep with -+u and -M), one.xls (a single pair),
    tp.xls/tp.txt (a throughput run), wol.dat and Child_N_wol.dat (-Q) and
    d.txt (dentra)."""
    program(directory, VORPEX, "-a", "-g", "256k", "-+u", "-R", "-M", "-b", "sweep.xls",
            output="sweep.txt")
    program(directory, VORPEX, "-s", "64k", "-r", "4", "-i", "0", "-Q", "-b", "one.xls",
            output="one.txt")
    program(directory, VORPEX, "-l", "1", "-u", "2", "-s", "64k", "-r", "4", "-i", "0", "-i",
            "1", "-x", "-Q", "-R", "-b", "tp.xls", output="tp.txt")
    program(directory, DENTRA, "-l", "1", "-u", "2", "-b", "-w", output="d.txt")
    return directory


UMASK = os.umask(0)
os.umask(UMASK)


_shared = []


def shared_inputs():
    """real_inputs made once per test process (a throughput run takes a
    while), removed when the process ends."""
    if not _shared:
        import atexit

        directory = tempfile.mkdtemp(prefix="vorpex-report-inputs-")
        atexit.register(shutil.rmtree, directory, True)
        _shared.append(real_inputs(directory))
    return _shared[0]


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


class InputsCase(unittest.TestCase):
    """The shared real inputs, and a fresh scratch directory per test."""
    PREFIX = "vorpex-report-case-"

    @classmethod
    def setUpClass(cls):
        cls.inputs = shared_inputs()

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix=self.PREFIX)
        self.addCleanup(shutil.rmtree, self.dir, True)

    def path(self, *names):
        return os.path.join(self.dir, *names)
