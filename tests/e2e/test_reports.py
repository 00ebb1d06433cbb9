"""End-to-end checks of the result reports and the worksheet of -R and -b.

Each test runs vorpex in a scratch directory with tiny sizes, then reads the
text reports from standard output and the worksheet back through xlrd, an
independent BIFF reader. Rates vary from run to run, so the checks compare
the reports with the result rows of the same run.
"""

import os
import re
import unittest

import xlrd

import support
from support import VORPEX

RUN_SECONDS = 300

WRITER_TITLES = ['"Writer report"', '"Re-writer report"']
ALL_TITLES = WRITER_TITLES + [
    '"Reader report"', '"Re-Reader report"', '"Random read report"',
    '"Random write report"', '"Backward read report"',
    '"Record rewrite report"', '"Stride read report"', '"Fwrite report"',
    '"Re-Fwrite report"', '"Fread report"', '"Re-Fread report"',
]
CPU_TAIL = " CPU utilization report (Zero values should be ignored)"


def open_sheet(path):
    with open(os.devnull, "w") as quiet:
        book = xlrd.open_workbook(path, logfile=quiet)
    return book.sheet_by_index(0)


def cell(sheet, row, column):
    """(type, value) of a cell; empty for a position the sheet does not hold."""
    if row >= sheet.nrows or column >= sheet.ncols:
        return (xlrd.XL_CELL_EMPTY, "")
    c = sheet.cell(row, column)
    return (c.ctype, c.value)


def number(value):
    return (xlrd.XL_CELL_NUMBER, float(value))


def label(text):
    return (xlrd.XL_CELL_TEXT, text)


def reports(out):
    """Report title -> (heading line, data lines) of the text reports."""
    found = {}
    lines = out.split("\n")
    for i, line in enumerate(lines):
        if re.fullmatch(r'"[^"]*report[^"]*"', line) and i + 1 < len(lines):
            data = []
            for body in lines[i + 2:]:
                if not body.startswith('"'):
                    break
                data.append(body)
            found[line] = (lines[i + 1], data)
    return found


def report_values(line):
    """The quoted file size and the values of one report line."""
    m = re.fullmatch(r'"(\d+)"  ((?: [-0-9.]+ ?)*)', line)
    assert m, "not a report line: %r" % line
    return int(m.group(1)), m.group(2).split()


class ReportRun(support.TempDirTest):
    PREFIX = "vorpex_reports."

    def setUp(self):
        self.assertTrue(VORPEX and os.access(VORPEX, os.X_OK), "VORPEX names no program")
        super().setUp()
        self.sheet_path = self.path("out.xls")

    def run_vorpex(self, *args, status=0):
        proc = support.run([VORPEX, *args], self.dir, RUN_SECONDS)
        self.assertEqual(proc.returncode, status, proc.stdout + proc.stderr)
        return proc.stdout

    # Column widths of a result row: sizes, then each test's columns. A fast
    # pass can fill its whole column, so a row is cut by width, not by blanks.
    ROW_WIDTHS = [16, 8, 8, 8, 9, 9, 8, 8, 8, 9, 9, 9, 9, 8, 9]

    def rows(self, out):
        """Result rows: (file KB, record KB, rates...) in the order printed."""
        rows = []
        for line in out.split("\n"):
            if not re.fullmatch(r" *\d+ +\d+ *\d[\d ]*", line):
                continue
            values, at = [], 0
            for width in self.ROW_WIDTHS:
                field = line[at:at + width].strip()
                at += width
                if field:
                    values.append(int(field))
            rows.append(values)
        return rows

    def assert_only_worksheet_left(self):
        self.assertEqual(sorted(os.listdir(self.dir)), ["out.xls"])


class SinglePairReports(ReportRun):
    def test_writer_reports_and_worksheet(self):
        out = self.run_vorpex("-s", "512", "-r", "4", "-i", "0", "-R", "-b", self.sheet_path)
        self.assert_only_worksheet_left()
        rows = self.rows(out)
        self.assertEqual(len(rows), 1, out)
        self.assertEqual(rows[0][:2], [512, 4])
        write_rate, rewrite_rate = rows[0][2], rows[0][3]
        self.assertGreater(write_rate, 0)

        self.assertIn("Excel output is below:\n", out)
        found = reports(out)
        self.assertEqual(sorted(found), sorted(WRITER_TITLES), out)
        for title, rate in zip(WRITER_TITLES, (write_rate, rewrite_rate)):
            heading, data = found[title]
            self.assertEqual(heading, '        "4"')
            self.assertEqual(data, ['"512"   %d ' % rate])
        self.assertLess(out.index('"Writer report"'), out.index('"Re-writer report"'))

        sheet = open_sheet(self.sheet_path)
        self.assertEqual(cell(sheet, 0, 0)[1].split(), [VORPEX, "-s", "512", "-r", "4", "-i", "0",
                                                        "-R", "-b", self.sheet_path])
        self.assertEqual(cell(sheet, 1, 0), label(" "))
        self.assertEqual(cell(sheet, 2, 0),
                         label("The top row is records sizes, the left column is file sizes"))
        for top, title, rate in ((3, "Writer Report", write_rate), (6, "Re-writer Report", rewrite_rate)):
            self.assertEqual(cell(sheet, top, 0), label(title))
            self.assertEqual(cell(sheet, top + 1, 0), (xlrd.XL_CELL_EMPTY, ""))
            self.assertEqual(cell(sheet, top + 1, 1), number(4))
            self.assertEqual(cell(sheet, top + 2, 0), number(512))
            self.assertEqual(cell(sheet, top + 2, 1), number(rate))
        self.assertEqual(sheet.nrows, 9)
        self.assertEqual(sheet.ncols, 2)

    def test_worksheet_option_alone_prints_the_reports(self):
        out = self.run_vorpex("-s", "256", "-r", "8", "-i", "0", "-b", self.sheet_path)
        self.assertEqual(sorted(reports(out)), sorted(WRITER_TITLES))
        self.assertTrue(os.path.exists(self.sheet_path))

    def test_thirteen_reports_of_a_full_row(self):
        out = self.run_vorpex("-s", "256", "-r", "8", "-R")
        rows = self.rows(out)
        self.assertEqual(len(rows), 1, out)
        self.assertEqual(len(rows[0]), 15)
        found = reports(out)
        self.assertEqual(sorted(found), sorted(ALL_TITLES))
        for i, title in enumerate(ALL_TITLES):
            heading, data = found[title]
            self.assertEqual(heading, '        "8"')
            self.assertEqual(data, ['"256"   %d ' % rows[0][2 + i]], title)
        self.assertFalse(os.path.exists(self.sheet_path))

    def test_cpu_reports_follow(self):
        out = self.run_vorpex("-s", "512", "-r", "4", "-i", "0", "-R", "-+u", "-b", self.sheet_path)
        found = reports(out)
        cpu_titles = ['"Writer%s"' % CPU_TAIL, '"Re-writer%s"' % CPU_TAIL]
        self.assertEqual(sorted(found), sorted(WRITER_TITLES + cpu_titles))
        self.assertLess(out.index('"Re-writer report"'), out.index(cpu_titles[0]))
        for title in cpu_titles:
            heading, data = found[title]
            self.assertEqual(heading, '        "4"')
            self.assertEqual(len(data), 1)
            self.assertRegex(data[0], r'^"512"  [ 0-9]{3}\d\.\d\d$')
        sheet = open_sheet(self.sheet_path)
        # Two blocks of three rows, one blank row, then the CPU blocks.
        self.assertEqual(cell(sheet, 10, 0), label("Writer" + CPU_TAIL))
        self.assertEqual(cell(sheet, 11, 1), number(4))
        self.assertEqual(cell(sheet, 12, 0), number(512))
        cpu_percent = float(found[cpu_titles[0]][1][0].split()[1])
        self.assertAlmostEqual(cell(sheet, 12, 1)[1], cpu_percent, delta=0.006)
        self.assertEqual(cell(sheet, 13, 0), label("Re-writer" + CPU_TAIL))

    def test_silent_run_still_writes_the_worksheet(self):
        out = self.run_vorpex("-s", "256", "-r", "4", "-i", "0", "-+s", "-b", self.sheet_path)
        self.assertEqual(reports(out), {})
        self.assertNotIn("Excel output", out)
        sheet = open_sheet(self.sheet_path)
        self.assertEqual(cell(sheet, 3, 0), label("Writer Report"))
        self.assertEqual(cell(sheet, 5, 0), number(256))

    def test_uncreatable_worksheet(self):
        missing = os.path.join(self.dir, "no-such-dir", "out.xls")
        out = self.run_vorpex("-s", "256", "-r", "4", "-i", "0", "-b", missing, status=255)
        self.assertIn("Error opening file %s\n" % missing, out)

    def test_uncreatable_worksheet_is_found_before_any_test(self):
        missing = os.path.join(self.dir, "no-such-dir", "out.xls")
        locked = self.path("locked")
        os.mkdir(locked, 0o755)  # root's; nobody may not create in it
        as_nobody = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"]
        cases = [
            ([], ["-s", "256", "-i", "0", "-b", missing], missing),
            ([], ["-t", "2", "-s", "64", "-i", "0", "-b", missing], missing),
            ([], ["-s", "256", "-i", "0", "-b", self.dir], self.dir),
        ]
        if os.geteuid() == 0:
            os.chmod(self.dir, 0o777)
            cases.append((as_nobody, ["-s", "64", "-i", "0", "-b", locked + "/out.xls"],
                          locked + "/out.xls"))
        for prefix, args, name in cases:
            with self.subTest(args=args, prefix=prefix):
                proc = support.run([*prefix, VORPEX, *args], self.dir, RUN_SECONDS)
                self.assertEqual(proc.returncode, 255, proc.stdout[-2000:] + proc.stderr)
                self.assertTrue(proc.stdout.endswith("Error opening file %s\n" % name),
                                proc.stdout[-500:])
                self.assertEqual(self.rows(proc.stdout), [])
                self.assertEqual(sorted(os.listdir(self.dir)), ["locked"])
                self.assertEqual(os.listdir(locked), [])


class SweepReports(ReportRun):
    def test_sweep_lines_follow_the_file_sizes(self):
        out = self.run_vorpex("-a", "-n", "64", "-g", "128", "-y", "4k", "-q", "16k", "-i", "0",
                              "-R", "-b", self.sheet_path)
        rows = self.rows(out)
        self.assertEqual([r[:2] for r in rows], [[64, 4], [64, 8], [64, 16],
                                                 [128, 4], [128, 8], [128, 16]])
        heading, data = reports(out)['"Writer report"']
        self.assertEqual(heading, '        "4"  "8"  "16"')
        self.assertEqual([report_values(line) for line in data],
                         [(64, [str(r[2]) for r in rows[:3]]),
                          (128, [str(r[2]) for r in rows[3:]])])
        sheet = open_sheet(self.sheet_path)
        self.assertEqual([cell(sheet, 4, c) for c in range(1, 4)], [number(4), number(8), number(16)])
        for row, first in ((5, 0), (6, 3)):
            self.assertEqual(cell(sheet, row, 0), number(rows[first][0]))
            self.assertEqual([cell(sheet, row, c) for c in range(1, 4)],
                             [number(r[2]) for r in rows[first:first + 3]])

    def test_crossover_filler_rows_keep_the_columns(self):
        out = self.run_vorpex("-a", "-n", "32m", "-g", "32m", "-i", "0", "-R", "-b", self.sheet_path)
        rows = self.rows(out)
        record_kb = [64 << i for i in range(9)]
        self.assertEqual([r[:2] for r in rows], [[32768, kb] for kb in record_kb])
        heading, data = reports(out)['"Writer report"']
        self.assertEqual(heading, "      " + "".join('  "%d"' % (4 << i) for i in range(13)))
        self.assertEqual(report_values(data[0]),
                         (32768, ["0"] * 4 + [str(r[2]) for r in rows]))
        sheet = open_sheet(self.sheet_path)
        self.assertEqual([cell(sheet, 5, c) for c in range(1, 5)], [number(0)] * 4)
        self.assertEqual(cell(sheet, 5, 5), number(rows[0][2]))
        self.assertEqual(cell(sheet, 5, 13), number(rows[-1][2]))


class ReportColumns(ReportRun):
    """Every value of a report stands under the record size it was measured
    with, and the heading names exactly the record sizes that ran."""

    def assert_values_under_their_record_sizes(self, out, heading_kb):
        measured = {(r[0], r[1]): r[2] for r in self.rows(out)}
        heading, data = reports(out)['"Writer report"']
        self.assertEqual(heading, "      " + "".join('  "%d"' % kb for kb in heading_kb))
        sheet = open_sheet(self.sheet_path)
        self.assertEqual([cell(sheet, 4, 1 + i) for i in range(len(heading_kb) + 1)],
                         [number(kb) for kb in heading_kb] + [(xlrd.XL_CELL_EMPTY, "")])
        for line, text in enumerate(data):
            file_kb, values = report_values(text)
            # Record sizes a large file skipped are zero fillers.
            expected = [str(measured.get((file_kb, kb), 0)) for kb in heading_kb[:len(values)]]
            self.assertEqual(values, expected, text)
            self.assertEqual(cell(sheet, 5 + line, 0), number(file_kb))
            self.assertEqual([cell(sheet, 5 + line, 1 + i) for i in range(len(values))],
                             [number(v) for v in expected])
        return data

    def test_crossover_fillers_follow_the_multiplier(self):
        out = self.run_vorpex("-a", "-+x", "4", "-n", "20m", "-g", "20m", "-i", "0", "-R",
                              "-b", self.sheet_path)
        self.assertEqual([r[1] for r in self.rows(out)], [64, 256, 1024, 4096, 16384])
        data = self.assert_values_under_their_record_sizes(
            out, [4, 16, 64, 256, 1024, 4096, 16384])
        self.assertEqual(report_values(data[0])[1][:2], ["0", "0"])

    def test_heading_lists_the_record_sizes_that_ran(self):
        cases = [
            (["-s", "64", "-y", "8k"], [4]),  # without -r the row runs 4 KB records
            (["-s", "64"], [4]),
            (["-a", "-n", "64", "-g", "128", "-y", "32k"], [32, 64, 128]),
        ]
        for args, heading_kb in cases:
            with self.subTest(args=args):
                out = self.run_vorpex(*args, "-i", "0", "-R", "-b", self.sheet_path)
                self.assert_values_under_their_record_sizes(out, heading_kb)


class ThroughputReport(ReportRun):
    def phase_totals(self, out, phase):
        pattern = r"\tChildren see throughput for +(\d+) %s\s+=\s+([0-9.]+) " % re.escape(phase)
        return [float(v) for _, v in re.findall(pattern, out)]

    def report_lines(self, out, title):
        start = out.index(title)
        lines = []
        for line in out[start:].split("\n")[4:]:
            if not line.startswith('"'):
                if line == "":
                    continue
                break
            m = re.fullmatch(r'"(.{15}) "((?: +[0-9.]+ )+)', line)
            if not m:
                break
            lines.append((m.group(1).strip(), [float(v) for v in m.group(2).split()]))
        return lines

    def test_runs_become_columns(self):
        out = self.run_vorpex("-t", "1", "-t", "2", "-s", "256", "-r", "4", "-i", "0", "-R",
                              "-b", self.sheet_path)
        title = '"Throughput report Y-axis is type of test X-axis is number of processes"'
        self.assertIn("\n%s\n\"Record size = 4 Kbytes \"\n\"Output is in Kbytes/sec\"\n\n" % title, out)
        lines = self.report_lines(out, title)
        self.assertEqual([name for name, _ in lines], ["Initial write", "Rewrite"])
        for name, values in lines:
            self.assertEqual(len(values), 2, name)
        writes = self.phase_totals(out, "initial writers")
        self.assertEqual(len(writes), 2, out)
        for got, want in zip(lines[0][1], writes):
            self.assertAlmostEqual(got, want, delta=0.006)

        sheet = open_sheet(self.sheet_path)
        self.assertEqual(cell(sheet, 1, 0), label(title.strip('"')))
        self.assertEqual(cell(sheet, 2, 0), label("Record size = 4 Kbytes"))
        self.assertEqual(cell(sheet, 3, 0), label("Output is in Kbytes/sec"))
        for i, (name, values) in enumerate(lines):
            self.assertEqual(cell(sheet, 4 + i, 0), label("%15s " % name))
            self.assertEqual(cell(sheet, 4 + i, 1), (xlrd.XL_CELL_EMPTY, ""))
            for j, value in enumerate(values):
                self.assertAlmostEqual(cell(sheet, 4 + i, 2 + j)[1], value, delta=0.006)

    def test_threads_and_operations(self):
        out = self.run_vorpex("-l", "1", "-u", "3", "-T", "-O", "-s", "256", "-r", "4", "-i", "0",
                              "-R")
        title = '"Throughput report Y-axis is type of test X-axis is number of threads"'
        self.assertIn("\n%s\n\"Record size = 4 Kbytes \"\n\"Output is in ops/sec\"\n\n" % title, out)
        lines = self.report_lines(out, title)
        self.assertEqual([len(values) for _, values in lines], [3, 3])


if __name__ == "__main__":
    unittest.main()
