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


if __name__ == "__main__":
    unittest.main()
