"""dentra end to end: the real binary in a temporary directory, its output,
exit status and what it leaves behind."""

import os
import re
import signal
import subprocess
import time
import unittest

import support
from support import DENTRA

LABELS = ["mkdir", "chdir", "rmdir", "create", "open", "read", "write", "close",
          "stat", "access", "chmod", "readdir", "delete"]
# The verbose blocks come in the order the operations run.
VERBOSE_ORDER = ["mkdir", "chdir", "rmdir", "create", "write", "close", "stat",
                 "open", "read", "access", "chmod", "readdir", "delete"]
HEADER = " .     " + "".join("%7s " % label for label in LABELS) + "%10s\n" % " Total_files"

VERSION_BOX = (
    "\n"
    "     --------------------------------------\n"
    "     |              Dentra                | \n"
    "     |         $Revision: 1.53 $          | \n"
    "     |                                    | \n"
    "     --------------------------------------\n"
    "\n")

USAGE = VERSION_BOX + (
    "     dentra [-f X ]|[-l # -u #] [-s Y] [-e] [-b] [-w] [-d <dir>] [-t] [-v] [-h]\n"
    "\n"
    "     -f #      Force factor. X^3 files will be created and removed.\n"
    "     -l #      Lower limit on the value of the Force factor.\n"
    "     -u #      Upper limit on the value of the Force factor.\n"
    "     -s #      Optional. Sets filesize for the create/write. May use suffix 'K' or 'M'.\n"
    "     -e        Excel importable format.\n"
    "     -b        Output best case results.\n"
    "     -w        Output worst case results.\n"
    "     -d <dir>  Specify starting directory.\n"
    "     -U <dir>  Mount point to remount between tests.\n"
    "     -t        Verbose output option.\n"
    "     -v        Version information.\n"
    "     -h        Help text.\n"
    "\n"
    "     The structure of the file tree is:\n"
    "     X number of Level 1 directories, with X number of\n"
    "     level 2 directories, with X number of files in each\n"
    "     of the level 2 directories.\n"
    "\n"
    "     Example:  dentra 2\n"
    "\n"
    "             dir_1                        dir_2\n"
    "            /     \\                      /     \\ \n"
    "      sdir_1       sdir_2          sdir_1       sdir_2\n"
    "      /     \\     /     \\          /     \\      /     \\ \n"
    "   file_1 file_2 file_1 file_2   file_1 file_2 file_1 file_2\n"
    "\n"
    "   Each file will be created, and then Y bytes is written to the file.\n"
    "\n")

NUMBER = r"(?:\d+\.\d+|nan|inf)"
BLOCK = re.compile(
    r"(?P<name>\w+): +(?P<unit>Dirs|Files) = +(?P<samples>\d+) Total Time = +(?P<total>%s) seconds\n"
    r" {9}Avg (?P=name)\(s\)/sec +=  *(?P<avg>%s) \( *(?P<avg_s>%s) seconds/op\)\n"
    r" {9}Best (?P=name)\(s\)/sec +=  *(?P<best>%s) \( *(?P<best_s>%s) seconds/op\)\n"
    r" {9}Worst (?P=name)\(s\)/sec +=  *(?P<worst>%s) \( *(?P<worst_s>%s) seconds/op\)\n\n"
    % ((NUMBER,) * 7))


def banner(directory, size):
    return ("\nDentra:  Working in %s, File size is %d,  Output is in Ops/sec. "
            "(A=Avg, B=Best, W=Worst)\n" % (directory, size))


def rows(stdout):
    """(letter, X, thirteen values, Total_files) of every row, checking its layout."""
    found = []
    for line in stdout.splitlines():
        if not re.match(r"^[ABW] ", line):
            continue
        assert line.endswith(" "), repr(line)
        fields = line.split()
        assert len(fields) == 16, repr(line)
        found.append((fields[0], int(fields[1]), fields[2:15], int(fields[15])))
    return found


def blocks(stdout):
    """The verbose blocks in order; they must make up the whole text after the banner."""
    found = [m.groupdict() for m in BLOCK.finditer(stdout)]
    assert "".join(m.group(0) for m in BLOCK.finditer(stdout)) == stdout.split(
        "W=Worst)\n", 1)[-1], stdout
    return found


def samples_per_pass(x):
    dirs, files = x + x * x + x ** 3, x ** 3
    counts = {name: files for name in VERBOSE_ORDER}
    counts.update(mkdir=dirs, chdir=dirs, rmdir=dirs, readdir=x * x)
    return counts


class DentraTest(support.TempDirTest):
    PREFIX = "dentra_e2e."

    def run_dentra(self, *args):
        return support.run([DENTRA, *args], self.dir)

    def assert_clean_run(self, result):
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertEqual(os.listdir(self.dir), [], "a finished pass leaves no tree behind")

    def test_sample_counts_per_pass_start_from_zero(self):
        result = self.run_dentra("-l", "1", "-u", "2", "-t", "-b", "-w")
        self.assert_clean_run(result)
        self.assertNotIn(HEADER, result.stdout, "-t prints no header")
        self.assertEqual(rows(result.stdout), [], "-t prints no rows, -b and -w neither")
        found = blocks(result.stdout)
        self.assertEqual([b["name"] for b in found], VERBOSE_ORDER * 2)
        for x, pass_blocks in ((1, found[:13]), (2, found[13:])):
            expected = samples_per_pass(x)
            for block in pass_blocks:
                with self.subTest(x=x, operation=block["name"]):
                    self.assertEqual(int(block["samples"]), expected[block["name"]])
                    self.assertEqual(block["unit"],
                                     "Dirs" if block["name"] in LABELS[:3] else "Files")
                    self.assertLessEqual(float(block["best_s"]), float(block["worst_s"]))
                    self.assertLessEqual(float(block["worst_s"]), float(block["total"]))

    def test_best_and_worst_rows_follow_the_average_row(self):
        result = self.run_dentra("-f", "3", "-b", "-w")
        self.assert_clean_run(result)
        self.assertEqual(result.stdout[:len(banner(".", 1)) + len(HEADER)],
                         banner(".", 1) + HEADER)
        found = rows(result.stdout)
        self.assertEqual([(r[0], r[1], r[3]) for r in found],
                         [("A", 3, 27), ("B", 3, 27), ("W", 3, 27)])
        for letter, _, values, _ in found:
            for value in values:
                self.assertRegex(value, r"^\d+$", letter)
        average, best, worst = ([float(v) for v in r[2]] for r in found)
        for column, label in enumerate(LABELS):
            self.assertLessEqual(worst[column], average[column], label)
            self.assertLessEqual(average[column], best[column], label)

    def test_which_passes_run(self):
        cases = [
            (["-l", "2", "-u", "4", "-f", "9"], [(2, 8), (3, 27), (4, 64)]),
            (["2"], [(1, 1)]),  # not an option: the force factor stays 1
            (["-f", "0"], [(1, 1)]),
            (["-f", "-4"], [(1, 1)]),
            (["-q", "-f", "1"], [(1, 1)]),  # an unknown letter is only the scanner's remark
            (["-l", "5"], []),  # -l 5 alone: no pass
        ]
        for args, expected in cases:
            with self.subTest(args=args):
                result = self.run_dentra(*args)
                self.assert_clean_run(result)
                self.assertEqual([(r[1], r[3]) for r in rows(result.stdout)], expected)
                self.assertTrue(all(r[0] == "A" for r in rows(result.stdout)))
                if not expected:
                    self.assertEqual(result.stdout, banner(".", 1) + HEADER, "no pass")

    def test_usage_and_version(self):
        alone = self.run_dentra()
        self.assertEqual((alone.returncode, alone.stdout), (1, USAGE))
        helped = self.run_dentra("-h")
        self.assertEqual((helped.returncode, helped.stdout), (0, USAGE))
        version = self.run_dentra("-v")
        self.assertEqual((version.returncode, version.stdout), (0, VERSION_BOX))
        self.assertEqual(os.listdir(self.dir), [])

    def test_file_size_values(self):
        cases = [("4k", 4096), ("2M", 2097152), ("10", 10), ("-3", 1), ("0", 0),
                 ("3K", 3072), ("1m", 1048576), ("+12", 12), ("-3k", 1),
                 ("2047m", 2146435072), ("2147483647", 2147483647)]
        for value, size in cases:
            with self.subTest(value=value):
                result = self.run_dentra("-s", value, "-l", "5")
                self.assertEqual(result.returncode, 0, result.stdout)
                self.assertEqual(result.stdout, banner(".", size) + HEADER)

    def test_values_beyond_their_bound_are_refused(self):
        cases = [
            (["-s", "2048m"], "File size too large: 2048m (at most 2147483647 bytes)\n"),
            (["-s", "2147483648"], "File size too large: 2147483648 (at most 2147483647 bytes)\n"),
            (["-s", "99999999999999999999k"], "File size too large: 99999999999999999999k "
                                              "(at most 2147483647 bytes)\n"),
            (["-f", "1291"], "Force factor too large: 1291 (at most 1290)\n"),
            (["-u", "99999999999999"], "Force factor too large: 99999999999999 (at most 1290)\n"),
            (["-d", "/" + "d" * 259], "Starting directory name too long: /" + "d" * 79 +
             "... (at most 259 characters)\n"),
            (["-U", ""], "Mount point name is empty\n"),
        ]
        # Junk in a number is refused before any work, naming the option.
        whole = " (a whole number)\n"
        size = " (a whole number of bytes, K or M after it)\n"
        cases += [
            (["-f", "abc"], "Not a number for -f: abc" + whole),
            (["-f", "2x"], "Not a number for -f: 2x" + whole),
            (["-l", "1k"], "Not a number for -l: 1k" + whole),
            (["-u", ""], "Not a number for -u: " + whole),
            (["-f", "1", "-u", "- 2"], "Not a number for -u: - 2" + whole),
            (["-s", "10q"], "Not a number for -s: 10q" + size),
            (["-s", "64kk"], "Not a number for -s: 64kk" + size),
            (["-s", "k"], "Not a number for -s: k" + size),
            (["-s", "12x"], "Not a number for -s: 12x" + size),
            (["-s", "4k", "-f", "3", "-s", "1.5m"], "Not a number for -s: 1.5m" + size),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                result = self.run_dentra(*args)
                self.assertEqual((result.returncode, result.stdout), (1, message))
        self.assertEqual(os.listdir(self.dir), [])

    def test_starting_directory(self):
        # A leftover in the directory dentra starts from: a run there would stop.
        os.mkdir(os.path.join(self.dir, "dentra_L1_0"))
        work = os.path.join(self.dir, "work")
        os.mkdir(work)
        # 260 characters with the slash that goes: the longest name that fits.
        longest = os.path.join(work, "l" * (259 - len(work) - 1))
        os.mkdir(longest)
        cases = [(work + "/", work), (work + "//", work + "/"), (longest + "/", longest)]
        for given, stored in cases:
            with self.subTest(given=given):
                result = self.run_dentra("-d", given, "-f", "1")
                self.assertEqual(result.returncode, 0, result.stdout)
                self.assertTrue(result.stdout.startswith(banner(stored, 1) + HEADER))
                self.assertEqual(len(rows(result.stdout)), 1)
        self.assertEqual(sorted(os.listdir(work)), [os.path.basename(longest)])
        self.assertEqual(os.listdir(longest), [])

        root = self.run_dentra("-d", "/", "-l", "5")
        self.assertEqual((root.returncode, root.stdout), (0, banner("/", 1) + HEADER))

        missing = self.run_dentra("-d", os.path.join(self.dir, "missing"), "-f", "1")
        self.assertEqual(missing.returncode, 1)
        self.assertEqual(missing.stdout, banner(os.path.join(self.dir, "missing"), 1) + HEADER +
                         "Can not change to the starting directory %s\n"
                         % os.path.join(self.dir, "missing"))
        self.assertIn("chdir: No such file or directory", missing.stderr)

    def test_excel_leaves_out_only_the_banner(self):
        result = self.run_dentra("-e", "-f", "1")
        self.assert_clean_run(result)
        self.assertTrue(result.stdout.startswith(HEADER), result.stdout)
        self.assertEqual([(r[0], r[1]) for r in rows(result.stdout)], [("A", 1)])
        self.assertEqual(len(result.stdout.splitlines()), 2)

    def test_finished_passes_leave_the_directory_as_found(self):
        for name in ("keep.txt", "dentra_L1_x", "dentra_file_0_0_0"):
            with open(os.path.join(self.dir, name), "w") as f:
                f.write(name)
        os.mkdir(os.path.join(self.dir, "dentra_L1_1x"))
        before = sorted(os.listdir(self.dir))
        result = self.run_dentra("-l", "1", "-u", "3", "-s", "1k")
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertEqual(len(rows(result.stdout)), 3)
        self.assertEqual(sorted(os.listdir(self.dir)), before)
        for name in ("keep.txt", "dentra_L1_x", "dentra_file_0_0_0"):
            with open(os.path.join(self.dir, name)) as f:
                self.assertEqual(f.read(), name)

    def test_leftover_level1_directory_stops_the_run_and_only_the_run_s_own_tree_goes(self):
        # A leftover of an earlier run, with an entry of the tree's names in it.
        for leftover in ("dentra_L1_0", "dentra_L1_1"):
            with self.subTest(leftover=leftover):
                os.makedirs(os.path.join(self.dir, leftover, leftover + "_L2_0"))
                result = self.run_dentra("-f", "2", "-b")
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stdout, banner(".", 1) + HEADER +
                                 "Mkdir failed: ./%s: File exists\n" % leftover)
                self.assertEqual(os.listdir(self.dir), [leftover])
                self.assertEqual(os.listdir(os.path.join(self.dir, leftover)),
                                 [leftover + "_L2_0"])
                os.rmdir(os.path.join(self.dir, leftover, leftover + "_L2_0"))
                os.rmdir(os.path.join(self.dir, leftover))

    def test_an_interrupt_removes_what_the_run_made_and_nothing_else(self):
        # The user's: a file, and a leftover the run would stop at long after the signal.
        with open(os.path.join(self.dir, "keep.txt"), "w") as f:
            f.write("the user's")
        theirs = os.path.join(self.dir, "dentra_L1_99", "dentra_L1_99_L2_0")
        os.makedirs(os.path.join(theirs, "dentra_dir_99_0_0"))
        before = sorted(os.listdir(self.dir))
        for signal_number in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(signal=signal_number):
                run = subprocess.Popen([DENTRA, "-f", "100"], cwd=self.dir,
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                deadline = time.monotonic() + 60
                while (not os.path.exists(os.path.join(self.dir, "dentra_L1_1"))
                       and run.poll() is None and time.monotonic() < deadline):
                    time.sleep(0.01)
                run.send_signal(signal_number)
                stdout, stderr = run.communicate(timeout=300)
                self.assertEqual(run.returncode, -signal_number, stdout + stderr)
                self.assertEqual(sorted(os.listdir(self.dir)), before)
                self.assertEqual(os.listdir(theirs), ["dentra_dir_99_0_0"])

    def test_a_closed_output_ends_the_run_with_its_tree_removed(self):
        # As `dentra -f 1 -t | head`: the reader goes after the first line,
        # while the run still writes with its tree in place.
        run = subprocess.Popen([DENTRA, "-f", "1", "-t"], cwd=self.dir, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE)
        run.stdout.readline()
        run.stdout.close()
        stderr = run.communicate(timeout=300)[1]
        self.assertEqual(run.returncode, -signal.SIGPIPE, stderr)
        self.assertEqual(os.listdir(self.dir), [])

    def test_pass_without_samples_shows_nan_and_inf(self):
        result = self.run_dentra("-u", "2", "-b", "-w")
        self.assert_clean_run(result)
        found = rows(result.stdout)
        self.assertEqual([(r[0], r[1]) for r in found],
                         [(letter, x) for x in (0, 1, 2) for letter in "ABW"])
        self.assertEqual(found[0][2:], (["nan"] * 13, 0), "average: 0 samples / 0 s")
        self.assertEqual(found[1][2:], (["0"] * 13, 0), "best: 1 / 99999.9 or 1 / 999999.9")
        self.assertEqual(found[2][2:], (["inf"] * 13, 0), "worst: 1 / 0 s")
        self.assertIn("A    0     nan     nan ", result.stdout)
        self.assertIn("W    0     inf     inf ", result.stdout)

        verbose = self.run_dentra("-u", "0", "-t")
        self.assert_clean_run(verbose)
        found = blocks(verbose.stdout)
        self.assertEqual(len(found), 13)
        self.assertEqual({(b["samples"], b["total"], b["avg"], b["avg_s"], b["worst"],
                           b["worst_s"]) for b in found},
                         {("0", "0.000000000", "nan", "nan", "inf", "0.000000000")})
        self.assertIn("         Avg mkdir(s)/sec     =          nan (         nan seconds/op)\n"
                      "         Best mkdir(s)/sec    =         0.00 (99999.900000000 seconds/op)\n"
                      "         Worst mkdir(s)/sec   =          inf ( 0.000000000 seconds/op)\n",
                      verbose.stdout)
        self.assertNotIn("-nan", result.stdout + verbose.stdout)


if __name__ == "__main__":
    unittest.main()
