"""Cluster mode and the speed check over a real ssh, the way users run
them: RSH names a wrapper around ssh, and each client host runs an sshd
(cluster_ssh.py). The results must be those of the remote-shell stand-in."""

import os
import unittest

import cluster_net
import cluster_ssh
from cluster_case import ClusterTest
from test_cluster_speed import result_lines

UNAVAILABLE = cluster_net.cluster_unavailable() or cluster_ssh.ssh_unavailable()


@unittest.skipIf(UNAVAILABLE, UNAVAILABLE)
class OverSsh(ClusterTest):
    HOSTS = ["master", "node1", "node2", "node3"]

    def setUp(self):
        super().setUp()
        sshds = cluster_ssh.start_sshd(self.cluster, self.HOSTS[1:])
        self.addCleanup(sshds.close)
        self.rsh = sshds.rsh
        self.ssh_config = sshds.config

    def environment(self):
        return dict(os.environ, RSH=self.rsh)

    def test_three_client_throughput_run(self):
        clients = self.client_file(self.entries(self.HOSTS[1:]))
        result = self.run_master(["-+m", clients, "-t", "3", "-s", "256", "-r", "16", "-i", "0",
                                  "-i", "1"])
        self.assertEqual(result.returncode, 0, result.stdout[-3000:] + result.stderr)
        for words in ("initial writers", "rewriters", "readers", "re-readers"):
            self.assertRegex(result.stdout, "Children see throughput for +3 %s " % words)
        self.assertIn("Min xfer", result.stdout)
        self.assertTrue(result.stdout.rstrip().endswith("vorpex test complete."))
        self.assert_nothing_left()

    def test_speed_check(self):
        clients = self.client_file(self.entries(self.HOSTS[1:]))
        result = self.run_master(["-+m", clients, "-+t", "-s", "1024", "-r", "64"], timeout=120)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertIn("Checking 3 clients\n", result.stdout)
        lines = result_lines(result.stdout)
        self.assertEqual([line[0] for line in lines],
                         [name for host in self.HOSTS[1:]
                          for name in (host, "master", host, "master")])
        self.assertEqual({line[2] for line in lines}, {1024})
        self.assert_nothing_left()


class OverSshWithOptions(OverSsh):
    """The same runs with ssh and its options in RSH itself, no wrapper."""

    def environment(self):
        return dict(os.environ, RSH="ssh -F %s\t-o  BatchMode=yes" % self.ssh_config)

    def test_too_many_words_are_refused_before_any_start(self):
        clients = self.client_file(self.entries(self.HOSTS[1:]))
        for rsh, message in (("ssh" + " -v" * 16, "vorpex: RSH holds more than 16 words\n"),
                             (" \t ", "vorpex: RSH names no remote shell\n")):
            with self.subTest(rsh=rsh):
                result = self.run_master(["-+m", clients, "-t", "3", "-s", "64", "-r", "4", "-i",
                                          "0"], 60, RSH=rsh)
                self.assertEqual(result.returncode, 2, result.stdout[-2000:] + result.stderr)
                self.assertIn(message, result.stdout)
                result = self.run_master(["-+m", clients, "-+t"], 60, RSH=rsh)
                self.assertEqual(result.returncode, 2, result.stdout[-2000:] + result.stderr)
                self.assertIn(message, result.stdout)
        self.assert_nothing_left()


if __name__ == "__main__":
    unittest.main()
