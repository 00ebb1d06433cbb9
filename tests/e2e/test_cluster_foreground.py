"""Clients started through a remote shell that, like srun, returns only when
the command ends and then ends whatever the command left behind: the
command's first process is the first of a PID namespace of its own, and
everything else in it dies with it."""

import os
import unittest

from support import run
from cluster_case import ClusterTest


class ForegroundClients(ClusterTest):
    HOSTS = ["master", "node1", "node2"]

    def setUp(self):
        super().setUp()
        self.waiting_rsh = self.path("waiting-rsh")
        log = self.path("waiting-rsh.log")
        # HOST -n COMMANDLINE; logs when the remote shell starts and returns.
        with open(self.waiting_rsh, "w") as f:
            f.write('#!/bin/sh\nhost="$1"; shift\n[ "$1" = -n ] && shift\n'
                    'echo "start $host" >> "%s"\n'
                    '"%s" "$host" unshare --pid --fork --kill-child sh -c "$*" </dev/null\n'
                    'status=$?\necho "end $host $status" >> "%s"\nexit $status\n'
                    % (log, self.cluster.host_exec, log))
        os.chmod(self.waiting_rsh, 0o755)

    def run_with(self, foreground, args, timeout=120):
        return self.run_master(args, timeout, RSH=self.waiting_rsh,
                               VORPEX_CLIENT_FOREGROUND=foreground)

    def shell_log(self):
        with open(self.path("waiting-rsh.log")) as f:
            return f.read().split("\n")[:-1]

    def test_a_foreground_client_keeps_its_remote_shell_to_the_end_of_the_phase(self):
        clients = self.client_file(self.entries(["node1", "node2"]))
        result = self.run_with("1", ["-+m", clients, "-t", "2", "-s", "256", "-r", "4", "-i", "0",
                                     "-i", "1"])
        self.assertEqual(result.returncode, 0, result.stdout[-3000:] + result.stderr)
        self.assertIn("Children see throughput for  2 initial writers", result.stdout)
        self.assertIn("Children see throughput for  2 readers", result.stdout)
        self.assertTrue(result.stdout.rstrip().endswith("vorpex test complete."))
        # Five phases (write, rewrite, read, re-read, cleanup), two clients
        # each. Every remote shell returns with the client's own status 0 once
        # its phase is over: none before the phase's second client started.
        log = self.shell_log()
        self.assertEqual(sorted(log), sorted(["start node1", "start node2", "end node1 0",
                                              "end node2 0"] * 5), log)
        self.assertEqual(sorted(log[:2]), ["start node1", "start node2"], log)
        self.assert_nothing_left()

    def test_the_remote_shell_ends_what_the_command_left_running(self):
        # What a detaching client relies on: a process the command left behind.
        result = run([self.waiting_rsh, "node1", "-n", "sh -c 'sleep 300 & exit 0'"], self.dir,
                     timeout=30)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertNotIn("sleep", self.cluster.programs("node1"))
        self.assertEqual(self.shell_log(), ["start node1", "end node1 0"])


if __name__ == "__main__":
    unittest.main()
