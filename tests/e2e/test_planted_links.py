"""End-to-end tests of vorpex run by root in a directory that others can write
(a sticky directory, as /tmp is): another user has planted links at the names
vorpex picks itself. The run may fail, but the files the links point to, and
the links, stay as they were, and no file appears where a dangling link
points. A name the user gives is used as given."""
import os
import pwd
import re
import shutil
import unittest

import support
from support import VORPEX
from test_single import traced_env
from test_throughput_abort import processes_in

RUN_TIMEOUT = 120
SECRET = b"root's own data\n"

# Arguments, the name planted, the status of the run that refuses it, and the
# files of its own it leaves (the latency files of the write test it ran, and
# the test file that a failed read test leaves in place).
CASES = [
    (["-s", "64", "-r", "4", "-i", "0"], "vorpex.tmp", 44, []),
    (["-s", "64", "-r", "4", "-i", "0", "-i", "6"], "vorpex.tmp", 44, []),
    (["-t", "1", "-s", "64", "-r", "4", "-i", "0"], "vorpex.DUMMY.0", 125, []),
    (["-t", "2", "-T", "-s", "64", "-r", "4", "-i", "0"], "vorpex.DUMMY.1", 125, []),
    (["-t", "1", "-+U", "-s", "64", "-r", "4", "-i", "0"], "vorpex.DUMMY.0", 125, []),
    (["-Q", "-s", "64", "-r", "4", "-i", "0"], "wol.dat", 40, []),
    (["-Q", "-s", "64", "-r", "4", "-i", "0", "-i", "1"], "rol.dat", 56,
     ["rwol.dat", "vorpex.tmp", "wol.dat"]),
    (["-t", "1", "-Q", "-s", "64", "-r", "4", "-i", "0"], "Child_0_wol.dat", 40, []),
    (["-t", "1", "-+T", "-s", "64", "-r", "4", "-i", "0"], "Child_0.log", 40, []),
]


class PlantedLinks(support.TempDirTest):
    PREFIX = "vorpex-links-"

    def setUp(self):
        super().setUp()
        if os.geteuid() != 0:
            self.skipTest("needs root: root is the user whom the links would redirect")
        self.nobody = pwd.getpwnam("nobody")
        # Others must reach the shared directory; root's files stay private.
        os.chmod(self.dir, 0o755)
        self.private = self.path("private")
        os.mkdir(self.private, 0o700)

    def shared_dir(self, name):
        path = self.path(name)
        os.mkdir(path)
        os.chmod(path, 0o1777)
        return path

    def plant(self, directory, name, target):
        link = os.path.join(directory, name)
        os.symlink(target, link)
        os.lchown(link, self.nobody.pw_uid, self.nobody.pw_gid)
        return link

    def test_links_at_the_programs_own_names_are_not_followed(self):
        for number, (args, name, status, left) in enumerate(CASES):
            for dangling in (False, True):
                with self.subTest(args=args, name=name, dangling=dangling):
                    target = os.path.join(self.private, f"target{number}{dangling:d}")
                    if not dangling:
                        with open(target, "wb") as f:
                            f.write(SECRET)
                        os.chmod(target, 0o600)
                    directory = self.shared_dir(f"case{number}{dangling:d}")
                    link = self.plant(directory, name, target)
                    run = support.run([VORPEX, *args], directory, RUN_TIMEOUT)
                    self.assertEqual(run.returncode, status, run.stdout[-2000:] + run.stderr)
                    self.assertEqual(sorted(os.listdir(directory)), sorted([name, *left]))
                    self.assertEqual(os.readlink(link), target)
                    if dangling:
                        self.assertFalse(os.path.lexists(target))
                    else:
                        with open(target, "rb") as f:
                            self.assertEqual(f.read(), SECRET)
                        self.assertEqual(os.stat(target).st_mode & 0o7777, 0o600)
                    self.assertEqual(processes_in(directory), [])

    def test_names_the_user_gives_are_used_as_given(self):
        directory = self.shared_dir("given")
        target = os.path.join(self.private, "given-target")
        link = self.plant(directory, "mine", target)
        run = support.run([VORPEX, "-f", "mine", "-s", "64", "-r", "4", "-i", "0", "-w"],
                          directory, RUN_TIMEOUT)
        self.assertEqual(run.returncode, 0, run.stdout[-2000:] + run.stderr)
        self.assertEqual(os.path.getsize(target), 64 * 1024)
        self.assertEqual(os.readlink(link), target)

    def test_new_files_are_made_exclusively(self):
        # Whatever appears at the name between the removal of an old file and
        # the creation of the new one must not be opened: O_EXCL says so.
        if shutil.which("strace") is None:
            self.skipTest("strace is not installed")
        directory = self.shared_dir("exclusive")
        with open(os.path.join(directory, "sheet.xls"), "wb") as f:
            f.write(b"an old worksheet")
        trace = self.path("trace")
        run = support.run(["strace", "-f", "-q", "-e", "trace=open,openat,creat", "-o", trace,
                           VORPEX, "-s", "64", "-r", "4", "-i", "0", "-i", "6", "-b",
                           "sheet.xls"], directory, RUN_TIMEOUT, env=traced_env())
        self.assertEqual(run.returncode, 0, run.stdout[-2000:] + run.stderr)
        with open(trace) as f:
            calls = f.read()
        test_file = re.findall(r'.*"vorpex\.tmp".*', calls)
        sheet = re.findall(r'.*"sheet\.xls".*O_CREAT.*', calls)
        self.assertTrue(test_file and all("O_NOFOLLOW" in call for call in test_file), calls)
        self.assertTrue(any("O_CREAT|O_EXCL" in call for call in test_file), calls)
        self.assertTrue(sheet and all("O_EXCL" in call for call in sheet), calls)

if __name__ == "__main__":
    unittest.main()
