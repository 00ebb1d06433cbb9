"""The worksheet of -b opens whole in three independent readers: xlrd,
gnumeric's ssconvert and LibreOffice. Each converts it to CSV, and every
cell (row, column and value, labels and numbers) must match what xlrd reads,
without a warning from the converter."""

import csv
import os
import shutil
import unittest

import xlrd

import support
from support import VORPEX

CONVERT_SECONDS = 120


def xlrd_cells(path):
    """{(row, column): text or number} of every non-empty cell."""
    with open(os.devnull, "w") as quiet:
        sheet = xlrd.open_workbook(path, logfile=quiet).sheet_by_index(0)
    cells = {}
    for row in range(sheet.nrows):
        for column in range(sheet.ncols):
            cell = sheet.cell(row, column)
            if cell.ctype != xlrd.XL_CELL_EMPTY:
                cells[(row, column)] = cell.value
    return cells


def csv_cells(path):
    with open(path, newline="", encoding="latin-1") as f:
        return {(r, c): text for r, row in enumerate(csv.reader(f))
                for c, text in enumerate(row) if text != ""}


class WorksheetReaders(support.TempDirTest):
    PREFIX = "vorpex_readers."

    def setUp(self):
        self.assertTrue(VORPEX and os.access(VORPEX, os.X_OK), "VORPEX names no program")
        super().setUp()

    def worksheets(self):
        """A sweep with CPU reports, and a throughput run: labels, the
        report's numbers and fractional rates."""
        runs = {"sweep.xls": ["-a", "-g", "256k", "-+u", "-b", "sweep.xls"],
                "throughput.xls": ["-T", "-t", "1", "-s", "64k", "-r", "4", "-i", "0",
                                   "-b", "throughput.xls"]}
        for name, args in runs.items():
            proc = support.run([VORPEX, *args], self.dir, 300)
            self.assertEqual(proc.returncode, 0, proc.stdout + proc.stderr)
        return list(runs)

    def assert_same_cells(self, expected, converted, reader):
        self.assertEqual(sorted(converted), sorted(expected), reader + ": cell positions")
        for where, value in expected.items():
            text = converted[where]
            if isinstance(value, str):
                self.assertEqual(text.strip(), value.strip(), "%s at %s" % (reader, where))
            else:
                self.assertAlmostEqual(float(text), value, delta=abs(value) * 1e-9 + 1e-9,
                                       msg="%s at %s" % (reader, where))

    def test_ssconvert_reads_every_cell_without_a_warning(self):
        if shutil.which("ssconvert") is None:
            self.skipTest("gnumeric's ssconvert is not installed")
        for name in self.worksheets():
            with self.subTest(name):
                out = self.path(name + ".gnumeric.csv")
                proc = support.run(["ssconvert", name, out], self.dir, CONVERT_SECONDS)
                self.assertEqual(proc.returncode, 0, proc.stderr)
                self.assertEqual(proc.stderr.strip(), "")
                self.assert_same_cells(xlrd_cells(self.path(name)), csv_cells(out), "ssconvert")

    def test_libreoffice_reads_every_cell(self):
        office = shutil.which("libreoffice") or shutil.which("soffice")
        if office is None:
            self.skipTest("LibreOffice is not installed")
        names = self.worksheets()
        profile = "file://" + self.path("office-profile")
        proc = support.run([office, "-env:UserInstallation=" + profile, "--headless",
                            "--convert-to", "csv", "--outdir", self.path("office"), *names],
                           self.dir, CONVERT_SECONDS)
        self.assertEqual(proc.returncode, 0, proc.stdout + proc.stderr)
        for name in names:
            with self.subTest(name):
                out = os.path.join(self.path("office"), name.replace(".xls", ".csv"))
                self.assert_same_cells(xlrd_cells(self.path(name)), csv_cells(out),
                                       "LibreOffice")


if __name__ == "__main__":
    unittest.main()
