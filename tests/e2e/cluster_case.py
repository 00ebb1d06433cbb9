"""The base of the cluster-mode tests: a small cluster of namespace hosts
(see cluster_net.py) with a work directory per client host, a client
file, the master run through the remote-shell stand-in, and the check that
a run left nothing behind. Every wait is bounded in time."""

import os
import subprocess
import unittest

import cluster_net
from support import VORPEX, TempDirTest, run

UNAVAILABLE = cluster_net.cluster_unavailable()
RUN_SECONDS = 240
LOST_CLIENT_STATUS = 185


@unittest.skipIf(UNAVAILABLE, UNAVAILABLE)
class ClusterTest(TempDirTest):
    HOSTS = ["master", "node1", "node2", "node3"]

    def setUp(self):
        super().setUp()
        self.cluster = cluster_net.Cluster(self.dir, self.HOSTS)
        self.addCleanup(self.cluster.close)
        self.workdirs = {}
        for host in self.HOSTS[1:]:
            self.workdirs[host] = self.path("w-" + host)
            os.mkdir(self.workdirs[host])
        os.mkdir(self.path("m"))

    def client_file(self, lines, name="clients"):
        with open(self.path(name), "w") as f:
            f.write("".join(line + "\n" for line in lines))
        return self.path(name)

    def entries(self, hosts, fourth=False):
        return ["%s %s %s%s" % (h, self.workdirs[h], VORPEX, " f-" + h if fourth else "")
                for h in hosts]

    def environment(self):
        return dict(os.environ, RSH=self.cluster.rsh)

    def run_master(self, args, timeout=RUN_SECONDS, **env):
        """The master's run; env adds to or replaces the environment's variables."""
        return run(self.cluster.command("master", VORPEX, *args), self.path("m"),
                   timeout=timeout, env=dict(self.environment(), **env))

    def start_master(self, args):
        return subprocess.Popen(self.cluster.command("master", VORPEX, *args), cwd=self.path("m"),
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                env=self.environment())

    def assert_nothing_left(self, seconds=15):
        self.assertTrue(self.cluster.wait_until_no("vorpex", self.HOSTS, seconds),
                        {h: self.cluster.programs(h) for h in self.HOSTS})
        for host, directory in self.workdirs.items():
            self.assertEqual(os.listdir(directory), [], host)
        self.assertEqual(os.listdir(self.path("m")), [])

    def rsh_log_if_any(self):
        try:
            return self.rsh_log()
        except FileNotFoundError:
            return []

    def rsh_log(self):
        with open(self.path("rsh.log")) as f:
            return f.read().splitlines()
