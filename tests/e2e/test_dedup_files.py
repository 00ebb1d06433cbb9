"""The files a -+w run writes are fixed by its settings alone: the digests
below were taken from runs of the program in which every run filled the
dedup source buffer at start-up, whether it used it or not. A run now fills
it only with -+w in force, at the same point, so every byte stays the same:
single rows, random writes, stream processes and threads, cluster clients."""

import os
import unittest

import support
import cluster_case
from support import VORPEX

DEDUP = ["-+w", "60", "-+y", "40", "-+C", "30", "-+S", "3"]
ROW = ["-s", "256", "-r", "4", "-i", "0", "-+n", "-w"]
# The first 32 hex digits of each file's SHA-256. Stream n's data depend on
# n alone, so cluster client n writes what local stream n writes.
STREAM_DIGESTS = ["ccf8f767ff50e4206cdff3d3f10cf8a1", "d0566ddf41f6d21b511911c658482791",
                  "bb426697a26d65105854fa7447060f6d"]
CASES = {
    "single row": ([*ROW, "-f", "f"], {"f": STREAM_DIGESTS[0]}),
    "random write": (["-s", "256", "-r", "8", "-i", "0", "-i", "2", "-w", "-f", "f"],
                     {"f": "e0cf748b9cfd173de28f70185c1765f4"}),
    "stream processes": (["-t", "3", *ROW, "-F", "a", "b", "c"],
                         dict(zip("abc", STREAM_DIGESTS))),
    "stream threads": (["-T", "-t", "3", *ROW, "-F", "a", "b", "c"],
                       dict(zip("abc", STREAM_DIGESTS))),
}


class DedupFilesLocal(support.TempDirTest):
    def test_files_match_the_digests(self):
        for name, (args, files) in CASES.items():
            with self.subTest(name):
                work = self.path(name.replace(" ", "-"))
                os.mkdir(work)
                result = support.run([VORPEX, *DEDUP, *args], work)
                self.assertEqual(result.returncode, 0, result.stdout[-2000:] + result.stderr)
                self.assertEqual({f: support.digest(os.path.join(work, f))[:32]
                                  for f in files}, files)


class DedupFilesCluster(cluster_case.ClusterTest):
    def test_cluster_clients_write_the_local_streams_data(self):
        clients = self.client_file(self.entries(self.HOSTS[1:], fourth=True))
        result = self.run_master(["-+m", clients, "-t", "3", *DEDUP, *ROW])
        self.assertEqual(result.returncode, 0, result.stdout[-3000:] + result.stderr)
        for host, expected in zip(self.HOSTS[1:], STREAM_DIGESTS):
            self.assertEqual(support.digest(os.path.join(self.workdirs[host], "f-" + host))[:32],
                             expected, host)


if __name__ == "__main__":
    unittest.main()
