"""End-to-end tests of vorpex's throughput mode at its stream limit, and of
several stream counts in one run sharing one status table, with processes and
with threads."""
import unittest

import test_throughput as base

TINY = ["-s", "16", "-r", "4", "-i", "0"]


class ManyStreams(base.Scenarios):
    SCENARIOS = {
        "processes": [["-t", "256", *TINY, "-C"]],
        "threads": [["-t", "256", *TINY, "-C", "-T"]],
        "counts_processes": [["-t", "5", "-t", "2", "-t", "4", *TINY, "-+n", "-x", "-C", "-R"]],
        "counts_threads": [["-t", "5", "-t", "2", "-t", "4", *TINY, "-+n", "-x", "-C", "-R",
                            "-T"]],
    }

    def test_256_streams(self):
        for name, word in (("processes", "process"), ("threads", "thread")):
            blocks = base.phase_blocks(self.result(name))
            self.assertEqual([b["kind"] for b in blocks], ["initial writers", "rewriters"])
            for block in blocks:
                self.assertEqual(block["count"], 256)
                self.assertEqual(block["stream_word"], word)
                self.assertEqual([r["slot"] for r in block["streams"]], list(range(256)))
                self.assertAlmostEqual(block["children"],
                                       sum(r["throughput"] for r in block["streams"]),
                                       delta=2.6)
            self.assertEqual(self.files(name), [], name)

    def test_runs_of_several_counts_start_from_a_clean_table(self):
        for name in ("counts_processes", "counts_threads"):
            out = self.result(name)
            blocks = base.phase_blocks(out)
            self.assertEqual([b["count"] for b in blocks], [5, 2, 4])
            for block in blocks:
                self.assertEqual([r["xfer"] for r in block["streams"]], [16.0] * block["count"])
            rows = base.report_rows(out)
            self.assertEqual(rows["Initial write"], [b["children"] for b in blocks])
            self.assertEqual(rows["Rewrite"], [0.0] * 3)
            self.assertFalse([f for f in self.files(name) if f.startswith("mmap_tmp_")])


if __name__ == "__main__":
    unittest.main()
