"""Cluster runs under faults between the hosts: delayed and jittered links,
a client cut off in the middle of a phase, and lost report datagrams. Every
run is bounded in time; the faults live in the cluster's own namespaces."""

import os
import re
import time
import unittest

import cluster_faults
import cluster_net
from cluster_case import LOST_CLIENT_STATUS, ClusterTest

UNAVAILABLE = cluster_net.cluster_unavailable()
NFT_UNAVAILABLE = UNAVAILABLE or cluster_faults.nft_unavailable()
VDE_UNAVAILABLE = UNAVAILABLE or cluster_faults.vde_unavailable()
# Report datagrams by their command slot (UDP header, then offset 284).
COMMAND_SLOT = "@th,%d,16" % ((8 + 284) * 8)
COMMAND_TEXT = {"R_JOIN": "0x3100", "R_STAT_DATA": "0x3200", "R_FLAG_DATA": "0x3300",
                "R_STOP_FLAG": "0x3500"}


@unittest.skipIf(UNAVAILABLE, UNAVAILABLE)
class Faults(ClusterTest):
    HOSTS = ["master", "node1", "node2", "node3"]
    LONG_PHASE = ["-s", "4m", "-r", "4", "-J", "10", "-i", "0"]

    def assert_hosts_clear(self, hosts, seconds=30):
        self.assertTrue(self.cluster.wait_until_no("vorpex", hosts, seconds),
                        {h: self.cluster.programs(h) for h in hosts})
        for host in hosts:
            if host in self.workdirs:
                self.assertEqual(os.listdir(self.workdirs[host]), [], host)

    @unittest.skipIf(VDE_UNAVAILABLE, VDE_UNAVAILABLE)
    def test_delayed_and_jittered_links(self):
        for host in self.HOSTS[1:]:
            cluster_faults.delay(self.cluster, host, 20, 5)
        # 20 ms each way on the client's link alone.
        self.assertGreater(cluster_faults.round_trip_ms(self.cluster, "master", "node1"), 30)
        clients = self.client_file(self.entries(self.HOSTS[1:]))
        result = self.run_master(["-+m", clients, "-t", "3", "-s", "256", "-r", "16", "-i", "0"])
        self.assertEqual(result.returncode, 0, result.stdout[-3000:] + result.stderr)
        for words in ("initial writers", "rewriters"):
            self.assertRegex(result.stdout, r"Children see throughput for +3 %s +\t= +\d+\.\d\d KB"
                             % words)
        self.assertEqual(result.stdout.count("Min xfer \t\t\t\t\t=     256.00 KB"), 2)
        self.assertTrue(result.stdout.rstrip().endswith("vorpex test complete."))
        self.assert_nothing_left()

    @unittest.skipIf(NFT_UNAVAILABLE, NFT_UNAVAILABLE)
    def test_a_client_cut_off_mid_phase_ends_the_run(self):
        clients = self.client_file(self.entries(self.HOSTS[1:]))
        master = self.start_master(["-+m", clients, "-t", "3", *self.LONG_PHASE])
        self.addCleanup(master.kill)
        seen = self.wait_for_output(master, "Test running:")
        cluster_faults.partition(self.cluster, "node2")
        started = time.monotonic()
        out = seen + master.communicate(timeout=120)[0]
        self.assertLess(time.monotonic() - started, 60)
        self.assertEqual(master.returncode, LOST_CLIENT_STATUS, out)
        self.assertIn("\nClient 1 (node2) ", out)
        self.assertNotIn("Children see", out)
        # The reachable clients were told to end and took their files along.
        self.assert_hosts_clear(["master", "node1", "node3"])

    @unittest.skipIf(NFT_UNAVAILABLE, NFT_UNAVAILABLE)
    def test_lost_report_datagrams(self):
        # (whose datagrams, which command, status, line, hosts left clear)
        cases = [
            ("node2", "R_STAT_DATA", LOST_CLIENT_STATUS,
             "Client 1 (node2) ended during the phase without sending its results",
             self.HOSTS[1:]),
            # A stream's results carry its stop flag as well.
            (None, "R_STOP_FLAG", 0, "Children see throughput for  3 initial writers",
             self.HOSTS[1:]),
            # The client that could not join is never connected: it gives up
            # waiting for the master on its own.
            ("node2", "R_JOIN", LOST_CLIENT_STATUS, "Client 1 (node2) never joined",
             ["node1", "node3"]),
        ]
        clients = self.client_file(self.entries(self.HOSTS[1:]))
        for sender, command, status, line, clear in cases:
            with self.subTest(command):
                source = "ip saddr %s " % self.cluster.address[sender] if sender else ""
                cluster_faults.nft(self.cluster, "master",
                                   "add table ip lose\n"
                                   "add chain ip lose input { type filter hook input priority 0; }\n"
                                   "add rule ip lose input %sudp dport 20000 %s %s drop\n"
                                   % (source, COMMAND_SLOT, COMMAND_TEXT[command]))
                try:
                    result = self.run_master(["-+m", clients, "-t", "3", "-s", "256", "-r",
                                              "16", "-i", "0"], timeout=150)
                finally:
                    cluster_faults.nft(self.cluster, "master", "delete table ip lose\n")
                self.assertEqual(result.returncode, status, result.stdout[-3000:])
                self.assertIn(line, result.stdout)
                self.assert_hosts_clear(clear)

    @unittest.skipIf(NFT_UNAVAILABLE, NFT_UNAVAILABLE)
    def test_a_lost_ready_report_is_sent_again(self):
        # node2's ready reports are dropped until one has been: the client
        # repeats its report while it waits for the begin, so the run goes on.
        clients = self.client_file(self.entries(self.HOSTS[1:]))
        cluster_faults.nft(self.cluster, "master",
                           "add table ip lose\n"
                           "add chain ip lose input { type filter hook input priority 0; }\n"
                           "add rule ip lose input ip saddr %s udp dport 20000 %s %s counter drop\n"
                           % (self.cluster.address["node2"], COMMAND_SLOT,
                              COMMAND_TEXT["R_FLAG_DATA"]))
        master = self.start_master(["-+m", clients, "-t", "3", "-s", "256", "-r", "16", "-i", "0"])
        self.addCleanup(master.kill)
        try:
            deadline = time.monotonic() + 60
            while time.monotonic() < deadline:
                if re.search(r"counter packets [1-9]", cluster_faults.nft_table(
                        self.cluster, "master", "lose")):
                    break
                time.sleep(0.2)
            else:
                self.fail("no ready report of node2 was dropped")
        finally:
            cluster_faults.nft(self.cluster, "master", "delete table ip lose\n")
        out = master.communicate(timeout=150)[0]
        self.assertEqual(master.returncode, 0, out[-3000:])
        self.assertIn("Children see throughput for  3 initial writers", out)
        self.assert_hosts_clear(self.HOSTS[1:])


if __name__ == "__main__":
    unittest.main()
