"""-I: every test file of the single-stream tests and of the streams is used
with O_DIRECT, and a file system that refuses direct I/O, or the run's record
size, ends the run before any test."""

import os
import re
import shutil
import subprocess
import unittest

import support
import test_single as common

ALL_SINGLE_TESTS = ["-i", "0", "-i", "1", "-i", "2", "-i", "3", "-i", "4", "-i", "5",
                    "-i", "6", "-i", "7"]
REFUSED = 188


class DirectOpens(common.TempDirTest):
    def setUp(self):
        super().setUp()
        if shutil.which("strace") is None:
            self.skipTest("strace is not installed")

    def traced(self, args):
        """The run's output and the trace lines that name a test file or set
        a descriptor's flags."""
        trace = self.path("trace")
        prefix = ("strace", "-f", "-qq", "-e", "signal=none", "-o", trace,
                  "-e", "trace=openat,creat,fcntl")
        result = common.run(args, self.dir, prefix=prefix)
        self.assertEqual(result.returncode, 0, result.stdout[-2000:])
        self.assertIn("vorpex test complete.", result.stdout)
        self.assertEqual(sorted(os.listdir(self.dir)), ["trace"])
        with open(trace) as f:
            return result.stdout, [l for l in f if "vorpex." in l or "F_SETFL" in l]

    def test_single_stream_tests_transfer_through_direct_descriptors(self):
        out, lines = self.traced(["-s", "64", "-r", "4", "-I", *ALL_SINGLE_TESTS])
        self.assertIn("\tO_DIRECT feature enabled\n", out)
        self.assertEqual(len(common.rows(out)[0]), 2 + 13)
        opens = [l for l in lines if "openat" in l and '"vorpex.tmp"' in l]
        direct = [l for l in opens if "O_DIRECT" in l]
        # Two each for write and rewrite, read and re-read, random read and write,
        # the backward read; one each for the record rewrite and the stride read.
        self.assertEqual(len(direct), 10, "".join(opens))
        # The others create, truncate or fsync the file, or are the buffered
        # streams of tests 6 and 7, which turn direct on before their passes.
        stream_switches = [l for l in lines if "F_SETFL" in l and "O_DIRECT" in l]
        self.assertEqual(len(stream_switches), 4, "".join(lines))

    def test_without_the_option_nothing_is_direct(self):
        out, lines = self.traced(["-s", "64", "-r", "4", *ALL_SINGLE_TESTS])
        self.assertNotIn("O_DIRECT", "".join(lines))
        self.assertNotIn("O_DIRECT feature enabled", out)

    def test_every_stream_opens_its_file_direct(self):
        for mode in ([], ["-T"]):
            with self.subTest(mode=mode):
                out, lines = self.traced(["-t", "2", "-s", "64", "-r", "4", "-i", "0", "-i", "1",
                                          "-I", *mode])
                self.assertIn("Children see throughput for  2 readers", out)
                opens = [l for l in lines if "openat" in l and "vorpex.DUMMY." in l]
                self.assertGreaterEqual(len(opens), 8, "".join(lines))
                for line in opens:
                    self.assertIn("O_DIRECT", line)
                names = {re.search(r'"([^"]+)"', l).group(1) for l in opens}
                self.assertEqual(names, {"vorpex.DUMMY.0", "vorpex.DUMMY.1"})


class Refusals(common.TempDirTest):
    """Each case runs in a private mount namespace on a file system made for
    it; the script prints what the run left there after its output."""

    def run_on(self, setup, args):
        reason = support.mount_namespace_unavailable("losetup")
        if reason:
            self.skipTest(reason)
        mnt = self.path("mnt")
        os.makedirs(mnt, exist_ok=True)
        script = (setup + ' || exit 99\ncd "$1" || exit 99\nprogram=$2; shift 2\n'
                  '"$program" "$@"; status=$?\necho "left: $(ls -A)"; exit $status')
        result = subprocess.run(["unshare", "-m", "sh", "-c", script, "sh", mnt, common.VORPEX,
                                 *args], capture_output=True, text=True, timeout=300,
                                cwd=self.dir)
        if result.returncode == 99:
            self.skipTest("the file system can't be mounted here: " + result.stderr.strip())
        return result

    def expect_refusal(self, result, message):
        self.assertEqual(result.returncode, REFUSED, result.stdout[-2000:] + result.stderr)
        self.assertIn(message, result.stdout)
        self.assertNotRegex(result.stdout, r"\n +\d+ +\d+ ")  # no result row
        self.assertNotIn("Children see", result.stdout)
        self.assertTrue(result.stdout.endswith("left: \n"), result.stdout[-300:])

    def test_file_system_without_direct_io_stops_the_run_before_any_test(self):
        ramfs = 'mount -t ramfs vorpex-ram "$1"'
        cases = [
            (["-s", "64", "-i", "0", "-i", "1"], "vorpex.tmp"),
            (["-t", "2", "-s", "64", "-i", "0"], "vorpex.DUMMY.0"),
            (["-t", "2", "-T", "-s", "64", "-i", "0"], "vorpex.DUMMY.0"),
        ]
        for args, name in cases:
            with self.subTest(args=args):
                result = self.run_on(ramfs, [*args, "-I"])
                self.expect_refusal(
                    result, "vorpex: the file system of %s does not support direct I/O (-I)\n" % name)
                # Without -I the same run measures there.
                self.assertEqual(self.run_on(ramfs, args).returncode, 0)

    def test_record_size_the_device_cannot_transfer_direct_is_refused(self):
        image = self.path("ext4.img")
        with open(image, "wb") as f:
            f.truncate(32 * 1024 * 1024)
        made = subprocess.run(["mkfs.ext4", "-q", "-F", "-b", "4096", image], capture_output=True)
        if made.returncode != 0:
            self.skipTest("mkfs.ext4 failed: " + made.stderr.decode(errors="replace"))
        # A loop device of 4096-byte sectors; detached when its last user is gone.
        setup = ('dev=$(losetup --sector-size 4096 -f --show "%s") && mount "$dev" "$1" && '
                 'losetup -d "$dev" && rm -rf "$1/lost+found"' % image)
        result = self.run_on(setup, ["-s", "64", "-r", "1", "-i", "0", "-I"])
        self.expect_refusal(result, "vorpex: direct I/O (-I) on the file system of vorpex.tmp "
                                    "needs records of a multiple of 4096 bytes, not 1024\n")
        sweep = self.run_on(setup, ["-a", "-n", "64", "-g", "64", "-y", "2k", "-q", "8k", "-I"])
        self.expect_refusal(sweep, "not 2048\n")
        fits = self.run_on(setup, ["-s", "64", "-r", "4", "-i", "0", "-i", "1", "-I"])
        self.assertEqual(fits.returncode, 0, fits.stdout[-2000:])
        self.assertTrue(fits.stdout.endswith("left: \n"))


if __name__ == "__main__":
    unittest.main()
