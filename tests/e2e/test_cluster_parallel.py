"""The clients of a phase start in parallel, at most VORPEX_PARALLEL_STARTS
remote shells at a time: the same streams, results and files as one at a
time; a client that never joins among many still ends the run cleanly; the
bound holds, also with remote shells that stay until their client ends."""

import os
import re
import unittest

from support import VORPEX, digest, run
from cluster_case import LOST_CLIENT_STATUS, ClusterTest

BAD_PARALLEL_STARTS_STATUS = 192
CHILD_XFER = re.compile(r"(?m)^\tChild\[(\d+)\] xfer count = +([\d.]+) KB")


class ParallelStarts(ClusterTest):
    HOSTS = ["master"] + ["n%d" % i for i in range(1, 17)]

    def counting_rsh(self, linger_seconds=0):
        """A remote shell around the stand-in that logs, under a lock, how
        many of its kind run at once; it may stay that long after the
        command returned, as a remote shell that waits for its client does."""
        path = self.path("counting-rsh")
        with open(path, "w") as f:
            f.write('#!/bin/sh\nd="%s"\n'
                    '( flock 9; n=$(($(cat "$d/running" 2>/dev/null || echo 0) + 1)); '
                    'echo $n > "$d/running"; echo $n >> "$d/peaks" ) 9>"$d/lock"\n'
                    'sleep 0.2\n"%s" "$@"; status=$?\nsleep %s\n'
                    '( flock 9; echo $(($(cat "$d/running") - 1)) > "$d/running" ) 9>"$d/lock"\n'
                    'exit $status\n' % (self.dir, self.cluster.rsh, linger_seconds))
        os.chmod(path, 0o755)
        return path

    def peak(self):
        with open(self.path("peaks")) as f:
            return max(int(line) for line in f)

    def run_with(self, args, **env):
        return self.run_master(args, 400, **env)

    def test_parallel_and_one_at_a_time_give_the_same_streams_and_files(self):
        # 24 entries on 16 hosts: the first eight hosts serve two streams each,
        # so joins of one host are matched to its started entries.
        hosts = self.HOSTS[1:] + self.HOSTS[1:9]
        clients = self.client_file(["%s %s %s" % (h, self.workdirs[h], VORPEX) for h in hosts])
        args = ["-+m", clients, "-t", str(len(hosts)), "-s", "64", "-r", "4", "-i", "0", "-x",
                "-C", "-w", "-+w", "50"]
        outcomes = {}
        for bound in ("1", None):
            env = {"VORPEX_PARALLEL_STARTS": bound} if bound else {}
            result = self.run_with(args, **env)
            self.assertEqual(result.returncode, 0, result.stdout[-3000:] + result.stderr)
            # Each stream's file, by host and name: its data depend on the
            # stream's number.
            files = {}
            for host in self.HOSTS[1:]:
                for name in os.listdir(self.workdirs[host]):
                    path = os.path.join(self.workdirs[host], name)
                    files[host, name] = digest(path)
                    os.remove(path)
            outcomes[bound] = (sorted(CHILD_XFER.findall(result.stdout)), files,
                               sorted(self.rsh_log()))
            os.remove(self.path("rsh.log"))
        self.assertEqual(len(outcomes["1"][0]), 2 * len(hosts))
        self.assertEqual(len(outcomes["1"][1]), len(hosts))
        self.assertEqual(outcomes["1"], outcomes[None])
        self.assert_nothing_left()

    def test_the_order_of_one_at_a_time_is_the_files(self):
        clients = self.client_file(self.entries(self.HOSTS[1:5]))
        result = self.run_with(["-+m", clients, "-t", "4", "-s", "64", "-r", "4", "-i", "0"],
                               VORPEX_PARALLEL_STARTS="1")
        self.assertEqual(result.returncode, 0, result.stdout[-3000:] + result.stderr)
        self.assertEqual([line.split()[0] for line in self.rsh_log()], self.HOSTS[1:5] * 3)
        self.assert_nothing_left()

    def test_a_client_that_never_joins_among_many_ends_the_run(self):
        # Entry 5 runs a program that ends at once without joining.
        lines = self.entries(self.HOSTS[1:])
        lines[5] = "%s %s /bin/true" % (self.HOSTS[6], self.workdirs[self.HOSTS[6]])
        clients = self.client_file(lines)
        result = self.run_with(["-+m", clients, "-t", "16", "-s", "64", "-r", "4", "-i", "0"])
        self.assertEqual(result.returncode, LOST_CLIENT_STATUS, result.stdout[-3000:])
        self.assertIn("\nClient 5 (%s) never joined\n" % self.HOSTS[6], result.stdout)
        self.assertNotIn("Children see", result.stdout)
        self.assert_nothing_left(seconds=30)

    def test_the_bound_holds(self):
        clients = self.client_file(self.entries(self.HOSTS[1:13]))
        args = ["-+m", clients, "-t", "12", "-s", "64", "-r", "4", "-i", "0", "-+n"]
        for bound, linger, expected_peak in (("3", 0, 3), ("1", 0, 1), (None, 0, None),
                                             ("2", 3, None)):
            with self.subTest(bound=bound, linger=linger):
                for name in ("peaks", "running"):
                    if os.path.exists(self.path(name)):
                        os.remove(self.path(name))
                env = {"RSH": self.counting_rsh(linger)}
                if bound:
                    env["VORPEX_PARALLEL_STARTS"] = bound
                result = self.run_with(args, **env)
                self.assertEqual(result.returncode, 0, result.stdout[-3000:] + result.stderr)
                self.assertRegex(result.stdout, "Children see throughput for 12 initial writers")
                if expected_peak:
                    self.assertEqual(self.peak(), expected_peak)
                elif linger:
                    # Shells that stay after their client is ready do not hold
                    # the bound: more of them run than it allows to start.
                    self.assertGreater(self.peak(), 2)
                else:
                    self.assertGreater(self.peak(), 3)
                self.assert_nothing_left()

    def test_a_bad_bound_is_refused_before_any_start(self):
        clients = self.client_file(self.entries(self.HOSTS[1:3]))
        for value in ("0", "-1", "x", "4x", " 4", "257", ""):
            with self.subTest(value=value):
                result = self.run_with(["-+m", clients, "-t", "2", "-s", "64", "-r", "4", "-i",
                                        "0"], VORPEX_PARALLEL_STARTS=value)
                self.assertEqual(result.returncode, BAD_PARALLEL_STARTS_STATUS, result.stdout)
                self.assertIn('vorpex: VORPEX_PARALLEL_STARTS must be a whole number from 1 to '
                              '256, not "%s"\n' % value, result.stdout)
                self.assertEqual(self.rsh_log_if_any(), [])


if __name__ == "__main__":
    unittest.main()
