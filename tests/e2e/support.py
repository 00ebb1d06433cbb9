"""What the end-to-end scripts share: where the programs under test and the
test data are, how a program is run, a temporary directory per test, the
check for a private mount namespace and the record order of the random tests.
"""

import hashlib
import os
import select
import shutil
import subprocess
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
VORPEX = os.environ.get("VORPEX", os.path.join(HERE, "../../build/vorpex"))
DENTRA = os.environ.get("DENTRA", os.path.join(HERE, "../../build/dentra"))
TESTDATA = os.environ.get("TESTDATA", os.path.join(HERE, "../data"))
WRITE_FAULTS = os.environ.get("WRITE_FAULTS",
                              os.path.join(HERE, "../../build/tests/libwrite_faults.so"))


def run(command, cwd, timeout=300, **options):
    """Runs the command in the folder; the completed process, its output as text."""
    return subprocess.run(command, cwd=cwd, capture_output=True, text=True, timeout=timeout,
                          **options)


def write_faults_env(files, after=0, error="ENOSPC"):
    """The environment of a run whose writes to the files whose base name
    matches the pattern fail with the error, after that many writes to them
    succeeded in the whole run (tests/faults/write_faults.cpp)."""
    options = os.environ.get("ASAN_OPTIONS", "")
    # The preloaded library comes ahead of a sanitizer runtime, which objects.
    return dict(os.environ, LD_PRELOAD=WRITE_FAULTS, WRITE_FAULT_FILES=files,
                WRITE_FAULT_AFTER=str(after), WRITE_FAULT_ERRNO=error,
                ASAN_OPTIONS=(options + ":" if options else "") + "verify_asan_link_order=0")


class TempDirTest(unittest.TestCase):
    """Each test gets a fresh directory, self.dir, removed after the test."""
    PREFIX = "vorpex-e2e-"

    def setUp(self):
        self.dir = os.path.realpath(tempfile.mkdtemp(prefix=self.PREFIX))
        self.addCleanup(shutil.rmtree, self.dir, True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def wait_for_output(self, process, text, seconds=60):
        """Reads the process's output until text shows; what was read."""
        seen = read_output_until(process, text, seconds)
        self.assertIn(text, seen)
        return seen


def mount_namespace_unavailable(*tools):
    """Why a private mount namespace with the tools can't be had, or None
    when it can."""
    if os.geteuid() != 0:
        return "needs root for a private mount namespace"
    for tool in ("unshare", *tools):
        if shutil.which(tool) is None:
            return tool + " is not installed"
    probe = subprocess.run(["unshare", "-m", "true"], capture_output=True)
    if probe.returncode != 0:
        return "unshare -m is refused here: " + probe.stderr.decode(errors="replace").strip()
    return None


def reference_draws():
    """The published reference output of the generator for the random tests'
    key (MT19937-64, init_by_array64 of 0x12345, 0x23456, 0x34567, 0x45678)."""
    with open(os.path.join(TESTDATA, "mt19937-64-int64.txt")) as f:
        return [int(line) for line in f if line.strip() and not line.startswith("#")]


def shuffled_records(draws, count):
    """Records 0 to count - 1 in the order of the random tests: record i
    changes places with record draws[i] % count, for i from 0 up."""
    order = list(range(count))
    for i, draw in zip(range(count), draws):
        j = draw % count
        order[i], order[j] = order[j], order[i]
    return order


def digest(path):
    """The SHA-256 of the file's bytes, in hex."""
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def read_output_until(process, text, seconds):
    """Reads a running process's standard output until text shows, it ends,
    or the seconds are up; what was read."""
    seen = ""
    deadline = time.monotonic() + seconds
    fd = process.stdout.fileno()
    while text not in seen and time.monotonic() < deadline:
        ready, _, _ = select.select([fd], [], [], 0.5)
        if ready:
            piece = os.read(fd, 65536)
            if not piece:
                break
            seen += piece.decode(errors="replace")
    return seen
