"""vorpex-report on hostile inputs and outputs: every reader ends in one
line naming the file and the fault (status 1), never a traceback, a hang or
an unbounded read; no output replaces an input or is written through a
planted link. The fuzz mutates the programs' real output with a fixed seed
(VORPEX_REPORT_FUZZ_SEED chooses another) and runs every reader, and the
commands' drawing and output paths on what the readers accept."""

import contextlib
import io
import os
import random
import re
import shutil
import stat
import struct
import tempfile
import unittest

import fixtures
from fixtures import digest, run_tool
from vorpex_report import ReportError, cli
from vorpex_report.drawing import charts
from vorpex_report.readers import biff, dentra, latency, sheet, textrun

SEED = int(os.environ.get("VORPEX_REPORT_FUZZ_SEED", "24"))
CASES_PER_KIND = 300
COMMANDS_PER_KIND = 4  # of the accepted cases, this many also run a whole command


class Scratch(fixtures.InputsCase):
    PREFIX = "vorpex-report-hostile-case-"
    def real(self, name):
        with open(os.path.join(self.inputs, name), "rb") as f:
            return f.read()

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data if isinstance(data, bytes) else data.encode("latin-1"))
        return name

    def refused(self, args, message):
        proc = run_tool(*args, cwd=self.dir)
        lines = proc.stderr.split("\n")
        self.assertEqual((proc.returncode, len(lines)), (1, 2), proc.stderr[-3000:])
        self.assertNotIn("Traceback", proc.stderr)
        self.assertIn(message, lines[0])
        return lines[0]


def sheet_cells(data, change):
    """The worksheet rebuilt with change(row, column, value) for each cell."""
    cells = biff.decode_cells(data)
    return fixtures.worksheet([(r, c, change(r, c, v)) for (r, c), v in sorted(cells.items())])


class HostileInputs(Scratch):
    def test_each_reader_names_the_file_and_the_fault(self):
        tp = self.real("tp.txt").decode("latin-1")
        first_value = "=  " + tp.split("initial writers \t=  ")[1].split(" ")[0]
        first_count = "throughput for  1 initial"
        wol = self.real("wol.dat").decode("latin-1")
        header = wol.split("\n")[0] + "\n"
        record = wol.split("\n")[1] + "\n"
        command = "vorpex -l 1 -u 999999999999 -b x.xls"
        cases = [
            # (file name, contents, command, message)
            ("v1.txt", tp.replace(first_value, "=  1.2.3", 1), "export", "'1.2.3' is not a"),
            ("v2.txt", tp.replace(first_value, "=  -", 1), "export", "'-' is not a number"),
            ("v3.txt", tp.replace(first_value, "=  .", 1), "plot", "'.' is not a number"),
            ("v4.txt", tp.replace(first_value, "=  " + "9" * 5000, 1), "export",
             "longer than any vorpex writes"),
            ("v9.txt", tp.replace(first_value, "=  " + "9" * 500, 1), "export",
             "is not a number"),
            ("v5.txt", tp.replace(first_count, "throughput for " + "1" + "0" * 20 + " initial",
                                  1), "export", "stream count 100000000000000000000"),
            ("v6.txt", tp.replace("Command line used: ", "Command line used: " + command + " #",
                                  1), "plot", "asks for 999999999999 streams"),
            ("v7.xls", sheet_cells(self.real("tp.xls"),
                                   lambda r, c, v: command if (r, c) == (0, 0) else v),
             "export", "asks for 999999999999 streams"),
            ("v8.xls", sheet_cells(self.real("sweep.xls"),
                                   lambda r, c, v: 1.7e308 if isinstance(v, float) else v),
             "plot", "damaged worksheet"),
            ("l1.dat", header + record.replace(record.split()[1], "9" * 30, 1), "latency",
             "l1.dat:2: not a latency line"),
            ("l2.dat", header + record + "0 " + "9" * 5000 + " 4096\n", "latency",
             "l2.dat:3: not a latency line"),
            ("l3.dat", header * 50000 + record, "latency", "more than 1000 header lines"),
            ("l4.dat", header + "7" * (3 << 20), "latency", "a line longer than"),
            ("d1.txt", self.real("d.txt").decode("latin-1").replace("A    1 ", "A    1 " + "9"
                                                                      * 5000, 1), "dentra",
             "d1.txt:4: not a dentra result row: 'A    1 999"),
            ("d2.txt", re.sub(r"^(A +2 +)\S+", r"\g<1>1.2.3", self.real("d.txt").decode(
                "latin-1"), count=1, flags=re.M), "dentra", "not a dentra result row"),
        ]
        for name, contents, command, message in cases:
            with self.subTest(name):
                self.write(name, contents)
                args = [command, name] + {"export": ["--json", "o.json"], "plot": ["-o", "p"],
                                          "latency": [], "dentra": []}[command]
                line = self.refused(args, message)
                self.assertTrue(line.startswith("vorpex-report: " + name), line)
        self.assertFalse(os.path.exists(self.path("o.json")))

    def test_only_regular_files_of_bounded_size_are_read(self):
        os.mkfifo(self.path("fifo"))
        os.mkdir(self.path("dir"))
        for name, size in (("big.dat", 4097 << 20), ("big.xls", 65 << 20)):
            with open(self.path(name), "wb") as f:
                f.truncate(size)  # sparse: nothing is written
        cases = [
            (["latency", "fifo"], "fifo: a FIFO, not a regular file"),
            (["dentra", "fifo"], "fifo: a FIFO"),
            (["export", "fifo", "--json", "o.json"], "fifo: a FIFO"),
            (["compare", "one.xls", "fifo"], "fifo: a FIFO"),
            (["latency", "/dev/zero"], "/dev/zero: a character device"),
            (["dentra", "/dev/zero"], "/dev/zero: a character device"),
            (["html", "/dev/zero", "-o", "page"], "/dev/zero: a character device"),
            (["plot", "dir", "-o", "p"], "dir: a directory"),
            (["latency", "big.dat"], "more than the 4096 MB"),
            (["export", "big.xls", "--csv", "c"], "more than the 64 MB"),
        ]
        shutil.copy(os.path.join(self.inputs, "one.xls"), self.path("one.xls"))
        for args, message in cases:
            with self.subTest(" ".join(args)):
                self.refused(args, message)
        self.assertEqual(sorted(os.listdir(self.dir)),
                         ["big.dat", "big.xls", "dir", "fifo", "one.xls"])


class HostileOutputs(Scratch):
    def test_no_output_replaces_an_input(self):
        for name in ("one.xls", "d.txt", "wol.dat"):
            shutil.copy(os.path.join(self.inputs, name), self.path(name))
        os.symlink("one.xls", self.path("link.json"))
        os.link(self.path("d.txt"), self.path("hard.csv"))
        os.mkdir(self.path("page"))
        os.link(self.path("one.xls"), self.path("page", "report.html"))
        before = {name: digest(self.path(name)) for name in ("one.xls", "d.txt")}
        cases = [
            ["export", "one.xls", "--json", "one.xls"],
            ["export", "one.xls", "--json", "link.json"],
            ["dentra", "d.txt", "--csv", "d.txt"],
            ["dentra", "d.txt", "--csv", "hard.csv"],
            ["dentra", "d.txt", "--json", "./d.txt"],
            ["html", "one.xls", "-o", "page"],
        ]
        for args in cases:
            with self.subTest(" ".join(args)):
                self.refused(args, "the same file as the input")
        self.assertEqual({name: digest(self.path(name)) for name in before}, before)
        self.refused(["plot", "one.xls", "-o", "d.txt"], "d.txt: not a directory")

    def test_a_planted_link_is_replaced_never_written_through(self):
        shutil.copy(os.path.join(self.inputs, "one.xls"), self.path("one.xls"))
        self.write("target", "keep me\n")
        os.mkdir(self.path("out"))
        os.symlink(self.path("target"), self.path("out", "write.csv"))
        os.symlink(self.path("target"), self.path("out", "write.png"))
        for args in (["export", "one.xls", "--csv", "out"], ["plot", "one.xls", "-o", "out"]):
            proc = run_tool(*args, cwd=self.dir)
            self.assertEqual(proc.returncode, 0, proc.stderr)
        with open(self.path("target")) as f:
            self.assertEqual(f.read(), "keep me\n")
        for name in ("write.csv", "write.png"):
            info = os.lstat(self.path("out", name))
            self.assertTrue(stat.S_ISREG(info.st_mode), name)
            self.assertEqual(stat.S_IMODE(info.st_mode), 0o666 & ~fixtures.UMASK)
        # Nothing but the outputs: no temporary file is left behind.
        self.assertEqual(sorted(os.listdir(self.path("out"))),
                         sorted(["write.csv", "rewrite.csv", "write.png", "write.svg",
                                 "rewrite.png", "rewrite.svg"]))


def mutate_text(data, draw):
    """A few line-level and byte-level changes of the kinds a hostile file
    holds: numbers of many digits, lone signs and points, cut and repeated
    lines, foreign bytes."""
    lines = data.split(b"\n")
    for _ in range(draw.randrange(1, 4)):
        if not lines:
            break
        i = draw.randrange(len(lines))
        words = lines[i].split(b" ")
        j = draw.randrange(len(words))
        choice = draw.randrange(9)
        if choice == 0:
            words[j] = b"9" * draw.choice([19, 30, 400, 5000])
        elif choice == 1:
            words[j] = draw.choice([b"-", b".", b"1.2.3", b"-0", b"nan", b"inf", b"1e400",
                                    b"\xb2", b"0x10", b"-9223372036854775809"])
        elif choice == 2:
            words[j] = str(draw.choice([0, -1, 257, 10 ** 20, 2 ** 63])).encode()
        elif choice == 3:
            lines[i:i + 1] = [lines[i]] * draw.choice([2, 50, 2000])
            continue
        elif choice == 4:
            del lines[i:i + draw.randrange(1, 20)]
            continue
        elif choice == 5:
            lines[i] = lines[i][:draw.randrange(len(lines[i]) + 1)]
            continue
        elif choice == 6:
            at = draw.randrange(len(lines[i]) + 1)
            lines[i] = lines[i][:at] + bytes([draw.randrange(256)]) + lines[i][at:]
            continue
        elif choice == 7:
            lines[i] = lines[i].replace(b" ", b"\t")
            continue
        else:
            lines.insert(i, lines[draw.randrange(len(lines))])
            continue
        lines[i] = b" ".join(words)
    return b"\n".join(lines)


EXTREMES = [1.7e308, -1.7e308, float("nan"), float("inf"), -0.0, 1e-300, 2.0 ** 64, -1.0,
            0.0, 123456789.0, 1e18, 1e19]


def mutate_sheet(data, draw):
    """Cell-level changes (extreme numbers, hostile command lines and
    titles) or byte-level ones (cuts, flipped bytes, record lengths)."""
    if draw.random() < 0.5:
        cells = biff.decode_cells(data)
        keys = sorted(cells)
        for _ in range(draw.randrange(1, 5)):
            key = draw.choice(keys)
            if isinstance(cells[key], float) or draw.random() < 0.3:
                cells[key] = draw.choice(EXTREMES)
            else:
                cells[key] = draw.choice(["vorpex -u 999999999999", "vorpex -t 300 -l 9",
                                          "vorpex -l 1 -u 256 -+k -s 1g", "Writer Report",
                                          "Record size = 99999999999999 Kbytes", "", "\"",
                                          "Throughput report Y-axis is type of test X-axis "
                                          "is number of threads", "x" * 255])
        if draw.random() < 0.3:
            cells[(draw.randrange(65536), draw.randrange(256))] = draw.choice(EXTREMES)
        return fixtures.worksheet([(r, c, v) for (r, c), v in sorted(cells.items())])
    data = bytearray(data[:draw.randrange(len(data) + 1)] if draw.random() < 0.3 else data)
    for _ in range(draw.randrange(1, 5)):
        if data:
            at = draw.randrange(len(data))
            if draw.random() < 0.5:
                data[at] = draw.randrange(256)
            else:
                data[at:at + 8] = struct.pack("<d", draw.choice(EXTREMES))
    return bytes(data)


# kind: (source file, mutation, reader, commands that read what it accepted)
KINDS = {
    "worksheet": ("sweep.xls", mutate_sheet, sheet.read_worksheet,
                  [["export", "{}", "--json", "{o}/x.json"], ["export", "{}", "--csv", "{o}/c"],
                   ["compare", "{}", "sweep.xls"], ["html", "sweep.xls", "{}", "-o", "{o}/h"]]),
    "throughput worksheet": ("tp.xls", mutate_sheet, sheet.read_worksheet,
                             [["plot", "{}", "-o", "{o}/p"],
                              ["compare", "tp.xls", "{}", "-o", "{o}/c"],
                              ["export", "{}", "--csv", "{o}/c"]]),
    "text": ("sweep.txt", mutate_text, textrun.read_text,
             [["export", "{}", "--json", "{o}/x.json"], ["plot", "{}", "-o", "{o}/p"],
              ["compare", "sweep.xls", "{}"], ["html", "{}", "-o", "{o}/h"]]),
    "throughput text": ("tp.txt", mutate_text, textrun.read_text,
                        [["plot", "{}", "-o", "{o}/p"], ["compare", "{}", "tp.xls", "-o",
                                                         "{o}/c"]]),
    "latency": ("wol.dat", mutate_text, latency.read_latency,
                [["latency", "{}", "Child_0_wol.dat", "--merge", "-o", "{o}/l"]]),
    "per-stream latency": ("Child_1_wol.dat", mutate_text, latency.read_latency,
                           [["latency", "{}", "-o", "{o}/l"]]),
    "dentra": ("d.txt", mutate_text, dentra.read_dentra,
               [["dentra", "{}", "--json", "{o}/d.json", "--csv", "{o}/d.csv", "-o", "{o}/c"]]),
}


class InProcess(Scratch):
    """Commands run through cli.main in this process: a traceback is an
    exception that reaches the test."""

    def setUp(self):
        super().setUp()
        # One process draws: the suite runs beside others.
        saved, charts.PARALLEL_FROM = charts.PARALLEL_FROM, 1 << 30
        self.addCleanup(setattr, charts, "PARALLEL_FROM", saved)

    def run_command(self, args):
        cwd = os.getcwd()
        os.chdir(self.dir)
        try:
            with contextlib.redirect_stdout(io.StringIO()), \
                    contextlib.redirect_stderr(io.StringIO()) as errors:
                status = cli.main(args)
        finally:
            os.chdir(cwd)
        self.assertIn(status, (0, 1), errors.getvalue())
        if status:
            self.assertEqual(errors.getvalue().count("\n"), 1, errors.getvalue())


class Fuzz(InProcess):

    def test_every_reader_and_command_on_mutated_inputs(self):
        for name in os.listdir(self.inputs):
            shutil.copy(os.path.join(self.inputs, name), self.path(name))
        for kind, (source, mutate, reader, commands) in KINDS.items():
            draw = random.Random("%d %s" % (SEED, kind))
            good = self.real(source)
            accepted = 0
            for case in range(CASES_PER_KIND):
                name = "case_%s" % source
                self.write(name, mutate(good, draw))
                where = "%s case %d (seed %d)" % (kind, case, SEED)
                try:
                    reader(self.path(name))
                except ReportError as error:
                    self.assertEqual(str(error).count("\n"), 0, where)
                    self.assertTrue(str(error).startswith(self.path(name)), (where, error))
                    continue
                except Exception as error:  # noqa: BLE001: any other one is the fault found
                    self.fail("%s: %s: %r" % (where, type(error).__name__, error))
                accepted += 1
                if accepted <= COMMANDS_PER_KIND:
                    out = tempfile.mkdtemp(dir=self.dir)
                    for command in commands:
                        args = [a.format(name, o=out) for a in command]
                        with self.subTest(where=where, command=args[0]):
                            self.run_command(args)
            self.assertGreater(accepted, 0, kind)  # the mutations leave some inputs whole


# command, the output path in it that gets a planted file, the inputs it reads
OUTPUT_COMMANDS = [
    (["export", "one.xls", "--json", "out/x.json"], "out/x.json", ["one.xls"]),
    (["export", "one.xls", "--csv", "out"], "out/write.csv", ["one.xls"]),
    (["dentra", "d.txt", "--csv", "out/d.csv", "--json", "out/d.json"], "out/d.json",
     ["d.txt"]),
    (["dentra", "d.txt", "--csv", "out/d.csv"], "out/d.csv", ["d.txt"]),
    (["html", "one.xls", "-o", "out"], "out/report.html", ["one.xls"]),
    (["plot", "one.xls", "-o", "out"], "out/write.svg", ["one.xls"]),
    (["compare", "one.xls", "one.txt", "-o", "out"], "out/changes.csv", ["one.xls", "one.txt"]),
]
PLANTS = ["symlink to input", "hard link to input", "symlink outside", "dangling symlink",
          "directory", "fifo", "regular file", "symlink to input's directory"]


class OutputFuzz(InProcess):
    def test_planted_files_at_the_outputs(self):
        draw = random.Random("%d outputs" % SEED)
        for case in range(100):
            command, planted, inputs = draw.choice(OUTPUT_COMMANDS)
            plant = draw.choice(PLANTS)
            where = "output case %d (seed %d): %s at %s" % (case, SEED, plant, planted)
            case_dir = self.path("case%d" % case)
            os.makedirs(os.path.join(case_dir, "out"))
            for name in inputs:
                shutil.copy(os.path.join(self.inputs, name), os.path.join(case_dir, name))
            with open(os.path.join(case_dir, "outside"), "w") as f:
                f.write("keep me\n")
            target = os.path.join(case_dir, planted)
            victim = os.path.join(case_dir, draw.choice(inputs))
            if plant == "symlink to input":
                os.symlink(victim, target)
            elif plant == "hard link to input":
                os.link(victim, target)
            elif plant == "symlink outside":
                os.symlink(os.path.join(case_dir, "outside"), target)
            elif plant == "dangling symlink":
                os.symlink(os.path.join(case_dir, "nowhere"), target)
            elif plant == "directory":
                os.mkdir(target)
            elif plant == "fifo":
                os.mkfifo(target)
            elif plant == "regular file":
                with open(target, "w") as f:
                    f.write("old\n")
            else:
                os.symlink(case_dir, target)
            before = {name: digest(os.path.join(case_dir, name)) for name in inputs}
            saved, self.dir = self.dir, case_dir
            try:
                with self.subTest(where):
                    self.run_command(command)
            finally:
                self.dir = saved
            after = {name: digest(os.path.join(case_dir, name)) for name in inputs}
            self.assertEqual(after, before, where)
            with open(os.path.join(case_dir, "outside")) as f:
                self.assertEqual(f.read(), "keep me\n", where)
            left = [n for n in os.listdir(os.path.join(case_dir, "out")) if n.startswith(".")]
            self.assertEqual(left, [], where)  # no temporary file stays
            shutil.rmtree(case_dir)


if __name__ == "__main__":
    unittest.main()
