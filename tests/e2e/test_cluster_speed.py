"""The network speed check end to end: the master and its clients in
network namespaces of their own (cluster_net.py), the clients started
through the remote-shell stand-in, or stand-in clients that misbehave."""

import os
import re
import subprocess
import textwrap
import time
import unittest

import cluster_net
from support import VORPEX
from cluster_case import ClusterTest

UNAVAILABLE = cluster_net.cluster_unavailable()
HEADER = ("***************************************************\n"
          "* >>>>>     Client Network Speed check      <<<<< *\n"
          "***************************************************\n\n")
RATE = r" +(\d+) (kbytes|Kbytes) @ +(\d+\.\d\d) Kbytes/sec \n"


def result_lines(out):
    """(name, direction, amount, unit, rate) of every result line, in order."""
    pattern = r"(?m)^(\S+) +(received|sent) " + RATE
    return [(m.group(1), m.group(2), int(m.group(3)), m.group(4), float(m.group(5)))
            for m in re.finditer(pattern, out)]


@unittest.skipIf(UNAVAILABLE, UNAVAILABLE)
class SpeedCheck(ClusterTest):
    HOSTS = ["master", "node1", "node2"]

    def speed_check(self, hosts, size_kb, record_kb, env=None):
        clients = self.client_file(["# the check ignores work directories"]
                                   + self.entries(hosts))
        return self.run_master(["-+m", clients, "-+t", "-s", str(size_kb), "-r",
                                str(record_kb)], timeout=120)

    def test_two_clients_one_after_the_other(self):
        result = self.speed_check(["node1", "node2"], 1024, 64)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        out = result.stdout
        self.assertIn("Checking 2 clients\n\n" + HEADER + "Master: master\n"
                      "Transfer size 65536 bytes  \nCount 16\nTotal size 1024 kbytes  \n\n", out)
        self.assertEqual(out.count(HEADER), 1)
        lines = result_lines(out)
        expected = []
        for client in ("node1", "node2"):
            expected += [(client, "received", "Kbytes"), ("master", "sent", "kbytes"),
                         (client, "sent", "Kbytes"), ("master", "received", "kbytes")]
        self.assertEqual([(name, way, unit) for name, way, _, unit, _ in lines], expected)
        for line in lines:
            self.assertEqual(line[2], 1024, line)
            self.assertGreater(line[4], 0, line)
        # Each block ends with an empty line, and the second starts with one.
        self.assertIn("Kbytes/sec \n\n\nnode2", out)
        self.assertTrue(out.endswith("Kbytes/sec \n\n"), out[-200:])
        # No file-system test ran, and nothing is left on any host.
        self.assertNotIn("Test running", out)
        self.assertNotIn("vorpex test complete", out)
        self.assertEqual(self.rsh_log(), [
            "%s %s -+s -t 1 -r 64 -s 1024 -+c master -+t" % (host, VORPEX)
            for host in ("node1", "node2")])
        self.assert_nothing_left()

    def test_a_record_above_the_file_size_moves_nothing(self):
        result = self.speed_check(["node1"], 64, 1024)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertIn("Transfer size 1048576 bytes  \nCount 0\nTotal size 0 kbytes  \n",
                      result.stdout)
        lines = result_lines(result.stdout)
        self.assertEqual(len(lines), 4, result.stdout)
        for line in lines:
            self.assertEqual(line[2:], (0, line[3], 0.0), line)
        self.assertNotIn("inf", result.stdout)
        self.assertNotIn("nan", result.stdout)

    def test_a_client_whose_port_is_taken_listens_above_it(self):
        # The holder takes the master's connection to 31000 and closes it
        # unread, while the real client waits on 31001.
        holder = subprocess.Popen(self.cluster.command(
            "node1", "/usr/bin/python3", "-c",
            "import socket; s=socket.socket(); s.bind(('', 31000)); s.listen(1);"
            "print('bound', flush=True); s.settimeout(60); c, a = s.accept();"
            "print('accepted', a[0], flush=True); c.close()"),
            stdout=subprocess.PIPE, text=True)
        self.addCleanup(holder.stdout.close)
        self.addCleanup(holder.wait)
        self.addCleanup(holder.kill)
        self.assertEqual(holder.stdout.readline().strip(), "bound")
        result = self.speed_check(["node1"], 65536, 64)
        self.assertEqual(holder.stdout.readline().split(), ["accepted",
                                                            self.cluster.address["master"]])
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        self.assertRegex(result.stdout,
                         r"Master: node1 closed the data connection after \d+ of 67108864 bytes\n")
        listening = subprocess.run(self.cluster.command("node1", "ss", "-ltnpH"),
                                   capture_output=True, text=True, timeout=20).stdout
        self.assertRegex(listening, r":31001 .*vorpex")

    def test_ends_left_by_ten_earlier_checks_never_take_a_peers_port(self):
        # Ten checks within a minute leave the first ten local ends of each
        # side lingering; the eleventh end is searched past the ports that
        # the peers connect to (31020, 31040).
        for host, first in (("master", 31030), ("node1", 31010)):
            holder = subprocess.Popen(self.cluster.command(
                host, "/usr/bin/python3", "-c",
                "import socket, sys; held = [socket.socket() for _ in range(10)];"
                "[s.bind(('', %d + i)) for i, s in enumerate(held)];"
                "print('bound', flush=True); sys.stdin.read()" % first),
                stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
            self.addCleanup(holder.wait)
            self.addCleanup(holder.stdin.close)
            self.addCleanup(holder.stdout.close)
            self.assertEqual(holder.stdout.readline().strip(), "bound")
        result = self.speed_check(["node1"], 1024, 64)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertEqual(len(result_lines(result.stdout)), 4, result.stdout)

    def test_a_client_that_never_starts_ends_the_master_with_25(self):
        refusing = self.path("refusing-rsh")
        with open(refusing, "w") as f:
            f.write("#!/bin/sh\necho \"$1: connection refused\" >&2\nexit 1\n")
        os.chmod(refusing, 0o755)
        clients = self.client_file(self.entries(["node1"]))
        began = time.monotonic()
        result = cluster_net_run(self, ["-+m", clients, "-+t", "-s", "64", "-r", "4"],
                                 dict(os.environ, RSH=refusing))
        self.assertEqual(result.returncode, 25, result.stdout + result.stderr)
        self.assertIn("Master: connect failed\n", result.stderr)
        self.assertIn("Error 111\n", result.stdout)
        self.assertLess(time.monotonic() - began, 120)

    def test_a_client_name_that_does_not_resolve(self):
        clients = self.client_file(["nohost %s %s" % (self.workdirs["node1"], VORPEX)])
        result = self.run_master(["-+m", clients, "-+t", "-s", "64", "-r", "4"], timeout=60)
        self.assertEqual(result.returncode, 22, result.stdout + result.stderr)
        self.assertIn("Master: Bad hostname >nohost<\n", result.stdout)

    def test_stand_in_clients_that_break_off(self):
        # Each stand-in takes the master's data, then does what the case says.
        cases = {
            "closes the data connection early": (
                "c.recv(1000); c.close()", 1,
                r"Master: node1 closed the data connection after \d+ of 1048576 bytes\n"),
            "sends half a result record": (
                "drain(c); result(b'1024 1.0'.ljust(512, b'\\0'))", 1,
                r"Master: node1 closed its result connection after 512 of 1024 bytes\n"),
            "sends a result no one can read": (
                "drain(c); result(b'1024 fast'.ljust(1024, b'\\0'))", 1,
                r"Master: the result record from node1 is unreadable\n"),
            "ends before it sends its data": (
                "drain(c); result(b'1024 1.0'.ljust(1024, b'\\0'))", 25,
                r"Master: no connection from node1 on port 31020\n"),
        }
        for case, (action, status, message) in cases.items():
            with self.subTest(case):
                stand_in = self.path("stand-in")
                with open(stand_in, "w") as f:
                    f.write("#!/usr/bin/python3\n" + textwrap.dedent("""\
                        import socket, sys
                        master = sys.argv[sys.argv.index('-+c') + 1]
                        def drain(c):
                            while c.recv(65536):
                                pass
                        def result(record):
                            r = socket.create_connection((master, 31040), timeout=30)
                            r.sendall(record)
                            r.close()
                        s = socket.socket()
                        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
                        s.bind(('', 31000))
                        s.listen(1)
                        s.settimeout(60)
                        c, _ = s.accept()
                        """) + action + "\n")
                os.chmod(stand_in, 0o755)
                clients = self.client_file(["node1 %s %s" % (self.workdirs["node1"], stand_in)])
                result = self.run_master(["-+m", clients, "-+t", "-s", "1024", "-r", "64"],
                                         timeout=120)
                self.assertEqual(result.returncode, status, result.stdout + result.stderr)
                self.assertRegex(result.stdout, message)


def cluster_net_run(test, args, env):
    return subprocess.run(test.cluster.command("master", VORPEX, *args), cwd=test.path("m"),
                          capture_output=True, text=True, timeout=180, env=env)


if __name__ == "__main__":
    unittest.main()
