"""What a run's command line (the worksheet's first label, or the echoed
command of a saved text output) says about its unit, its crossover and its
stream counts."""

import re
import shlex

from .. import ReportError

# vorpex reads its options with getopt and this option string: a letter
# followed by a colon takes an operand, attached or as the next word.
OPTION_STRING = "ZQNIBDGCTOMREWovAxamwphcezKJ:j:k:V:r:t:s:f:F:d:l:u:U:S:L:H:+:P:i:b:X:Y:g:n:y:q: "
# The "-+" options whose value is the next word.
PLUS_WITH_VALUE = set("achmxpqSwyCK")
# Default sweep: above this file size (KB) the record sizes below 64 KB are
# skipped and their cells hold zeros.
CROSSOVER_FILE_KB = 16384
CROSSOVER_RECORD_KB = 64
MAX_STREAMS_DEFAULT_ZERO = 8  # "-t 0" runs this many streams
MAX_STREAMS = 256  # vorpex refuses more
MAX_COMMAND_CHARS = 4096
DEFAULT_FILE_KB = 512
DEFAULT_RECORD_KB = 4
SIZE = re.compile(r"(\d{1,12})([kmgKMG]?)")
SIZE_SCALE = {"": 1, "k": 1, "m": 1 << 10, "g": 1 << 20}


def _takes_operand():
    takes = set()
    for i, letter in enumerate(OPTION_STRING):
        if letter != ":" and i + 1 < len(OPTION_STRING) and OPTION_STRING[i + 1] == ":":
            takes.add(letter)
    return takes


TAKES_OPERAND = _takes_operand()


def options(words):
    """[(letter, operand or None)] of an argument list without the program
    name, as getopt would see them; "-+u" comes back as ("+u", None)."""
    found = []
    i = 0
    while i < len(words):
        word = words[i]
        i += 1
        if word == "--":
            break
        if not word.startswith("-") or word == "-":
            continue
        at = 1
        while at < len(word):
            letter = word[at]
            at += 1
            if letter not in TAKES_OPERAND:
                found.append((letter, None))
                continue
            if at < len(word):
                operand = word[at:]
            elif i < len(words):
                operand = words[i]
                i += 1
            else:
                operand = ""
            if letter == "+":
                plus = "+" + operand[:1]
                value = None
                if operand[:1] in PLUS_WITH_VALUE and i < len(words):
                    value = words[i]
                    i += 1
                found.append((plus, value))
            else:
                found.append((letter, operand))
            break
    return found


class RunSettings:
    """unit: "KB/s", "ops/s" or "µs/op"; crossover: whether a sweep skipped
    small records of large files; streams: the stream count of each
    throughput run, in order, or None when the command does not tell;
    file_kb and record_kb: the sizes of -s and -r (their defaults when
    absent); aggregate: -+k, the file size is shared by the streams.
    A stream count vorpex would have refused is bad input."""

    def __init__(self, command, source="command line"):
        if len(command) > MAX_COMMAND_CHARS:
            raise ReportError("%s: the command line is longer than %d characters"
                              % (source, MAX_COMMAND_CHARS))
        self.source = source
        self.command = command.strip()
        try:
            words = shlex.split(self.command)
        except ValueError:
            words = self.command.split()
        opts = options(words[1:])
        letters = {letter for letter, _ in opts}
        self.unit = "µs/op" if "N" in letters else "ops/s" if "O" in letters else "KB/s"
        # Only a sweep whose sizes no option fixed skips small records.
        self.crossover = bool(letters & {"a", "A"}) and not letters & {"r", "s", "y", "q", "z"}
        self.threads = "T" in letters
        self.aggregate = "+k" in letters
        self.streams = self._streams(opts)
        self.file_kb = self._size([v for l, v in opts if l == "s"], DEFAULT_FILE_KB)
        self.record_kb = self._size([v for l, v in opts if l == "r"], DEFAULT_RECORD_KB)

    def _count(self, text):
        """A stream count as vorpex reads it; one it would refuse ends here."""
        if text is None or not re.fullmatch(r"-?\d+", text.strip()):
            return None
        digits = text.strip().lstrip("-")
        if len(digits) > 12 or int(text) > MAX_STREAMS:
            raise ReportError("%s: the command line asks for %s streams, more than the %d "
                              "vorpex runs" % (self.source, text.strip()[:20], MAX_STREAMS))
        return int(text)

    @staticmethod
    def _size(operands, default):
        """The last size operand in KB ("64k", "2m", "1g", "512"), or the default."""
        match = SIZE.fullmatch(operands[-1].strip()) if operands and operands[-1] else None
        if not match or int(match.group(1)) <= 0:
            return default
        return int(match.group(1)) * SIZE_SCALE[match.group(2).lower()]

    def stream_file_kb(self, streams):
        """The file size of each stream in a run of this many streams."""
        return self.file_kb // streams if self.aggregate and streams > 0 else self.file_kb

    def _streams(self, opts):
        t_values = [self._count(v) for l, v in opts if l == "t"]
        lower = [self._count(v) for l, v in opts if l == "l"]
        upper = [self._count(v) for l, v in opts if l == "u"]
        if lower or upper:
            low = max(lower[-1], 1) if lower and lower[-1] is not None else 1
            high = max(upper[-1], 1) if upper and upper[-1] is not None else low
            return list(range(low, high + 1)) if high >= low else None
        if t_values and None not in t_values:
            return [v if v > 0 else MAX_STREAMS_DEFAULT_ZERO for v in t_values]
        return None

    def skipped(self, file_kb, record_kb, value):
        """Whether a zero cell is one the sweep skipped rather than measured."""
        return (self.crossover and value == 0 and file_kb > CROSSOVER_FILE_KB
                and record_kb < CROSSOVER_RECORD_KB)
