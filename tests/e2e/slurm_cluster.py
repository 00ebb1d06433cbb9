"""A Slurm cluster on the namespace hosts of cluster_net.py: slurmctld on the
first host, one slurmd per other host (each with its own host name, spool,
pid and log files), and one munged for all of them, since its socket is a
file that network namespaces do not separate. Everything lives under the
given directory; SLURM_CONF points every daemon and command at its
slurm.conf, so nothing of the machine's own Slurm or munge set-up is read
or touched.

A slurmd enters its host with nsenter --net rather than ip netns exec: the
latter mounts a fresh /sys, which hides the cgroup mounts slurmd checks."""

import os
import shutil
import signal
import subprocess
import time

import cluster_net

PROGRAMS = ("munged", "slurmctld", "slurmd", "slurmstepd", "srun", "salloc", "scontrol",
            "sinfo", "squeue", "scancel", "nsenter")
READY_SECONDS = 60  # the controller's start and the nodes' registration
STOP_SECONDS = 15  # a daemon's end on SIGTERM before SIGKILL
TOOL_SECONDS = 30  # any one Slurm command


def programs_missing():
    """The Slurm or munge programs that are not installed (an empty list when
    all are)."""
    found = [p for p in PROGRAMS if shutil.which(p) is None
             and not os.path.exists(os.path.join("/usr/sbin", p))]
    return found


class SlurmCluster:
    """cluster_net's hosts (the controller first) with Slurm on them. Use as a
    context manager, or call close(), which also removes a half-built one."""

    def __init__(self, directory, controller, nodes):
        self.directory = directory
        self.controller = controller
        self.nodes = list(nodes)
        self.daemons = []
        self.net = None
        self.conf = os.path.join(directory, "slurm.conf")
        self.env = dict(os.environ, SLURM_CONF=self.conf)
        for name in [n for n in self.env if n.startswith(("SLURM_", "SALLOC_", "SRUN_", "SBATCH_"))]:
            if name != "SLURM_CONF":
                del self.env[name]
        try:
            self.net = cluster_net.Cluster(directory, [controller, *self.nodes])
            self._start()
        except BaseException:
            self.close()
            raise

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def on(self, host, *args):
        """The argument vector that runs args on the host: its network, its
        host name and the private hosts file."""
        return ["nsenter", "--net=/run/netns/" + self.net.namespace(host), "unshare", "-m", "-u",
                "sh", "-c", 'mount --make-rprivate / && mount --bind "$0" /etc/hosts && '
                'hostname "$1" && shift && exec "$@"', self.net.hosts_file, host, *args]

    def run(self, *args, timeout=TOOL_SECONDS):
        """A Slurm command on the controller's host."""
        return subprocess.run(self.on(self.controller, *args), capture_output=True, text=True,
                              timeout=timeout, env=self.env)

    def _daemon(self, host, *args):
        log = open(os.path.join(self.directory, "%s-%s.out" % (os.path.basename(args[0]), host)),
                   "w")
        command = self.on(host, *args) if host else list(args)
        self.daemons.append(subprocess.Popen(command, stdout=log, stderr=subprocess.STDOUT,
                                             env=self.env))
        log.close()

    def _start(self):
        d = self.directory
        munge = os.path.join(d, "munge")
        os.mkdir(munge, 0o700)
        # munged's socket must be reachable by everyone: its directory and
        # the ones above it need execute permission for all.
        os.chmod(d, 0o711)
        sockets = os.path.join(d, "munge-socket")
        os.mkdir(sockets, 0o755)
        key = os.path.join(munge, "munge.key")
        with open(os.open(key, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600), "wb") as f:
            f.write(os.urandom(1024))
        self.munge_socket = os.path.join(sockets, "munge.socket")
        self._daemon(None, "munged", "--foreground", "--key-file=" + key,
                     "--socket=" + self.munge_socket, "--pid-file=" + os.path.join(munge, "pid"),
                     "--log-file=" + os.path.join(munge, "log"),
                     "--seed-file=" + os.path.join(munge, "seed"))
        for sub in ("state", "nodes"):
            os.mkdir(os.path.join(d, sub))
        node_lines = "".join("NodeName=%s NodeAddr=%s CPUs=1 State=UNKNOWN\n"
                             % (n, self.net.address[n]) for n in self.nodes)
        with open(self.conf, "w") as f:
            f.write("""ClusterName=vx
SlurmctldHost={ctl}({ctl_addr})
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket={sock}
SlurmUser=root
SlurmdUser=root
StateSaveLocation={d}/state
SlurmdSpoolDir={d}/nodes/%n
SlurmdPidFile={d}/nodes/%n.pid
SlurmdLogFile={d}/nodes/%n.log
SlurmctldPidFile={d}/slurmctld.pid
SlurmctldLogFile={d}/slurmctld.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
MpiDefault=none
ReturnToService=2
SelectType=select/linear
SchedulerType=sched/builtin
JobAcctGatherType=jobacct_gather/none
KillWait=2
{nodes}PartitionName=all Nodes={names} Default=YES MaxTime=INFINITE State=UP
""".format(ctl=self.controller, ctl_addr=self.net.address[self.controller],
           sock=self.munge_socket, d=d, nodes=node_lines, names=",".join(self.nodes)))
        self._wait_for(lambda: os.path.exists(self.munge_socket), "munged's socket")
        self._daemon(self.controller, "slurmctld", "-D", "-i")
        for node in self.nodes:
            self._daemon(node, "slurmd", "-D", "-N", node)
        self._wait_for(self._all_idle, "every node idle in sinfo")

    def _all_idle(self):
        found = self.run("sinfo", "-h", "-N", "-o", "%N %T")
        states = dict(line.split() for line in found.stdout.splitlines() if line.strip())
        return all(states.get(n) == "idle" for n in self.nodes)

    def _wait_for(self, ready, what):
        deadline = time.monotonic() + READY_SECONDS
        while not ready():
            for daemon in self.daemons:
                if daemon.poll() is not None:
                    raise RuntimeError("%s ended with status %d while waiting for %s: %s"
                                       % (daemon.args, daemon.returncode, what, self.logs()))
            if time.monotonic() > deadline:
                raise RuntimeError("no %s after %d s: %s" % (what, READY_SECONDS, self.logs()))
            time.sleep(0.3)

    def logs(self):
        """The tail of every daemon's log, for a failure message."""
        texts = []
        for root, _, files in os.walk(self.directory):
            for name in files:
                if name.endswith((".log", ".out")) or name == "log":
                    try:
                        with open(os.path.join(root, name), errors="replace") as f:
                            texts.append("== %s\n%s" % (name, f.read()[-1500:]))
                    except OSError:
                        pass
        return "\n".join(texts)

    def steps(self):
        """The job steps running, as (step id, node list) pairs."""
        found = self.run("squeue", "-h", "-s", "-o", "%i %N")
        return [tuple(line.split()) for line in found.stdout.splitlines() if line.strip()]

    def jobs(self):
        """squeue's lines for the jobs still known, completing ones included."""
        return self.run("squeue", "-h").stdout.strip()

    def wait_until_no_steps(self, seconds=30):
        return self._wait_until_empty(self.steps, seconds)

    def wait_until_no_jobs(self, seconds=30):
        # A job that has ended shows as completing (CG) until its nodes report back.
        return self._wait_until_empty(self.jobs, seconds)

    @staticmethod
    def _wait_until_empty(listing, seconds):
        deadline = time.monotonic() + seconds
        while listing():
            if time.monotonic() > deadline:
                return False
            time.sleep(0.3)
        return True

    def close(self):
        for daemon in reversed(self.daemons):
            if daemon.poll() is None:
                daemon.send_signal(signal.SIGTERM)
                try:
                    daemon.wait(STOP_SECONDS)
                except subprocess.TimeoutExpired:
                    daemon.kill()
                    daemon.wait(STOP_SECONDS)
        self.daemons = []
        if self.net is not None:
            self.net.close()  # whatever is left in a host: slurmstepd, steps
            self.net = None
