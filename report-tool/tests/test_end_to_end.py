"""vorpex-report on the real programs' output: small sweeps with -b, a
throughput run, latency files of -Q and a dentra run, each in a scratch
directory. The values the tool exports are checked against the worksheet
read back with xlrd and against the programs' text output."""

import csv
import json
import os
import re
import shutil
import subprocess
import tempfile
import unittest
import xml.etree.ElementTree as ET

import xlrd

import fixtures
from fixtures import digest, run_tool

VORPEX, DENTRA = fixtures.VORPEX, fixtures.DENTRA
SVG = "{http://www.w3.org/2000/svg}"
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
REPORTS = ["write", "rewrite", "read", "reread", "random_read", "random_write",
           "backward_read", "record_rewrite", "stride_read", "fwrite", "frewrite", "fread",
           "freread"]
ROW_WIDTHS = [16, 8, 8, 8, 9, 9, 8, 8, 8, 9, 9, 9, 9, 8, 9]


def xlrd_reports(path):
    """Report title -> {(file_kb, record_kb): value}, read with xlrd in the
    layout vorpex writes: title, heading of record sizes, one line per file."""
    with open(os.devnull, "w") as quiet:
        sheet = xlrd.open_workbook(path, logfile=quiet).sheet_by_index(0)
    found, row = {}, 0
    while row < sheet.nrows:
        title = sheet.cell_value(row, 0)
        if isinstance(title, str) and (title.endswith(" Report") or "CPU utilization" in title):
            heading = [int(v) for v in sheet.row_values(row + 1)[1:] if v != ""]
            cells = {}
            row += 2
            while row < sheet.nrows and sheet.cell_type(row, 0) == xlrd.XL_CELL_NUMBER:
                values = [v for v in sheet.row_values(row)[1:] if v != ""]
                for record_kb, value in zip(heading, values):
                    cells[(int(sheet.cell_value(row, 0)), record_kb)] = value
                row += 1
            found[title] = cells
        else:
            row += 1
    return found


def text_rows(out):
    """(file_kb, record_kb) -> [value per test] of the live result rows."""
    rows = {}
    for line in out.split("\n"):
        if re.fullmatch(r" *\d+ +\d+ +\d[\d ]*", line):
            fields = []
            at = 0
            for width in ROW_WIDTHS:
                fields.append(line[at:at + width].strip())
                at += width
            rows[(int(fields[0]), int(fields[1]))] = [int(f) if f else None for f in fields[2:]]
    return rows


def text_reports(out):
    """[(file_kb, [values])] lines of each -R text report, in report order."""
    found = []
    lines = out.split("\n")
    for i, line in enumerate(lines):
        if re.fullmatch(r'"[^"]*report[^"]*"', line) and "Throughput" not in line:
            rows = []
            for body in lines[i + 2:]:
                match = re.fullmatch(r'"(\d+)" +([-0-9. ]*)', body)
                if not match:
                    break
                rows.append((int(match.group(1)), [float(v) for v in match.group(2).split()]))
            found.append(rows)
    return found


def svg_texts(path):
    return {t.text for t in ET.parse(path).iter(SVG + "text") if t.text}


class ToolRun(unittest.TestCase):
    def setUp(self):
        self.assertTrue(os.access(VORPEX, os.X_OK), "VORPEX names no program: " + VORPEX)
        self.dir = os.path.realpath(tempfile.mkdtemp(prefix="vorpex-report-e2e-"))
        self.addCleanup(shutil.rmtree, self.dir, True)

    def path(self, *names):
        return os.path.join(self.dir, *names)

    def program(self, *command):
        proc = subprocess.run(list(command), cwd=self.dir, capture_output=True, text=True,
                              timeout=300)
        self.assertEqual(proc.returncode, 0, proc.stdout[-2000:] + proc.stderr)
        return proc.stdout

    def tool(self, *args, status=0):
        proc = run_tool(*args, cwd=self.dir)
        self.assertEqual(proc.returncode, status, proc.stdout + proc.stderr)
        self.assertNotIn("Traceback", proc.stderr)
        return proc

    def assert_charts(self, directory, stems, texts=()):
        for stem in stems:
            with open(os.path.join(directory, stem + ".png"), "rb") as f:
                self.assertEqual(f.read(8), PNG_SIGNATURE, stem)
            found = svg_texts(os.path.join(directory, stem + ".svg"))
            for text in texts:
                self.assertIn(text, found, stem)


class SweepReports(ToolRun):
    def sweep(self, name, top="256k", *extra):
        out = self.program(VORPEX, "-a", "-g", top, *extra, "-R", "-b", name)
        with open(self.path(name + ".txt"), "w") as f:
            f.write(out)
        return out

    def test_export_equals_the_worksheet_and_the_text_rows(self):
        out = self.sweep("a.xls", "256k", "-+u")
        before = digest(self.path("a.xls"))
        self.tool("export", "a.xls", "--json", "a.json")
        self.tool("export", "a.xls", "--csv", "csv")
        self.tool("export", "a.xls.txt", "--json", "text.json")
        self.assertEqual(digest(self.path("a.xls")), before)
        with open(self.path("a.json")) as f:
            exported = json.load(f)
        self.assertEqual(exported["unit"], "KB/s")
        self.assertEqual([r["report"] for r in exported["reports"]],
                         REPORTS + [r + "_cpu" for r in REPORTS])
        self.assertEqual({r["unit"] for r in exported["reports"][13:]}, {"%"})
        sheet = xlrd_reports(self.path("a.xls"))
        rows = text_rows(out)
        self.assertEqual(len(rows), 5 + 6 + 7)  # 64, 128 and 256 KB files
        reports = text_reports(out)
        self.assertEqual(len(reports), 26)
        for index, report in enumerate(exported["reports"]):
            cells = {(r["file_kb"], r["record_kb"]): r["value"] for r in report["rows"]}
            self.assertEqual(cells, sheet[report["title"]], report["title"])
            printed = [(f, v) for f, values in reports[index] for v in values]
            self.assertEqual([f for f, _ in printed], [r["file_kb"] for r in report["rows"]])
            for (_, text_value), row in zip(printed, report["rows"]):
                # CPU shares print with two decimals
                self.assertAlmostEqual(text_value, row["value"], delta=0.0051)
            if index < len(REPORTS):
                self.assertEqual(cells, {pair: values[index] for pair, values in rows.items()})
            with open(self.path("csv", report["report"] + ".csv")) as f:
                from_csv = {(int(r["file_kb"]), int(r["record_kb"])): float(r["value"])
                            for r in csv.DictReader(f)}
            self.assertEqual(from_csv, cells)
        with open(self.path("text.json")) as f:
            from_text = json.load(f)
        # The text's reports of -R hold the CPU shares too, with two decimals.
        self.assertEqual([r["report"] for r in from_text["reports"]],
                         [r["report"] for r in exported["reports"]])
        for text_report, sheet_report in zip(from_text["reports"], exported["reports"]):
            for text_row, sheet_row in zip(text_report["rows"], sheet_report["rows"]):
                self.assertAlmostEqual(text_row.pop("value"), sheet_row.pop("value"),
                                       delta=0.0051)
                self.assertEqual(text_row, sheet_row)

    def test_plot_and_compare(self):
        self.sweep("a.xls")
        self.sweep("b.xls")
        self.tool("plot", "a.xls", "-o", "charts")
        self.assertEqual(len(os.listdir(self.path("charts"))), 2 * len(REPORTS))
        self.assert_charts(self.path("charts"), REPORTS,
                           ["File size", "Record size", "KB/s", "64 KB", "256 KB", "4 KB"])
        self.assertIn("Writer Report", svg_texts(self.path("charts", "write.svg")))

        # A saved text output compares with a worksheet of the same sweep.
        self.assertIn("Largest gains", self.tool("compare", "a.xls", "b.xls.txt").stdout)
        proc = self.tool("compare", "a.xls", "b.xls", "-o", "ab")
        self.assertIn("Largest gains (B/A):", proc.stdout)
        self.assert_charts(self.path("ab"), [r + "_ratio" for r in REPORTS],
                           ["File size", "Record size", "B/A ratio of KB/s"])
        self.assertIn("Writer Report: B/A", svg_texts(self.path("ab", "write_ratio.svg")))
        a, b = xlrd_reports(self.path("a.xls")), xlrd_reports(self.path("b.xls"))
        with open(self.path("ab", "changes.csv")) as f:
            changes = list(csv.DictReader(f))
        self.assertTrue(changes)
        for change in changes:
            pair = (int(change["file_kb"]), int(change["record_kb"]))
            title = change["test"]
            self.assertAlmostEqual(float(change["ratio"]), b[title][pair] / a[title][pair],
                                   places=3)
            q = b[title][pair] / a[title][pair]
            self.assertEqual(change["kind"], "gain" if q > 1.0005 else "loss" if q < 0.9995
                             else "same")

    def test_compare_runs_of_different_grids(self):
        self.sweep("a.xls")
        self.sweep("c.xls", top="128k")
        proc = self.tool("compare", "a.xls", "c.xls", "-o", "ac")
        self.assertIn("Not compared, every report: file sizes only in A: 256 KB\n", proc.stdout)
        self.assertIn("Not compared, every report: record sizes only in A: 256 KB\n",
                      proc.stdout)
        a, c = xlrd_reports(self.path("a.xls")), xlrd_reports(self.path("c.xls"))
        with open(self.path("ac", "changes.csv")) as f:
            changes = list(csv.DictReader(f))
        # Every cell both runs hold, not only the largest changes.
        self.assertEqual(len(changes), sum(len(cells) for cells in c.values()))
        for change in changes:
            pair = (int(change["file_kb"]), int(change["record_kb"]))
            self.assertAlmostEqual(float(change["ratio"]),
                                   c[change["test"]][pair] / a[change["test"]][pair], places=3)


class ThroughputChart(ToolRun):
    def test_one_line_per_phase(self):
        self.program(VORPEX, "-T", "-l", "1", "-u", "2", "-s", "64k", "-r", "4", "-i", "0",
                     "-i", "1", "-+u", "-R", "-b", "t.xls")
        self.tool("plot", "t.xls", "-o", "charts")
        self.assert_charts(self.path("charts"), ["throughput_cpu"], ["%", "Re-read"])
        texts = svg_texts(self.path("charts", "throughput.svg"))
        self.assertTrue({"Number of threads", "Initial write", "Re-read"} <= texts, texts)
        # The unit that fits the rates, never an offset or a power of ten on the axis.
        self.assertTrue(texts & {"MB/s", "GB/s"}, texts)
        self.assertFalse([t for t in texts if "1e" in t or "×" in t], texts)
        tree = ET.parse(self.path("charts", "throughput.svg"))
        lines = [g for g in tree.iter(SVG + "g") if g.get("id", "").startswith("phase_")]
        self.assertEqual(len(lines), 4)
        proc = self.tool("compare", "t.xls", "t.xls", "-o", "same")
        self.assertIn("Largest gains (B/A):\n  none\nLargest losses (B/A):\n  none", proc.stdout)
        self.assert_charts(self.path("same"), ["throughput_ratio", "throughput_cpu_ratio"],
                           ["Number of threads", "Initial write"])
        self.assertIn("Throughput report: B/A",
                      svg_texts(self.path("same", "throughput_ratio.svg")))
        proc = self.tool("export", "t.xls", "--json", "-")
        reports = json.loads(proc.stdout)["reports"]
        self.assertEqual([(r["report"], r["unit"]) for r in reports],
                         [("throughput", "KB/s"), ("throughput_cpu", "%")])
        with open(os.devnull, "w") as quiet:
            sheet = xlrd.open_workbook(self.path("t.xls"), logfile=quiet).sheet_by_index(0)
        # The report's lines start at row 4: the phase name, an empty column, one run each.
        for i, phase in enumerate(["Initial write", "Rewrite", "Read", "Re-read"]):
            rows = [r for r in reports[0]["rows"] if r["test"] == phase]
            self.assertEqual([(r["streams"], r["record_kb"]) for r in rows], [(1, 4), (2, 4)])
            self.assertEqual([r["value"] for r in rows], sheet.row_values(4 + i)[2:4])


class LatencyFiles(ToolRun):
    def test_runs_of_single_and_per_stream_files(self):
        for _ in range(2):
            self.program(VORPEX, "-s", "64k", "-r", "4", "-i", "0", "-Q")
        # No stonewall: every record of each stream is timed and logged.
        self.program(VORPEX, "-T", "-t", "2", "-x", "-s", "32k", "-r", "4", "-i", "0", "-Q")
        proc = self.tool("latency", "wol.dat", "Child_1_wol.dat", "-o", "lat")
        lines = proc.stdout.strip().split("\n")
        counts = [(line.split()[0], line.split()[1], line.split()[2]) for line in lines[1:]]
        self.assertEqual(counts, [("wol.dat", "1", "16"), ("wol.dat", "2", "16"),
                                  ("Child_1_wol.dat", "1", "8")])
        self.assert_charts(self.path("lat"), ["wol_latency", "Child_1_wol_latency"],
                           ["Latency (microseconds)", "Fraction of records"])


class DentraRows(ToolRun):
    def test_rows_and_charts(self):
        out = self.program(DENTRA, "-l", "1", "-u", "2", "-b", "-w")
        with open(self.path("d.txt"), "w") as f:
            f.write(out)
        proc = self.tool("dentra", "d.txt", "--json", "-", "-o", "charts")
        exported = json.loads(proc.stdout)
        printed = [line.split() for line in out.split("\n") if re.match(r"[ABW] ", line)]
        self.assertEqual(len(exported["rows"]), 6)
        for row, words in zip(exported["rows"], printed):
            self.assertEqual(row["row"][0].upper(), words[0])
            self.assertEqual([row["force"]] + [row[op] for op in exported["operations"]]
                             + [row["files"]], [float(w) for w in words[1:]])
        # One chart of every operation on a log scale.
        self.assertEqual(sorted(os.listdir(self.path("charts"))), ["dentra.png", "dentra.svg"])
        self.assert_charts(self.path("charts"), ["dentra"],
                           ["X = 1 average", "X = 2 average", "mkdir", "delete"])
        texts = svg_texts(self.path("charts", "dentra.svg"))
        self.assertTrue({"10k", "100k"} <= texts, texts)  # decades: a log scale


class BadInput(ToolRun):
    def test_one_line_and_status_one(self):
        self.program(VORPEX, "-s", "64k", "-r", "4", "-i", "0", "-b", "good.xls")
        with open(self.path("good.xls"), "rb") as f:
            data = f.read()
        files = {"cut.xls": data[:len(data) // 2], "empty.dat": b"", "notes.txt": b"hello\n",
                 "binary.bin": b"\x00\x01\x02" * 50}
        for name, content in files.items():
            with open(self.path(name), "wb") as f:
                f.write(content)
        cases = [
            (["export", "cut.xls", "--json", "x.json"], "truncated worksheet"),
            (["plot", "binary.bin", "-o", "p"], "not a vorpex worksheet"),
            (["plot", "notes.txt", "-o", "p"], "no vorpex result rows"),
            (["latency", "empty.dat"], "no latency header"),
            (["dentra", "notes.txt"], "no dentra result rows"),
            (["compare", "good.xls", "missing.xls"], "missing.xls: No such file"),
        ]
        for args, message in cases:
            with self.subTest(args[0] + " " + args[1]):
                proc = self.tool(*args, status=1)
                self.assertEqual(proc.stderr.count("\n"), 1, proc.stderr)
                self.assertIn(message, proc.stderr)
                self.assertEqual(proc.stdout, "")
        self.assertFalse(os.path.exists(self.path("x.json")))
        self.assertEqual(self.tool("export", status=2).stderr.count("\n"), 1)


if __name__ == "__main__":
    unittest.main()
