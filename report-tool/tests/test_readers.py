"""The readers of vorpex-report on small fixtures: worksheet bytes, command
lines, saved text output, latency files and dentra output."""

import os
import random
import tempfile
import unittest

import fixtures
from vorpex_report import ReportError
from vorpex_report.model.compare import Comparison
from vorpex_report.readers import latency
from vorpex_report.readers.biff import decode_cells
from vorpex_report.readers.command import RunSettings
from vorpex_report.readers.dentra import parse_dentra
from vorpex_report.readers.sheet import tables_from_cells
from vorpex_report.readers.textrun import parse_text


class WorksheetDecoding(unittest.TestCase):
    def test_cells_and_the_records_readers_skip(self):
        font = fixtures.record(0x0031, b"\xc8\x00\x00\x00\x05Arial")
        xf = fixtures.record(0x0043, b"\0\0\0\0")
        data = (fixtures.BOF + font + xf + fixtures.label(0, 0, "abc")
                + fixtures.number(70000 % 65536, 3, -2.5)
                + fixtures.record(0x0002, b"\x01\x00\x02\x00\0\0\0\x07\x00") + fixtures.EOF)
        self.assertEqual(decode_cells(data), {(0, 0): "abc", (4464, 3): -2.5, (1, 2): 7.0})

    def test_bad_worksheets_are_one_message(self):
        good = fixtures.worksheet([(0, 0, "cmd"), (1, 1, 5.0)])
        cases = {
            "empty": (b"", "not a BIFF worksheet"),
            "text": (b"Writer report\n", "not a BIFF worksheet"),
            "no worksheet BOF": (fixtures.record(0x0009, b"\x02\x00\x20\x00") + fixtures.EOF,
                                 "names no worksheet"),
            "cut in a record": (good[:-10], "truncated worksheet"),
            "no EOF": (good[:-4], "truncated worksheet"),
            "short cell": (fixtures.BOF + fixtures.record(0x0003, b"\0" * 6) + fixtures.EOF,
                           "short cell record"),
            "second BOF": (fixtures.BOF + fixtures.BOF + fixtures.EOF, "second BOF"),
        }
        for name, (data, message) in cases.items():
            with self.subTest(name), self.assertRaisesRegex(ReportError, message):
                decode_cells(data, "x.xls")


class DamagedWorksheets(unittest.TestCase):
    def test_cut_and_flipped_bytes_give_tables_or_one_message(self):
        good = fixtures.grid_sheet("vorpex -a", "Writer Report", [4, 8],
                                   [(64, [1, 2]), (128, [3, 4])])
        draw = random.Random(14)
        for case in range(2000):
            data = bytearray(good[:draw.randrange(len(good) + 1)] if case % 2 else good)
            for _ in range(draw.randrange(1, 4)):
                if data:
                    data[draw.randrange(len(data))] = draw.randrange(256)
            try:
                tables_from_cells(decode_cells(bytes(data), "x.xls"), "x.xls")
            except ReportError:
                pass


class CommandLines(unittest.TestCase):
    def test_unit_crossover_and_streams(self):
        cases = [
            # command, unit, crossover, streams
            ("vorpex -a -R -b out.xls", "KB/s", True, None),
            ("vorpex -aO -b out.xls", "ops/s", True, None),
            ("vorpex -a -O -N", "µs/op", True, None),
            ("vorpex -a -b -O", "KB/s", True, None),  # -O is the worksheet's name here
            ("vorpex -a -z", "KB/s", False, None),
            ("vorpex -a -r 64 -+u", "KB/s", False, None),
            ("vorpex -A -s 64 -s 128", "KB/s", False, None),
            ("vorpex -A -g 64m", "KB/s", True, None),
            ("vorpex -s 64 -r 4", "KB/s", False, None),
            ("vorpex -t 1 -t 2 -t 4 -R", "KB/s", False, [1, 2, 4]),
            ("vorpex -t 0", "KB/s", False, [8]),
            ("vorpex -l 1 -u 3 -T", "KB/s", False, [1, 2, 3]),
            ("vorpex -u 2", "KB/s", False, [1, 2]),
            ("vorpex -l 3", "KB/s", False, [3]),
            ("vorpex -+u -t 2", "KB/s", False, [2]),  # -+u is not -u
            ("vorpex -+p 50 -t 2 -O", "ops/s", False, [2]),
        ]
        for command, unit, crossover, streams in cases:
            with self.subTest(command):
                settings = RunSettings(command)
                self.assertEqual((settings.unit, settings.crossover, settings.streams),
                                 (unit, crossover, streams))


class WorksheetTables(unittest.TestCase):
    def test_crossover_zeros_are_skipped_cells_other_zeros_stay(self):
        lines = [(16384, [5, 0, 7]), (32768, [0, 0, 9])]
        for command, skipped in (("vorpex -a", True), ("vorpex -a -z", False)):
            with self.subTest(command):
                cells = decode_cells(fixtures.grid_sheet(command, "Writer Report",
                                                         [4, 32, 64], lines))
                table = tables_from_cells(cells, "x").table("write")
                gone = None if skipped else 0.0
                self.assertEqual(table.cells, [(16384, 4, 5.0), (16384, 32, 0.0),
                                               (16384, 64, 7.0), (32768, 4, gone),
                                               (32768, 32, gone), (32768, 64, 9.0)])

    def test_a_worksheet_without_reports(self):
        sizes = [[4, 8], [(float("nan"), [1, 2])]]
        cases = [({}, "no command line"), ({(0, 0): "vorpex -a"}, "no vorpex"),
                 (decode_cells(fixtures.grid_sheet("vorpex -a", "Writer Report", *sizes)),
                  "a size cell holds nan")]
        for cells, message in cases:
            with self.subTest(message), self.assertRaisesRegex(ReportError, message):
                tables_from_cells(cells, "x.xls")


def grid_run(command, values, title="Writer Report"):
    cells = decode_cells(fixtures.grid_sheet(command, title, [4, 8], [(64, values)]))
    return tables_from_cells(cells, "x.xls")


class Comparisons(unittest.TestCase):
    def test_gains_and_losses_follow_the_unit(self):
        # B is 1.5 times A at 4 KB records and half of it at 8 KB.
        for command, gain_record in (("vorpex -a", 4), ("vorpex -a -N", 8)):
            with self.subTest(command):
                comparison = Comparison(grid_run(command, [100, 200]),
                                        grid_run(command, [150, 100]))
                gains, losses = comparison.gains_and_losses()
                self.assertEqual([(c.record_kb, c.ratio) for c in gains + losses],
                                 [(gain_record, 1.5 if gain_record == 4 else 0.5),
                                  (12 - gain_record, 0.5 if gain_record == 4 else 1.5)])

    def test_runs_of_different_grids_compare_what_both_hold(self):
        a = tables_from_cells(decode_cells(fixtures.grid_sheet(
            "vorpex -a", "Writer Report", [4, 8], [(64, [1, 2]), (128, [3, 4])])), "x.xls")
        b = tables_from_cells(decode_cells(fixtures.grid_sheet(
            "vorpex -a", "Writer Report", [4, 8, 16], [(128, [6, 2, 5]), (256, [1, 1, 1])])),
            "y.xls")
        comparison = Comparison(a, b)
        self.assertEqual([(c.file_kb, c.record_kb, c.ratio, c.kind) for c in comparison.cells],
                         [(128, 4, 2.0, "gain"), (128, 8, 0.5, "loss")])
        self.assertEqual(comparison.notes, [
            "Writer Report: file sizes only in A: 64 KB",
            "Writer Report: file sizes only in B: 256 KB",
            "Writer Report: record sizes only in B: 16 KB"])

    def test_runs_that_do_not_compare(self):
        a = grid_run("vorpex -a", [1, 2])
        cases = [(grid_run("vorpex -a -O", [1, 2]), "differ in the unit"),
                 (grid_run("vorpex -a", [1, 2], "Reader Report"), "share no report")]
        for b, message in cases:
            with self.subTest(message), self.assertRaisesRegex(ReportError, message):
                Comparison(a, b)


# Two result rows; the second has a read value that fills its column and
# touches the write value before it, and leaves the unselected tests blank.
TEXT_RUN = """\tCommand line used: vorpex -s 64 -r 4 -r 8 -i 0 -i 1 -O
\tOPS Mode. Output is in operations per second.

                                                            random  random    bkwd   record   stride
              KB  reclen   write rewrite    read    reread    read   write    read  rewrite     read   fwrite frewrite   fread  freread
              64       4   11111   22222    33333    44444
The test completed too quickly to give a good result
              64       8 1234567 7654321123456789 98765432
"""


class SavedText(unittest.TestCase):
    def test_rows_are_cut_by_width(self):
        run = parse_text(TEXT_RUN, "run.txt")
        self.assertEqual(run.unit, "ops/s")
        self.assertEqual([t.name for t in run.tables], ["write", "rewrite", "read", "reread"])
        self.assertEqual(run.table("rewrite").cells, [(64, 4, 22222.0), (64, 8, 7654321.0)])
        self.assertEqual(run.table("read").cells, [(64, 4, 33333.0), (64, 8, 123456789.0)])
        self.assertEqual(run.table("read").record_kb, [4, 8])

    def test_rows_that_cannot_be_cut(self):
        overflow = TEXT_RUN + "              64      16 " + "9" * 200 + "\n"
        letters = TEXT_RUN.replace("   11111", "   1x111")
        for text, message in ((overflow, "overflows"), (letters, "not a result value"),
                              ("Dentra: nothing\n", "no vorpex result rows")):
            with self.subTest(message), self.assertRaisesRegex(ReportError, message):
                parse_text(text, "run.txt")

    def test_throughput_lines(self):
        text = ("\tCommand line used: vorpex -l 1 -u 2 -T\n"
                "\tChildren see throughput for  1 initial writers \t=  100.50 KB/sec\n"
                "\tChildren see throughput for  1 readers \t\t=  300.00 KB/sec\n"
                "\tChildren see throughput for  2 initial writers \t=  180.25 KB/sec\n"
                "\tChildren see throughput for  2 readers \t\t=  500.00 KB/sec\n")
        table = parse_text(text, "t.txt").table("throughput")
        self.assertEqual((table.streams, table.stream_word, table.unit),
                         ([1, 2], "threads", "KB/s"))
        self.assertEqual(table.lines, [("Initial write", [100.5, 180.25]),
                                       ("Read", [300.0, 500.0])])


HEADER = "Offset in Kbytes   Latency in microseconds  Transfer size in bytes\n"
SUMMARY = "\nSystem time      0.000 User time      0.000 Real      0.001  (seconds)\n"


def latency_lines(latencies):
    return "".join("%10d %10d %10d\n" % (i * 4, v, 4096) for i, v in enumerate(latencies))


class LatencyFiles(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def write(self, text):
        path = os.path.join(self.dir.name, "wol.dat")
        with open(path, "w") as f:
            f.write(text)
        return path

    def test_percentiles_are_exact_per_run(self):
        # Run 1: the latencies 1..1000 shuffled; run 2 (appended by a later
        # run, per-stream header with one blank fewer): 5, 5, 5, 1000.
        first = [(i * 7919) % 1000 + 1 for i in range(1000)]
        text = (HEADER + latency_lines(first) + SUMMARY
                + HEADER.replace("  Transfer", " Transfer") + latency_lines([5, 1000, 5, 5]))
        for chunk in (latency.CHUNK_BYTES, 100, 7):  # a run split over reads
            with self.subTest(chunk=chunk):
                saved, latency.CHUNK_BYTES = latency.CHUNK_BYTES, chunk
                try:
                    runs = latency.read_latency(self.write(text))
                finally:
                    latency.CHUNK_BYTES = saved
                self.assertEqual([r.summary() for r in runs], [
                    {"count": 1000, "min": 1, "p50": 500, "p90": 900, "p99": 990,
                     "p99.9": 999, "max": 1000},
                    {"count": 4, "min": 5, "p50": 5, "p90": 1000, "p99": 1000,
                     "p99.9": 1000, "max": 1000}])

    def test_negative_and_single_latencies(self):
        runs = latency.read_latency(self.write(HEADER + latency_lines([-1])))
        self.assertEqual(runs[0].summary(), {"count": 1, "min": -1, "p50": -1, "p90": -1,
                                             "p99": -1, "p99.9": -1, "max": -1})

    def test_bad_latency_files(self):
        cases = [
            ("", "no latency header"),
            ("just text\n", "records before the first header"),
            (HEADER, "no latency records"),
            (HEADER + SUMMARY, "no latency records"),
            (HEADER + latency_lines([3, 4]) + "         8      oops       4096\n",
             r"wol.dat:4: not a latency line"),
            (HEADER + "         0          7\n         4          5       4096       4096\n",
             r"wol.dat:2: not a latency line"),
            (HEADER + latency_lines([3, 4]) + "         8     ",  # cut short
             r"wol.dat:4: not a latency line"),
            # Lines of the programs' width whose fields are not one number each.
            (HEADER + latency_lines([3]) + "         4    12  345       4096\n",
             r"wol.dat:3: not a latency line"),
            (HEADER + latency_lines([3]) + "         4       1-2       4096\n",
             r"wol.dat:3: not a latency line"),
        ]
        for text, message in cases:
            with self.subTest(message), self.assertRaisesRegex(ReportError, message):
                latency.read_latency(self.write(text))


DENTRA = """
Dentra:  Working in ., File size is 1,  Output is in Ops/sec. (A=Avg, B=Best, W=Worst)
 .       mkdir   chdir   rmdir  create    open    read   write   close    stat  access   chmod readdir  delete  Total_files
A    1   23681  350140    2723   27057  145285   81413   33539   66943  151012  207082  115393   60383    2284          1 
W    1   14227  342936    1914   27057  145285   81413   33539   66943  151012  207082  115393   60383 12345678          1 
A    0     nan     nan     nan     nan     nan     nan     nan     nan     nan     nan     nan     nan     nan          0 
W    0     inf     inf     inf     inf     inf     inf     inf     inf     inf     inf     inf     inf     inf          0 
"""


class DentraOutput(unittest.TestCase):
    def test_rows(self):
        operations, rows = parse_dentra(DENTRA, "d.txt")
        self.assertEqual(operations[0], "mkdir")
        self.assertEqual(len(operations), 13)
        self.assertEqual([(r["row"], r["force"], r["files"]) for r in rows],
                         [("average", 1, 1), ("worst", 1, 1), ("average", 0, 0),
                          ("worst", 0, 0)])
        self.assertEqual((rows[0]["mkdir"], rows[1]["delete"]), (23681.0, 12345678.0))
        self.assertIsNone(rows[2]["chmod"])
        self.assertEqual(rows[3]["readdir"], float("inf"))

    def test_no_rows(self):
        for text in ("", DENTRA.split(" .")[0], "A 1 2 3\n"):
            with self.subTest(text), self.assertRaisesRegex(ReportError, "no dentra"):
                parse_dentra(text, "d.txt")


if __name__ == "__main__":
    unittest.main()
