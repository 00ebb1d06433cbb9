"""Cluster mode against hostile and lost peers: only the run's own master
and clients are heard, and no client is left holding its file. The hostile
peers build their records from the record tables in cluster_peer.py."""

import os
import re
import signal
import subprocess
import time
import unittest

import cluster_peer
from cluster_case import LOST_CLIENT_STATUS, RUN_SECONDS, ClusterTest
from support import VORPEX, TempDirTest

E2E = os.path.dirname(os.path.abspath(__file__))
PEER = os.path.join(E2E, "cluster_peer.py")
WIRE_H = os.path.join(E2E, "..", "..", "vorpex", "cluster", "wire.h")
SETTINGS_H = os.path.join(E2E, "..", "..", "vorpex", "base", "settings.h")
CLIENT_BOUND_SECONDS = 25  # a client that lost its master ends within about 20 s


def macro_lines(source, macro):
    """The X(...) argument lists of a list macro, one per line."""
    block = source[source.index("#define %s(X)" % macro):]
    found = []
    for line in block.splitlines()[1:]:
        match = re.match(r"\s*X\((.*?)\)\s*(?:/\*.*\*/)?\s*\\?\s*$", line)
        if match:
            found.append([part.strip() for part in match.group(1).split(",")])
        if not line.rstrip().endswith("\\"):
            break
    return found


class RecordTables(TempDirTest):
    def test_the_peers_tables_are_the_programs(self):
        with open(WIRE_H) as f:
            wire = f.read()
        with open(SETTINGS_H) as f:
            settings = f.read()
        constants = {name: int(value) for name, value in
                     re.findall(r"constexpr \w+ (ORDER_SECRET_\w+) = (\d+);", wire)}
        number = lambda text: constants[text] if text in constants else int(text)
        report = re.findall(r"REPORT_FIELD\((\w+), (\d+), (\d+), \w+\)", wire)
        self.assertEqual([(n, int(o), int(w)) for n, o, w in report],
                         [f[:3] for f in cluster_peer.REPORT_FIELDS])
        order = [(n, number(o), number(w))
                 for n, o, w, _ in macro_lines(wire, "CLIENT_ORDER_OWN_FIELDS")]
        order += [("reserved", int(o), int(w))
                  for o, w in macro_lines(wire, "CLIENT_ORDER_RESERVED_SLOTS")]
        order += [(parts[1], int(parts[-3]), int(parts[-2]))
                  for parts in macro_lines(settings, "VORPEX_SETTINGS") if parts[-1] != "none"]
        ours = [f[:3] for f in cluster_peer.ORDER_FIELDS]
        # The program names its first reserved slot for the secret it carries.
        ours[4] = ("secret",) + ours[4][1:]
        self.assertEqual(sorted(order, key=lambda f: f[1]), ours)
        self.assertEqual(ours[-1][1] + ours[-1][2], cluster_peer.ORDER_BYTES)
        self.assertEqual(cluster_peer.SECRET_SLOT, (340, 100))


class HostilePeers(ClusterTest):
    HOSTS = ["master", "node1", "node2"]
    # 1024 records of 4 KB with a 10 ms compute delay each: a phase of about 10 s.
    LONG_PHASE = ["-s", "4m", "-r", "4", "-J", "10", "-i", "0"]

    def peer(self, host, *args, user=None):
        prefix = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"] if user else []
        return subprocess.Popen(self.cluster.command(host, *prefix, "/usr/bin/python3", PEER,
                                                     *args),
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

    def planted_victim(self):
        """A root-only file to keep, and the clean-up workload naming it as the
        stream's file."""
        victim_dir = self.path("root-only")
        os.mkdir(victim_dir, 0o700)
        victim = os.path.join(victim_dir, "victim")
        with open(victim, "w") as f:
            f.write("keep me\n")
        return victim, cluster_peer.settings(victim_dir, file_name=victim, test_number=12)

    def test_an_unprivileged_racer_on_the_masters_host_cannot_steer_a_client(self):
        victim, settings = self.planted_victim()
        racer = self.peer("master", "race", "node1", "21024", "1", settings.hex(), "40",
                          user="nobody")
        self.addCleanup(racer.kill)
        time.sleep(1)
        clients = self.client_file(self.entries(["node1"]))
        started = time.monotonic()
        result = self.run_master(["-+m", clients, "-t", "1", "-s", "64", "-r", "4", "-i", "0",
                                  "-i", "1", "-i", "2"], timeout=120)
        taken = racer.communicate(timeout=60)[0]
        # A racer that never reached the client's ports would prove nothing.
        self.assertGreater(int(taken), 0, taken)
        self.assertLess(time.monotonic() - started, 90)
        with open(victim) as f:
            self.assertEqual(f.read(), "keep me\n")
        if result.returncode == 0:
            self.assertIn("Children see throughput for  1 initial writers", result.stdout)
        else:
            self.assertIn("Client 0 (node1)", result.stdout)
        os.remove(victim)
        os.rmdir(os.path.dirname(victim))
        self.assert_nothing_left(seconds=70)

    def test_a_connection_without_the_secret_is_closed_unheard(self):
        victim, hostile = self.planted_victim()
        found = subprocess.run(self.cluster.command(
            "master", "/usr/bin/python3", PEER, "hostile-first", VORPEX, self.cluster.rsh,
            self.cluster.host_exec, hostile.hex()), capture_output=True, text=True,
            timeout=RUN_SECONDS)
        self.assertEqual(found.returncode, 0, found.stderr[-2000:])
        # The hostile connection was closed without a word; the master's, with
        # the secret, was served (a settings message without a workload).
        self.assertEqual(found.stdout.split(), ["b''", "b''"])
        with open(victim) as f:
            self.assertEqual(f.read(), "keep me\n")
        self.assertTrue(self.cluster.wait_until_no("vorpex", self.HOSTS))

    def test_forged_joins_and_results_from_another_listed_client_are_dropped(self):
        forged_join = cluster_peer.report(command=cluster_peer.R_JOIN, child_port=1,
                                          child_async_port=2, client_host="node1")
        forged_result = cluster_peer.report(command=cluster_peer.R_STAT_DATA, client_number=0,
                                            throughput=123456789.0, actual=1.0, walltime=1.0)
        sprayers = [self.peer("node2", "datagram", "master", record.hex(), "150", "0.1")
                    for record in (forged_join, forged_result)]
        for sprayer in sprayers:
            self.addCleanup(sprayer.kill)
        clients = self.client_file(self.entries(["node1", "node2"]))
        result = self.run_master(["-+m", clients, "-t", "1", "-s", "1m", "-r", "4", "-J", "5",
                                  "-i", "0"], timeout=120)
        self.assertEqual(result.returncode, 0, result.stdout[-3000:])
        self.assertNotIn("123456", result.stdout)
        self.assertIn("Min xfer \t\t\t\t\t=    1024.00 KB", result.stdout)
        counts = re.findall(r"vorpex: (\d+) datagrams were dropped", result.stdout)
        self.assertTrue(counts, result.stdout[-3000:])
        self.assertLessEqual(len(counts), 3)  # once per phase, not once per datagram

    def test_a_forged_join_from_the_clients_own_host_ends_the_run_at_once(self):
        # The real client starts a few seconds late; a forged join from its
        # host names ports nothing listens on.
        late = self.path("late-vorpex")
        with open(late, "w") as f:
            f.write('#!/bin/sh\nsleep 3\nexec %s "$@"\n' % VORPEX)
        os.chmod(late, 0o755)
        forged_join = cluster_peer.report(command=cluster_peer.R_JOIN, child_port=1,
                                          child_async_port=2, client_host="node1")
        sprayer = self.peer("node1", "datagram", "master", forged_join.hex(), "50", "0.1")
        self.addCleanup(sprayer.kill)
        clients = self.client_file(["node1 %s %s" % (self.workdirs["node1"], late)])
        started = time.monotonic()
        result = self.run_master(["-+m", clients, "-t", "1", "-s", "64", "-r", "4", "-i", "0"],
                                 timeout=120)
        self.assertLess(time.monotonic() - started, 20)
        self.assertEqual(result.returncode, 25, result.stdout[-2000:])
        self.assertIn("Client 0 (node1) did not take the master's connection on port 1 "
                      "(Connection refused)", result.stdout)
        # A client that never gets its master's connection ends within its bound.
        self.assert_nothing_left(seconds=75)

    def test_a_killed_master_leaves_no_stream_file(self):
        clients = self.client_file(self.entries(["node1", "node2"]))
        master = self.start_master(["-+m", clients, "-t", "2", *self.LONG_PHASE])
        self.addCleanup(master.kill)
        self.wait_for_output(master, "Test running:")
        time.sleep(1)
        self.assertTrue(all(os.listdir(d) for d in self.workdirs.values()))
        master.kill()
        master.wait(timeout=30)
        self.assertTrue(self.cluster.wait_until_no("vorpex", self.HOSTS[1:],
                                                   CLIENT_BOUND_SECONDS))
        for host, directory in self.workdirs.items():
            self.assertEqual(os.listdir(directory), [], host)

    def test_an_interrupt_between_phases_removes_every_clients_file(self):
        clients = self.client_file(self.entries(["node1", "node2"]))
        master = self.start_master(["-+m", clients, "-t", "2", "-s", "64", "-r", "4", "-i", "0",
                                    "-i", "1"])
        self.addCleanup(master.kill)
        seen = self.wait_for_output(master, "Children see throughput for  2 initial writers")
        # The phase has ended; its files stay for the next one, which is not yet running.
        self.assertTrue(all(os.listdir(d) for d in self.workdirs.values()))
        master.send_signal(signal.SIGINT)
        out = seen + master.communicate(timeout=60)[0]
        # Ended by the signal (a wrapper may pass it on as 128 + the signal).
        self.assertIn(master.returncode, (-signal.SIGINT, 128 + signal.SIGINT), out)
        self.assertIn("vorpex: interrupted", out)
        self.assertNotIn("rewriters", out)
        self.assert_nothing_left(seconds=CLIENT_BOUND_SECONDS)


class OwnHostAndNames(ClusterTest):
    HOSTS = ["master", "node1"]

    def test_localhost_as_a_client_is_heard(self):
        # The remote shell takes "localhost" to the master's own host.
        rsh = self.path("rsh-local")
        with open(rsh, "w") as f:
            f.write('#!/bin/sh\nhost="$1"; shift\n[ "$host" = localhost ] && host=master\n'
                    'exec %s "$host" "$@"\n' % self.cluster.rsh)
        os.chmod(rsh, 0o755)
        workdir = self.path("w-local")
        os.mkdir(workdir)
        clients = self.client_file(["localhost %s %s" % (workdir, VORPEX)])
        result = self.run_master(["-+m", clients, "-t", "1", "-s", "64", "-r", "4", "-i", "0"],
                                 RSH=rsh)
        self.assertEqual(result.returncode, 0, result.stdout[-3000:])
        self.assertIn("Children see throughput for  1 initial writers", result.stdout)
        self.assertNotIn("dropped", result.stdout)
        self.assertTrue(self.cluster.wait_until_no("vorpex", self.HOSTS, 15))
        self.assertEqual(os.listdir(workdir), [])

    def test_a_master_name_the_clients_cannot_resolve_is_hinted_at(self):
        clients = self.client_file(self.entries(["node1"]))
        result = self.run_master(["-+h", "nosuchmaster", "-+m", clients, "-t", "1", "-s", "64",
                                  "-r", "4", "-i", "0"], timeout=90)
        self.assertEqual(result.returncode, LOST_CLIENT_STATUS, result.stdout[-2000:])
        self.assertIn("\nClient 0 (node1) never joined\nvorpex: check that node1 resolves the "
                      "master's name nosuchmaster as given, or name the master with -+h by an "
                      "address the clients can reach\n", result.stdout)


if __name__ == "__main__":
    unittest.main()
