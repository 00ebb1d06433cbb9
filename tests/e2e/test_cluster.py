"""Cluster mode end to end: a master and its clients, each host a network
namespace of its own (see cluster_net.py), the clients started through a
remote-shell stand-in. Every wait is bounded in time."""

import os
import subprocess
import time
import unittest

import cluster_peer
from cluster_case import LOST_CLIENT_STATUS, RUN_SECONDS, ClusterTest
from support import VORPEX, TempDirTest, run

PEER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "cluster_peer.py")
R_JOIN, R_WHO_AM_I = cluster_peer.R_JOIN, cluster_peer.R_WHO_AM_I
WORK_DIR_STATUS = 191


class ClusterRuns(ClusterTest):
    def test_full_run_has_the_shape_of_a_local_run(self):
        clients = self.client_file(["# three clients"] + self.entries(self.HOSTS[1:]))
        xls = self.path("out.xls")
        result = self.run_master(["-+m", clients, "-t", "3", "-s", "64", "-r", "4", "-R", "-b",
                                  xls])
        self.assertEqual(result.returncode, 0, result.stdout[-3000:] + result.stderr)
        out = result.stdout
        self.assertIn("\tNetwork distribution mode enabled.\n", out)
        phases = ["initial writers", "rewriters", "readers", "re-readers", "reverse readers",
                  "stride readers", "random readers", "mixed workload", "random writers"]
        for words in phases:
            self.assertEqual(out.count("Children see throughput for  3 " + words)
                             + out.count("Children see throughput for 3 " + words), 1, words)
        self.assertNotIn("Parent sees", out)
        self.assertEqual(out.count("\n\tTest running:"), len(phases))
        self.assertEqual(out.count("Min xfer"), len(phases))
        self.assertIn('"Throughput report Y-axis is type of test X-axis is number of processes"',
                      out)
        self.assertTrue(out.rstrip().endswith("vorpex test complete."))
        import xlrd
        sheet = xlrd.open_workbook(xls).sheet_by_index(0)
        labels = [str(sheet.cell_value(r, 0)).strip() for r in range(sheet.nrows)]
        for label in ("Initial write", "Rewrite", "Read", "Re-read", "Random read"):
            self.assertIn(label, labels)
        os.remove(xls)
        # One remote start per client and phase (nine measured, one cleanup).
        log = self.rsh_log()
        self.assertEqual(len(log), 3 * 10)
        # The clients of a phase start in parallel, in no fixed order.
        self.assertIn("node1 %s -+s -t 1 -r 4 -s 4 -+c master" % VORPEX, log[:3])
        self.assert_nothing_left()

    def test_with_T_the_streams_are_still_processes_on_the_clients(self):
        clients = self.client_file(self.entries(["node1", "node2"]))
        result = self.run_master(["-T", "-+m", clients, "-t", "2", "-s", "64", "-r", "4", "-i",
                                  "0", "-R"])
        self.assertEqual(result.returncode, 0, result.stdout[-3000:] + result.stderr)
        out = result.stdout
        # -T is the option's word at the start; the phases and the report say
        # where the streams ran.
        self.assertIn("\tThroughput test with 2 threads\n", out)
        self.assertIn("\tEach thread writes a 64 Kbyte file in 4 Kbyte records\n", out)
        self.assertEqual(out.count("\tMin throughput per process"), 2)
        self.assertNotIn("per thread", out)
        self.assertNotIn("Parent sees", out)
        self.assertIn('"Throughput report Y-axis is type of test X-axis is number of processes"',
                      out)
        self.assertEqual(len(self.rsh_log()), 2 * 3)
        self.assertTrue(all(" -T" not in line for line in self.rsh_log()), self.rsh_log())
        self.assert_nothing_left()

    def test_fourth_fields_name_the_clients_files(self):
        clients = self.client_file(self.entries(["node1", "node2"], fourth=True))
        result = self.run_master(["-+m", clients, "-t", "2", "-s", "64", "-r", "4", "-i", "0",
                                  "-w"])
        self.assertEqual(result.returncode, 0, result.stdout[-3000:])
        self.assertEqual(os.listdir(self.workdirs["node1"]), ["f-node1"])
        self.assertEqual(os.listdir(self.workdirs["node2"]), ["f-node2"])
        self.assertEqual(os.path.getsize(os.path.join(self.workdirs["node2"], "f-node2")), 65536)

    def test_a_taken_port_moves_the_master_up(self):
        holder = subprocess.Popen(self.cluster.command(
            "master", "/usr/bin/python3", "-c",
            "import socket,time; s=socket.socket(socket.AF_INET, socket.SOCK_DGRAM);"
            "s.bind(('', 20000)); print('bound', flush=True); time.sleep(120)"),
            stdout=subprocess.PIPE, text=True)
        self.addCleanup(holder.wait)
        self.addCleanup(holder.kill)
        self.assertEqual(holder.stdout.readline().strip(), "bound")
        clients = self.client_file(self.entries(["node1"]))
        result = self.run_master(["-+m", clients, "-t", "1", "-s", "64", "-r", "4", "-i", "0"])
        self.assertEqual(result.returncode, 0, result.stdout[-3000:])
        self.assertTrue(self.rsh_log()[0].endswith("-+c master:20001"), self.rsh_log())
        self.assertIn("Children see throughput for  1 initial writers", result.stdout)

    def test_a_missing_work_directory_ends_the_run_before_any_measurement(self):
        clients = self.client_file(["node1 /no/such/dir %s" % VORPEX])
        result = self.run_master(["-+m", clients, "-t", "1", "-s", "64", "-r", "4", "-i", "0"],
                                 timeout=60)
        self.assertEqual(result.returncode, WORK_DIR_STATUS, result.stdout[-3000:])
        self.assertIn("\nClient 0 (node1) cannot enter its work directory /no/such/dir: No such "
                      "file or directory\n", result.stdout)
        self.assertNotIn("Children see", result.stdout)
        self.assertNotIn("KB/sec", result.stdout)
        self.assert_nothing_left()

    def test_a_program_path_that_does_not_exist_ends_the_run(self):
        clients = self.client_file(["node1 %s /no/such/vorpex" % self.workdirs["node1"]])
        started = time.monotonic()
        result = self.run_master(["-+m", clients, "-t", "1", "-s", "64", "-r", "4", "-i", "0"],
                                 timeout=60)
        self.assertEqual(result.returncode, LOST_CLIENT_STATUS, result.stdout[-2000:])
        self.assertIn("Client 0 (node1) could not be started: the remote shell ended with "
                      "status 127", result.stdout)
        self.assertLess(time.monotonic() - started, 30)
        self.assert_nothing_left()


class ClusterFileErrors(TempDirTest):
    def test_client_file_errors_and_their_statuses(self):
        entry = "node /w /bin/vorpex"
        cases = [
            (None, 176, 'Unable to open client file "%s"'),
            (["node /w"], 203, "Bad Client Identity at entry 0\n"
                               "Client: -> node  Workdir: -> /w  Execute_path: ->  \n"),
            (["# c", entry, "# c", "node2"], 203, "Bad Client Identity at entry 1\n"),
            ([entry] * 257, 7, "Too many lines in client file - max of 256 supported\n"),
            # 256 entries are read: the next check is the one that refuses the run.
            ([entry] * 256 + ["# a comment after the last entry"], 17,
             "Microsecond mode not supported in throughput mode"),
            ([entry] * 255, 202,
             "You can not specify more threads/processes than you have in the client file list"),
            (["node /%s /bin/vorpex" % ("w" * 99)], 203, "the work directory holds at most 99"),
            (["# nothing but comments"], 178, "Error reading client file"),
        ]
        for lines, status, message in cases:
            with self.subTest(lines=(lines or [])[:2], status=status):
                name = self.path("clients")
                if lines is None:
                    name = self.path("missing")
                    message = message % name
                else:
                    with open(name, "w") as f:
                        f.write("".join(line + "\n" for line in lines))
                result = run([VORPEX, "-+m", name, "-t", "256", "-N"], self.dir, timeout=30)
                self.assertEqual(result.returncode, status, result.stdout[-1500:])
                self.assertIn(message, result.stdout)


    def test_a_master_name_too_long_for_the_settings_message_is_refused(self):
        # Refused before any client is started: no remote shell runs.
        with open(self.path("clients"), "w") as f:
            f.write("localhost %s /no/such/vorpex\n" % self.dir)
        result = run([VORPEX, "-+h", "m" * 40, "-+m", self.path("clients"), "-t", "1", "-s", "64",
                      "-r", "4", "-i", "0"], self.dir, timeout=30,
                     env=dict(os.environ, RSH="/no/such/rsh"))
        self.assertEqual(result.returncode, 2, result.stdout[-1500:])
        self.assertIn("vorpex: the controlling_host_name does not fit its place in the settings "
                      "message for client 0 (localhost)", result.stdout)


class ClientProtocol(ClusterTest):
    """The real client against a master played by the test, and the real
    master against a client played by the test: the records byte for byte."""
    HOSTS = ["master", "node1", "intruder"]

    def peer(self, host, *args, **kw):
        return subprocess.run(self.cluster.command(host, "/usr/bin/python3", PEER, *args),
                              capture_output=True, timeout=kw.get("timeout", RUN_SECONDS))

    def test_twenty_clients_on_one_host_take_the_next_free_ports(self):
        found = self.peer("master", "clients-then-death", VORPEX, self.cluster.rsh, "20")
        self.assertEqual(found.returncode, 0, found.stderr.decode()[-2000:])
        size = cluster_peer.REPORT_BYTES
        joins = [cluster_peer.decode_report(found.stdout[i:i + size])
                 for i in range(0, len(found.stdout), size)]
        self.assertEqual(len(joins), 20)
        secrets = set()
        for n, join in enumerate(joins):
            self.assertEqual(join["command"], str(R_JOIN))
            self.assertEqual(join["client_host"], "node1")
            self.assertEqual(join["proto_version"], "23")
            self.assertEqual(join["child_port"], str(21024 + n))
            self.assertEqual(join["child_async_port"], str(21280 + n))
            # The master's name slot carries each start's own secret.
            self.assertRegex(join["controlling_host_name"], "^[0-9a-f]{32}$")
            secrets.add(join["controlling_host_name"])
        self.assertEqual(len(secrets), 20)
        self.assertTrue(self.cluster.wait_until_no("vorpex", self.HOSTS))

    def test_settings_message_and_a_client_lost_before_ready(self):
        # A client that records the master's settings message and ends.
        fake = self.path("fake-client")
        with open(fake, "w") as f:
            f.write('#!/bin/sh\nexec /usr/bin/python3 %s record-settings %s "$@"\n'
                    % (PEER, self.path("settings")))
        os.chmod(fake, 0o755)
        clients = self.client_file(["node1 %s %s" % (self.workdirs["node1"], fake)])
        # -J 500: half a second per record; the run's settings travel with the order.
        result = self.run_master(["-+m", clients, "-t", "1", "-s", "128", "-r", "64", "-i", "0",
                                  "-J", "500"], timeout=60)
        self.assertEqual(result.returncode, LOST_CLIENT_STATUS, result.stdout[-2000:])
        self.assertIn("Client 0 (node1) ended before its stream was ready", result.stdout)
        # Another protocol version is named, and the client still gets its settings.
        self.assertIn("Client > node1 < is not running the same version of Vorpex !!\n",
                      result.stdout)
        with open(self.path("settings"), "rb") as f:
            record = cluster_peer.decode_order(f.read())
        expected = {"controlling_host_name": "master", "client_host": "node1",
                    "work_dir": self.workdirs["node1"], "file_name": "",
                    "command": str(R_WHO_AM_I), "client_number": "0", "test_number": "1",
                    "num_child": "1", "reclen": "65536", "numrecs64": "2",
                    "compute_time": "0.500000", "proto_version": "23", "stride": "17",
                    "verify": "1", "sverify": "1",
                    "secret": ""}  # the join carried none: nothing comes back
        for name, text in expected.items():
            self.assertEqual(record[name], text, name)

    def test_strangers_are_ignored(self):
        # A connection from another host is closed at once; one from the
        # master's host without the secret is closed unheard.
        clients = self.client_file(self.entries(["node1"]))
        master = self.start_master(["-+m", clients, "-t", "1", "-s", "1m", "-r", "4", "-J", "5",
                                    "-i", "0"])
        self.addCleanup(master.kill)
        seen = self.wait_for_output(master, "Test running:")
        stranger = self.peer("intruder", "connect-and-print", "node1", "21024", timeout=30)
        self.assertIn(stranger.stdout.decode().strip(), ("b''", "ConnectionRefusedError"),
                      stranger.stderr)
        # A forged result from the unlisted intruder during a real run is dropped.
        forged = cluster_peer.report(command=cluster_peer.R_STAT_DATA, client_number=0,
                                     throughput=123456789.0, actual=1.0, stop_value=1)
        self.peer("intruder", "datagram", "master", forged.hex(), timeout=30)
        out = seen + master.communicate(timeout=RUN_SECONDS)[0]
        self.assertEqual(master.returncode, 0, out)
        self.assertNotIn("123456789", out)
        self.assertIn("Min xfer \t\t\t\t\t=    1024.00 KB", out)
        self.assertIn("vorpex: 1 datagrams were dropped", out)


if __name__ == "__main__":
    unittest.main()
