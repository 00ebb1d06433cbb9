"""End-to-end tests of stream processes that end by a signal, and of streams
whose driver is gone. A phase with a stream that did not finish must not look
measured, and no stream may outlive its driver or leave its file behind."""
import os
import signal
import subprocess
import time
import unittest

import support
from support import VORPEX
import test_throughput_abort as abort_tests
from test_throughput_abort import SLOW, WAIT_SECONDS, processes_in


def children(pid):
    with open(f"/proc/{pid}/task/{pid}/children") as f:
        return [int(child) for child in f.read().split()]


class StreamEnds(support.TempDirTest):
    PREFIX = "vorpex-stream-ends-"

    tearDown = abort_tests.EarlyEnds.tearDown

    def start(self, name, args, files, new_session=False):
        """Starts vorpex in a directory of its own and returns once its
        streams have made their files."""
        directory = self.path(name)
        os.mkdir(directory)
        # Output goes to files: a stream that outlives the driver keeps them open.
        with open(self.path(name + ".out"), "w") as out, open(self.path(name + ".err"), "w") as err:
            proc = subprocess.Popen([VORPEX, *args], cwd=directory, stdout=out, stderr=err,
                                    start_new_session=new_session)
        self.addCleanup(proc.kill)
        deadline = time.monotonic() + WAIT_SECONDS
        while not all(os.path.exists(os.path.join(directory, f)) for f in files):
            self.assertIsNone(proc.poll(), "the run ended before its streams started")
            self.assertLess(time.monotonic(), deadline, "the streams never started")
            time.sleep(0.05)
        time.sleep(0.3)
        return proc, directory

    def output(self, name):
        with open(self.path(name + ".out"), errors="replace") as out:
            with open(self.path(name + ".err"), errors="replace") as err:
                return out.read(), err.read()

    def test_stream_ended_by_a_signal_ends_the_run(self):
        names = [f"vorpex.DUMMY.{i}" for i in range(4)]
        for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGKILL):
            with self.subTest(signal=sig.name):
                proc, directory = self.start(sig.name, ["-t", "4", *SLOW, "-C"], names)
                os.kill(children(proc.pid)[1], sig)
                proc.wait(timeout=WAIT_SECONDS)
                out, err = self.output(sig.name)
                self.assertEqual(proc.returncode, 165, out[-2000:] + err)
                self.assertRegex(out, rf"\nStream process \d+ was ended by signal {sig.value}\.\n")
                self.assertNotIn("Children see", out)
                self.assertNotIn("test complete", out)
                self.assertEqual(processes_in(directory), [])
                self.assertEqual(os.listdir(directory), [])

    def test_interrupt_of_the_whole_process_group_stays_an_interrupt(self):
        # Ctrl-C reaches the driver and every stream at once.
        names = [f"vorpex.DUMMY.{i}" for i in range(4)]
        proc, directory = self.start("group", ["-t", "4", *SLOW], names, new_session=True)
        os.killpg(proc.pid, signal.SIGINT)
        proc.wait(timeout=WAIT_SECONDS)
        out, err = self.output("group")
        self.assertEqual(proc.returncode, -signal.SIGINT, out[-2000:] + err)
        self.assertIn("\nvorpex: interrupted\n", out)
        self.assertNotIn("was ended by signal", out)
        self.assertEqual(processes_in(directory), [])
        self.assertEqual(os.listdir(directory), [])

    def test_streams_end_when_their_driver_is_gone(self):
        names = [f"vorpex.DUMMY.{i}" for i in range(2)]
        cases = {
            "writing": ["-t", "2", *SLOW],
            # The driver pauses 5 s before each release: the streams wait at the barrier.
            "waiting": ["-t", "2", *SLOW, "-d", "5000000"],
        }
        for name, args in cases.items():
            with self.subTest(streams=name):
                proc, directory = self.start(name, args, names)
                streams = children(proc.pid)
                self.assertEqual(len(streams), 2)
                proc.kill()
                proc.wait(timeout=WAIT_SECONDS)
                deadline = time.monotonic() + 10
                while processes_in(directory) and time.monotonic() < deadline:
                    time.sleep(0.05)
                self.assertEqual(processes_in(directory), [])
                self.assertEqual(os.listdir(directory), [])


if __name__ == "__main__":
    unittest.main()
