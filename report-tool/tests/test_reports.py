"""What a storage engineer gets from vorpex-report on the programs' real
output: comparisons of runs that differ, latency charts on log axes and
merged per-stream files, one export schema whatever the source, charts that
carry their numbers and the run they show, and one HTML page checked in a
real browser."""

import csv
import json
import os
import re
import shutil
import unittest
import xml.etree.ElementTree as ET

import xlrd

import browser
import fixtures
from fixtures import run_tool
from vorpex_report.drawing.charts import short_number

SVG = "{http://www.w3.org/2000/svg}"


def svg_texts(path):
    return [t.text for t in ET.parse(path).iter(SVG + "text") if t.text]


class Reports(fixtures.InputsCase):
    PREFIX = "vorpex-report-reports-"

    def setUp(self):
        super().setUp()
        for name in os.listdir(self.inputs):
            shutil.copy(os.path.join(self.inputs, name), self.path(name))

    def tool(self, *args):
        proc = run_tool(*args, cwd=self.dir)
        self.assertEqual(proc.returncode, 0, proc.stdout + proc.stderr)
        self.assertNotIn("Traceback", proc.stderr)
        return proc.stdout

    def rows(self, run):
        self.tool("export", run, "--json", run + ".json")
        with open(self.path(run + ".json")) as f:
            return [row for report in json.load(f)["reports"] for row in report["rows"]]


class Comparisons(Reports):
    def test_runs_with_other_phases_compare_what_both_hold(self):
        # The same run without its read phases: B holds fewer phases than A.
        with open(self.path("tp.txt")) as f:
            text = f.read()
        with open(self.path("writes.txt"), "w") as f:
            f.write(re.sub(r"\tChildren see throughput for +\d+ (re-)?readers.*\n", "", text))
        out = self.tool("compare", "tp.xls", "writes.txt", "-o", "cmp")
        self.assertIn("Not compared, Throughput report Y-axis is type of test X-axis is number "
                      "of processes: phases only in A: Read, Re-read\n", out)
        listed = [line for line in out.split("\n") if line.startswith("  throughput")]
        for line in listed:  # every line names its phase
            self.assertRegex(line, r"^  throughput +(Initial write|Rewrite), [12] streams, "
                                   r"4 KB records")
        with open(self.path("cmp", "changes.csv")) as f:
            changes = list(csv.DictReader(f))
        self.assertEqual(sorted((c["test"], c["streams"], c["file_kb"]) for c in changes),
                         [("Initial write", "1", "64"), ("Initial write", "2", "64"),
                          ("Rewrite", "1", "64"), ("Rewrite", "2", "64")])
        texts = svg_texts(self.path("cmp", "throughput_ratio.svg"))
        self.assertIn("A = tp.xls, B = writes.txt", "\n".join(texts))

    def test_changes_csv_holds_every_cell_and_titles_name_both_runs(self):
        self.tool("compare", "sweep.xls", "sweep.txt", "-o", "cmp")
        with open(self.path("cmp", "changes.csv")) as f:
            changes = list(csv.DictReader(f))
        measured = [r for r in self.rows("sweep.txt") if r["value"] is not None]
        self.assertEqual(len(changes), len(measured))
        # The text rounds CPU shares to two decimals: only the rates are the same to 0.05 %.
        self.assertEqual({c["kind"] for c in changes if not c["report"].endswith("_cpu")},
                         {"same"})
        for name in ("write_ratio.svg", "freread_ratio.svg"):
            self.assertIn("A = sweep.xls, B = sweep.txt",
                          "\n".join(svg_texts(self.path("cmp", name))))


class Latency(Reports):
    def test_log_axes_percentiles_and_merged_streams(self):
        out = self.tool("latency", "--merge", "Child_0_wol.dat", "Child_1_wol.dat", "-o", "lat")
        lines = out.strip().split("\n")
        counts = {line.split()[0]: int(line.split()[2]) for line in lines[1:-1]}
        merged = lines[-1].split()
        self.assertEqual(merged[:4], ["merged", "2", "files", "all"])
        self.assertEqual(int(merged[4]), counts["Child_0_wol.dat"] + counts["Child_1_wol.dat"])
        self.assertEqual(sorted(os.listdir(self.path("lat"))),
                         sorted("%s.%s" % (stem, fmt) for fmt in ("png", "svg") for stem in
                                ("Child_0_wol_latency", "Child_1_wol_latency",
                                 "merged_latency", "per_stream_percentiles")))
        texts = svg_texts(self.path("lat", "Child_0_wol_latency.svg"))
        p50 = [line for line in lines if line.startswith("Child_0_wol.dat")][-1].split()[4]
        self.assertIn("p50 %s µs" % p50, texts)
        self.assertTrue({"p99", "p99.9"} <= {t.split()[0] for t in texts if t.strip()})
        self.assertIn("Latency (microseconds)", texts)
        # Decades on the latency axis: a log scale.
        self.assertTrue({"1", "10"} <= set(texts), texts)
        texts = svg_texts(self.path("lat", "per_stream_percentiles.svg"))
        self.assertTrue({"Child_0_wol.dat", "Child_1_wol.dat", "p50", "p99.9"} <= set(texts))


class Export(Reports):
    def test_one_schema_whatever_the_source(self):
        # A sweep past the crossover: the worksheet holds the skipped cells as
        # zeros, the text leaves them out; both export them as null.
        fixtures.program(self.dir, fixtures.VORPEX, "-a", "-n", "16m", "-g", "32m", "-+X",
                         "-R", "-b", "x.xls", output="x.txt")
        for a, b in (("x.xls", "x.txt"), ("sweep.xls", "sweep.txt"), ("tp.xls", "tp.txt")):
            with self.subTest(a):
                from_sheet, from_text = self.rows(a), self.rows(b)
                self.assertEqual(len(from_sheet), len(from_text))
                for row_a, row_b in zip(from_sheet, from_text):
                    value_a, value_b = row_a.pop("value"), row_b.pop("value")
                    self.assertEqual(row_a, row_b)
                    if value_a is None or value_b is None:
                        self.assertEqual(value_a, value_b, row_a)
                    else:  # the text prints the throughput with two decimals
                        self.assertAlmostEqual(value_a, value_b, delta=0.0051)
                    self.assertIsNotNone(row_a["file_kb"])
        skipped = [r for r in self.rows("x.txt") if r["value"] is None]
        self.assertEqual({(r["file_kb"], r["record_kb"]) for r in skipped},
                         {(32768, kb) for kb in (4, 8, 16, 32)})
        self.assertEqual({r["file_kb"] for r in self.rows("tp.txt")}, {64})


class Charts(Reports):
    def test_small_grids_carry_their_numbers_and_every_chart_its_run(self):
        self.tool("plot", "one.xls", "-o", "one")
        with open(os.devnull, "w") as quiet:
            book = xlrd.open_workbook(self.path("one.xls"), logfile=quiet).sheet_by_index(0)
        value = book.cell_value(5, 1)  # the single cell of the Writer Report
        texts = svg_texts(self.path("one", "write.svg"))
        self.assertIn(short_number(value), texts)
        self.assertIn(fixtures.VORPEX + " -s 64k -r 4 -i 0 -Q -b one.xls", "\n".join(texts))

        self.tool("plot", "sweep.txt", "-o", "sweep")
        texts = svg_texts(self.path("sweep", "read.svg"))
        cells = [r for r in self.rows("sweep.txt") if r["report"] == "read"]
        for cell in cells:
            self.assertIn(short_number(cell["value"]), texts)
        self.assertEqual(len([t for t in texts if t.endswith(" -a -g 256k -+u -R -M -b "
                                                              "sweep.xls")]), 1)
        when = [t for t in texts if t.startswith("run began ")]
        self.assertEqual(len(when), 1)
        self.assertRegex(when[0], r"run began \w{3} \w{3} [ \d]\d \d\d:\d\d:\d\d \d{4}  \|  "
                                  r"host %s$" % re.escape(os.uname().nodename))


class Page(Reports):
    def test_one_page_of_two_runs_loads_clean_in_a_browser(self):
        out = self.tool("html", "sweep.xls", "tp.xls", "-o", "page")
        self.assertIn("page/report.html", out)
        self.assertEqual(os.listdir(self.path("page")), ["report.html"])
        with open(self.path("page", "report.html"), encoding="utf-8") as f:
            page = f.read()
        self.assertIn("Content-Security-Policy", page)
        self.assertNotRegex(page, r"(src|href)=\"(?!data:)")
        problems, images = browser.check_page(self.path("page", "report.html"))
        self.assertEqual(problems, [])
        # 26 heat maps and the throughput chart, no comparison chart (no shared report).
        self.assertEqual(images, 27)
        self.assertEqual(page.count("<table>"), 2 + 27)
        self.assertIn("Not compared: the runs share no report", page)

        self.tool("html", "sweep.xls", "sweep.txt", "-o", "same")
        problems, images = browser.check_page(self.path("same", "report.html"))
        self.assertEqual((problems, images), ([], 26 + 26 + 26))

    def test_the_checker_sees_a_missing_image_and_a_console_error(self):
        with open(self.path("bad.html"), "w") as f:
            f.write("<!DOCTYPE html><html><body><img alt=\"gone\" src=\"missing.png\">"
                    "<script>console.error(\"boom\")</script></body></html>")
        problems, _ = browser.check_page(self.path("bad.html"))
        self.assertIn("image gone did not decode", problems)
        self.assertIn("console error: ['boom']", problems)
        # The page's own policy refuses an image from elsewhere, and says so.
        self.tool("html", "one.xls", "-o", "page")
        with open(self.path("page", "report.html"), encoding="utf-8") as f:
            page = f.read()
        with open(self.path("outside.html"), "w", encoding="utf-8") as f:
            f.write(page.replace("<h1>", "<img alt=\"outside\" src=\"https://192.0.2.1/x.png\">"
                                 "<h1>", 1))
        problems, _ = browser.check_page(self.path("outside.html"))
        self.assertIn("image outside did not decode", problems)
        self.assertTrue([p for p in problems if "Content Security Policy" in p], problems)


if __name__ == "__main__":
    unittest.main()
