"""End-to-end tests of vorpex's command line, run flow and abort path.

Each test runs the real program in a fresh temporary directory and checks its
output, its exit status and the files it leaves behind.
"""
import os
import platform
import re
import struct
import signal
import subprocess
import time
import unittest

import support
from support import VORPEX

BUILD_BITS = 8 * struct.calcsize("P")  # tests run on the machine the programs were built for


class VorpexCase(support.TempDirTest):
    def run_vorpex(self, *args, timeout=120):
        proc = support.run([VORPEX, *args], self.dir, timeout)
        return proc.returncode, proc.stdout, proc.stderr

    def files_left(self):
        return sorted(os.listdir(self.dir))


class ExitStatuses(VorpexCase):
    # (arguments, status, text expected on standard output)
    CASES = [
        ([], 0, "\tUsage: For usage information type vorpex -h \n"),
        (["-t", "257"], 14, "invalid options: maximum streams for throughput is MAXSTREAMS\nNumchild 257 257\n"),
        (["-l", "300"], 4, "Invalid options: maximum streams for throughput is MAXSTREAMS"),
        (["-u", "300"], 6, "Invalid options: maximum streams for throughput is MAXSTREAMS"),
        (["-U", "/mnt", "-l", "2"], 5, "Can not run throughput tests with unmount & remounts."),
        (["-U", "/mnt", "-u", "2"], 7, "Can not run throughput tests with unmount & remounts."),
        (["-U", "/mnt", "-t", "2"], 15, "Can not run throughput tests with unmount & remounts."),
        (["-t", "2", "-U", "/mnt"], 16, "Can not run throughput tests with unmount & remounts."),
        (["-F", "a"], 12, "invalid options: must specify -t N before -F"),
        (["-t", "3", "-F", "a", "b"], 13, "invalid options: not enough filenames for 3 streams"),
        (["-f", "x", "-F", "a"], 11, "invalid options: -f and -F are mutually exclusive"),
        (["-t", "1", "-F", "a", "-f", "x"], 10, "invalid options: -f and -F are mutually exclusive"),
        (["-i", "9"], 183, "\tPread tests not available on this operating system."),
        (["-r", "32m"], 23, "Error: maximum record size 32768 KB is greater than maximum buffer size 16384 KB"),
        (["-q", "17m"], 23, "Error: maximum record size 17408 KB is greater than maximum buffer size 16384 KB"),
        (["-+r"], 0, "Unsupported Plus option -> r <-\n"),
        (["-+["], 0, "Unsupported Plus option -> [ <-\n"),
        (["-+m"], 201, "-+m takes an operand. ( filename )"),
        (["-+c"], 200, "-+c takes an operand !!"),
        (["-+K"], 204, "-+K takes an operand !!"),
        (["-+p"], 200, "-+p takes an operand !!"),
        (["-+w"], 200, "-+w takes an operand !!"),
        (["-y", "64k", "-q", "4k"], 23, "Error: minimum record size 64 KB is greater than maximum record size 4 KB"),
        (["-H", "4"], 19, "\n\tSorry ... This version does not support async I/O\n"),
        (["-k", "4", "-B"], 18, "\n\tSorry ... Only mmap or async but not both\n"),
        (["-+E", "-f", "x"], 19, "You must specify which tests ( -i # ) when using -+E"),
        (["-+E", "-f", "x", "-i", "0"], 20, "You must disable any test that writes when using -+E"),
        (["-+E", "-i", "1"], 20, "You must use -f or -F when using -+E"),
        (["-+d", "-+w", "10"], 20, "\n\tCan not do both -+d and -+w"),
        (["-t", "2", "-N"], 17, "\n\tMicrosecond mode not supported in throughput mode.\n"),
        (["-t", "2", "-a"], 17, "\n\tCan not mix throughput mode and auto-mode flags.\n"),
        (["-s", "100", "-s", "200", "-t", "2"], 17, "\n\tCan not mix throughput mode and auto-mode flags.\n"),
        (["-t", "2", "-f", "x"], 17, "\n\tYou must use -F when using multiple threads or processes.\n"),
        (["-a", "-n", "4", "-y", "8k"], 23, "Error: record length 8192 is greater than filesize 4 KB"),
        (["-+m", "clients"], 176, 'Unable to open client file "clients"'),
        (["-X", "missing.traj"], 174, 'Unable to open write telemetry file "missing.traj"'),
        (["-+t"], 0, "Checking 0 clients\n"),  # no client file: nothing to check
        # Operands this program cannot hold end with status 2 and say why.
        (["-f", "n" * 1200], 2, "vorpex: the -f file name is too long"),
        (["-b", "n" * 1000], 2, "vorpex: the -b file name is too long"),
        (["-U", "m" * 1000], 2, "vorpex: the -U mount point is too long"),
        (["-+h", "h" * 100], 2, "vorpex: the host name is too long"),
        (sum([["-s", "64"] for _ in range(101)], []), 2, "vorpex: -s takes at most 100 values"),
        (sum([["-r", "4"] for _ in range(101)], []), 2, "vorpex: -r takes at most 100 values"),
        (sum([["-t", "1"] for _ in range(101)], []), 2, "vorpex: -t takes at most 100 values"),
        (["-s", "9999999999999999g"], 2, "vorpex: -s 9999999999999999g is too large"),
        (["-S", "99999999"], 2, "vorpex: -S 99999999 is not a cache size this program can use"),
        # A number operand is a number, with a unit letter only where a size takes one.
        (["-s", "abc", "-i", "0"], 2, "vorpex: -s abc is not a number (a size may end in k, m or g)"),
        (["-s", "64x", "-i", "0"], 2, "vorpex: -s 64x is not a number"),
        (["-r", "4kk", "-i", "0"], 2, "vorpex: -r 4kk is not a number"),
        (["-n", "", "-a"], 2, "vorpex: -n  is not a number"),
        (["-t", "2k", "-i", "0"], 2, "vorpex: -t 2k is not a number\n"),
        (["-i", "one"], 2, "vorpex: -i one is not a number"),
        (["-+p", "5x", "-i", "0"], 2, "vorpex: -+p 5x is not a number"),
        (["-P", "first", "-i", "0"], 2, "vorpex: -P first is not a number"),
        # Sizes beyond what the run's arithmetic holds.
        (["-s", "99999999999999999999", "-i", "0", "-i", "1"], 2,
         "vorpex: -s 99999999999999999999 is too large"),
        (["-s", "4503599627370496", "-i", "0"], 2, "vorpex: -s 4503599627370496 is too large"),
        (["-a", "-n", "8796093022207g"], 2, "vorpex: -n 8796093022207g is too large"),
        (["-g", "4398046511104m", "-a"], 2, "vorpex: -g 4398046511104m is too large"),
        (["-j", "99999999999999999", "-i", "0", "-i", "5"], 2,
         "vorpex: -j 99999999999999999 is too large (at most 274877906943 records)"),
        (["-J", "9999999999", "-i", "0"], 2, "vorpex: -J 9999999999 is too large"),
        (["-+x", "-99999999999", "-a"], 2, "vorpex: -+x -99999999999 is too small"),
    ]

    def test_statuses_and_messages(self):
        for args, status, text in self.CASES:
            with self.subTest(args=" ".join(args)[:60]):
                rc, out, err = self.run_vorpex(*args)
                self.assertEqual(rc, status, out + err)
                self.assertIn(text, out)
                self.assertEqual(self.files_left(), [])

    def test_unknown_letter_is_reported_and_ignored(self):
        rc, out, err = self.run_vorpex("-%", "-i", "9")
        self.assertEqual(rc, 183)
        self.assertIn("invalid option", err)


class HelpAndVersion(VorpexCase):
    def test_help_prints_the_help_only(self):
        rc, out, _ = self.run_vorpex("-s", "64", "-R", "-h")
        self.assertEqual(rc, 0)
        lines = out.split("\n")
        self.assertEqual(lines[0], "vorpex: help mode")
        self.assertEqual(lines[1], "")
        self.assertEqual(len(lines), 2 + 102 + 1)  # the text ends with a newline
        self.assertTrue(lines[2].startswith("    Usage: vorpex [-s filesize_Kb]"))
        self.assertNotIn("File size set to", out)

    def test_version_listing(self):
        rc, out, _ = self.run_vorpex("-+s", "-v")
        self.assertEqual(rc, 0)
        lines = out.split("\n")
        self.assertEqual(lines[0], "       'Vorpex' Filesystem Benchmark Program")
        self.assertEqual(lines[1], " ")
        self.assertEqual(lines[2], "        Version $Revision: 3.338 $")
        self.assertEqual(lines[3], "\tCompiled for %d bit mode." % BUILD_BITS)


ROW = re.compile(r"^ {8,}(\d+) +(\d+)(.*)$", re.M)


class SingleRow(VorpexCase):
    def test_write_row_banner_and_cleanup(self):
        rc, out, _ = self.run_vorpex("-s", "512", "-r", "4", "-i", "0")
        self.assertEqual(rc, 0, out)
        for text in ("\tVorpex: Performance Test of File I/O\n", "\tRun began: ",
                     "\tFile size set to 512 KB\n", "\tRecord Size 4 KB\n",
                     "\tCommand line used: " + VORPEX + " -s 512 -r 4 -i 0\n",
                     "\tOutput is in Kbytes/sec\n", "\tTime Resolution = ",
                     "\n\t\tCompiled for %d bit mode.\n" % BUILD_BITS,
                     "\t\tBuild: %s-%s \n\n" % (platform.system().lower(), platform.machine()),
                     "\tProcessor cache size set to 1024 Kbytes.\n",
                     "\tFile stride size set to 17 * record size.\n"):
            self.assertIn(text, out)
        rows = ROW.findall(out)
        self.assertEqual(len(rows), 1, out)
        kilos, record, rest = rows[0]
        self.assertEqual((kilos, record), ("512", "4"))
        # Two 8-column rates, then the blanks of tests 1 to 7.
        self.assertRegex(rest, r"^[ \d]{7}\d[ \d]{7}\d {92}$")
        self.assertTrue(out.rstrip().endswith("vorpex test complete."))
        self.assertEqual(self.files_left(), [])

    def test_row_leaves_a_file_named_like_a_stream_file_alone(self):
        with open(os.path.join(self.dir, "vorpex.tmp.DUMMY"), "w") as f:
            f.write("the user's")
        rc, out, _ = self.run_vorpex("-s", "64", "-r", "4", "-i", "0")
        self.assertEqual(rc, 0, out)
        self.assertEqual(self.files_left(), ["vorpex.tmp.DUMMY"])

    def test_too_long_command_line_is_cut_and_the_run_goes_on(self):
        rc, out, _ = self.run_vorpex("-s", "64", "-r", "4", "-i", "0", *(["-+b"] * 400))
        self.assertEqual(rc, 0)
        self.assertIn("Command line too long to save completely.\n", out)
        self.assertIn("vorpex test complete.", out)

    def test_settings_lines_are_cut_and_bounded(self):
        host = "h" * 99
        rc, out, _ = self.run_vorpex("-+h", host, *(["-P", "1"] * 100), "-s", "64", "-r", "4",
                                     "-i", "0")
        self.assertEqual(rc, 0, out)
        hostname_line = next(l for l in out.split("\n") if l.startswith("\tHostname = "))
        self.assertEqual(len(hostname_line), 78)  # 79 characters with the newline
        self.assertEqual(out.count("\tProcessor binding not available in this version\n"),
                         80 - 11 - 1 - 1)  # less 11 start-up lines, the host and the note
        self.assertIn("\t(further settings lines omitted)\n", out)
        self.assertIn("vorpex test complete.", out)

    def test_file_smaller_than_a_record_gets_the_read_error_advice(self):
        # With -i the advice is not printed; without it the full row runs.
        rc, out, _ = self.run_vorpex("-s", "4", "-r", "8", "-i", "0", "-i", "1")
        self.assertEqual(rc, 0, out)
        self.assertNotIn("I/O error during read", out)
        rc, out, _ = self.run_vorpex("-s", "4", "-r", "8")
        self.assertEqual(rc, 0, out)
        self.assertIn("\nI/O error during read.  Try again with the command:\n", out)
        # The command runs what it promises: -r takes kilobytes.
        self.assertIn("\n\tvorpex -s 4 -r 4 \t(i.e. record size = 4096 bytes)\n", out)
        self.assertEqual(self.files_left(), [])

    def test_too_quick_advice_names_the_file_size_with_s(self):
        rc, out, _ = self.run_vorpex("-s", "64", "-r", "4")
        self.assertEqual(rc, 0, out)
        found = re.findall(r"\n\tvorpex -s (\d+) \t\(i\.e\., file size = (\d+) kilobytes\)\n", out)
        self.assertEqual(len(found), 1, out[-600:])
        self.assertEqual(found[0][0], found[0][1])
        self.assertGreaterEqual(int(found[0][0]), 2 * 64)

    def test_sweep_gives_its_advice_once_after_the_last_row(self):
        rc, out, _ = self.run_vorpex("-a", "-n", "64", "-g", "128", "-y", "4k", "-q", "16k")
        self.assertEqual(rc, 0, out)
        lines = out.splitlines()
        last_row = max(i for i, line in enumerate(lines) if re.match(r"^ +\d+ +\d+ +\d+", line))
        advice = [i for i, line in enumerate(lines)
                  if line == "The test completed too quickly to give a good result"]
        self.assertEqual(len(advice), 1, out[-3000:])
        self.assertGreater(advice[0], last_row)
        self.assertIn("\tvorpex -s ", "\n".join(lines[advice[0]:]))


class LineEnds(VorpexCase):
    def test_advice_notes_and_stream_lines_end_with_their_own_newline(self):
        # (arguments, texts that follow each other directly, end of the output)
        cases = [
            (["-s", "4", "-r", "8"],
             ["\t(i.e. record size = 4096 bytes)\n\nvorpex test complete.\n"],
             "\nreported inaccurate results. Sizes 8 Kbytes and below.\n"),
            (["-s", "64", "-r", "4"], [" kilobytes)\n\nvorpex test complete.\n"], None),
            (["-l", "1", "-u", "2", "-s", "64", "-r", "4", "-i", "0"],
             ["\tMin process = 1 \n\tMax process = 2 \n\tThroughput test with 1 process\n\tEach "],
             None),
            (["-t", "2", "-T", "-s", "64", "-r", "4", "-i", "0"],
             ["\n\tThroughput test with 2 threads\n\tEach thread "], None),
        ]
        for args, texts, end in cases:
            with self.subTest(args=args):
                rc, out, _ = self.run_vorpex(*args)
                self.assertEqual(rc, 0, out)
                for text in texts:
                    self.assertIn(text, out)
                if end:
                    self.assertTrue(out.endswith(end), out[-200:])


class SilentRuns(VorpexCase):
    # (arguments with -+s, a text the same run prints without it, whether the
    # timer-resolution note may remain). Without -i a row is followed by advice
    # on the file size, unless silent.
    CASES = [
        (["-+s", "-s", "64", "-r", "4", "-i", "0"], "vorpex test complete.", False),
        (["-s", "64", "-r", "4", "-+s"], "The test completed too quickly to give a good result\n",
         False),
        (["-+s", "-s", "4", "-r", "8"], "\nI/O error during read.  Try again with the command:\n",
         True),
    ]
    TIMER_NOTE = (r"Timer resolution is poor\. Some small transfers may have \nreported inaccurate "
                  r"results\. Sizes \d+ Kbytes and below\.\n")

    def test_silent_runs_print_nothing_and_leave_no_file(self):
        for args, loud_text, note_may_remain in self.CASES:
            with self.subTest(args=args):
                rc, out, _ = self.run_vorpex(*[arg for arg in args if arg != "-+s"])
                self.assertEqual(rc, 0, out)
                self.assertIn(loud_text, out)
                rc, out, _ = self.run_vorpex(*args)
                self.assertEqual(rc, 0)
                if note_may_remain:
                    out = re.sub(self.TIMER_NOTE, "", out)
                self.assertEqual(out, "")
                self.assertEqual(self.files_left(), [])


class Interrupt(VorpexCase):
    def test_sigint_during_a_sweep_cleans_up_and_reports(self):
        proc = subprocess.Popen([VORPEX, "-a", "-z", "-n", "64", "-g", "256m", "-i", "0", "-R"],
                                cwd=self.dir, stdout=subprocess.PIPE, text=True)
        # Wait until the sweep has printed its first rows, then interrupt it.
        deadline = time.time() + 60
        seen = ""
        while time.time() < deadline:
            line = proc.stdout.readline()
            if not line:  # the run ended by itself: the checks below tell how
                break
            seen += line
            if re.match(r"^ +\d+ +\d+ +\d+", line) and seen.count("\n") > 40:
                break
        proc.send_signal(signal.SIGINT)
        out, _ = proc.communicate(timeout=60)
        out = seen + out
        # After its clean-up and reports the run ends by the signal.
        self.assertEqual(proc.returncode, -signal.SIGINT)
        self.assertIn("\nvorpex: interrupted\n", out)
        self.assertIn("exiting vorpex\n", out)
        self.assertIn("Writer report", out)
        self.assertEqual(self.files_left(), [])


if __name__ == "__main__":
    unittest.main()
