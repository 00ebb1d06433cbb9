"""bash tests/run checks the Debian packages of tests/debian-packages before
anything runs: as root it installs the missing ones, otherwise it names them
and stops. A copy of the script runs against stand-ins for dpkg-query,
apt-get, cmake and ctest that log their calls."""

import os
import shutil
import subprocess
import unittest

import support

REPO = os.path.join(support.HERE, "..", "..")

STUB = """#!/bin/sh
printf '%%s\\n' "$(basename "$0") $*" >> "%s"
%s
"""
# Installed unless the package's name is in $MISSING.
DPKG_QUERY = """for package; do :; done
case " $MISSING " in *" $package "*) echo "unknown ok not-installed" ;;
  *) echo "install ok installed" ;; esac"""


class TestCommand(support.TempDirTest):
    def setUp(self):
        super().setUp()
        os.chmod(self.dir, 0o755)
        os.makedirs(self.path("copy/tests"))
        for name in ("run", "debian-packages"):
            shutil.copy(os.path.join(REPO, "tests", name), self.path("copy/tests"))
        self.log = self.path("calls")
        os.makedirs(self.path("bin"))
        for tool, body in (("dpkg-query", DPKG_QUERY), ("apt-get", ""), ("cmake", ""),
                           ("ctest", "")):
            tool_path = self.path("bin/" + tool)
            with open(tool_path, "w") as f:
                f.write(STUB % (self.log, body))
            os.chmod(tool_path, 0o755)
        with open(self.log, "w"):
            pass
        os.chmod(self.log, 0o666)

    def run_script(self, missing, prefix=()):
        env = dict(os.environ, PATH=self.path("bin") + ":" + os.environ["PATH"],
                   MISSING=" ".join(missing))
        result = subprocess.run([*prefix, "bash", self.path("copy/tests/run")], env=env,
                                capture_output=True, text=True, timeout=60)
        with open(self.log) as f:
            calls = [" ".join(line.split()[:3]) for line in f if not line.startswith("dpkg-query")]
        return result, calls

    def test_nothing_missing_goes_straight_to_the_build(self):
        result, calls = self.run_script([])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(calls[0], "cmake -S .")
        self.assertFalse([c for c in calls if c.startswith("apt-get")])

    def test_without_root_the_missing_packages_are_named_and_nothing_runs(self):
        prefix = []
        if os.geteuid() == 0:
            if shutil.which("setpriv") is None:
                self.skipTest("setpriv is not installed")
            prefix = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"]
        result, calls = self.run_script(["python3-xlrd", "strace"], prefix)
        self.assertEqual(result.returncode, 3, result.stderr)
        self.assertIn("tests/run: missing Debian packages: python3-xlrd strace\n", result.stderr)
        self.assertEqual(calls, [])

    def test_as_root_the_missing_packages_are_installed_first(self):
        if os.geteuid() != 0:
            self.skipTest("needs root")
        result, calls = self.run_script(["python3-xlrd", "strace"])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(calls[:3], ["apt-get update", "apt-get install -y", "cmake -S ."])
        with open(self.log) as f:
            install = [line for line in f if line.startswith("apt-get install")][0]
        self.assertEqual(install.split()[-2:], ["python3-xlrd", "strace"])


class BuildWithoutTests(support.TempDirTest):
    def test_the_programs_need_no_googletest(self):
        build = self.path("build")
        configure = subprocess.run(
            ["cmake", "-S", REPO, "-B", build, "-DBUILD_TESTING=OFF",
             "-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON"], capture_output=True, text=True,
            timeout=120)
        self.assertEqual(configure.returncode, 0, configure.stdout + configure.stderr)
        targets = subprocess.run(["cmake", "--build", build, "--target", "help"],
                                 capture_output=True, text=True, timeout=60).stdout.split()
        self.assertIn("vorpex", targets)
        self.assertIn("dentra", targets)
        self.assertNotIn("vorpex_unit_tests", targets)
        self.assertFalse(os.path.exists(os.path.join(build, "CTestTestfile.cmake")))


if __name__ == "__main__":
    unittest.main()
