"""-+U: the write and read tests go through the unbuffered file stand-in, a
direct and synchronous descriptor, synchronous alone where the file system
refuses direct I/O, with 64-bit positions."""

import os
import shutil
import subprocess
import unittest

import support
import test_single as common
import test_single_orders as orders

FAR = 3 * 1024**3  # beyond what a signed 32-bit position holds


class Unbuffered(common.TempDirTest):
    def setUp(self):
        super().setUp()
        if shutil.which("strace") is None:
            self.skipTest("strace is not installed")

    def strace_prefix(self, trace):
        return ("strace", "-qq", "-s", "0", "-e", "signal=none", "-o", trace,
                "-e", "trace=openat,lseek,read,write,close")

    def transfer_sessions(self, args):
        """The sessions on the test file that made transfers, under strace."""
        trace = self.path("strace")
        result = common.run(args, self.dir, prefix=self.strace_prefix(trace))
        self.assertEqual(result.returncode, 0, result.stdout[-2000:])
        with open(trace) as f:
            return [s for s in orders.file_sessions(f.read(), "vorpex.tmp") if s["ops"]]

    def opens_of(self, trace, name="vorpex.tmp"):
        with open(trace) as f:
            return [line for line in f if '"%s"' % name in line and line.startswith("openat")]

    def test_direct_synchronous_descriptor_where_the_file_system_allows_it(self):
        trace = self.path("trace")
        result = common.run(["-+U", "-s", "64", "-r", "4", "-i", "0", "-i", "1", "-w", "-V", "165"],
                            self.dir, prefix=self.strace_prefix(trace))
        self.assertEqual(result.returncode, 0, result.stdout[-2000:])
        self.assertEqual(len(common.rows(result.stdout)[0]), 6)
        platform_opens = [l for l in self.opens_of(trace) if "O_DIRECT" in l]
        # The create of pass 0, the write and rewrite passes, the read and re-read passes.
        self.assertEqual(len(platform_opens), 5, self.opens_of(trace))
        for line in platform_opens:
            self.assertIn("O_SYNC", line)
            self.assertIn("O_RDWR", line)
        self.assertIn("O_CREAT", platform_opens[0])
        self.assertEqual(self.read_file("vorpex.tmp"), b"\xa5" * 64 * 1024)

    def test_file_system_without_direct_io_falls_back_to_synchronous(self):
        reason = support.mount_namespace_unavailable()
        if reason:
            self.skipTest(reason)
        ram, trace, left = self.path("ram"), self.path("trace"), self.path("left")
        os.mkdir(ram)
        script = ('mount -t ramfs vorpex-ram "$1" && cd "$1" || exit 99\n'
                  'strace -qq -s 0 -e signal=none -e trace=openat -o "$3" "$2" -+U -s 64 -r 4 '
                  '-i 0 -i 1 -w -V 165 > out; status=$?\n'
                  'cat out; od -An -tx1 -v vorpex.tmp | tr -s " \\n" "\\n\\n" | sort -u > "$4"\n'
                  'exit $status')
        result = subprocess.run(["unshare", "-m", "sh", "-c", script, "sh", ram, common.VORPEX,
                                 trace, left], capture_output=True, text=True, timeout=300,
                                env=common.traced_env())
        if result.returncode == 99:
            self.skipTest("ramfs can't be mounted here: " + result.stderr.strip())
        self.assertEqual(result.returncode, 0, result.stdout[-2000:] + result.stderr)
        self.assertEqual(len(common.rows(result.stdout)[0]), 6)
        opens = self.opens_of(trace)
        refused = [l for l in opens if "O_DIRECT" in l]
        self.assertEqual(len(refused), 5)
        for line in refused:
            self.assertIn("EINVAL", line)
        fallback = [l for l in opens if "O_SYNC" in l and "O_DIRECT" not in l]
        self.assertEqual(len(fallback), 5)
        for line in fallback:
            self.assertRegex(line, r"= \d+$")
        self.assertEqual(self.read_file("left").split(), [b"a5"])  # every byte written

    def test_positions_beyond_two_gibibytes(self):
        self.write_file("trace", b"%d 4096\n0 4096\n" % FAR)
        sessions = self.transfer_sessions(["-+U", "-X", "trace", "-i", "0", "-w"])
        self.assertEqual([s["ops"] for s in sessions],
                         [[("write", FAR, 4096), ("write", 0, 4096)]] * 2)
        self.assertEqual(os.path.getsize(self.path("vorpex.tmp")), FAR + 4096)

        self.write_file("trace", b"0 4096\n%d 4096\n" % FAR)
        sessions = self.transfer_sessions(["-+U", "-+E", "-f", "vorpex.tmp", "-Y", "trace",
                                           "-i", "1"])
        self.assertEqual([s["ops"] for s in sessions],
                         [[("read", 0, 4096), ("read", FAR, 4096)]] * 2)


if __name__ == "__main__":
    unittest.main()
