"""End-to-end tests of inputs that used to crash vorpex: a cache size above
the start-up one in throughput mode, mapped files on a file system that cannot
hold them, telemetry entries of no bytes on a mapping, and options given
twice. Each run must end with its own status and leave no file behind."""
import os
import subprocess
import unittest

import support
from support import VORPEX
from test_throughput_abort import processes_in

RUN_TIMEOUT = 300


class Crashes(support.TempDirTest):
    PREFIX = "vorpex-crash-"

    def fresh_dir(self, name):
        path = self.path(name)
        os.mkdir(path)
        return path

    def test_streams_shift_their_buffers_within_a_large_cache_size(self):
        # Each stream moves its buffer by up to one cache size: 16 MB here.
        for mode in ([], ["-T"]):
            with self.subTest(mode=mode):
                directory = self.fresh_dir("cache" + "".join(mode))
                run = support.run([VORPEX, "-t", "2", "-s", "16m", "-r", "16m", "-i", "0", "-+n",
                                   "-S", "32768", *mode], directory, RUN_TIMEOUT)
                self.assertEqual(run.returncode, 0, run.stdout[-2000:] + run.stderr)
                self.assertIn("Children see throughput for  2 initial writers", run.stdout)
                self.assertIn("\tProcessor cache size set to 32768 Kbytes.\n", run.stdout)
                self.assertEqual(os.listdir(directory), [])

    def test_mapped_file_on_a_full_file_system_ends_with_an_error(self):
        reason = support.mount_namespace_unavailable("mount")
        if reason:
            self.skipTest(reason)
        # A 2 MB file system, private to the run, for a 4 MB mapped file; what
        # the run left there is listed after it.
        script = ('mount -t tmpfs -o size=2m vorpex-full "$1" && cd "$1" || exit 99\n'
                  'shift; "$@" > ../out 2>&1; status=$?\n'
                  'ls -A > ../left; exit $status')
        for mode in ([], ["-t", "2"], ["-t", "2", "-T"]):
            with self.subTest(mode=mode):
                directory = self.fresh_dir("full" + "".join(mode))
                small = os.path.join(directory, "small")
                os.mkdir(small)
                result = subprocess.run(["unshare", "-m", "sh", "-c", script, "sh", small, VORPEX,
                                         "-s", "4m", "-i", "0", "-B", *mode],
                                        capture_output=True, text=True, timeout=RUN_TIMEOUT)
                with open(os.path.join(directory, "out"), errors="replace") as f:
                    out = f.read()
                self.assertNotEqual(result.returncode, 99, result.stderr)
                self.assertEqual(result.returncode, 169, out[-2000:])
                self.assertIn("\nError writing a mapped page: the file system cannot hold the "
                              "file (full or failing).\n", out)
                self.assertNotIn("Children see", out)
                self.assertNotIn("test complete", out)
                with open(os.path.join(directory, "left")) as f:
                    self.assertEqual(f.read(), "")
                self.assertEqual(processes_in(small), [])

    def test_odd_but_valid_inputs_run_to_the_end(self):
        # Entries of no bytes on a mapping copy nothing; -m twice is one work area.
        cases = [
            (["-X", "trace", "-B", "-i", "0"], "0 0\n0 0\n"),
            (["-t", "1", "-X", "trace", "-B", "-i", "0"], "0 0\n0 0\n"),
            (["-m", "-m", "-s", "64", "-r", "4", "-i", "0"], None),
        ]
        for number, (args, trace) in enumerate(cases):
            with self.subTest(args=args):
                directory = self.fresh_dir(f"odd{number}")
                if trace:
                    with open(os.path.join(directory, "trace"), "w") as f:
                        f.write(trace)
                run = support.run([VORPEX, *args], directory, RUN_TIMEOUT)
                self.assertEqual(run.returncode, 0, run.stdout[-2000:] + run.stderr[-3000:])
                self.assertIn("test complete", run.stdout)
                self.assertEqual(os.listdir(directory), ["trace"] if trace else [])


if __name__ == "__main__":
    unittest.main()
