"""Cluster mode when things go wrong: clients that never join, die, lose
their results or are interrupted. Every wait is bounded in time."""

import os
import shutil
import signal
import subprocess
import time
import unittest

from cluster_case import LOST_CLIENT_STATUS, ClusterTest


class ClusterFaults(ClusterTest):
    # 1024 records of 4 KB with a 10 ms compute delay each: a phase of about 10 s.
    LONG_PHASE = ["-s", "4m", "-r", "4", "-J", "10", "-i", "0"]

    def test_a_client_that_ends_without_joining_is_given_up(self):
        # The remote shell succeeds, but nothing joins: 30 s later the master gives up.
        clients = self.client_file(["node1 %s /bin/true" % self.workdirs["node1"]])
        result = self.run_master(["-+m", clients, "-t", "1", "-s", "64", "-r", "4", "-i", "0"],
                                 timeout=90)
        self.assertEqual(result.returncode, LOST_CLIENT_STATUS, result.stdout[-2000:])
        self.assertIn("\nClient 0 (node1) never joined\n", result.stdout)

    def test_interrupting_the_master_ends_every_client(self):
        clients = self.client_file(self.entries(self.HOSTS[1:]))
        # A phase of about 20 s: the clients must end long before it would.
        master = self.start_master(["-+m", clients, "-t", "3", "-s", "8m", "-r", "4", "-J", "10",
                                    "-i", "0"])
        self.addCleanup(master.kill)
        seen = self.wait_for_output(master, "Test running:")
        time.sleep(1)
        self.assertTrue(all(os.listdir(d) for d in self.workdirs.values()))
        master.send_signal(signal.SIGINT)
        out = seen + master.communicate(timeout=60)[0]
        self.assertEqual(master.returncode, -signal.SIGINT, out)
        self.assertIn("vorpex: interrupted", out)
        self.assert_nothing_left(seconds=8)

    def test_a_client_killed_mid_phase_ends_the_run(self):
        clients = self.client_file(self.entries(self.HOSTS[1:]))
        master = self.start_master(["-+m", clients, "-t", "3", *self.LONG_PHASE])
        self.addCleanup(master.kill)
        seen = self.wait_for_output(master, "Test running:")
        # The stream process is the child of the client's async listener.
        victim = None
        for pid in self.cluster.pids("node2"):
            with open("/proc/%d/stat" % pid) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            with open("/proc/%d/comm" % int(fields[1])) as f:
                parent = f.read().strip()
            if parent == "vorpex":
                victim = pid
        self.assertIsNotNone(victim)
        os.kill(victim, signal.SIGKILL)
        started = time.monotonic()
        out = seen + master.communicate(timeout=60)[0]
        self.assertLess(time.monotonic() - started, 20)
        self.assertEqual(master.returncode, LOST_CLIENT_STATUS, out)
        self.assertIn("Client 1 (node2) ended during the phase without sending its results", out)
        self.assertNotIn("Children see", out)
        self.assert_nothing_left()


    def test_interrupt_while_a_client_joins(self):
        # node2's program never joins and its remote shell does not return.
        never = self.path("never-joins")
        with open(never, "w") as f:
            f.write("#!/bin/sh\nexec >/dev/null 2>&1\nsleep 60\n")
        os.chmod(never, 0o755)
        clients = self.client_file(self.entries(["node1"])
                                   + ["node2 %s %s" % (self.workdirs["node2"], never)])
        master = self.start_master(["-+m", clients, "-t", "2", *self.LONG_PHASE])
        self.addCleanup(master.kill)
        deadline = time.monotonic() + 60
        while len(self.rsh_log_if_any()) < 2 and time.monotonic() < deadline:
            time.sleep(0.2)
        time.sleep(1)
        self.assertEqual(os.listdir(self.workdirs["node1"]), ["vorpex.DUMMY.0"])
        master.send_signal(signal.SIGINT)
        out = master.communicate(timeout=20)[0]
        self.assertEqual(master.returncode, -signal.SIGINT, out)
        self.assertIn("vorpex: interrupted", out)
        self.assert_nothing_left()

    @unittest.skipIf(shutil.which("nft") is None, "nft is not installed")
    def test_results_that_never_arrive_end_the_run(self):
        clients = self.client_file(self.entries(["node1", "node2"]))
        master = self.start_master(["-+m", clients, "-t", "2", *self.LONG_PHASE])
        self.addCleanup(master.kill)
        seen = self.wait_for_output(master, "Test running:")
        # From here on every datagram from node2 to the master is lost.
        rules = ("add table ip lose\n"
                 "add chain ip lose input { type filter hook input priority 0; }\n"
                 "add rule ip lose input ip saddr %s udp dport 20000 drop\n"
                 % self.cluster.address["node2"])
        subprocess.run(["ip", "netns", "exec", self.cluster.namespace("master"), "nft", "-f", "-"],
                       input=rules, text=True, check=True, timeout=30)
        out = seen + master.communicate(timeout=60)[0]
        self.assertEqual(master.returncode, LOST_CLIENT_STATUS, out)
        self.assertIn("Client 1 (node2) ended during the phase without sending its results", out)
        self.assertNotIn("Children see", out)
        self.assert_nothing_left()


if __name__ == "__main__":
    unittest.main()
