"""A small cluster on this machine for the cluster-mode tests: one network
namespace per host, all on one bridge (in a namespace of its own, so the
machine's own network is never touched), host names resolved through a
private hosts file that each command sees in a private mount namespace,
and a remote-shell stand-in that runs a command line on a host the way a
remote shell does on the far side (through sh -c)."""

import os
import shutil
import signal
import subprocess
import time

SUBNET = "10.213.0."
TOOL_SECONDS = 20  # any one ip/kill command


def cluster_unavailable():
    """Why the namespaces can't be had here, or None."""
    if os.geteuid() != 0:
        return "needs root for network and mount namespaces"
    for tool in ("ip", "unshare", "hostname", "sh"):
        if shutil.which(tool) is None:
            return tool + " is not installed"
    name = "vxprobe%d" % os.getpid()
    probe = subprocess.run(["ip", "netns", "add", name], capture_output=True, text=True)
    if probe.returncode != 0:
        return "ip netns is refused here: " + probe.stderr.strip()
    subprocess.run(["ip", "netns", "del", name], capture_output=True)
    probe = subprocess.run(["unshare", "-m", "-u", "true"], capture_output=True, text=True)
    if probe.returncode != 0:
        return "unshare -m -u is refused here: " + probe.stderr.strip()
    return None


def _ip(*args):
    subprocess.run(["ip", *args], check=True, capture_output=True, timeout=TOOL_SECONDS)


class Cluster:
    """Hosts by name. Use as a context manager, or call close() (also after
    a failure: it removes whatever part of the cluster exists)."""

    def __init__(self, directory, hosts):
        self.directory = directory
        self.prefix = "vx%d_" % os.getpid()
        self.switch = self.prefix + "sw"
        self.namespaces = []
        self.address = {}
        self.hosts_file = os.path.join(directory, "hosts")
        self.host_exec = os.path.join(directory, "on-host")
        self.rsh = os.path.join(directory, "rsh")
        try:
            self._build(hosts)
        except BaseException:
            self.close()
            raise

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def namespace(self, host):
        return self.prefix + host

    def _build(self, hosts):
        _ip("netns", "add", self.switch)
        self.namespaces.append(self.switch)
        _ip("-n", self.switch, "link", "add", "br0", "type", "bridge", "forward_delay", "0")
        _ip("-n", self.switch, "link", "set", "br0", "up")
        for number, host in enumerate(hosts, start=1):
            ns = self.namespace(host)
            _ip("netns", "add", ns)
            self.namespaces.append(ns)
            port = "p%d" % number
            _ip("-n", self.switch, "link", "add", port, "type", "veth", "peer", "name", "eth0",
                "netns", ns)
            _ip("-n", self.switch, "link", "set", port, "master", "br0", "up")
            self.address[host] = SUBNET + str(number)
            _ip("-n", ns, "addr", "add", self.address[host] + "/24", "dev", "eth0")
            _ip("-n", ns, "link", "set", "eth0", "up")
            _ip("-n", ns, "link", "set", "lo", "up")
        with open(self.hosts_file, "w") as f:
            f.write("127.0.0.1 localhost\n")
            for host, address in self.address.items():
                f.write("%s %s\n" % (address, host))
        # on-host HOST COMMAND...: the command in the host's namespace, with the
        # host's name and the private hosts file.
        with open(self.host_exec, "w") as f:
            f.write('#!/bin/sh\nhost="$1"; shift\n'
                    'exec ip netns exec "%s$host" unshare -m -u sh -c '
                    '\'mount --bind "$0" /etc/hosts && hostname "$1" && shift && exec "$@"\' '
                    '"%s" "$host" "$@"\n' % (self.prefix, self.hosts_file))
        # rsh HOST -n COMMANDLINE, as a remote shell takes it.
        with open(self.rsh, "w") as f:
            f.write('#!/bin/sh\nhost="$1"; shift\n[ "$1" = -n ] && shift\n'
                    'echo "$host $*" >> "%s"\n'
                    'exec "%s" "$host" sh -c "$*" </dev/null\n'
                    % (os.path.join(self.directory, "rsh.log"), self.host_exec))
        for script in (self.host_exec, self.rsh):
            os.chmod(script, 0o755)

    def command(self, host, *args):
        """The argument vector that runs args on the host."""
        return [self.host_exec, host, *args]

    def pids(self, host):
        ns = self.namespace(host)
        found = subprocess.run(["ip", "netns", "pids", ns], capture_output=True, text=True,
                               timeout=TOOL_SECONDS)
        return [int(p) for p in found.stdout.split()]

    def programs(self, host):
        """The names of the programs running on the host."""
        names = []
        for pid in self.pids(host):
            try:
                with open("/proc/%d/comm" % pid) as f:
                    names.append(f.read().strip())
            except OSError:
                pass
        return names

    def wait_until_no(self, program, hosts, seconds=15):
        """True once no host runs the program (polled, at most `seconds`)."""
        deadline = time.monotonic() + seconds
        while True:
            if not any(program in self.programs(h) for h in hosts):
                return True
            if time.monotonic() > deadline:
                return False
            time.sleep(0.2)

    def close(self):
        for ns in reversed(self.namespaces):
            found = subprocess.run(["ip", "netns", "pids", ns], capture_output=True, text=True,
                                   timeout=TOOL_SECONDS)
            for pid in found.stdout.split():
                try:
                    os.kill(int(pid), signal.SIGKILL)
                except OSError:
                    pass
            subprocess.run(["ip", "netns", "del", ns], capture_output=True, timeout=TOOL_SECONDS)
        self.namespaces = []
