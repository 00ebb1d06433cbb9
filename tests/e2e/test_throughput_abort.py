"""End-to-end tests of how a throughput run ends early: an interrupt during a
phase, and a stream that ends before it is ready. Either way no stream process
and no stream file may be left behind."""
import os
import signal
import subprocess
import tempfile
import time
import unittest

import test_throughput as base

WAIT_SECONDS = 60
# Each record spends 2 ms in a compute delay, so a phase lasts about 2 s.
SLOW = ["-s", "4096", "-r", "4", "-J", "2", "-i", "0", "-+n"]


def processes_in(directory):
    """Processes whose working directory is the given one."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            if os.readlink(f"/proc/{entry}/cwd") == directory:
                found.append(int(entry))
        except OSError:
            pass
    return found


class EarlyEnds(unittest.TestCase):
    def setUp(self):
        self._dir = tempfile.TemporaryDirectory(prefix="vorpex-tp-abort-")
        self.dir = os.path.realpath(self._dir.name)

    def tearDown(self):
        for entry in os.listdir(self.dir):
            for pid in processes_in(os.path.join(self.dir, entry)):
                os.kill(pid, signal.SIGKILL)
        self._dir.cleanup()

    def fresh_dir(self, name):
        """A directory of its own for each case, so one case's leftovers
        cannot spoil the next."""
        path = os.path.join(self.dir, name)
        os.mkdir(path)
        return path

    def wait_for_files(self, proc, directory, names):
        deadline = time.monotonic() + WAIT_SECONDS
        while not all(os.path.exists(os.path.join(directory, n)) for n in names):
            self.assertIsNone(proc.poll(), "the run ended before its streams started")
            self.assertLess(time.monotonic(), deadline, "the streams never started")
            time.sleep(0.05)

    def interrupt(self, args, directory, names):
        proc = subprocess.Popen([base.VORPEX, *args], cwd=directory, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True)
        self.wait_for_files(proc, directory, names)
        time.sleep(0.3)
        proc.send_signal(signal.SIGINT)
        out, err = proc.communicate(timeout=WAIT_SECONDS)
        return proc.returncode, out, err

    def test_interrupt_during_a_phase_ends_every_stream_and_removes_its_file(self):
        cases = [
            (["-t", "4", *SLOW], [f"vorpex.DUMMY.{i}" for i in range(4)]),
            (["-t", "4", *SLOW, "-T"], [f"vorpex.DUMMY.{i}" for i in range(4)]),
            (["-t", "3", *SLOW, "-F", "one", "two", "three"], ["one", "two", "three"]),
        ]
        for number, (args, names) in enumerate(cases):
            with self.subTest(args=args):
                directory = self.fresh_dir(f"case{number}")
                status, out, err = self.interrupt(args, directory, names)
                self.assertEqual(status, 0, out[-2000:] + err)
                self.assertIn("\nvorpex: interrupted\n", out)
                self.assertIn("exiting vorpex\n", out)
                self.assertEqual(processes_in(directory), [])
                self.assertEqual(os.listdir(directory), [])

    def test_stream_that_ends_before_ready_ends_the_run(self):
        def put_directory_in_the_way(directory):
            os.mkdir(os.path.join(directory, "vorpex.DUMMY.1"))

        cases = [
            # A directory where stream 1's file belongs: the writer cannot open it.
            (["-t", "3", "-s", "64", "-r", "4", "-i", "0"], None, 125,
             "\nCan not open temp file: vorpex.DUMMY.1\n", ["vorpex.DUMMY.1"]),
            (["-t", "3", "-s", "64", "-r", "4", "-i", "0", "-T"], None, 125,
             "\nCan not open temp file: vorpex.DUMMY.1\n", ["vorpex.DUMMY.1"]),
            # Stream 2's file is gone when the read phase starts.
            (["-t", "3", "-s", "64", "-r", "4", "-i", "1"], "vorpex.DUMMY.2", 130, "", []),
            (["-t", "3", "-s", "64", "-r", "4", "-i", "1", "-T"], "vorpex.DUMMY.2", 130, "", []),
        ]
        for number, (args, remove, status, message, left) in enumerate(cases):
            with self.subTest(args=args):
                directory = self.fresh_dir(f"case{number}")
                slot = 2 if remove else 1
                if remove:
                    prepared = base.run_vorpex(["-t", "3", "-s", "64", "-r", "4", "-i", "0",
                                                "-w"], directory)
                    self.assertEqual(prepared.returncode, 0)
                    os.unlink(os.path.join(directory, remove))
                else:
                    put_directory_in_the_way(directory)
                run = base.run_vorpex(args, directory, timeout=WAIT_SECONDS)
                self.assertEqual(run.returncode, status, run.stdout[-2000:] + run.stderr)
                self.assertIn(message, run.stdout)
                self.assertRegex(run.stdout, rf"\nStream {slot} (\(process \d+\) )?ended before "
                                             rf"it was ready, exit status {status}\.\n")
                self.assertNotIn("Children see", run.stdout)
                self.assertEqual(processes_in(directory), [])
                self.assertEqual(sorted(os.listdir(directory)), left)

    def test_stream_that_fails_after_its_release_ends_the_run_with_its_status(self):
        # A read-only run over a file of zeros that is verified against 0xa5:
        # the stream's mismatch must not end in a phase that looks measured.
        for mode in ([], ["-T"]):
            with self.subTest(mode=mode):
                directory = self.fresh_dir("zeros" + "".join(mode))
                zeros = os.path.join(directory, "zeros")
                with open(zeros, "wb") as f:
                    f.write(bytes(1024 * 1024))
                # The mismatch report prints the raw pattern byte, which is not UTF-8.
                run = subprocess.run([base.VORPEX, "-+E", "-V", "165", "-t", "1", "-F", "zeros",
                                      "-i", "1", "-s", "1024", "-r", "64", *mode], cwd=directory,
                                     capture_output=True, text=True, errors="replace",
                                     timeout=WAIT_SECONDS)
                self.assertEqual(run.returncode, 134, run.stdout[-2000:] + run.stderr)
                self.assertIn("Error in file: Position 0", run.stdout)
                self.assertNotIn("Children see", run.stdout)
                self.assertEqual(processes_in(directory), [])
                # The user's file is read, never removed or written.
                self.assertEqual(os.listdir(directory), ["zeros"])
                with open(zeros, "rb") as f:
                    self.assertEqual(f.read(), bytes(1024 * 1024))


if __name__ == "__main__":
    unittest.main()
