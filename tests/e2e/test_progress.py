"""End-to-end tests of the status line of vorpex and dentra: runs with
standard error on a pseudo-terminal show it, leave nothing of it on the
screen and write the same standard output as runs without it; with standard
error not a terminal there is none; an interrupt leaves the screen clean and
no test files behind. Registered with the "thread" label: the thread-mode run
and the ticker thread of every run are then checked by ThreadSanitizer."""
import fcntl
import os
import pty
import re
import select
import signal
import struct
import subprocess
import termios
import time
import unittest

import cluster_case
import support

COLUMNS = 100
ROWS = 40
# Runs long enough for the ticker's redraws, which come once a second.
SWEEP = [support.VORPEX, "-a", "-n", "32m", "-g", "64m", "-i", "0", "-i", "1"]
SINGLE = [support.VORPEX, "-s", "1g", "-r", "64", "-i", "0", "-i", "1"]
THROUGHPUT = [support.VORPEX, "-t", "2", "-s", "1g", "-r", "64", "-i", "0", "-+n"]
DENTRA = [support.DENTRA, "-f", "15"]
MODES = [
    ("sweep", SWEEP, "VORPEX_PROGRESS", r"vorpex: \S+ MB file, \S+ [KM]B records, (write|read); pair \d+/\d+"),
    ("single", SINGLE, "VORPEX_PROGRESS", r"vorpex: 1 GB file, 64 KB records, (write|read); pair 1/1"),
    ("processes", THROUGHPUT, "VORPEX_PROGRESS", r"vorpex: Initial write: 2 streams, [\d.]+ [KMG]B moved"),
    ("threads", THROUGHPUT + ["-T"], "VORPEX_PROGRESS",
     r"vorpex: Initial write: 2 streams, [\d.]+ [KMG]B moved"),
    ("dentra", DENTRA, "DENTRA_PROGRESS", r"dentra: pass X=15 \(1/1\), \w+, \d+% of the tree"),
]
# Words of every status line and of no result or message.
STATUS_WORDS = r"elapsed|of the tree|\d ready"
ESCAPE = re.compile(rb"\x1b\[(\d*)([A-Za-z])")


def render(data, columns=COLUMNS):
    """The screen a terminal shows for the bytes: the few controls the
    programs send (CR, LF, TAB, BS, erase to the end of the line, cursor up,
    down and to a column), and lines wrapped at the terminal's width."""
    lines, row, col, i = [[]], 0, 0, 0
    while i < len(data):
        match = ESCAPE.match(data, i)
        if match:
            count, op = int(match.group(1) or 1), match.group(2)
            if op == b"K":
                del lines[row][col:]
            elif op == b"A":
                row = max(0, row - count)
            elif op == b"B":
                row += count
            elif op == b"G":
                col = min(count, columns) - 1
            else:
                raise AssertionError("unexpected control sequence %r" % match.group(0))
            while len(lines) <= row:
                lines.append([])
            i = match.end()
            continue
        c = chr(data[i])
        i += 1
        if c == "\r":
            col = 0
        elif c == "\n":
            row, col = row + 1, 0
        elif c == "\t":
            col = min((col // 8 + 1) * 8, columns - 1)
        elif c == "\b":
            col = max(0, col - 1)
        else:
            if col >= columns:
                row, col = row + 1, 0
            while len(lines) <= row:
                lines.append([])
            line = lines[row]
            line.extend(" " * (col + 1 - len(line)))
            line[col] = c
            col += 1
        while len(lines) <= row:
            lines.append([])
    text = ["".join(line).rstrip() for line in lines]
    while text and not text[-1]:
        text.pop()
    return text


def masked(text):
    """The text with every run of numbers and the spacing between them (which
    follows the numbers' widths; a wide one can touch its neighbour) replaced,
    so that two runs compare equal."""
    return re.sub(r"[ \t]*\d[\d. \t]*", "#", text)


def environment(variable, value):
    env = dict(os.environ)
    env.pop("VORPEX_PROGRESS", None)
    env.pop("DENTRA_PROGRESS", None)
    if value is not None:
        env[variable] = value
    return env


def run_on_terminal(command, cwd, env, stdout_too=False, interrupt_on=None, timeout=240):
    """Runs the command with standard error (and standard output when
    stdout_too) on a new pseudo-terminal: the return code, the bytes of
    standard output (None when on the terminal) and the terminal's bytes.
    With interrupt_on, SIGINT goes to the run's process group once the
    terminal's bytes match it, as Ctrl-C would send it."""
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLUMNS, 0, 0))
    proc = subprocess.Popen(command, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                            stdout=slave if stdout_too else subprocess.PIPE, stderr=slave,
                            start_new_session=True)
    os.close(slave)
    terminal, out = b"", b""
    sources = {master: "terminal"} if stdout_too else {master: "terminal", proc.stdout: "out"}
    deadline = time.monotonic() + timeout
    interrupted = False
    try:
        while sources:
            if time.monotonic() > deadline:
                os.killpg(proc.pid, signal.SIGKILL)
                raise AssertionError("the run did not end: %r" % terminal[-300:])
            ready, _, _ = select.select(list(sources), [], [], 0.2)
            for source in ready:
                try:
                    data = os.read(source if source == master else source.fileno(), 65536)
                except OSError:  # EIO: every process has closed the terminal
                    data = b""
                if not data:
                    del sources[source]
                elif sources[source] == "terminal":
                    terminal += data
                else:
                    out += data
            if interrupt_on and not interrupted and re.search(interrupt_on, terminal):
                os.killpg(proc.pid, signal.SIGINT)
                interrupted = True
    finally:
        os.close(master)
        if proc.stdout:
            proc.stdout.close()
        proc.wait()
    return proc.returncode, (None if stdout_too else out), terminal


def run_plain(command, cwd, env):
    return subprocess.run(command, cwd=cwd, env=env, capture_output=True, timeout=240)


class StatusLine(support.TempDirTest):

    def test_each_mode_shows_it_erases_it_and_keeps_stdout(self):
        for name, command, variable, pattern in MODES:
            with self.subTest(name):
                status, out, terminal = run_on_terminal(command, self.dir,
                                                        environment(variable, None))
                self.assertEqual(status, 0, terminal[-500:])
                self.assertRegex(terminal.decode(), pattern)
                # Nothing of it stays on the screen.
                self.assertEqual(render(terminal), [], terminal[-500:])
                reference = run_plain(command, self.dir, environment(variable, "0"))
                self.assertEqual(reference.returncode, 0)
                self.assertEqual(reference.stderr, b"")
                self.assertEqual(masked(out.decode()), masked(reference.stdout.decode()))
                self.assertEqual(os.listdir(self.dir), [])

    def test_results_on_the_same_terminal_are_never_overwritten(self):
        # The rows of a sweep are printed test by test: the status line goes
        # below an unfinished row and the row goes on where it stood.
        for name, command, variable, pattern in (MODES[0], MODES[2]):
            with self.subTest(name):
                status, _, terminal = run_on_terminal(command, self.dir,
                                                      environment(variable, None), stdout_too=True)
                self.assertEqual(status, 0, terminal[-500:])
                self.assertRegex(terminal.decode(), pattern)
                reference = run_plain(command, self.dir, environment(variable, "0"))
                expected = render(reference.stdout)
                self.assertEqual([masked(line) for line in render(terminal)],
                                 [masked(line) for line in expected])

    def test_none_unless_stderr_is_a_terminal_or_it_is_asked_for(self):
        for name, command, variable, _ in (MODES[0], MODES[2], MODES[4]):
            with self.subTest(name, stderr="pipe"):
                run = run_plain(command, self.dir, environment(variable, None))
                self.assertEqual(run.returncode, 0)
                self.assertEqual(run.stderr, b"")
            with self.subTest(name, stderr="terminal, turned off"):
                status, _, terminal = run_on_terminal(command, self.dir,
                                                      environment(variable, "0"))
                self.assertEqual(status, 0)
                self.assertEqual(terminal, b"")
        # Asked for, it is drawn on a pipe too, and erased at the end.
        run = run_plain(SINGLE, self.dir, environment("VORPEX_PROGRESS", "1"))
        self.assertEqual(run.returncode, 0)
        self.assertIn(b"\rvorpex: 1 GB file", run.stderr)
        self.assertTrue(run.stderr.endswith(b"\r\x1b[K"), run.stderr[-100:])
        self.assertEqual(os.listdir(self.dir), [])

    def test_an_interrupt_leaves_the_terminal_clean(self):
        # The interrupt comes once the line has been drawn.
        cases = [("processes", THROUGHPUT, "VORPEX_PROGRESS", rb"\rvorpex: Initial write"),
                 ("threads", THROUGHPUT + ["-T"], "VORPEX_PROGRESS", rb"\rvorpex: Initial write"),
                 ("sweep", SWEEP, "VORPEX_PROGRESS", rb"\rvorpex: "),
                 ("dentra", [support.DENTRA, "-f", "30"], "DENTRA_PROGRESS", rb"\rdentra: ")]
        for name, command, variable, shown in cases:
            with self.subTest(name):
                status, _, terminal = run_on_terminal(command, self.dir,
                                                      environment(variable, None),
                                                      stdout_too=True, interrupt_on=shown)
                # vorpex reports the interrupt; dentra ends by the signal.
                self.assertTrue(status != 0 or b"vorpex: interrupted" in terminal, status)
                self.assertNotRegex("\n".join(render(terminal)), STATUS_WORDS)
                self.assertEqual(os.listdir(self.dir), [])

    def test_a_failing_stream_process_erases_the_line_before_its_message(self):
        # Two streams of 16384 records: a write fails some way into the
        # initial write, in a stream process, with the line drawn meanwhile.
        for mode in ([], ["-T"]):
            with self.subTest(mode=mode):
                env = dict(support.write_faults_env("vorpex.DUMMY.*", 24000), VORPEX_PROGRESS="")
                status, _, terminal = run_on_terminal(THROUGHPUT + mode, self.dir, env,
                                                      stdout_too=True)
                self.assertEqual(status, 127, terminal[-500:])
                screen = render(terminal)
                self.assertTrue(any(re.fullmatch(r"Error writing block \d+, fd= \d+", line)
                                    for line in screen), screen)
                self.assertIn("write: No space left on device", screen)
                self.assertNotRegex("\n".join(screen), STATUS_WORDS)
                self.assertEqual(os.listdir(self.dir), [])


class ClusterStatusLine(cluster_case.ClusterTest):
    HOSTS = ["master", "node1", "node2"]

    def test_the_master_shows_its_clients_and_the_phase_time(self):
        clients = self.client_file(self.entries(self.HOSTS[1:]))
        command = self.cluster.command("master", support.VORPEX, "-+m", clients, "-t", "2", "-s",
                                       "64m", "-r", "64", "-i", "0", "-+n")
        env = dict(self.environment(), VORPEX_PROGRESS="")
        status, out, terminal = run_on_terminal(command, self.path("m"), env)
        self.assertEqual(status, 0, terminal[-500:])
        text = terminal.decode()
        # The clients' start may be over before the first redraw; the phase is not.
        self.assertRegex(text, r"vorpex: Initial write: 2 clients running, \d+s elapsed")
        self.assertNotRegex(text, r"vorpex: Initial write: 2 clients, (?!\d started, \d joined, \d ready)")
        self.assertEqual(render(terminal), [], terminal[-500:])
        self.assert_nothing_left()
        reference = run_plain(command, self.path("m"), dict(env, VORPEX_PROGRESS="0"))
        self.assertEqual(reference.returncode, 0)
        self.assertEqual(reference.stderr, b"")
        self.assertEqual(masked(out.decode()), masked(reference.stdout.decode()))
        self.assert_nothing_left()


if __name__ == "__main__":
    unittest.main()
