"""The order in which the single-stream tests touch the records of the test
file, seen from outside the process through the system calls it makes."""

import os
import re
import shutil
import unittest

import support
import test_single as common

RECORD = 4096
OPEN = re.compile(r'^(?:openat|open|creat)\((?:AT_FDCWD, )?"([^"]*)"(?:, ([A-Z_|]+))?.*\) += (-?\d+)')
SEEK = re.compile(r"^lseek\((\d+), (-?\d+), (SEEK_\w+)\) += (-?\d+)")
TRANSFER = re.compile(r"^(read|write)\((\d+), .*, (\d+)\) += (-?\d+)")
CLOSE = re.compile(r"^close\((\d+)\)")


def file_sessions(trace, name):
    """Each open of the named file, in order: its flags and the transfers made
    through it as (call, offset, bytes), the offset tracked through seeks."""
    sessions, open_fds = [], {}
    for line in trace.splitlines():
        if m := OPEN.match(line):
            path, flags, fd = m.group(1), m.group(2) or "O_CREAT|O_WRONLY|O_TRUNC", int(m.group(3))
            if os.path.basename(path) == name and fd >= 0:
                session = {"flags": set(flags.split("|")), "ops": [], "position": 0}
                sessions.append(session)
                open_fds[fd] = session
        elif (m := SEEK.match(line)) and int(m.group(1)) in open_fds:
            if int(m.group(4)) >= 0:
                open_fds[int(m.group(1))]["position"] = int(m.group(4))
        elif (m := TRANSFER.match(line)) and int(m.group(2)) in open_fds:
            session, done = open_fds[int(m.group(2))], int(m.group(4))
            session["ops"].append((m.group(1), session["position"], int(m.group(3))))
            session["position"] += max(done, 0)
        elif (m := CLOSE.match(line)) and int(m.group(1)) in open_fds:
            del open_fds[int(m.group(1))]
    return sessions


class AccessOrders(common.TempDirTest):
    def setUp(self):
        super().setUp()
        if shutil.which("strace") is None:
            self.skipTest("strace is not installed")

    def traced(self, args, name="vorpex.tmp"):
        """The sessions on the test file that made transfers."""
        trace = self.path("trace.txt")
        result = common.run(args, self.dir, prefix=(
            "strace", "-qq", "-s", "0", "-e", "signal=none", "-o", trace,
            "-e", "trace=openat,open,creat,lseek,read,write,close"))
        self.assertEqual(result.returncode, 0, result.stdout[-2000:] + result.stderr[-2000:])
        with open(trace) as f:
            sessions = file_sessions(f.read(), name)
        return [s for s in sessions if s["ops"]]

    def records(self, session, call):
        self.assertEqual({op for op, _, _ in session["ops"]}, {call}, session["ops"][:10])
        for _, offset, size in session["ops"]:
            self.assertEqual((offset % RECORD, size), (0, RECORD))
        return [offset // RECORD for _, offset, _ in session["ops"]]

    def test_random_passes_follow_the_generators_shuffle(self):
        # Two runs, two file sizes: each follows the shuffle of its record count.
        for kilobytes in (64, 400):
            with self.subTest(kilobytes=kilobytes):
                count = kilobytes // 4
                sessions = self.traced(["-s", str(kilobytes), "-r", "4", "-i", "0", "-i", "2"])
                self.assertEqual(len(sessions), 4)  # write, rewrite, random read, random write
                expected = support.shuffled_records(support.reference_draws(), count)
                self.assertEqual(self.records(sessions[2], "read"), expected)
                self.assertEqual(self.records(sessions[3], "write"), expected)
                self.assertNotEqual(expected, sorted(expected))

    def test_backward_reads_last_record_first_in_both_passes(self):
        sessions = self.traced(["-s", "64", "-r", "4", "-i", "0", "-i", "3"])
        self.assertEqual(len(sessions), 4)
        for session in sessions[2:]:
            self.assertEqual(self.records(session, "read"), list(range(15, -1, -1)))

    def test_stride_orders(self):
        cases = [
            (["-s", "40", "-j", "3"], [0, 3, 6, 1, 4, 7, 2, 5, 3, 6]),
            (["-s", "160"], [0, 17, 34, 1, 18, 35, 2, 19, 36, 3, 20, 37, 4, 21, 5, 22]),
            (["-s", "32"], [0] * 8),  # the stride reaches past the file: always record 0
        ]
        for extra, first in cases:
            with self.subTest(extra=extra):
                sessions = self.traced([*extra, "-r", "4", "-i", "0", "-i", "5"])
                self.assertEqual(len(sessions), 3)
                order = self.records(sessions[2], "read")
                self.assertEqual(len(order), int(extra[1]) // 4)
                self.assertEqual(order[:len(first)], first)

    def test_mapped_passes_each_write_the_last_record_before_mapping(self):
        # The write pass and the rewrite pass alike: one record at the end of
        # the mapped range, written through the descriptor, the rest mapped.
        sessions = self.traced(["-B", "-s", "64", "-r", "4", "-i", "0"])
        self.assertEqual([s["ops"] for s in sessions], [[("write", 15 * RECORD, RECORD)]] * 2)

    def test_record_rewrite_writes_record_zero_every_time(self):
        sessions = self.traced(["-s", "32", "-r", "4", "-i", "0", "-i", "4", "-w"])
        self.assertEqual(len(sessions), 3)
        self.assertEqual(self.records(sessions[2], "write"), [0] * 8)
        self.assertEqual(os.path.getsize(self.path("vorpex.tmp")), 32 * 1024)

    def test_read_and_buffered_passes_are_sequential(self):
        sessions = self.traced(["-s", "64", "-r", "4", "-i", "0", "-i", "1", "-i", "6", "-i", "7"])
        self.assertEqual(len(sessions), 8)
        for session in sessions[:2] + sessions[4:6]:
            self.assertEqual(self.records(session, "write"), list(range(16)))
        for session in sessions[2:4]:
            # One page read before the timing, then every record in order.
            self.assertEqual(session["ops"][0], ("read", 0, 4096))
            self.assertEqual([o // RECORD for _, o, _ in session["ops"][1:]], list(range(16)))
        for session in sessions[6:]:
            self.assertEqual(self.records(session, "read"), list(range(16)))
        self.assertEqual(sessions[4]["flags"] & {"O_TRUNC"}, set())  # "r+" on the existing file

    def test_disruption_reads_before_every_hundredth_record(self):
        sessions = self.traced(["-s", "1000", "-r", "4", "-K", "-i", "0", "-i", "1"])
        self.assertEqual(len(sessions), 4)
        for session in sessions[2:4]:
            small = [(i, offset) for i, (_, offset, size) in enumerate(session["ops"]) if size == 1]
            # Records 0, 100 and 200: one byte at offset 0 and one at the page size.
            self.assertEqual([offset for _, offset in small], [0, 4096] * 3)
            records_before = [sum(1 for op in session["ops"][1:i] if op[2] == RECORD)
                              for i, _ in small[::2]]
            self.assertEqual(records_before, [0, 100, 200])

    def test_write_telemetry_replays_offsets_and_sizes_in_both_passes(self):
        self.write_file("trace", b"# offset size [compute ms]\n0 4096\n8192 4096 5\n")
        sessions = self.traced(["-X", "trace", "-i", "0", "-w"])
        self.assertEqual(len(sessions), 2)
        for session in sessions:
            self.assertEqual(session["ops"], [("write", 0, 4096), ("write", 8192, 4096)])
        self.assertEqual(os.path.getsize(self.path("vorpex.tmp")), 12288)

    def test_read_telemetry_replays_its_entries(self):
        self.write_file("trace", b"8192 4096\n0 2048\n4096 1024\n")
        sessions = self.traced(["-Y", "trace"])
        self.assertEqual(len(sessions), 4)  # write and rewrite of the 12 KB file, then the reads
        for session in sessions[2:]:
            self.assertEqual(session["ops"][1:], [("read", 8192, 4096), ("read", 0, 2048),
                                                  ("read", 4096, 1024)])

    def test_read_only_use_makes_no_write_to_the_users_file(self):
        self.write_file("user.dat", os.urandom(64 * 1024))
        sessions = self.traced(["-+E", "-f", "user.dat", "-s", "64", "-r", "4", "-i", "1",
                                "-i", "2", "-i", "3", "-i", "5", "-i", "7"], name="user.dat")
        self.assertTrue(sessions)
        for session in sessions:
            self.assertEqual([op for op in session["ops"] if op[0] == "write"], [])
            self.assertNotIn("O_TRUNC", session["flags"])


if __name__ == "__main__":
    unittest.main()
