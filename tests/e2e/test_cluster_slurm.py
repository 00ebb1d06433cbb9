"""The Slurm launcher, vorpex-slurm, on a real Slurm cluster of namespace
hosts (slurm_cluster.py): the master in the controller's host under salloc,
one client step per node. Every wait is bounded in time."""

import os
import signal
import subprocess
import time
import unittest

import slurm_cluster
from cluster_case import LOST_CLIENT_STATUS, RUN_SECONDS, UNAVAILABLE
from support import HERE, VORPEX, TempDirTest, run

LAUNCHER = os.path.realpath(os.path.join(HERE, "../../launcher/vorpex-slurm"))
NODES = ["node1", "node2", "node3"]
# The machine's own Slurm and munge set-up, which the tests must leave alone:
# the configuration as it was, and no file added where the daemons keep state
# (whose files a running system munged may itself touch).
MACHINE_CONFIGURATION = ["/etc/slurm", "/etc/munge"]
MACHINE_STATE = ["/var/log/slurm", "/var/log/munge", "/var/lib/munge", "/run/munge",
                 "/run/slurm", "/var/spool/slurmd", "/var/spool/slurmctld", "/var/lib/slurm"]


def machine_set_up():
    """The files of the machine's Slurm and munge places, with the times of
    the configuration's."""
    found = {}
    for place in MACHINE_CONFIGURATION + MACHINE_STATE:
        for root, dirs, files in os.walk(place):
            for name in [root] + [os.path.join(root, n) for n in dirs + files]:
                try:
                    found[name] = (os.lstat(name).st_mtime_ns
                                   if place in MACHINE_CONFIGURATION else 0)
                except OSError:
                    pass
    return found


class OutsideAnAllocation(TempDirTest):
    def test_outside_an_allocation_the_launcher_refuses(self):
        env = {k: v for k, v in os.environ.items() if not k.startswith("SLURM_")}
        result = run([LAUNCHER, "--vorpex", VORPEX, "-t", "1"], self.dir, timeout=30, env=env)
        self.assertEqual(result.returncode, 3, result.stdout + result.stderr)
        self.assertEqual(result.stderr, "vorpex-slurm: not inside a Slurm allocation: run it "
                                        "under salloc or sbatch\n")
        self.assertEqual(result.stdout, "")
        for args, message in ((["-t", "1", "-+m", "x"], "the client file (-+m) is the launcher's"),
                              (["--vorpex", "/no/such/vorpex"], "no vorpex program at the path"),
                              (["--workdir"], "--workdir needs a value"),
                              (["--nodes", "3"], "unknown option --nodes")):
            with self.subTest(args=args):
                result = run([LAUNCHER, *args], self.dir, timeout=30, env=env)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn(message, result.stderr)


@unittest.skipIf(UNAVAILABLE, UNAVAILABLE)
class SlurmLauncher(TempDirTest):
    def setUp(self):
        super().setUp()
        missing = slurm_cluster.programs_missing()
        self.assertEqual(missing, [], "Slurm programs missing (tests/debian-packages)")
        before = machine_set_up()
        self.addCleanup(lambda: self.assertEqual(machine_set_up(), before))
        self.slurm = slurm_cluster.SlurmCluster(self.dir, "master", NODES)
        self.addCleanup(self.slurm.close)
        self.work = self.path("work")
        self.scratch = self.path("tmp")
        for directory in (self.work, self.scratch):
            os.mkdir(directory)

    def launcher(self, *args):
        """salloc of every node around the launcher, in the work directory."""
        return ["salloc", "-N", str(len(NODES)), "--immediate=30", LAUNCHER, "--vorpex", VORPEX,
                *args]

    def environment(self):
        return dict(self.slurm.env, TMPDIR=self.scratch)

    def run_launcher(self, *args):
        result = subprocess.run(self.slurm.on("master", *self.launcher(*args)), cwd=self.work,
                                capture_output=True, text=True, timeout=RUN_SECONDS,
                                env=self.environment())
        return result

    def assert_nothing_left(self):
        self.assertTrue(self.slurm.wait_until_no_steps(), self.slurm.steps())
        self.assertTrue(self.slurm.wait_until_no_jobs(), self.slurm.jobs())
        self.assertTrue(self.slurm.net.wait_until_no("vorpex", ["master", *NODES]),
                        {h: self.slurm.net.programs(h) for h in ["master", *NODES]})
        self.assertEqual(os.listdir(self.scratch), [])  # the launcher's client file

    def run_batch(self, *args):
        """The launcher in an sbatch script: its status and the job's output."""
        script, output = self.path("job.sh"), self.path("job.out")
        with open(script, "w") as f:
            f.write("#!/bin/sh\n%s --vorpex %s %s\necho \"launcher status $?\"\n"
                    % (LAUNCHER, VORPEX, " ".join(args)))
        submitted = subprocess.run(
            self.slurm.on("master", "sbatch", "--parsable", "-N", str(len(NODES)), "--chdir",
                          self.work, "--output", output, script),
            capture_output=True, text=True, timeout=slurm_cluster.TOOL_SECONDS,
            env=self.environment())
        self.assertEqual(submitted.returncode, 0, submitted.stderr)
        job = submitted.stdout.strip().split(";")[0]
        deadline = time.monotonic() + RUN_SECONDS
        while self.slurm.run("squeue", "-h", "-j", job).stdout.strip():
            self.assertLess(time.monotonic(), deadline, "job %s still running" % job)
            time.sleep(0.3)
        with open(output) as f:
            out = f.read()
        status = out.rsplit("launcher status ", 1)[-1].strip()
        return int(status) if status.isdigit() else -1, out

    def test_a_three_node_throughput_run(self):
        # Under salloc the master runs on the controller's host; in a batch
        # job on the first node, beside that node's client.
        for how in ("salloc", "sbatch"):
            with self.subTest(how=how):
                args = ("-t", "3", "-s", "256", "-r", "4", "-i", "0", "-i", "1", "-w")
                if how == "salloc":
                    result = self.run_launcher(*args)
                    status, out = result.returncode, result.stdout + result.stderr
                else:
                    status, out = self.run_batch(*args)
                self.assertEqual(status, 0, out[-3000:] + self.slurm.logs())
                self.assertIn("\tNetwork distribution mode enabled.\n", out)
                for words in ("initial writers", "rewriters", "readers", "re-readers"):
                    self.assertEqual(out.count("Children see throughput for  3 " + words)
                                     + out.count("Children see throughput for 3 " + words), 1,
                                     words)
                self.assertIn("Min xfer \t\t\t\t\t=     256.00 KB", out)
                self.assertIn("\nvorpex test complete.\n", out)
                # Three clients, each in the work directory (by default the
                # current one).
                self.assertEqual(sorted(os.listdir(self.work)),
                                 ["vorpex.DUMMY.%d" % n for n in range(3)])
                for name in os.listdir(self.work):
                    self.assertEqual(os.path.getsize(os.path.join(self.work, name)), 256 * 1024)
                    os.remove(os.path.join(self.work, name))
                self.assert_nothing_left()

    def test_a_speed_check(self):
        result = self.run_launcher("--workdir", self.work, "-+t", "-s", "1024", "-r", "64")
        self.assertEqual(result.returncode, 0, result.stdout[-3000:] + result.stderr)
        out = result.stdout
        self.assertIn("Checking 3 clients\n", out)
        self.assertEqual(out.count("* >>>>>     Client Network Speed check      <<<<< *"), 1)
        self.assertIn("Count 16\n", out)
        for node in NODES:
            lines = [line for line in out.splitlines() if line.startswith(node + " ")]
            self.assertEqual(len(lines), 2, out)
            self.assertIn("received        1024 Kbytes @", lines[0])
            self.assertIn("sent           1024 Kbytes @", lines[1])
        self.assertEqual(out.count("master                sent           1024 kbytes @"), 3)
        self.assert_nothing_left()

    def start_long_run(self):
        """Three streams whose initial write lasts about 10 s (5 ms of
        compute per record)."""
        master = subprocess.Popen(
            self.slurm.on("master", *self.launcher("-t", "3", "-s", "8m", "-r", "4", "-J", "5",
                                                   "-i", "0")),
            cwd=self.work, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
            env=self.environment(), start_new_session=True)
        self.addCleanup(lambda: master.poll() is None and os.killpg(master.pid, signal.SIGKILL))
        return master

    def test_a_node_whose_step_is_killed_ends_the_run(self):
        master = self.start_long_run()
        seen = self.wait_for_output(master, "Test running:", 90)
        # One step per node, each on its own.
        running = self.slurm.steps()
        self.assertEqual(sorted(node for _, node in running), NODES, (running, seen))
        steps = [step for step, node in running if node == "node2"]
        cancelled = self.slurm.run("scancel", steps[0])
        self.assertEqual(cancelled.returncode, 0, cancelled.stderr)
        out = seen + master.communicate(timeout=RUN_SECONDS)[0]
        self.assertEqual(master.returncode, LOST_CLIENT_STATUS, out[-3000:])
        self.assertIn("\nClient 1 (node2) ended during the phase without sending its results\n",
                      out)
        self.assertNotIn("Children see", out)
        self.assert_nothing_left()
        # The clients told to end removed their files; the killed one could not.
        self.assertEqual(os.listdir(self.work), ["vorpex.DUMMY.1"])

    def test_an_interrupt_ends_every_step_and_removes_the_files(self):
        master = self.start_long_run()
        self.wait_for_output(master, "Test running:", 90)
        # What Ctrl-C reaches on a terminal: the master and its sruns (salloc
        # keeps the terminal's interrupt from itself).
        for pid in self.slurm.net.pids("master"):
            try:
                with open("/proc/%d/comm" % pid) as f:
                    if f.read().strip() in ("vorpex", "srun"):
                        os.kill(pid, signal.SIGINT)
            except OSError:
                pass
        out = master.communicate(timeout=RUN_SECONDS)[0]
        self.assertEqual(master.returncode, 128 + signal.SIGINT, out[-3000:])
        self.assertIn("\nvorpex: interrupted\n", out)
        self.assert_nothing_left()
        self.assertEqual(os.listdir(self.work), [])


if __name__ == "__main__":
    unittest.main()
