"""End-to-end tests of vorpex's throughput mode with stream threads (-T): the
same scenarios and checks as with stream processes, and the CPU time each
thread reports. Registered with the "thread" label, so that a ThreadSanitizer
build runs them."""
import os
import re
import subprocess
import unittest

import support
import test_throughput as base


class ThreadStreams(base.ThroughputChecks, base.Scenarios):
    WORD = "thread"
    PLURAL = "threads"
    SCENARIOS = base.scenarios(["-T"])


class ThreadCpuTime(support.TempDirTest):
    def test_each_thread_reports_its_own_cpu_time(self):
        # Four threads writing at once: had each counted the whole process's
        # CPU time, their sum would be several times what the process used.
        proc = subprocess.Popen([base.VORPEX, "-T", "-t", "4", "-s", "32m", "-r", "4", "-i", "0",
                                 "-+u", "-C", "-x"], cwd=self.dir, stdout=subprocess.PIPE,
                                text=True)
        out = proc.stdout.read()
        _, status, usage = os.wait4(proc.pid, 0)
        proc.returncode = os.waitstatus_to_exitcode(status)
        self.assertEqual(proc.returncode, 0, out[-2000:])
        stream_cpu = [float(v) for v in re.findall(r"^\tChild\[\d+\] .*, cpu= *([\d.]+), ", out,
                                                   re.M)]
        self.assertEqual(len(stream_cpu), 8, out[-2000:])  # 4 writers, 4 rewriters
        self.assertLessEqual(sum(stream_cpu), usage.ru_utime + usage.ru_stime + 0.01, out[-2000:])
        self.assertEqual(os.listdir(self.dir), [])


if __name__ == "__main__":
    unittest.main()
