"""End-to-end tests of how a throughput run ends early: an interrupt during a
phase, and a stream that ends before it is ready. Either way no stream process
and no stream file may be left behind."""
import os
import signal
import subprocess
import time
import unittest

import support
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


class EarlyEnds(support.TempDirTest):
    PREFIX = "vorpex-tp-abort-"

    def tearDown(self):
        # Before the directory goes: no stream may outlive a failed case.
        for entry in os.listdir(self.dir):
            for pid in processes_in(self.path(entry)):
                os.kill(pid, signal.SIGKILL)

    def fresh_dir(self, name):
        """A directory of its own for each case, so one case's leftovers
        cannot spoil the next."""
        path = self.path(name)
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
                self.assertEqual(status, -signal.SIGINT, out[-2000:] + err)
                self.assertIn("\nvorpex: interrupted\n", out)
                self.assertIn("exiting vorpex\n", out)
                self.assertEqual(processes_in(directory), [])
                self.assertEqual(os.listdir(directory), [])

    def test_interrupt_leaves_the_files_the_run_did_not_make_or_was_told_to_keep(self):
        names = [f"vorpex.DUMMY.{i}" for i in range(3)]
        cases = [
            (["-w"], names),
            (["-w", "-T"], names),
            # A throughput run never makes the single-stream test file.
            ([], []),
        ]
        for number, (extra, kept) in enumerate(cases):
            with self.subTest(extra=extra):
                directory = self.fresh_dir(f"keep{number}")
                with open(os.path.join(directory, "vorpex.tmp"), "w") as f:
                    f.write("the user's")
                status, out, err = self.interrupt(["-t", "3", *SLOW, *extra], directory, names)
                self.assertEqual(status, -signal.SIGINT, out[-2000:] + err)
                self.assertIn("\nvorpex: interrupted\n", out)
                self.assertEqual(processes_in(directory), [])
                self.assertEqual(sorted(os.listdir(directory)), sorted(kept + ["vorpex.tmp"]))
                with open(os.path.join(directory, "vorpex.tmp")) as f:
                    self.assertEqual(f.read(), "the user's")

    def test_unwritable_directory_names_the_shared_segments_file_and_the_error(self):
        # Root writes anywhere: the run is nobody's in a directory of root's.
        locked = self.fresh_dir("locked")
        os.chmod(locked, 0o555)
        prefix = []
        if os.geteuid() == 0:
            os.chmod(self.dir, 0o755)
            prefix = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"]
        # Stream processes share their status table through a mapped file.
        run = support.run([*prefix, base.VORPEX, "-t", "2", "-s", "64", "-i", "0"], locked,
                          WAIT_SECONDS)
        self.assertEqual(run.returncode, 121, run.stdout[-2000:] + run.stderr)
        self.assertIn("Unable to create tmp file\n%s/mmap_tmp_XXXXXX: Permission denied\n"
                      % locked, run.stdout)
        self.assertEqual(os.listdir(locked), [])

    def test_stream_that_ends_before_ready_ends_the_run(self):
        cases = [
            # A directory where stream 1's file belongs: the writer cannot open it.
            ("0", None, 1, 125, "\nCan not open temp file: vorpex.DUMMY.1\n",
             "open: Is a directory\n", ["vorpex.DUMMY.1"]),
            # Stream 2's file is gone when the read phase starts.
            ("1", "vorpex.DUMMY.2", 2, 130, "", "vorpex.DUMMY.2: No such file or directory\n",
             []),
        ]
        for test, remove, slot, status, message, error, left in cases:
            for mode in ([], ["-T"]):
                args = ["-t", "3", "-s", "64", "-r", "4", "-i", test, *mode]
                with self.subTest(args=args):
                    directory = self.fresh_dir("case" + test + "".join(mode))
                    if remove:
                        prepared = base.run_vorpex(["-t", "3", "-s", "64", "-r", "4", "-i", "0",
                                                    "-w"], directory)
                        self.assertEqual(prepared.returncode, 0)
                        os.unlink(os.path.join(directory, remove))
                    else:
                        os.mkdir(os.path.join(directory, "vorpex.DUMMY.1"))
                    run = base.run_vorpex(args, directory, timeout=WAIT_SECONDS)
                    self.assertEqual(run.returncode, status, run.stdout[-2000:] + run.stderr)
                    self.assertIn(message, run.stdout)
                    self.assertIn(error, run.stderr)
                    self.assertRegex(run.stdout, rf"\nStream {slot} (\(process \d+\) )?ended "
                                                 rf"before it was ready, exit status {status}\.\n")
                    self.assertNotIn("Children see", run.stdout)
                    self.assertEqual(processes_in(directory), [])
                    self.assertEqual(sorted(os.listdir(directory)), left)

    def test_telemetry_entry_that_would_overrun_a_buffer_ends_the_run(self):
        big = "0 4096\n4096 33554432\n"
        cases = [
            (["-X", "trace", "-i", "0"], big, ": size 33554432 is outside 0 to 16777216 bytes.\n",
             None),
            # A write telemetry file sets the sizes itself; the read file replays after
            # the measured write phases.
            (["-Y", "trace", "-i", "0", "-i", "1", "-s", "64", "-r", "4"], big,
             ": size 33554432 is outside 0 to 16777216 bytes.\n",
             "Children see throughput for  2 rewriters"),
            (["-X", "trace", "-B", "-i", "0"], "0 4096\n-8192 4096\n",
             ": offset -8192 is before the start of the file.\n", None),
            (["-X", "trace", "-i", "0"], "0 4096\n-8192 4096\n",
             ": offset -8192 is before the start of the file.\n", None),
        ]
        for number, (args, trace, message, measured) in enumerate(cases):
            for mode in ([], ["-T"]):
                with self.subTest(args=args, mode=mode):
                    directory = self.fresh_dir(f"trace{number}" + "".join(mode))
                    with open(os.path.join(directory, "trace"), "w") as f:
                        f.write(trace)
                    run = base.run_vorpex(["-t", "2", *args, *mode], directory,
                                          timeout=WAIT_SECONDS)
                    self.assertEqual(run.returncode, 178, run.stdout[-2000:] + run.stderr)
                    self.assertIn("\tTelemetry entry 1" + message, run.stdout)
                    # The phases before the replay are measured, the replaying one is not.
                    if measured:
                        self.assertIn(measured, run.stdout)
                    self.assertEqual(run.stdout.count("Children see"), 2 if measured else 0)
                    self.assertEqual(processes_in(directory), [])
                    self.assertEqual(os.listdir(directory), ["trace"])

    def test_failed_write_ends_the_run_with_the_write_status_and_no_stream_file(self):
        # Two streams of 16 records: the first write fails, or the first one
        # after both initial writes, in the rewrite or the random write phase.
        cases = [(["-i", "0"], 0, 0), (["-i", "0"], 32, 1), (["-i", "0", "-i", "2", "-+n"], 32, 2)]
        for number, (tests, after, measured) in enumerate(cases):
            for mode in ([], ["-T"]):
                with self.subTest(tests=tests, after=after, mode=mode):
                    directory = self.fresh_dir(f"faults{number}" + "".join(mode))
                    run = support.run([base.VORPEX, "-t", "2", "-s", "64", "-r", "4", *tests,
                                       *mode], directory, WAIT_SECONDS,
                                      env=support.write_faults_env("vorpex.DUMMY.*", after))
                    self.assertEqual(run.returncode, 127, run.stdout[-2000:] + run.stderr)
                    self.assertRegex(run.stdout, r"\nError writing block 0, fd= \d+\n")
                    self.assertIn("write: No space left on device\n", run.stderr)
                    self.assertEqual(run.stdout.count("Children see"), measured)
                    self.assertNotIn("vorpex test complete.", run.stdout)
                    self.assertEqual(processes_in(directory), [])
                    self.assertEqual(os.listdir(directory), [])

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
                run = support.run([base.VORPEX, "-+E", "-V", "165", "-t", "1", "-F", "zeros",
                                   "-i", "1", "-s", "1024", "-r", "64", *mode], directory,
                                  WAIT_SECONDS, errors="replace")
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
