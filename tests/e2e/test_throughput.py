"""End-to-end tests of vorpex's throughput mode with stream processes.

Every scenario runs the real program in a temporary directory of its own; the
scenarios of a class run side by side (each run spends most of its time in the
pauses between phases) and the tests then read their output, exit statuses and
the files they left. The helpers here are shared with the thread-mode tests.
"""
import concurrent.futures
import os
import re
import shutil
import tempfile
import unittest

import support
from support import VORPEX

PARALLEL_RUNS = 6
RUN_TIMEOUT = 600

PHASE_WORDS = {
    "initial writers": "Initial write", "rewriters": "Rewrite", "readers": "Read",
    "re-readers": "Re-read", "reverse readers": "Reverse Read", "stride readers": "Stride read",
    "random readers": "Random read", "mixed workload": "Mixed workload",
    "random writers": "Random write",
}
# The counts of phases 1 to 3 are printed two wide, the others as they come.
HEADLINE = re.compile(
    r"\t(Children see|Parent sees) throughput for (?: (\d)|(\d\d+)|(\d+)) "
    r"(initial writers|rewriters|readers|re-readers|reverse readers|stride readers|"
    r"random readers|mixed workload|random writers) (\t\t?)= +(\d+\.\d\d) (KB|ops)/sec\n")
PER_STREAM = re.compile(r"\t(Min|Max|Avg) throughput per (process|thread) \t\t\t= +(\d+\.\d\d) "
                        r"(KB|ops)/sec( ?)\n")
MIN_XFER = re.compile(r"\tMin xfer \t\t\t\t\t= +(\d+\.\d\d) (KB|ops)\n")
CHILD_LINE = re.compile(r"\tChild\[(\d+)\] xfer count = +(\d+\.\d\d) (KB|ops), "
                        r"Throughput = +(\d+\.\d\d) (KB|ops)/sec(?:, wall= *([\d.]+), "
                        r"cpu= *([\d.]+), %= *([\d.]+))?\n")
CPU_LINE = re.compile(r"\tCPU (utilization|Utilization): Wall time +([\d.]+)    CPU time +([\d.]+)"
                      r"    CPU utilization +([\d.]+) %\n\n")


def run_vorpex(args, cwd, env=None, timeout=RUN_TIMEOUT):
    """Runs vorpex in the folder, with env added to this process's environment."""
    return support.run([VORPEX, *args], cwd, timeout, env=dict(os.environ, **(env or {})))


class Scenarios(unittest.TestCase):
    """Runs SCENARIOS, name -> list of steps, once for the class; a step is an
    argument list, a (arguments, environment) pair, or a callable that
    prepares the directory."""
    SCENARIOS = {}

    @classmethod
    def setUpClass(cls):
        cls.dirs, cls.runs = {}, {}
        cls._base = tempfile.mkdtemp(prefix="vorpex-tp-")
        with concurrent.futures.ThreadPoolExecutor(PARALLEL_RUNS) as pool:
            futures = {name: pool.submit(cls._play, name, steps)
                       for name, steps in cls.SCENARIOS.items()}
            for name, future in futures.items():
                cls.dirs[name], cls.runs[name] = future.result()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls._base, ignore_errors=True)

    @classmethod
    def _play(cls, name, steps):
        directory = os.path.join(cls._base, name)
        os.mkdir(directory)
        runs = []
        for step in steps:
            if callable(step):
                step(directory)
            elif isinstance(step, tuple):
                runs.append(run_vorpex(step[0], directory, step[1]))
            else:
                runs.append(run_vorpex(step, directory))
        return directory, runs

    def result(self, name, index=-1):
        run = self.runs[name][index]
        self.assertEqual(run.returncode, 0, f"{name}: {run.stdout[-3000:]}\n{run.stderr}")
        return run.stdout

    def files(self, name):
        return sorted(os.listdir(self.dirs[name]))

    def path(self, name, file_name):
        return os.path.join(self.dirs[name], file_name)


def phase_blocks(out):
    """Each phase's result lines, parsed, in output order."""
    blocks = []
    lines = out.splitlines(keepends=True)
    i = 0
    while i < len(lines):
        m = HEADLINE.fullmatch(lines[i])
        if not m or m.group(1) != "Children see":
            i += 1
            continue
        count = int(m.group(2) or m.group(3) or m.group(4))
        block = {"kind": m.group(5), "count": count, "children": float(m.group(7)),
                 "unit": m.group(8), "streams": [], "line": lines[i], "cpu": None}
        i += 1
        m = HEADLINE.fullmatch(lines[i])
        if m and m.group(1) == "Parent sees":
            block["parent"] = float(m.group(7))
            i += 1
        for key in ("Min", "Max", "Avg"):
            m = PER_STREAM.fullmatch(lines[i])
            assert m and m.group(1) == key, lines[i]
            block[key] = float(m.group(3))
            block["stream_word"] = m.group(2)
            i += 1
        m = MIN_XFER.fullmatch(lines[i])
        assert m, lines[i]
        block["min_xfer"] = float(m.group(1))
        i += 1
        if i + 1 < len(lines) and CPU_LINE.fullmatch(lines[i] + lines[i + 1]):
            block["cpu"] = CPU_LINE.fullmatch(lines[i] + lines[i + 1]).groups()
            i += 2
        while i < len(lines) and CHILD_LINE.fullmatch(lines[i]):
            c = CHILD_LINE.fullmatch(lines[i])
            block["streams"].append({"slot": int(c.group(1)), "xfer": float(c.group(2)),
                                     "throughput": float(c.group(4)), "cpu": c.group(6)})
            i += 1
        blocks.append(block)
    return blocks




def report_rows(out):
    """The throughput report's lines: label -> list of values, in order."""
    rows = {}
    for m in re.finditer(r'^"([ \w-]{15}) "((?: +\d+\.\d\d )+)$', out, re.M):
        rows[m.group(1).strip()] = [float(v) for v in m.group(2).split()]
    return rows


def latency_entries(path):
    """(offset KB, bytes) per record of a latency file, its header checked."""
    with open(path) as f:
        lines = f.read().splitlines()
    entries = []
    for line in lines:
        if line.startswith("Offset in Kbytes"):
            continue
        offset, _, size = line.split()
        entries.append((int(offset), int(size)))
    return lines[0], entries


class MT19937_64:
    """The 64-bit Mersenne Twister with its published constants."""
    NN, MM = 312, 156
    MASK = (1 << 64) - 1

    def __init__(self, key):
        mt = [0] * self.NN
        mt[0] = 19650218
        for i in range(1, self.NN):
            mt[i] = (6364136223846793005 * (mt[i - 1] ^ (mt[i - 1] >> 62)) + i) & self.MASK
        i, j = 1, 0
        for _ in range(max(self.NN, len(key))):
            mt[i] = ((mt[i] ^ ((mt[i - 1] ^ (mt[i - 1] >> 62)) * 3935559000370003845))
                     + key[j] + j) & self.MASK
            i, j = i + 1, j + 1
            if i >= self.NN:
                mt[0], i = mt[self.NN - 1], 1
            if j >= len(key):
                j = 0
        for _ in range(self.NN - 1):
            mt[i] = ((mt[i] ^ ((mt[i - 1] ^ (mt[i - 1] >> 62)) * 2862933555777941757)) - i) \
                & self.MASK
            i += 1
            if i >= self.NN:
                mt[0], i = mt[self.NN - 1], 1
        mt[0] = 1 << 63
        self.mt, self.index = mt, self.NN

    def _twist(self):
        mt, upper, lower = self.mt, 0xFFFFFFFF80000000, 0x7FFFFFFF
        for i in range(self.NN):
            x = (mt[i] & upper) | (mt[(i + 1) % self.NN] & lower)
            mt[i] = mt[(i + self.MM) % self.NN] ^ (x >> 1) ^ (0xB5026F5AA96619E9 if x & 1 else 0)
        self.index = 0

    def next(self):
        if self.index >= self.NN:
            self._twist()
        x = self.mt[self.index]
        self.index += 1
        x ^= (x >> 29) & 0x5555555555555555
        x ^= (x << 17) & 0x71D67FFFEDA60000
        x ^= (x << 37) & 0xFFF7EEE000000000
        x ^= x >> 43
        return x & self.MASK


RANDOM_KEY = [0x12345, 0x23456, 0x34567, 0x45678]


def random_order(count):
    generator = MT19937_64(RANDOM_KEY)
    return support.shuffled_records([generator.next() for _ in range(count)], count)


def stride_order(count, stride):
    order, position, wraps = [], 0, 0
    for _ in range(count):
        order.append(position)
        position += 1
        if position + stride < count - 1:
            position += stride - 1
        else:
            wraps += 1
            position = wraps % count if stride < count else 0
    return order


def write_file(name, text):
    def step(directory):
        with open(os.path.join(directory, name), "w") as f:
            f.write(text)
    return step


PAGE = 4096
CHANGED_RECORD = 3  # of 8 KB records: its second page word is changed


def page_words(path):
    with open(path, "rb") as f:
        data = f.read()
    return [data[offset:offset + 8] for offset in range(0, len(data), PAGE)]


def change_page_word(name):
    def step(directory):
        shutil.copy(os.path.join(directory, name), os.path.join(directory, name + ".written"))
        with open(os.path.join(directory, name), "r+b") as f:
            f.seek(CHANGED_RECORD * 8192 + PAGE + 2)
            f.write(b"\x00")
    return step


def make_dir(name):
    return lambda directory: os.mkdir(os.path.join(directory, name))


SMALL = ["-s", "64", "-r", "4"]
WRITE_READ = ["-i", "0", "-i", "1"]
KEEP_PATTERN = ["-V", "165"]


def scenarios(m):
    """The runs behind ThroughputChecks; m holds the options of the mode."""
    return {
        "lines": [(["-t", "3", *SMALL, *WRITE_READ, "-C", *m],
                   {"IMON_START": "echo start >> monitor.log",
                    "IMON_STOP": "echo stop >> monitor.log", "IMON_SYNC": "1"})],
        "full": [["-t", "3", "-s", "256", "-r", "4", *WRITE_READ, "-x", "-C", "-w",
                  *KEEP_PATTERN, *m]],
        "stonewall": [["-t", "4", "-s", "4096", "-r", "4", "-i", "0", "-+n", "-w", "-C",
                       *KEEP_PATTERN, *m],
                      ["-t", "4", "-s", "4096", "-r", "4", "-i", "1", "-+n", "-x", "-C",
                       *KEEP_PATTERN, *m]],
        "report_t": [["-t", "1", "-t", "3", "-t", "2", *SMALL, "-i", "0", "-R", *m]],
        "report_lu": [["-l", "1", "-u", "3", *SMALL, "-i", "0", "-i", "1", "-+n", "-R",
                       *m]],
        "orders": [["-t", "2", "-s", "400", "-r", "4", "-i", "0", "-+n", "-w", "-x",
                    *KEEP_PATTERN, *m],
                   ["-t", "2", "-s", "400", "-r", "4", "-i", "2", "-i", "3", "-i", "5",
                    "-j", "7", "-Q", "-x", "-R", "-C", *KEEP_PATTERN, *m]],
        "aggregate": [["-t", "3", "-s", "1024", "-r", "4", "-+k", "-i", "0", "-+n", "-w",
                       *m]],
        "aggregate4": [["-t", "4", "-s", "1024", "-r", "4", "-+k", "-i", "0", "-+n", "-w",
                        *m]],
        "mix_odd": [["-t", "4", *SMALL, "-i", "0", "-+n", "-w", *m],
                    ["-t", "4", *SMALL, "-i", "8", "-Q", "-x", "-w", *m]],
        "mix_pct": [["-t", "4", *SMALL, "-i", "0", "-+n", "-w", *m],
                    ["-t", "4", *SMALL, "-i", "8", "-+p", "30", "-Q", "-w", *m]],
        "mix_k": [["-t", "4", *SMALL, "-i", "0", "-+n", "-w", *m],
                  ["-t", "4", *SMALL, "-i", "8", "-+K", "3", "-+B", "-Q", "-w", *m]],
        "ops_cpu": [["-t", "2", *SMALL, *WRITE_READ, "-O", "-x", "-+u", "-C", "-d", "20000",
                     *m]],
        "logs": [["-t", "2", *SMALL, *WRITE_READ, "-+T", "-Q", "-x", *m]],
        "named": [["-t", "2", *SMALL, "-i", "0", "-+n", "-F", "first", "second", "-w", *m]],
        "shared": [["-t", "3", *SMALL, *WRITE_READ, "-+L", "-w", "-W", *KEEP_PATTERN, *m]],
        "mapped": [["-t", "2", *SMALL, *WRITE_READ, "-B", "-x", "-C", *KEEP_PATTERN, *m]],
        "unbuffered": [["-t", "2", *SMALL, *WRITE_READ, "-+U", "-x", "-C", *KEEP_PATTERN,
                        *m]],
        # Records of their own number: the writers fill each one in the timed loop.
        "diagnostic": [["-t", "2", *SMALL, *WRITE_READ, "-+d", "-x", *m]],
        # A failed reader takes the files with it: each reader gets its own.
        "default_check": [["-t", "2", "-s", "64", "-r", "8", *WRITE_READ, "-+n", "-x", "-w", *m],
                          change_page_word("vorpex.DUMMY.1"),
                          ["-t", "2", "-s", "64", "-r", "8", "-i", "1", "-+n", "-x", "-w", *m],
                          ["-t", "2", "-s", "64", "-r", "8", "-i", "0", "-+n", "-x", "-w", *m],
                          change_page_word("vorpex.DUMMY.1"),
                          ["-t", "2", "-s", "64", "-r", "8", "-i", "2", "-+n", "-x", "-w", *m]],
        "telemetry": [write_file("traj", "# offset size\n0 4096\n8192 4096\n16384 8192\n"),
                      ["-t", "2", "-X", "traj", "-i", "0", "-Q", "-x", "-w", "-C", *m]],
    }


class ThroughputChecks:
    """Checks shared by the process and the thread tests: WORD is the stream
    word, PLURAL its plural in the report title."""
    WORD = "process"
    PLURAL = "processes"

    def block_of(self, blocks, kind):
        found = [b for b in blocks if b["kind"] == kind]
        self.assertEqual(len(found), 1, kind)
        return found[0]

    def check_aggregates(self, block, streams):
        self.assertEqual(block["count"], streams)
        self.assertEqual(block["stream_word"], self.WORD)
        rows = block["streams"]
        self.assertEqual([r["slot"] for r in rows], list(range(streams)))
        rates = [r["throughput"] for r in rows]
        self.assertAlmostEqual(block["children"], sum(rates), delta=0.01 * streams + 0.01)
        # A stream stopped before its first record is the minimum, at 0.
        self.assertAlmostEqual(block["Min"], min(rates), delta=0.01)
        self.assertAlmostEqual(block["Max"], max(rates), delta=0.01)
        self.assertAlmostEqual(block["Avg"], sum(rates) / streams, delta=0.01 * streams + 0.01)
        self.assertAlmostEqual(block["min_xfer"], min(r["xfer"] for r in rows),
                               delta=0.005)

    def test_phase_lines_and_aggregates(self):
        out = self.result("lines")
        self.assertIn(f"\tEach {self.WORD} writes a 64 Kbyte file in 4 Kbyte records\n", out)
        blocks = phase_blocks(out)
        self.assertEqual([b["kind"] for b in blocks],
                         ["initial writers", "rewriters", "readers", "re-readers"])
        self.assertTrue(blocks[0]["line"].startswith(
            "\tChildren see throughput for  3 initial writers \t= "))
        self.assertTrue(blocks[2]["line"].startswith("\tChildren see throughput for  3 readers \t\t= "))
        self.assertTrue(blocks[3]["line"].startswith("\tChildren see throughput for 3 re-readers \t= "))
        for block in blocks:
            self.assertIn("parent", block)
            self.check_aggregates(block, 3)
            for row in block["streams"]:
                self.assertLessEqual(row["xfer"], 64)
        # The first stream to finish stops the others: someone did all 64 KB.
        self.assertEqual(max(r["xfer"] for r in blocks[0]["streams"]), 64)
        self.assertEqual(self.files("lines"), ["monitor.log"])
        with open(self.path("lines", "monitor.log")) as f:
            self.assertEqual(f.read().split("\n"),
                             ["start Write", "stop Write", "start Rewrite", "stop Rewrite",
                              "start Read", "stop Read", "start Reread", "stop Reread", ""])

    def test_no_stonewall_transfers_whole_files(self):
        blocks = phase_blocks(self.result("full"))
        self.assertEqual(len(blocks), 4)
        for block in blocks:
            self.check_aggregates(block, 3)
            self.assertEqual([r["xfer"] for r in block["streams"]], [256.0] * 3)
            self.assertEqual(block["min_xfer"], 256)
        self.assertEqual(self.files("full"), [f"vorpex.DUMMY.{i}" for i in range(3)])
        for i in range(3):
            self.assertEqual(os.path.getsize(self.path("full", f"vorpex.DUMMY.{i}")), 256 * 1024)

    def test_stonewalled_writers_leave_complete_files(self):
        writes = self.block_of(phase_blocks(self.result("stonewall", 0)), "initial writers")
        self.check_aggregates(writes, 4)
        self.assertEqual(max(r["xfer"] for r in writes["streams"]), 4096)
        # Reading every record back with the full check proves each file whole.
        reads = self.block_of(phase_blocks(self.result("stonewall", 1)), "readers")
        self.assertEqual([r["xfer"] for r in reads["streams"]], [4096.0] * 4)
        self.assertEqual(self.files("stonewall"), [])

    def test_report_columns_follow_the_t_options(self):
        out = self.result("report_t")
        self.assertIn('\n"Throughput report Y-axis is type of test X-axis is number of '
                      f'{self.PLURAL}"\n', out)
        self.assertIn('"Record size = 4 Kbytes "\n"Output is in Kbytes/sec"\n\n', out)
        rows = report_rows(out)
        self.assertEqual(list(rows), ["Initial write", "Rewrite"])
        writes = [b for b in phase_blocks(out) if b["kind"] == "initial writers"]
        rewrites = [b for b in phase_blocks(out) if b["kind"] == "rewriters"]
        self.assertEqual([b["count"] for b in writes], [1, 3, 2])
        self.assertEqual(rows["Initial write"], [b["children"] for b in writes])
        self.assertEqual(rows["Rewrite"], [b["children"] for b in rewrites])

    def test_report_of_a_stream_range_with_no_retests(self):
        out = self.result("report_lu")
        rows = report_rows(out)
        self.assertEqual(list(rows), ["Initial write", "Rewrite", "Read", "Re-read"])
        blocks = phase_blocks(out)
        self.assertEqual([b["kind"] for b in blocks], ["initial writers", "readers"] * 3)
        self.assertEqual([b["count"] for b in blocks], [1, 1, 2, 2, 3, 3])
        self.assertEqual(rows["Rewrite"], [0.0] * 3)
        self.assertEqual(rows["Re-read"], [0.0] * 3)
        self.assertEqual(rows["Read"], [b["children"] for b in blocks[1::2]])

    def test_random_backward_and_stride_orders(self):
        out = self.result("orders")
        rows = report_rows(out)
        self.assertEqual(list(rows), ["Initial write", "Rewrite", "Reverse Read", "Stride read",
                                      "Random read", "Random write"])
        self.assertEqual(rows["Initial write"], [0.0])
        self.assertEqual(rows["Rewrite"], [0.0])
        records = 100
        expected = {"randrol": random_order(records), "randwol": random_order(records),
                    "revol": list(range(records - 1, -1, -1)), "strol": stride_order(records, 7)}
        for slot in range(2):
            for kind, order in expected.items():
                header, entries = latency_entries(self.path("orders", f"Child_{slot}_{kind}.dat"))
                self.assertEqual(header, "Offset in Kbytes   Latency in microseconds  "
                                         "Transfer size in bytes")
                self.assertEqual([offset // 4 for offset, _ in entries], order, (slot, kind))
                self.assertEqual({size for _, size in entries}, {4096})
        self.assertEqual(sorted(expected["randrol"]), list(range(records)))

    def test_constant_aggregate_size(self):
        for name, streams, kilobytes in (("aggregate", 3, 341), ("aggregate4", 4, 256)):
            out = self.result(name)
            self.assertIn(f"\tEach {self.WORD} writes a {kilobytes} Kbyte file in 4 Kbyte records\n",
                          out)
            for i in range(streams):
                # Whole records only: 341 KB hold 85 records of 4 KB.
                self.assertEqual(os.path.getsize(self.path(name, f"vorpex.DUMMY.{i}")),
                                 kilobytes // 4 * 4096)

    def test_mixed_workload_slots(self):
        cases = {"mix_odd": ({0, 2}, {1, 3}, "randrol", "randwol"),
                 "mix_pct": ({0}, {1, 2, 3}, "randrol", "randwol"),
                 "mix_k": ({0, 1, 2}, {3}, "rol", "wol")}
        for name, (readers, writers, read_kind, write_kind) in cases.items():
            self.block_of(phase_blocks(self.result(name, 1)), "mixed workload")
            files = set(self.files(name))
            self.assertEqual({s for s in range(4) if f"Child_{s}_{read_kind}.dat" in files},
                             readers, name)
            self.assertEqual({s for s in range(4) if f"Child_{s}_{write_kind}.dat" in files},
                             writers, name)
            self.assertEqual(len([f for f in files if f.startswith("Child_")]), 4, name)

    def test_operations_cpu_lines_and_release_delay(self):
        out = self.result("ops_cpu")
        blocks = phase_blocks(out)
        self.assertEqual(len(blocks), 4)
        for block in blocks:
            self.assertEqual(block["unit"], "ops")
            self.assertEqual([r["xfer"] for r in block["streams"]], [16.0, 16.0])
            self.assertIsNotNone(block["cpu"])
            for row in block["streams"]:
                self.assertIsNotNone(row["cpu"])
        self.assertIn("Children see throughput for  2 initial writers \t= ", out)
        self.assertNotIn(" KB", out.split("Each ")[1])

    def test_log_and_latency_files(self):
        self.result("logs")
        labels = ["Write test start:", "Write test finished:", "Rewrite test start:",
                  "Rewrite test finished:", "Read test start:", "Read test finished:",
                  "Reread test start:", "Reread test finished:"]
        for slot in range(2):
            with open(self.path("logs", f"Child_{slot}.log")) as f:
                lines = f.read().splitlines()
            self.assertEqual([line[:25].rstrip() for line in lines], labels)
            for line in lines:
                self.assertRegex(line[26:], r"^\w{3} \w{3} [ \d]\d \d\d:\d\d:\d\d \d{4}$")
            for kind, header_gap in (("wol", " "), ("rwol", "  "), ("rol", "  "), ("rrol", "  ")):
                header, entries = latency_entries(self.path("logs", f"Child_{slot}_{kind}.dat"))
                self.assertEqual(header, f"Offset in Kbytes   Latency in microseconds{header_gap}"
                                         "Transfer size in bytes")
                self.assertEqual(entries, [(4 * i, 4096) for i in range(16)])

    def test_named_files(self):
        self.result("named")
        self.assertEqual(self.files("named"), ["first", "second"])
        self.assertEqual(os.path.getsize(self.path("named", "second")), 65536)

    def test_diagnostic_records_are_filled_and_checked_one_by_one(self):
        blocks = phase_blocks(self.result("diagnostic"))
        self.assertEqual([b["kind"] for b in blocks],
                         ["initial writers", "rewriters", "readers", "re-readers"])

    def test_writers_fill_every_page_and_readers_check_each(self):
        self.result("default_check", 0)
        for i in range(2):
            words = page_words(self.path("default_check", f"vorpex.DUMMY.{i}.written"
                                         if i == 1 else f"vorpex.DUMMY.{i}"))
            self.assertEqual(len(words), 16)
            self.assertEqual(set(words), {words[0][:1] * 8}, i)
        for run_index, status in ((1, 134), (3, 162)):  # the reader, the random reader
            failed = self.runs["default_check"][run_index]
            self.assertEqual(failed.returncode, status, failed.stdout[-2000:])
            self.assertIn("Error in file: Position %d \nRecord # %d Record size 8 kb \n"
                          % (CHANGED_RECORD * 8192 + PAGE, CHANGED_RECORD), failed.stdout)

    def test_shared_file_with_locks(self):
        out = self.result("shared")
        self.assertEqual(len(phase_blocks(out)), 4)
        self.assertEqual(self.files("shared"), ["vorpex.DUMMY.0"])

    def test_mapped_and_unbuffered_files(self):
        for name in ("mapped", "unbuffered"):
            blocks = phase_blocks(self.result(name))
            self.assertEqual(len(blocks), 4, name)
            for block in blocks:
                self.assertEqual([r["xfer"] for r in block["streams"]], [64.0, 64.0], name)
            self.assertEqual(self.files(name), [], name)

    def test_write_telemetry_replay(self):
        out = self.result("telemetry")
        # Without -s the line names the default size; the files follow the entries.
        self.assertIn(f"\tEach {self.WORD} writes a 512 Kbyte file in telemetry controlled records\n",
                      out)
        self.assertEqual([r["xfer"] for r in self.block_of(phase_blocks(out), "initial writers")
                          ["streams"]], [16.0, 16.0])
        for slot in range(2):
            _, entries = latency_entries(self.path("telemetry", f"Child_{slot}_wol.dat"))
            self.assertEqual(entries, [(0, 4096), (8, 4096), (16, 8192)])
            self.assertEqual(os.path.getsize(self.path("telemetry", f"vorpex.DUMMY.{slot}")),
                             24576)


class ProcessStreams(ThroughputChecks, Scenarios):
    SCENARIOS = scenarios([])

    def test_reference_generator(self):
        values = support.reference_draws()
        generator = MT19937_64(RANDOM_KEY)
        self.assertEqual([generator.next() for _ in range(len(values))], values)


if __name__ == "__main__":
    unittest.main()
