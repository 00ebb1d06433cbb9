"""Command-line fuzz of vorpex and dentra: a fixed seed draws command lines of
valid, odd and broken options with tiny sizes, and each runs in a directory of
its own. A run may fail, but it must not die of a signal, print a sanitizer
report, hang past the time limit, leave a process behind, or leave a file
outside its directory.

    /usr/bin/python3 tests/fuzz/command_lines.py --vorpex build-asan/vorpex \
        --dentra build-asan/dentra [--count 300] [--seed 12]
"""
import argparse
import collections
import concurrent.futures
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

RUN_SECONDS = 120
REPORTS = ("runtime error:", "Sanitizer", "LeakSanitizer")

SMALL_SIZES = ["0", "1", "4", "7", "16", "64", "100", "4k", "64k", "256k", "1m"]
ODD_NUMBERS = ["-1", "-64", "abc", "", "4x", "k", "0x10", "1.5", "+4", " 4", "4 "]
# Numbers whose arithmetic overflows 64 bits as sizes or counts.
HUGE_NUMBERS = ["99999999999999999999", "8796093022207g", "9223372036854775807"]
RECORD_SIZES = ["4", "8", "64", "1k", "4k", "16k", "1m", "16m", "32m", "3"]


def one_of(rng, *choices):
    return rng.choice([item for group in choices for item in group])


def vorpex_options(rng):
    """One option of vorpex with its operands, as a list of words."""
    number = lambda small: one_of(rng, small, ODD_NUMBERS[:4] + HUGE_NUMBERS if rng.random() < 0.2 else [])
    table = [
        lambda: ["-s", number(SMALL_SIZES)],
        lambda: ["-r", number(RECORD_SIZES)],
        lambda: ["-i", number([str(i) for i in range(13)])],
        lambda: ["-f", rng.choice(["t", "d/t", "", "x" * 300])],
        lambda: ["-b", rng.choice(["sheet.xls", "d/sheet.xls", ""])],
        lambda: ["-V", number(["0", "165", "255", "256"])],
        lambda: ["-j", number(["0", "1", "3", "17", "100000"])],
        lambda: ["-S", number(["0", "1", "4", "64", "1024", "32768"])],
        lambda: ["-L", number(["0", "1", "32", "64", "100"])],
        lambda: ["-g", number(SMALL_SIZES)],
        lambda: ["-n", number(SMALL_SIZES)],
        lambda: ["-y", number(RECORD_SIZES)],
        lambda: ["-q", number(RECORD_SIZES)],
        lambda: ["-J", number(["0", "1"])],
        lambda: ["-d", number(["0", "10", "1000"])],
        lambda: ["-X", "trace"],
        lambda: ["-Y", "trace"],
        lambda: ["-+w", number(["0", "50", "100", "101"])],
        lambda: ["-+y", number(["0", "50", "100"])],
        lambda: ["-+C", number(["0", "50", "100"])],
        lambda: ["-+p", number(["0", "50", "100"])],
        lambda: ["-+x", number(["0", "1", "2", "7"])],
        lambda: ["-+S", number(["0", "1", "3"])],
        lambda: [rng.choice(["-t", "-l", "-u"]), number(["0", "1", "2", "3", "257"])],
        lambda: ["-F", *rng.choice([["a"], ["a", "b"], ["a", "b", "c"]])],
        lambda: ["-+K", number(["0", "1", "2"])] if rng.random() < 0.5 else ["-+K"],
        lambda: [rng.choice(["-a", "-A", "-z", "-Z", "-B", "-D", "-G", "-e", "-c", "-o", "-O",
                             "-N", "-Q", "-R", "-w", "-W", "-x", "-T", "-C", "-m", "-p", "-K",
                             "-E", "-I", "-+u", "-+d", "-+r", "-+n", "-+k", "-+l", "-+L",
                             "-+B", "-+D", "-+N", "-+V", "-+X", "-+Z", "-+E", "-+T",
                             "-+A", "-v", "-h", "-", "--", "-+", "-@", "-s"])],
    ]
    return rng.choice(table)()


def vorpex_line(rng):
    words = []
    for _ in range(rng.randint(1, 8)):
        option = vorpex_options(rng)
        # Sometimes glued to its operand, as in -s64.
        if len(option) == 2 and option[1] and rng.random() < 0.2:
            option = [option[0] + option[1]]
        words += option
    # Sweeps and stream runs stay small and short.
    if any(w in ("-a", "-A", "-z") for w in words):
        words += ["-g", "256", "-q", "64"]
    if any(w[:2] in ("-t", "-l", "-u") for w in words):
        # One file size only: several make a sweep, which throughput mode refuses.
        without_sizes, rest = [], iter(words)
        for word in rest:
            if word == "-s":
                next(rest, None)
            elif not word.startswith("-s"):
                without_sizes.append(word)
        words = without_sizes + ["-i", "0", "-+n", "-s", rng.choice(["64", "256", "16m"])]
    elif rng.random() < 0.7:
        words += ["-s", rng.choice(["64", "128"]), "-r", rng.choice(["4", "16"])]
    return words


def dentra_line(rng):
    table = [
        lambda: ["-f", one_of(rng, ["0", "1", "2", "3"], ODD_NUMBERS[:5], ["1291"])],
        lambda: ["-l", rng.choice(["0", "1", "2", "-1", "x"])],
        lambda: ["-u", rng.choice(["0", "1", "2", "3", "-2"])],
        lambda: ["-s", rng.choice(["0", "1", "100", "4k", "1M", "-1", "2147483648", "k", "9K"])],
        lambda: ["-d", rng.choice(["sub", "missing", "", "y" * 300, "sub/deeper"])],
        lambda: [rng.choice(["-e", "-b", "-w", "-t", "-v", "-h", "-", "-x", "-f"])],
    ]
    words = []
    for _ in range(rng.randint(1, 5)):
        words += rng.choice(table)()
    if not any(w in ("-u",) for w in words) and rng.random() < 0.8:
        words += ["-f", rng.choice(["1", "2"])]
    return words


def telemetry(rng):
    lines = []
    for _ in range(rng.randint(0, 6)):
        lines.append(rng.choice(["0 4096", "4096 4096 1", "# note", "", "8192 0", "0 0 0",
                                 "-4096 4096", "0\t4096", "1 2 3 4", "x y", "0 4096 ",
                                 "65536 65536", "0 99999999"]))
    return "\n".join(lines) + ("\n" if rng.random() < 0.8 else "")


def processes_in(directory):
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                if os.readlink(f"/proc/{entry}/cwd").startswith(directory):
                    found.append(int(entry))
            except OSError:
                pass
    return found


def run_one(program, words, rng_seed, base):
    """Runs one command line; what went wrong with it, or None."""
    rng = random.Random(rng_seed)
    outside = tempfile.mkdtemp(prefix="line-", dir=base)
    inside = os.path.join(outside, "run")
    os.mkdir(inside)
    os.mkdir(os.path.join(inside, "sub"))
    os.mkdir(os.path.join(inside, "d"))
    with open(os.path.join(inside, "trace"), "w") as f:
        f.write(telemetry(rng))
    fault, status = None, None
    try:
        proc = subprocess.run([program, *words], cwd=inside, capture_output=True,
                              timeout=RUN_SECONDS, stdin=subprocess.DEVNULL)
        output = (proc.stdout + proc.stderr).decode(errors="replace")
        status = proc.returncode
        if proc.returncode < 0:
            fault = f"died of signal {-proc.returncode}"
        elif any(report in output for report in REPORTS):
            fault = "sanitizer report:\n" + output[-3000:]
    except subprocess.TimeoutExpired:
        fault = f"still running after {RUN_SECONDS} s"
    left = processes_in(inside)
    for pid in left:
        os.kill(pid, signal.SIGKILL)
    if left and fault is None:
        fault = f"left {len(left)} processes running"
    if os.listdir(outside) != ["run"] and fault is None:
        fault = "left files outside its directory: " + " ".join(sorted(os.listdir(outside)))
    shutil.rmtree(outside, ignore_errors=True)
    return fault, status


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--vorpex", required=True)
    parser.add_argument("--dentra", required=True)
    parser.add_argument("--count", type=int, default=300, help="command lines per program")
    parser.add_argument("--seed", type=int, default=12)
    parser.add_argument("--jobs", type=int, default=min(8, os.cpu_count() or 2))
    args = parser.parse_args()
    rng = random.Random(args.seed)
    lines = [(os.path.abspath(args.vorpex), vorpex_line(rng), rng.random())
             for _ in range(args.count)]
    lines += [(os.path.abspath(args.dentra), dentra_line(rng), rng.random())
              for _ in range(args.count)]
    base = tempfile.mkdtemp(prefix="vorpex-fuzz-")
    started = time.monotonic()
    faults = 0
    statuses = collections.Counter()
    try:
        with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
            futures = {pool.submit(run_one, program, words, seed, base): (program, words)
                       for program, words, seed in lines}
            for future in concurrent.futures.as_completed(futures):
                fault, status = future.result()
                statuses[status] += 1
                if fault:
                    program, words = futures[future]
                    faults += 1
                    print(f"FAULT: {os.path.basename(program)} {' '.join(map(repr, words))}: "
                          f"{fault}", flush=True)
    finally:
        shutil.rmtree(base, ignore_errors=True)
    print(f"{len(lines)} command lines in {time.monotonic() - started:.0f} s, {faults} faults; "
          "exit statuses: " + ", ".join(f"{status}: {count}" for status, count in
                                        sorted(statuses.items(), key=lambda item: -item[1])))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
