"""A real ssh between the hosts of a test cluster (cluster_net.py): one sshd
in each client's namespace, with a throwaway host key and a throwaway
client key in the test's directory, and a remote-shell wrapper that calls
ssh with that configuration alone. The machine's own ssh configuration and
keys are never read or changed."""

import os
import shutil
import subprocess
import time

SSHD = "/usr/sbin/sshd"
START_SECONDS = 15


def ssh_unavailable():
    """Why sshd and ssh can't be had here, or None."""
    for tool in (SSHD, "ssh", "ssh-keygen"):
        if shutil.which(tool) is None:
            return tool + " is not installed"
    return None


def _keygen(path):
    subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "", "-f", path],
                   check=True, capture_output=True, timeout=30)
    with open(path + ".pub") as f:
        return f.read().split()[:2]


class Sshds:
    """The started sshds, the remote-shell wrapper (rsh) that reaches them
    and the ssh configuration (config) the wrapper gives ssh."""

    def __init__(self, rsh, config):
        self.rsh = rsh
        self.config = config
        self.processes = []

    def close(self):
        for process in self.processes:
            process.kill()
            process.wait(timeout=START_SECONDS)
        self.processes = []


def start_sshd(cluster, hosts):
    """Starts one sshd in each host's namespace. Call close() on the result,
    also after a failure; the cluster's close ends them as well."""
    directory = os.path.join(cluster.directory, "ssh")
    os.mkdir(directory, 0o700)
    host_key = os.path.join(directory, "host_key")
    client_key = os.path.join(directory, "client_key")
    host_type, host_public = _keygen(host_key)
    client_type, client_public = _keygen(client_key)
    authorized = os.path.join(directory, "authorized_keys")
    with open(authorized, "w") as f:
        f.write("%s %s\n" % (client_type, client_public))
    known = os.path.join(directory, "known_hosts")
    with open(known, "w") as f:
        f.write("* %s %s\n" % (host_type, host_public))
    server_config = os.path.join(directory, "sshd_config")
    with open(server_config, "w") as f:
        f.write("Port 22\nListenAddress 0.0.0.0\nHostKey %s\nAuthorizedKeysFile %s\n"
                "PermitRootLogin prohibit-password\nPasswordAuthentication no\n"
                "KbdInteractiveAuthentication no\nUsePAM no\nStrictModes no\n"
                "PidFile none\nLogLevel ERROR\nMaxStartups 300\nMaxSessions 300\n"
                % (host_key, authorized))
    client_config = os.path.join(directory, "ssh_config")
    with open(client_config, "w") as f:
        f.write("Host *\n  User root\n  IdentityFile %s\n  IdentitiesOnly yes\n"
                "  UserKnownHostsFile %s\n  GlobalKnownHostsFile /dev/null\n"
                "  StrictHostKeyChecking yes\n  BatchMode yes\n  ConnectTimeout 20\n"
                "  LogLevel ERROR\n" % (client_key, known))
    rsh = os.path.join(directory, "rsh-ssh")
    with open(rsh, "w") as f:
        f.write('#!/bin/sh\nexec ssh -F "%s" "$@"\n' % client_config)
    os.chmod(rsh, 0o755)
    sshds = Sshds(rsh, client_config)
    try:
        _start(cluster, hosts, directory, server_config, sshds)
    except BaseException:
        sshds.close()
        raise
    return sshds


def _start(cluster, hosts, directory, server_config, sshds):
    # sshd's privilege separation needs /run/sshd: a private /run per host.
    # The far side's shell reads the login scripts of the user's home for
    # every command; each host gets an empty home of its own, as a fresh
    # node has, so that this machine's scripts neither run there nor count
    # in what the benchmarks time.
    home = os.path.expanduser("~root")
    for host in hosts:
        log = open(os.path.join(directory, "sshd-%s.log" % host), "w")
        sshds.processes.append(subprocess.Popen(cluster.command(
            host, "sh", "-c", 'mount -t tmpfs none /run && mkdir -m 755 /run/sshd && '
            'mount -t tmpfs -o mode=700 none "$2" && exec "$0" -D -e -f "$1"', SSHD,
            server_config, home),
            stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT))
        log.close()
    deadline = time.monotonic() + START_SECONDS
    waiting = list(hosts)
    while waiting:
        listening = subprocess.run(cluster.command(waiting[0], "ss", "-ltnH", "sport = :22"),
                                   capture_output=True, text=True, timeout=START_SECONDS)
        if listening.stdout.strip():
            waiting.pop(0)
            continue
        if time.monotonic() > deadline:
            raise RuntimeError("sshd did not start on %s: %s" % (
                waiting[0], open(os.path.join(directory, "sshd-%s.log" % waiting[0])).read()))
        time.sleep(0.1)
