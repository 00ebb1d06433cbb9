"""End-to-end tests of the single-stream tests: row shapes, the files the
tests leave, latency files, read-only use of a user's file and the abort of a
write that finds the file system full.

The other test_single_*.py files import the helpers at the top of this one.
"""

import ctypes
import os
import re
import subprocess
import unittest

import support
from support import VORPEX

ROW = re.compile(r"^ *\d+ +\d+( +\d+)* *$")
PAGE = 4096
WRITE_FAILED = 186  # exit status of a failed write in a single-stream test


def traced_env():
    """The environment of a run under strace: a sanitizer build's leak check
    can't work under ptrace."""
    options = os.environ.get("ASAN_OPTIONS", "")
    return dict(os.environ, ASAN_OPTIONS=(options + ":" if options else "") + "detect_leaks=0")


def run(args, cwd, timeout=300, prefix=()):
    """Runs vorpex with the arguments in the folder, under the prefix command
    (a tracer) when given; the completed process."""
    # Verification messages print the bytes they compare, which need not be text.
    return support.run([*prefix, VORPEX, *args], cwd, timeout, errors="replace",
                       env=traced_env() if prefix else None)


def rows(stdout):
    """The result rows of a run, each as the list of its numbers."""
    return [[int(v) for v in line.split()] for line in stdout.splitlines() if ROW.match(line)]


class TempDirTest(support.TempDirTest):
    PREFIX = "vorpex-single-"

    def run_ok(self, args, **kw):
        result = run(args, self.dir, **kw)
        self.assertEqual(result.returncode, 0, result.stdout[-2000:] + result.stderr[-2000:])
        return result

    def write_file(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)
        return self.path(name)

    def read_file(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()


def libc_rand_after(seed):
    """The platform generator's first draw after srand(seed)."""
    libc = ctypes.CDLL(None)
    libc.srand(ctypes.c_uint(seed))
    return libc.rand()


class RowShapes(TempDirTest):
    # Microseconds per operation keep every value inside its column.
    def test_tests_in_a_row(self):
        cases = [
            ([], [13]),               # all nine tests; the mixed workload prints nothing
            (["-B"], [9]),            # mapped files: tests 0 to 5 (6 returns at once)
            (["-i", "0", "-+n"], [2]),
        ]
        for extra, counts in cases:
            with self.subTest(extra=extra):
                result = self.run_ok(["-s", "64", "-r", "4", "-N", *extra])
                found = rows(result.stdout)
                self.assertEqual([len(r) - 2 for r in found], counts, result.stdout)
                self.assertEqual(found[0][:2], [64, 4])
                self.assertEqual(os.listdir(self.dir), [])

    def test_sweep_of_tests_0_and_1(self):
        result = self.run_ok(["-A", "-n", "64", "-g", "128", "-y", "4", "-q", "4", "-N"])
        self.assertEqual([(r[0], r[1], len(r)) for r in rows(result.stdout)],
                         [(64, 4, 6), (128, 4, 6)])

    def test_without_second_pass_the_second_rates_are_zero(self):
        result = self.run_ok(["-s", "64", "-r", "4", "-+n", "-i", "0", "-i", "1", "-i", "7"])
        line = next(l for l in result.stdout.splitlines() if ROW.match(l))
        values = rows(result.stdout)[0]
        self.assertEqual(values[3], 0)  # rewrite
        self.assertEqual(values[5], 0)  # re-read
        self.assertTrue(line.endswith(" " * 8 + "0"), repr(line))  # re-fread in nine columns
        self.assertGreater(values[4], 0)

    def test_file_smaller_than_a_record_runs_every_test_on_no_records(self):
        result = self.run_ok(["-s", "2", "-r", "4"])
        values = rows(result.stdout)[0]
        self.assertEqual(values[:2], [2, 4])
        self.assertEqual(values[2:], [0] * 13)
        self.assertIn("I/O error during read.  Try again with the command:", result.stdout)


class KeptFiles(TempDirTest):
    def words(self, data, offset):
        return int.from_bytes(data[offset:offset + 8], "little")

    def test_default_pattern_word_at_every_page(self):
        self.run_ok(["-s", "64", "-r", "16", "-i", "0", "-w"])
        data = self.read_file("vorpex.tmp")
        self.assertEqual(len(data), 64 * 1024)
        byte = libc_rand_after(2326) & 0xFF
        for offset in range(0, len(data), PAGE):
            self.assertEqual(data[offset:offset + 8], bytes([byte]) * 8, offset)

    def test_full_verification_fills_every_byte(self):
        self.run_ok(["-s", "64", "-r", "4", "-i", "0", "-w", "-V", "165"])
        self.assertEqual(self.read_file("vorpex.tmp"), b"\xa5" * 64 * 1024)

    def test_diagnostic_words_per_record_and_read_back_by_a_later_run(self):
        self.run_ok(["-s", "32", "-r", "4", "-i", "0", "-w", "-+d"])
        data = self.read_file("vorpex.tmp")
        step = 0x0101010101010101
        for record in range(8):
            r = libc_rand_after(record)  # seed: stream 0 + base time 0 (kept file) + record
            d0 = ((r << 48) | (r << 32) | (r << 16) | r) + 0x0102030405060708
            for word in (0, 1, 511):
                expected = (d0 + word * step) % 2**64
                self.assertEqual(self.words(data, record * 4096 + word * 8), expected,
                                 (record, word))
        self.run_ok(["-+E", "-+d", "-f", "vorpex.tmp", "-s", "32", "-r", "4", "-i", "1"])
        changed = bytearray(data)
        changed[2 * 4096 + 13] ^= 0xFF
        self.write_file("vorpex.tmp", bytes(changed))
        result = run(["-+E", "-+d", "-f", "vorpex.tmp", "-s", "32", "-r", "4", "-i", "1"], self.dir)
        self.assertEqual(result.returncode, 63)
        self.assertIn("Error in file: Position 0 1 5 \n", result.stdout)
        self.assertIn("Error in file: Position 8205 \n", result.stdout)

    def test_no_truncate_keeps_what_lies_past_the_records(self):
        self.write_file("keep", b"z" * 128 * 1024)
        self.run_ok(["-+N", "-w", "-f", "keep", "-s", "64", "-r", "4", "-i", "0", "-i", "6",
                     "-V", "165"])
        data = self.read_file("keep")
        self.assertEqual(data, b"\xa5" * 64 * 1024 + b"z" * 64 * 1024)

    def test_backward_read_of_a_longer_kept_file_starts_at_the_last_record_written(self):
        self.write_file("keep", b"z" * 128 * 1024)
        self.run_ok(["-+N", "-w", "-f", "keep", "-s", "64", "-r", "4", "-i", "0", "-i", "3",
                     "-V", "165"])
        self.assertEqual(self.read_file("keep"), b"\xa5" * 64 * 1024 + b"z" * 64 * 1024)

    def test_buffered_write_overwrites_an_existing_file_in_place(self):
        self.write_file("keep", b"z" * 128 * 1024)
        self.run_ok(["-+N", "-w", "-f", "keep", "-s", "64", "-r", "8", "-i", "6", "-V", "165"])
        self.assertEqual(self.read_file("keep"), b"\xa5" * 64 * 1024 + b"z" * 64 * 1024)

    def test_every_reader_finds_a_changed_page_word_at_the_default_level(self):
        # Record 3 of eight 8 KB records, its second page: the per-record check
        # of each reading loop, with and without per-record options in force
        # (-w: the file stays for the next reader).
        self.run_ok(["-w", "-s", "64", "-r", "8", "-i", "0"])
        data = bytearray(self.read_file("vorpex.tmp"))
        data[3 * 8192 + PAGE + 5] ^= 0x40
        self.write_file("vorpex.tmp", bytes(data))
        for test, status in (("1", 63), ("2", 72), ("3", 81), ("7", 55)):
            for extra in ([], ["-m"]):
                with self.subTest(test=test, options=extra):
                    result = run(["-w", "-f", "vorpex.tmp", "-s", "64", "-r", "8", "-i", test,
                                  *extra], self.dir)
                    self.assertEqual(result.returncode, status, result.stdout)
                    self.assertIn("Error in file: Position %d \nRecord # 3 Record size 8 kb \n"
                                  % (3 * 8192 + PAGE), result.stdout)

    def test_record_rewrite_on_mapped_file_keeps_every_record_verifiable(self):
        self.run_ok(["-B", "-+d", "-w", "-s", "64", "-r", "4", "-i", "0", "-i", "4", "-i", "1"])
        self.run_ok(["-+E", "-+d", "-f", "vorpex.tmp", "-s", "64", "-r", "4", "-i", "1"])


class LatencyFiles(TempDirTest):
    HEADER = "Offset in Kbytes   Latency in microseconds  Transfer size in bytes\n"
    RECORD = re.compile(r"^ {0,9}(\d+) +(-?\d+) +(\d+)$")
    SUMMARY = re.compile(r"^System time +\d+\.\d{3} User time +\d+\.\d{3} Real +\d+\.\d{3}  \(seconds\)$")

    def pass_blocks(self, text):
        """The record offsets (KB) of each pass in a latency file, header checked."""
        self.assertTrue(text.startswith(self.HEADER), text[:200])
        blocks, current = [], []
        for line in text[len(self.HEADER):].splitlines():
            if self.RECORD.match(line):
                offset, _, size = self.RECORD.match(line).groups()
                self.assertEqual(size, "4096")
                current.append(int(offset))
            elif self.SUMMARY.match(line):
                blocks.append(current)
                current = []
            else:
                self.assertEqual(line, "")
        self.assertEqual(current, [])
        return blocks

    def test_one_header_per_run_one_block_per_pass_and_row(self):
        self.write_file("wol.dat", b"older run\n")
        self.run_ok(["-Q", "-s", "64", "-s", "128", "-r", "4", "-i", "0", "-i", "1"])
        wol = self.read_file("wol.dat").decode()
        self.assertTrue(wol.startswith("older run\n"))
        rows_64, rows_128 = list(range(0, 64, 4)), list(range(0, 128, 4))
        for name in ("wol.dat", "rwol.dat", "rol.dat", "rrol.dat"):
            text = self.read_file(name).decode().replace("older run\n", "", 1)
            self.assertEqual(self.pass_blocks(text), [rows_64, rows_128], name)
        self.run_ok(["-Q", "-s", "64", "-r", "4", "-i", "0", "-i", "1"])
        self.assertEqual(self.read_file("rol.dat").decode().count(self.HEADER), 2)

    def test_unwritable_latency_file_ends_with_its_status(self):
        for name, status, tests in (("wol.dat", 40, ["-i", "0"]), ("rwol.dat", 41, ["-i", "0"]),
                                    ("rol.dat", 56, ["-i", "0", "-i", "1"]),
                                    ("rrol.dat", 57, ["-i", "0", "-i", "1"])):
            with self.subTest(name=name):
                folder = self.path(name + ".case")
                os.mkdir(folder)
                os.mkdir(os.path.join(folder, name))  # a directory: even root can't append to it
                result = run(["-Q", "-s", "64", "-r", "4", *tests], folder)
                self.assertEqual(result.returncode, status)
                self.assertIn("Unable to open %s\n" % name, result.stdout)


class ReadOnlyUse(TempDirTest):
    def user_file(self, data):
        path = self.write_file("user.dat", data)
        before = os.stat(path)
        def unchanged():
            after = os.stat(path)
            self.assertEqual(self.read_file("user.dat"), data)
            self.assertEqual(after.st_mtime_ns, before.st_mtime_ns)
        return unchanged

    def test_short_file_ends_with_61_and_stays(self):
        unchanged = self.user_file(b"q" * 32 * 1024)
        result = run(["-+E", "-f", "user.dat", "-s", "64", "-r", "4", "-i", "1"], self.dir)
        self.assertEqual(result.returncode, 61, result.stdout)
        self.assertRegex(result.stdout, r"\nError reading block 8 [0-9a-f]+\n")
        self.assertIn("read", result.stderr)
        unchanged()

    def test_mismatch_prints_level_0_messages_and_ends_with_63(self):
        unchanged = self.user_file(bytes(64 * 1024))
        result = run(["-+E", "-V", "165", "-f", "user.dat", "-s", "64", "-r", "4", "-i", "1"],
                     self.dir)
        self.assertEqual(result.returncode, 63, result.stdout)
        self.assertIn("\n\nError in file: Position 0 0 0 \nError in file: Position 0 \n"
                      "Record # 0 Record size 4 kb \nFound pattern: Char >>", result.stdout)
        self.assertIn("Found pattern: Hex >>0<< Expecting >>ffffffa5<<\n", result.stdout)
        unchanged()

    def test_reading_tests_never_write_and_random_write_rates_zero(self):
        unchanged = self.user_file(os.urandom(64 * 1024))
        result = self.run_ok(["-+E", "-f", "user.dat", "-s", "64", "-r", "4", "-N",
                              "-i", "1", "-i", "2", "-i", "3", "-i", "5", "-i", "7"])
        values = rows(result.stdout)[0]
        self.assertEqual(len(values), 2 + 2 + 2 + 1 + 1 + 2)
        self.assertEqual(values[5], 0)  # random write skipped
        unchanged()


class FullFileSystem(TempDirTest):
    def test_failed_write_ends_through_the_abort_path_and_removes_the_file(self):
        reason = support.mount_namespace_unavailable()
        if reason:
            self.skipTest(reason)
        small, left = self.path("small"), self.path("left")
        os.mkdir(small)
        # A 256 KB file system, private to the run, and what the run left on it.
        script = ('mount -t tmpfs -o size=256k vorpex-full "$1" && cd "$1" || exit 99\n'
                  '"$2" -s 2048 -r 4 -i 0 -i 1; status=$?\n'
                  'ls -A "$1" > "$3"; exit $status')
        result = subprocess.run(["unshare", "-m", "sh", "-c", script, "sh", small, VORPEX, left],
                                capture_output=True, text=True, timeout=300)
        self.assertEqual(result.returncode, WRITE_FAILED, result.stdout[-2000:] + result.stderr)
        self.assertRegex(result.stdout, r"\nError writing block \d+, fd= \d+\n")
        self.assertIn("write: No space left on device", result.stderr)
        # Nobody interrupted the run: its clean-up says nothing of an interrupt.
        self.assertNotIn("interrupted", result.stdout)
        self.assertIn("exiting vorpex", result.stdout)
        self.assertNotIn("vorpex test complete.", result.stdout)
        self.assertEqual(self.read_file("left"), b"")


class FailedWrites(TempDirTest):
    def test_each_writing_test_ends_with_the_write_status_and_removes_the_file(self):
        # 16 records of 4 KB per pass; the count of writes that still succeed
        # picks the pass that fails.
        cases = [
            (["-i", "0"], 0, "ENOSPC", "\nError writing block 0, fd= ", "write: "),
            (["-i", "0"], 16, "EIO", "\nError writing block 0, fd= ", "write: "),
            (["-i", "0", "-i", "2"], 32, "ENOSPC", "\nError writing block at ", "write: "),
            (["-i", "0", "-i", "4"], 32, "ENOSPC", "\nError writing block 0, fd= ", "write: "),
            (["-i", "0", "-i", "6"], 33, "ENOSPC", "\nError fwriting block 1, fd= ", "fwrite: "),
        ]
        texts = {"ENOSPC": "No space left on device", "EIO": "Input/output error"}
        for args, after, error, message, call in cases:
            with self.subTest(args=args, after=after, error=error):
                result = support.run([VORPEX, "-s", "64", "-r", "4", "-R", *args], self.dir,
                                     env=support.write_faults_env("vorpex.tmp", after, error))
                self.assertEqual(result.returncode, WRITE_FAILED,
                                 result.stdout[-2000:] + result.stderr)
                self.assertIn(message, result.stdout)
                self.assertIn(call + texts[error] + "\n", result.stderr)
                self.assertNotIn("interrupted", result.stdout)
                # The abort path still prints the reports that were asked for.
                self.assertIn('"Writer report"', result.stdout)
                self.assertNotIn("vorpex test complete.", result.stdout)
                self.assertEqual(os.listdir(self.dir), [])


class TelemetryBounds(TempDirTest):
    def test_entries_that_would_overrun_a_buffer_or_start_before_the_file_are_refused(self):
        write, read = ["-X", "trace", "-i", "0"], ["-Y", "trace", "-i", "0", "-i", "1"]
        cases = [
            ([*write, "-B"], "0 8192\n0 8192\n0 8192\n", "past the 8192 mapped bytes"),
            (write, "0 4096\n0 33554432\n", "is outside 0 to 16777216 bytes"),
            (write, "0 4096\n-8192 4096\n", "1: offset -8192 is before the start of the file.\n"),
            ([*write, "-B"], "0 4096\n-1 4096\n", "1: offset -1 is before the start of the file.\n"),
            (read, "0 4096\n-4096 4096\n", "1: offset -4096 is before the start of the file.\n"),
        ]
        for args, trace, message in cases:
            with self.subTest(args=args, trace=trace):
                self.write_file("trace", trace.encode())
                result = run(args, self.dir)
                self.assertEqual(result.returncode, 178, result.stdout[-1500:])
                self.assertIn(message, result.stdout)
                self.assertNotIn("vorpex test complete.", result.stdout)


if __name__ == "__main__":
    unittest.main()
