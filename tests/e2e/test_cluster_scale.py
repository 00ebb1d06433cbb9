"""A cluster run at scale: 64 client namespaces on one bridge, each host a
stream. The start-up time per client is the bench's (bench/cluster_speed),
not asserted here."""

import os
import re
import unittest

import cluster_net
from support import VORPEX
from cluster_case import ClusterTest

UNAVAILABLE = cluster_net.cluster_unavailable()
CLIENTS = 64
# 250 clients take a few minutes: run them on request (VORPEX_HEAVY_TESTS=1).
HEAVY = os.environ.get("VORPEX_HEAVY_TESTS") == "1"


@unittest.skipIf(UNAVAILABLE, UNAVAILABLE)
class Scale(ClusterTest):
    HOSTS = ["master"] + ["n%d" % i for i in range(1, CLIENTS + 1)]

    def test_sixty_four_hosts_one_stream_each(self):
        clients = self.client_file(self.entries(self.HOSTS[1:]))
        result = self.run_master(["-+m", clients, "-t", str(CLIENTS), "-s", "64", "-r", "4",
                                  "-i", "0", "-x", "-C"], timeout=400)
        self.assertEqual(result.returncode, 0, result.stdout[-3000:] + result.stderr)
        out = result.stdout
        for words in ("initial writers", "rewriters"):
            self.assertRegex(out, r"Children see throughput for +%d %s " % (CLIENTS, words))
        self.assertEqual(out.count("Min xfer \t\t\t\t\t=      64.00 KB"), 2)
        # Without stonewalling every stream moves all of its file; -C prints
        # one line per stream and phase.
        per_stream = re.findall(r"(?m)^\tChild\[(\d+)\] xfer count = +([\d.]+) KB", out)
        self.assertEqual(sorted({int(n) for n, _ in per_stream}), list(range(CLIENTS)), out[-3000:])
        self.assertEqual(len(self.rsh_log()), 3 * CLIENTS)
        self.assert_nothing_left(seconds=60)



@unittest.skipIf(UNAVAILABLE or not HEAVY, UNAVAILABLE or "set VORPEX_HEAVY_TESTS=1 to run")
class FullTable(ClusterTest):
    HOSTS = ["master"] + ["n%d" % i for i in range(1, 251)]

    def test_two_hundred_fifty_hosts_finishing_together(self):
        # Their results arrive in one burst at the master's report socket.
        clients = self.client_file(self.entries(self.HOSTS[1:]))
        result = self.run_master(["-+m", clients, "-t", "250", "-s", "64", "-r", "4", "-i", "0"],
                                 timeout=600)
        self.assertEqual(result.returncode, 0, result.stdout[-3000:])
        self.assertRegex(result.stdout, r"Children see throughput for +250 rewriters ")
        self.assert_nothing_left(seconds=120)


if __name__ == "__main__":
    unittest.main()
