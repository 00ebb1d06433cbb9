"""Cluster mode end to end: a master and its clients, each host a network
namespace of its own (see cluster_net.py), the clients started through a
remote-shell stand-in. Every wait is bounded in time."""

import os
import select
import subprocess
import time
import unittest

import cluster_net
from support import VORPEX, TempDirTest, run

UNAVAILABLE = cluster_net.cluster_unavailable()
RUN_SECONDS = 240
LOST_CLIENT_STATUS = 185

# The two records, written from their field tables: (offset, width).
REPORT_BYTES = 744
REPORT = {"client_host": (100, 100), "client_number": (200, 20), "client_error": (220, 20),
          "stop_value": (240, 4), "child_port": (244, 20), "child_async_port": (264, 20),
          "command": (284, 20), "test_number": (304, 20), "proto_version": (324, 20),
          "throughput": (344, 80), "cputime": (424, 80), "walltime": (504, 80),
          "actual": (584, 80), "flag": (664, 80)}
ORDER_BYTES = 1550
ORDER = {"controlling_host_name": (0, 40), "client_host": (40, 100), "work_dir": (140, 100),
         "file_name": (240, 100), "verify": (766, 2), "sverify": (768, 2), "stride": (834, 10),
         "client_number": (924, 20), "command": (944, 20), "test_number": (964, 20),
         "proto_version": (1012, 20), "num_child": (1052, 20), "flag": (1110, 40),
         "numrecs64": (1230, 80), "reclen": (1310, 80), "compute_time": (1470, 80)}
R_JOIN, R_FLAG_DATA, R_WHO_AM_I, R_DEATH = 1, 3, 4, 7


def slot(record, table, name):
    """The slot's text; its bytes after the terminating zero must be zero."""
    offset, width = table[name]
    raw = record[offset:offset + width]
    text, zero, rest = raw.partition(b"\0")
    assert zero and rest == bytes(len(rest)), (name, raw)
    return text.decode()


def order(command, client_number=0, test_number=0, num_child=1, reclen=4096, numrecs=1):
    record = bytearray(ORDER_BYTES)
    for name, value in (("command", command), ("client_number", client_number),
                        ("test_number", test_number), ("num_child", num_child),
                        ("reclen", reclen), ("numrecs64", numrecs), ("proto_version", 23)):
        offset, _ = ORDER[name]
        text = str(value).encode()
        record[offset:offset + len(text)] = text
    return bytes(record)


def receive_exactly(sock, count):
    data = b""
    while len(data) < count:
        piece = sock.recv(count - len(data))
        if not piece:
            break
        data += piece
    return data


@unittest.skipIf(UNAVAILABLE, UNAVAILABLE)
class ClusterTest(TempDirTest):
    HOSTS = ["master", "node1", "node2", "node3"]

    def setUp(self):
        super().setUp()
        self.cluster = cluster_net.Cluster(self.dir, self.HOSTS)
        self.addCleanup(self.cluster.close)
        self.workdirs = {}
        for host in self.HOSTS[1:]:
            self.workdirs[host] = self.path("w-" + host)
            os.mkdir(self.workdirs[host])
        os.mkdir(self.path("m"))

    def client_file(self, lines, name="clients"):
        with open(self.path(name), "w") as f:
            f.write("".join(line + "\n" for line in lines))
        return self.path(name)

    def entries(self, hosts, fourth=False):
        return ["%s %s %s%s" % (h, self.workdirs[h], VORPEX, " f-" + h if fourth else "")
                for h in hosts]

    def environment(self):
        return dict(os.environ, RSH=self.cluster.rsh)

    def run_master(self, args, timeout=RUN_SECONDS):
        return run(self.cluster.command("master", VORPEX, *args), self.path("m"),
                   timeout=timeout, env=self.environment())

    def start_master(self, args):
        return subprocess.Popen(self.cluster.command("master", VORPEX, *args), cwd=self.path("m"),
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                env=self.environment())

    def wait_for_output(self, master, text, seconds=60):
        """Reads the master's output until text shows; what was read."""
        seen = ""
        deadline = time.monotonic() + seconds
        fd = master.stdout.fileno()
        while text not in seen and time.monotonic() < deadline:
            ready, _, _ = select.select([fd], [], [], 0.5)
            if ready:
                piece = os.read(fd, 65536)
                if not piece:
                    break
                seen += piece.decode(errors="replace")
        self.assertIn(text, seen)
        return seen

    def assert_nothing_left(self, seconds=15):
        self.assertTrue(self.cluster.wait_until_no("vorpex", self.HOSTS, seconds),
                        {h: self.cluster.programs(h) for h in self.HOSTS})
        for host, directory in self.workdirs.items():
            self.assertEqual(os.listdir(directory), [], host)
        self.assertEqual(os.listdir(self.path("m")), [])

    def rsh_log_if_any(self):
        try:
            return self.rsh_log()
        except FileNotFoundError:
            return []

    def rsh_log(self):
        with open(self.path("rsh.log")) as f:
            return f.read().splitlines()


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

    def test_a_missing_work_directory_is_reported_and_the_stream_runs(self):
        clients = self.client_file(["node1 /no/such/dir %s" % VORPEX])
        result = self.run_master(["-+m", clients, "-t", "1", "-s", "64", "-r", "4", "-i", "0"])
        self.assertEqual(result.returncode, 0, result.stdout[-3000:])
        self.assertIn("\nClient # 0 reporting an error No such file or directory !\n",
                      result.stdout)
        self.assertIn("Children see throughput for  1 initial writers", result.stdout)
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

    def test_twenty_clients_on_one_host_take_the_next_free_ports(self):
        script = r"""
import socket, subprocess, sys
vorpex, rsh, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
report = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
report.bind(("", 20000))
report.settimeout(30)
links = []
for n in range(count):
    subprocess.run([rsh, "node1", "-n", vorpex + " -+s -t 1 -r 4 -s 4 -+c master"], check=True,
                   timeout=30)
    join, _ = report.recvfrom(2000)
    sys.stdout.buffer.write(join)
    sync_port = int(join[244:264].split(b"\0")[0])
    async_port = int(join[264:284].split(b"\0")[0])
    sync = socket.create_connection(("node1", sync_port), timeout=30)
    links.append((sync, socket.create_connection(("node1", async_port), timeout=30)))
death = bytearray(1550); death[944:945] = b"7"
for sync, _ in links:
    sync.sendall(bytes(death))
for sync, _ in links:
    sync.settimeout(30)
    assert sync.recv(1) == b""
"""
        found = subprocess.run(self.cluster.command("master", "/usr/bin/python3", "-c", script,
                                                    VORPEX, self.cluster.rsh, "20"),
                               capture_output=True, timeout=RUN_SECONDS)
        self.assertEqual(found.returncode, 0, found.stderr.decode()[-2000:])
        joins = [found.stdout[i:i + REPORT_BYTES]
                 for i in range(0, len(found.stdout), REPORT_BYTES)]
        self.assertEqual(len(joins), 20)
        for n, join in enumerate(joins):
            self.assertEqual(slot(join, REPORT, "command"), str(R_JOIN))
            self.assertEqual(slot(join, REPORT, "client_host"), "node1")
            self.assertEqual(slot(join, REPORT, "proto_version"), "23")
            self.assertEqual(slot(join, REPORT, "child_port"), str(21024 + n))
            self.assertEqual(slot(join, REPORT, "child_async_port"), str(21280 + n))
            self.assertEqual(join[0:7], b"master\0")
        self.assertTrue(self.cluster.wait_until_no("vorpex", self.HOSTS))

    def test_settings_message_and_a_client_lost_before_ready(self):
        # A client that records the master's settings message and ends.
        fake = self.path("fake-client")
        with open(fake, "w") as f:
            f.write(r"""#!/usr/bin/python3
import socket, sys
master = sys.argv[-1]
listen = [socket.socket(), socket.socket()]
for sock, port in zip(listen, (21024, 21280)):
    sock.bind(("", port)); sock.listen(1); sock.settimeout(30)
join = bytearray(744)
join[100:105] = b"node1"; join[244:249] = b"21024"; join[264:269] = b"21280"
join[284:285] = b"1"; join[324:326] = b"22"
report = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
report.sendto(bytes(join), (master, 20000))
sync, _ = listen[0].accept()
listen[1].accept()
data = b""
while len(data) < 1550:
    piece = sync.recv(1550 - len(data))
    if not piece: break
    data += piece
open(%r, "wb").write(data)
""" % self.path("settings"))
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
            record = f.read()
        self.assertEqual(len(record), ORDER_BYTES)
        expected = {"controlling_host_name": "master", "client_host": "node1",
                    "work_dir": self.workdirs["node1"], "file_name": "",
                    "command": str(R_WHO_AM_I), "client_number": "0", "test_number": "1",
                    "num_child": "1", "reclen": "65536", "numrecs64": "2",
                    "compute_time": "0.500000", "proto_version": "23", "stride": "17",
                    "verify": "1", "sverify": "1"}
        for name, text in expected.items():
            self.assertEqual(slot(record, ORDER, name), text, name)
        self.assertEqual(record[340:540], bytes(200))  # the reserved slots

    def test_strangers_are_ignored(self):
        # A client waits for its master; a connection from another host is
        # closed, and a report from an unlisted host changes nothing.
        script = r"""
import socket, subprocess, sys
vorpex, rsh = sys.argv[1], sys.argv[2]
report = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
report.bind(("", 20000))
report.settimeout(30)
subprocess.run([rsh, "node1", "-n", vorpex + " -+s -t 1 -r 4 -s 4 -+c master"], check=True,
               timeout=30)
join, _ = report.recvfrom(2000)
sync_port = int(join[244:264].split(b"\0")[0])
async_port = int(join[264:284].split(b"\0")[0])
stranger = subprocess.run([sys.argv[3], "intruder", "/usr/bin/python3", "-c",
    "import socket; s = socket.create_connection(('node1', %d), timeout=10); "
    "s.settimeout(10); print(repr(s.recv(1)))" % sync_port],
    capture_output=True, text=True, timeout=30)
print(stranger.stdout.strip())
sync = socket.create_connection(("node1", sync_port), timeout=30)
asyn = socket.create_connection(("node1", async_port), timeout=30)
order = bytearray(1550)
for offset, text in ((944, b"4"), (964, b"0"), (1052, b"1"), (1310, b"4096"), (1230, b"1")):
    order[offset:offset + len(text)] = text
sync.sendall(bytes(order))
sync.settimeout(30)
print(repr(sync.recv(1)))
"""
        found = subprocess.run(self.cluster.command("master", "/usr/bin/python3", "-c", script,
                                                    VORPEX, self.cluster.rsh,
                                                    self.cluster.host_exec),
                               capture_output=True, text=True, timeout=RUN_SECONDS)
        self.assertEqual(found.returncode, 0, found.stderr[-2000:])
        # The stranger's connection was closed at once; the master's served
        # a settings message with no workload, after which the client ended.
        self.assertEqual(found.stdout.split(), ["b''", "b''"])
        self.assertTrue(self.cluster.wait_until_no("vorpex", self.HOSTS))

        # A forged result from the intruder during a real run is dropped.
        clients = self.client_file(self.entries(["node1"]))
        master = self.start_master(["-+m", clients, "-t", "1", "-s", "1m", "-r", "4", "-J", "5",
                                    "-i", "0"])
        self.addCleanup(master.kill)
        seen = self.wait_for_output(master, "Test running:")
        forged = bytearray(REPORT_BYTES)
        for name, text in (("command", "2"), ("client_number", "0"), ("proto_version", "23"),
                           ("throughput", "123456789.000000"), ("actual", "1.000000"),
                           ("stop_value", "1")):
            offset, _ = REPORT[name]
            forged[offset:offset + len(text)] = text.encode()
        subprocess.run(self.cluster.command(
            "intruder", "/usr/bin/python3", "-c",
            "import socket,sys; socket.socket(socket.AF_INET, socket.SOCK_DGRAM).sendto("
            "bytes.fromhex(sys.argv[1]), ('master', 20000))", forged.hex()), check=True,
            timeout=30)
        out = seen + master.communicate(timeout=RUN_SECONDS)[0]
        self.assertEqual(master.returncode, 0, out)
        self.assertNotIn("123456789", out)
        self.assertIn("Min xfer \t\t\t\t\t=    1024.00 KB", out)


if __name__ == "__main__":
    unittest.main()
