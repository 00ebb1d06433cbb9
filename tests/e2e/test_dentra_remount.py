"""dentra -U: the unmount and mount programs between tree operations, with a
stand-in pair first on PATH and with the real ones on a loop-mounted ext4."""

import errno
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

import support
from support import DENTRA
from test_dentra import blocks, rows, samples_per_pass

# Logs its name, arguments, working directory and start time; umount fails the
# number of times the environment says, then succeeds. At the umount call the
# environment names, it can also remove the tree, send dentra a signal and
# fail, or let the
# user nobody try to put a link in place of the tree's first file: directly,
# or by moving level-1 directory 0 aside and making one of its own.
STAND_IN = """#!%s
import json, os, signal, sys, time
log = os.environ["DENTRA_STAND_IN_LOG"]
entry = {"program": os.path.basename(sys.argv[0]), "args": sys.argv[1:], "cwd": os.getcwd(),
         "time": time.monotonic()}
calls = 1
if entry["program"] == "umount":
    with open(log) if os.path.exists(log) else open(os.devnull) as f:
        calls += sum(1 for line in f if '"umount"' in line)
if calls == int(os.environ.get("DENTRA_REMOVE_TREE_AT", 0)) and entry["program"] == "umount":
    import shutil
    tree = os.environ["DENTRA_TREE"]
    for name in os.listdir(tree):
        if name.startswith("dentra_L1_"):
            shutil.rmtree(os.path.join(tree, name))
if calls == int(os.environ.get("DENTRA_ATTACK_AT", 0)) and entry["program"] == "umount":
    victim, target = os.environ["DENTRA_VICTIM"], os.environ["DENTRA_TARGET"]
    pid = os.fork()
    if pid == 0:
        os.setgroups([]); os.setgid(65534); os.setuid(65534)
        try:
            if os.environ["DENTRA_ATTACK"] == "swap":
                level1 = victim.split("/dentra_L1_0_L2_0/")[0]
                os.rename(level1, level1 + ".moved")
                os.makedirs(os.path.dirname(victim))
            else:
                os.unlink(victim)
            os.symlink(target, victim)
            os._exit(0)
        except OSError as error:
            os._exit(error.errno)
    entry["attack"] = os.waitstatus_to_exitcode(os.waitpid(pid, 0)[1])
with open(log, "a") as f:
    f.write(json.dumps(entry) + "\\n")
if entry["program"] == "umount":
    if calls == int(os.environ.get("DENTRA_SIGNAL_AT", 0)):
        os.kill(os.getppid(), signal.SIGTERM)
        sys.exit(1)
    sys.exit(1 if calls <= int(os.environ.get("DENTRA_UMOUNT_FAILURES", 0)) else 0)
sys.exit(int(os.environ.get("DENTRA_MOUNT_STATUS", 0)))
"""

TREE_OPERATIONS = 10
UNMOUNT_ATTEMPTS = 9
# Leaves room for the start of a stand-in and coarse sleep wake-ups, never less.
SLEEP_SLACK_S = 0.05


class StandInRemountTest(support.TempDirTest):
    PREFIX = "dentra_remount."

    def setUp(self):
        super().setUp()
        bin_dir = os.path.join(self.dir, "bin")
        os.mkdir(bin_dir)
        for program in ("umount", "mount"):
            path = os.path.join(bin_dir, program)
            with open(path, "w") as f:
                f.write(STAND_IN % sys.executable)
            os.chmod(path, 0o755)
        self.log = os.path.join(self.dir, "calls.log")
        self.env = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ["PATH"],
                        DENTRA_STAND_IN_LOG=self.log)

    def run_dentra(self, *args, cwd=None):
        return support.run([DENTRA, *args], cwd or self.dir, env=self.env)

    def calls(self):
        with open(self.log) as f:
            return [json.loads(line) for line in f]

    def test_failed_unmounts_pause_longer_each_time_then_one_mount_with_the_mount_point_alone(self):
        # Shell syntax in the name would run a command if any shell saw it.
        name = "mnt point;$(touch pwned)'`touch pwned`"
        os.mkdir(os.path.join(self.dir, name))
        failures = 2  # the full schedule of nine attempts is a unit test's
        self.env["DENTRA_UMOUNT_FAILURES"] = str(failures)
        result = self.run_dentra("-d", name, "-U", name, "-f", "1")
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertEqual([(r[0], r[1]) for r in rows(result.stdout)], [("A", 1)])

        calls = self.calls()
        expected = (["umount"] * (failures + 1) + ["mount"] +
                    ["umount", "mount"] * (TREE_OPERATIONS - 1))
        self.assertEqual([c["program"] for c in calls], expected)
        mount_point = os.path.join(self.dir, name)  # a relative -U is taken from the start
        for call in calls:
            self.assertEqual(call["args"], [mount_point])
            self.assertEqual(call["cwd"], "/")
        for attempt in range(1, failures + 1):
            waited = calls[attempt]["time"] - calls[attempt - 1]["time"]
            self.assertGreaterEqual(waited, attempt - SLEEP_SLACK_S, "sleep after attempt %d"
                                    % attempt)
        self.assertEqual(sorted(os.listdir(self.dir)), ["bin", "calls.log", name])
        self.assertEqual(os.listdir(mount_point), [])
        self.assertFalse(os.path.exists("/pwned"))

    def test_an_interrupt_during_the_remount_ends_the_run_once_it_is_over(self):
        # The sixth tree operation reads the files: the file tree is complete.
        self.env["DENTRA_SIGNAL_AT"] = "6"
        with open(os.path.join(self.dir, "keep.txt"), "w") as f:
            f.write("the user's")
        result = self.run_dentra("-U", "/unused", "-f", "3", "-s", "10")
        self.assertEqual(result.returncode, -signal.SIGTERM, result.stdout + result.stderr)
        self.assertEqual(rows(result.stdout), [])
        # The signal cuts the back-off short; the mount still follows.
        programs = [c["program"] for c in self.calls()]
        self.assertEqual(programs, ["umount", "mount"] * 6, "no retry after the signal")
        self.assertEqual(sorted(os.listdir(self.dir)), ["bin", "calls.log", "keep.txt"])

    def test_a_tree_removed_under_the_run_ends_it_without_climbing_out(self):
        # Deep enough that changes to ".." after failed entries could not leave self.dir.
        start = os.path.join(self.dir, *["up"] * 20)
        os.makedirs(start)
        # Before the third tree operation, which removes the directory tree.
        self.env.update(DENTRA_REMOVE_TREE_AT="3", DENTRA_TREE=start)
        result = self.run_dentra("-U", "/unused", "-f", "2", cwd=start)
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        self.assertTrue(result.stdout.endswith(
            "Chdir failed: ./dentra_L1_0: No such file or directory\n"), result.stdout)
        self.assertEqual(rows(result.stdout), [])
        self.assertEqual(os.listdir(start), [])
        for directory, names, files in os.walk(self.dir):
            self.assertFalse([n for n in names + files if n.startswith("dentra_")], directory)

    @unittest.skipIf(os.geteuid() != 0, "needs root to act as another user")
    def test_no_other_user_can_redirect_the_chmod_whatever_the_umask(self):
        victim = os.path.join(self.dir, "dentra_L1_0", "dentra_L1_0_L2_0", "dentra_file_0_0_0")
        cases = [
            # A shared directory with the sticky bit: nobody cannot reach into the tree.
            ("link", 0o1777, errno.EACCES, 0, "", ["bin", "calls.log", "secret"]),
            # Without it, nobody can move a level-1 directory aside and make its own.
            ("swap", 0o777, 0, 1, "Chdir failed: ./dentra_L1_0: not the directory this run "
             "made\n", ["bin", "calls.log", "dentra_L1_0", "dentra_L1_0.moved", "secret"]),
        ]
        for attack, mode, attack_result, status, message, left in cases:
            with self.subTest(attack=attack):
                os.chmod(self.dir, mode)
                target = os.path.join(self.dir, "secret")  # root's, to be opened up
                with open(target, "w") as f:
                    f.write("root's")
                os.chmod(target, 0o600)
                # Just before the chmod operation, the eighth.
                self.env.update(DENTRA_ATTACK_AT="8", DENTRA_ATTACK=attack, DENTRA_TARGET=target,
                                DENTRA_VICTIM=victim)
                result = support.run([DENTRA, "-U", "/unused", "-f", "1"], self.dir,
                                     env=self.env, umask=0)
                self.assertEqual(result.returncode, status, result.stdout + result.stderr)
                self.assertTrue(result.stdout.endswith(message), result.stdout)
                attacks = [c["attack"] for c in self.calls() if "attack" in c]
                self.assertEqual(attacks, [attack_result])
                self.assertEqual(os.stat(target).st_mode & 0o7777, 0o600)
                self.assertEqual(sorted(os.listdir(self.dir)), left)
                # What nobody made stays as it was.
                self.assertEqual(os.path.islink(victim), attack == "swap")
                subprocess.run(["rm", "-rf", victim.split("/dentra_L1_0_L2_0/")[0] + ".moved",
                                victim.split("/dentra_L1_0_L2_0/")[0], target, self.log],
                               check=True)

    def test_a_mount_that_fails_ends_the_run_once_with_its_tree_removed(self):
        # The fourth remount comes before the third operation, with a tree made.
        os.mkdir(os.path.join(self.dir, "mnt"))
        self.env["DENTRA_MOUNT_STATUS"] = "32"
        result = self.run_dentra("-d", "mnt", "-U", "mnt", "-f", "2")
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        mount_point = os.path.join(self.dir, "mnt")
        message = "Remount failed: %s: mount exited with status 32\n" % mount_point
        self.assertTrue(result.stdout.endswith(message), result.stdout[-500:])
        self.assertEqual(result.stdout.count("Remount failed"), 1)
        self.assertEqual(rows(result.stdout), [])
        self.assertEqual([c["program"] for c in self.calls()], ["umount", "mount"])
        self.assertEqual(os.listdir(mount_point), [])

    def test_remount_returns_to_a_starting_directory_of_any_length(self):
        deep = self.dir
        while len(deep) < 600:
            deep = os.path.join(deep, "d" * 100)
        os.makedirs(deep)
        self.env["DENTRA_UMOUNT_FAILURES"] = "0"
        result = self.run_dentra("-U", "/unused", "-f", "2", cwd=deep)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertEqual([(r[0], r[1]) for r in rows(result.stdout)], [("A", 2)])
        self.assertEqual(len(self.calls()), 2 * TREE_OPERATIONS)
        self.assertEqual(os.listdir(deep), [])

    def test_without_U_no_program_is_started(self):
        self.env["DENTRA_UMOUNT_FAILURES"] = "0"
        result = self.run_dentra("-f", "2", "-t")
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertEqual(len(blocks(result.stdout)), 13)
        self.assertFalse(os.path.exists(self.log))


def loop_mount_unavailable():
    reason = support.mount_namespace_unavailable("mkfs.ext4", "dumpe2fs", "losetup", "mount",
                                                 "umount")
    if reason is None and subprocess.run(["losetup", "-f"], capture_output=True).returncode != 0:
        reason = "no free loop device"
    return reason


# Inside a private mount namespace: an /etc/fstab that names the image, so that
# "mount <mount point>" alone mounts it, as dentra runs it. The listing is of
# the mounted image, also when dentra ended while it was unmounted.
NAMESPACE_SCRIPT = """
fstab=$1 mnt=$2 listing=$3; shift 3
mount --bind "$fstab" /etc/fstab || exit 90
mount "$mnt" || exit 91
"$@"
status=$?
mountpoint -q "$mnt" || mount "$mnt"
ls -A "$mnt" > "$listing"
umount "$mnt"
exit $status
"""
SETUP_FAILED = (90, 91)
LOOP_MOUNT_UNAVAILABLE = loop_mount_unavailable() or (
    None if shutil.which("mountpoint") else "mountpoint is not installed")

# The system's umount, then at the call the environment names a SIGTERM to
# dentra while its file system is unmounted.
SIGNALLING_UMOUNT = """#!/bin/sh
count=$(($(cat "$DENTRA_UMOUNT_COUNT" 2>/dev/null || echo 0) + 1))
echo $count > "$DENTRA_UMOUNT_COUNT"
%s "$@"
status=$?
[ $count -eq "$DENTRA_SIGNAL_AT" ] && kill -TERM $PPID
exit $status
"""


@unittest.skipIf(LOOP_MOUNT_UNAVAILABLE, LOOP_MOUNT_UNAVAILABLE)
class LoopMountRemountTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="dentra_ext4.")
        self.addCleanup(shutil.rmtree, self.tmp, True)
        self.image, self.mnt = os.path.join(self.tmp, "fs.img"), os.path.join(self.tmp, "mnt")
        self.fstab = os.path.join(self.tmp, "fstab")
        os.mkdir(self.mnt)
        with open(self.image, "wb") as f:
            f.truncate(32 << 20)
        subprocess.run(["mkfs.ext4", "-q", "-F", self.image], check=True)
        with open(self.fstab, "w") as f:
            f.write("%s %s ext4 loop 0 0\n" % (self.image, self.mnt))

    def run_on_image(self, *args, env=None, script=NAMESPACE_SCRIPT):
        """dentra's result and the image's entries afterwards."""
        listing = os.path.join(self.tmp, "listing")
        result = subprocess.run(
            ["unshare", "-m", "--propagation", "private", "sh", "-c", script,
             "sh", self.fstab, self.mnt, listing, DENTRA, "-d", self.mnt, "-U", self.mnt, *args],
            cwd=self.tmp, capture_output=True, text=True, timeout=600, env=env)
        if result.returncode in SETUP_FAILED:
            self.skipTest("could not mount the loop image: " + result.stderr.strip())
        with open(listing) as f:
            return result, f.read().split()

    def mount_count(self):
        # ext4 counts its mounts.
        superblock = subprocess.run(["dumpe2fs", "-h", self.image], capture_output=True,
                                    text=True, check=True).stdout
        return int(re.search(r"^Mount count:\s+(\d+)", superblock, re.M).group(1))

    def test_every_tree_operation_runs_on_a_fresh_mount(self):
        result, entries = self.run_on_image("-f", "2", "-t")
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        found = blocks(result.stdout)
        self.assertEqual({b["name"]: int(b["samples"]) for b in found}, samples_per_pass(2))
        self.assertEqual(entries, ["lost+found"])
        # The first mount, then one before each tree operation.
        self.assertEqual(self.mount_count(), 1 + TREE_OPERATIONS)

    def test_an_interrupt_while_unmounted_removes_the_tree_once_it_is_mounted_again(self):
        bin_dir = os.path.join(self.tmp, "bin")
        os.mkdir(bin_dir)
        with open(os.path.join(bin_dir, "umount"), "w") as f:
            f.write(SIGNALLING_UMOUNT % shutil.which("umount"))
        os.chmod(os.path.join(bin_dir, "umount"), 0o755)
        # The sixth unmount comes before the reads, with the file tree complete.
        env = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ["PATH"],
                   DENTRA_UMOUNT_COUNT=os.path.join(self.tmp, "count"), DENTRA_SIGNAL_AT="6")
        result, entries = self.run_on_image("-f", "2", env=env)
        self.assertEqual(result.returncode, 128 + signal.SIGTERM, result.stdout + result.stderr)
        self.assertEqual(entries, ["lost+found"])
        self.assertEqual(self.mount_count(), 1 + 6, "dentra mounted it again after the signal")

    def test_a_busy_mount_ends_the_run_with_the_unmount_failure(self):
        # A shell inside the mount keeps it busy: every unmount attempt fails
        # (nine, 45 s of pauses), and the run ends before any operation.
        held = NAMESPACE_SCRIPT.replace('"$@"\n', '(cd "$mnt" && exec sleep 600) & holder=$!\n'
                                        '"$@"\n', 1).replace(
            "status=$?\n", "status=$?\nkill $holder; wait $holder 2>/dev/null\n", 1)
        result, entries = self.run_on_image("-f", "2", script=held)
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        self.assertEqual(result.stdout.count("Remount failed"), 1, result.stdout[-500:])
        self.assertRegex(result.stdout, "Remount failed: %s: umount exited with status [1-9]\\d*\n$"
                         % re.escape(self.mnt))
        self.assertEqual(rows(result.stdout), [])
        self.assertEqual(entries, ["lost+found"])


if __name__ == "__main__":
    unittest.main()
