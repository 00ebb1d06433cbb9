"""-U: the file system under the test file is unmounted and mounted again
before every pass, by the system's own utilities run without a shell. The test
builds a small ext4 image, names it in an /etc/fstab bind-mounted over the
real one inside a private mount namespace, and runs a row on it."""

import os
import re
import subprocess
import unittest

import support
import test_single as common

# The mount point's name carries blanks and shell syntax, which a shell would
# split or run; the utilities must see it as one argument.
MOUNT_DIR = "mnt point; $(touch pwned) `touch pwned2` & |"
EXECVE = re.compile(r'^(\d+) +execve\("[^"]*", \["(u?mount)", "(.*)"\], ')
REMOUNT_FAILED = 189  # exit status of a remount that did not happen
EXITED = re.compile(r"^(\d+) +\+\+\+ exited with (\d+) \+\+\+")

# Inside the namespace: the bind-mounted fstab, the first mount, the traced
# run, then what the run left on the file system.
SCRIPT = r"""
mount --bind "$FSTAB" /etc/fstab || exit 90
mount "$MNT" || exit 91
strace -f -q -s 4096 -e trace=execve -e signal=none -o "$TRACE" \
    "$VORPEX" -U "$MNT" -f "$MNT/test file" -s 64 -r 4 -i 0 -i 1 > "$OUT" 2>&1
status=$?
ls -A "$MNT" > "$LEFT"
if mountpoint -q "$MNT"; then echo mounted > "$MOUNTED"; fi
exit $status
"""


def fstab_escape(path):
    return path.replace("\\", "\\134").replace(" ", "\\040").replace("\t", "\\011")


class Remount(common.TempDirTest):
    def setUp(self):
        super().setUp()
        reason = support.mount_namespace_unavailable("mkfs.ext4", "strace", "mount", "umount")
        if reason is None and not os.path.exists("/dev/loop-control"):
            reason = "no loop devices on this machine"
        if reason:
            self.skipTest(reason)

    def run_on_image(self, script):
        """The namespace script's result and the run's output, on a new image."""
        image, mnt = self.path("fs.img"), self.path(MOUNT_DIR)
        with open(image, "wb") as f:
            f.truncate(16 * 1024 * 1024)
        subprocess.run(["mkfs.ext4", "-q", "-F", image], check=True, capture_output=True)
        os.mkdir(mnt)
        self.write_file("fstab", ("%s %s ext4 loop,defaults 0 0\n"
                                  % (fstab_escape(image), fstab_escape(mnt))).encode())
        env = dict(common.traced_env(), FSTAB=self.path("fstab"), MNT=mnt, TRACE=self.path("trace"),
                   VORPEX=os.path.abspath(common.VORPEX), OUT=self.path("out"),
                   LEFT=self.path("left"), MOUNTED=self.path("mounted"))
        result = subprocess.run(["unshare", "-m", "sh", "-c", script], env=env, cwd=self.dir,
                                capture_output=True, text=True, timeout=600)
        out = self.read_file("out").decode(errors="replace") if os.path.exists(self.path("out")) else ""
        if result.returncode in (90, 91):
            self.skipTest("the loop mount is refused here: " + result.stderr.strip())
        return result, out, mnt

    def test_a_busy_mount_ends_the_run_once_without_its_test_file(self):
        # A shell inside the mount keeps it busy: the nine unmount attempts
        # (45 s of pauses) all fail and the run ends before its first pass.
        held = SCRIPT.replace("strace ", '(cd "$MNT" && exec sleep 600) & holder=$!\nstrace ', 1)
        held = held.replace("status=$?\n", "status=$?\nkill $holder; wait $holder\n", 1)
        result, out, mnt = self.run_on_image(held)
        self.assertEqual(result.returncode, REMOUNT_FAILED, out[-2000:] + result.stderr)
        self.assertEqual(out.count("Remount failed"), 1, out[-2000:])
        self.assertRegex(out, "\nRemount failed: %s: umount exited with status [1-9]\\d*\n$"
                         % re.escape(mnt))
        self.assertEqual(common.rows(out), [])
        self.assertEqual(self.read_file("left"), b"lost+found\n")

    def test_every_pass_remounts_the_file_system_of_the_test_file(self):
        result, out, mnt = self.run_on_image(SCRIPT)
        self.assertEqual(result.returncode, 0, out[-2000:] + result.stderr)

        with open(self.path("trace")) as f:
            trace = f.read().splitlines()
        runs, exits = [], {}
        for line in trace:
            # execvp's tries along PATH that found nothing are not runs.
            if (m := EXECVE.match(line)) and line.rstrip().endswith("= 0"):
                runs.append((m.group(1), m.group(2), m.group(3)))
            elif m := EXITED.match(line):
                exits[m.group(1)] = int(m.group(2))
        # Two passes of each of the two tests, an unmount and a mount before each.
        self.assertEqual([(program, argument) for _, program, argument in runs],
                         [("umount", mnt), ("mount", mnt)] * 4)
        self.assertEqual([exits.get(pid) for pid, _, _ in runs], [0] * 8, "every utility succeeded")

        self.assertEqual(len(common.rows(out)), 1, out[-2000:])
        self.assertEqual(len(common.rows(out)[0]), 6)
        self.assertEqual(self.read_file("left"), b"lost+found\n")  # the row removed its file
        self.assertEqual(self.read_file("mounted"), b"mounted\n")  # mounted again after the last pass
        self.assertEqual(sorted(os.listdir(self.dir)),
                         sorted(["fs.img", MOUNT_DIR, "fstab", "trace", "out", "left", "mounted"]))


if __name__ == "__main__":
    unittest.main()
