"""Two runs compared cell by cell: the reports, phases, sizes and stream
counts both runs hold are compared as the ratio B/A; what only one of them
holds is listed, never a reason to refuse. Only runs in different units, or
with no report in common, do not compare."""

from .. import ReportError
from .run import size_text

TOP_CHANGES = 10
# A ratio this close to 1 is no change: a saved text output rounds to two
# decimals what the worksheet holds in full.
SAME_WITHIN = 0.0005


def ratio(va, vb):
    if va is None or vb is None or va == 0:
        return None
    return vb / va


def lower_is_better(unit):
    """Microseconds per operation and CPU percent: a lower value is a gain."""
    return unit in ("µs/op", "%")


class Change:
    """One cell both runs hold. kind: "gain", "loss" or "same" from the
    point of view of B, "" when there is no ratio (A is zero)."""

    def __init__(self, report, test, file_kb, record_kb, streams, a, b, unit):
        self.report, self.test = report, test
        self.file_kb, self.record_kb, self.streams = file_kb, record_kb, streams
        self.a, self.b = a, b
        self.unit = unit
        self.ratio = ratio(a, b)
        gain = self.gain
        self.kind = "" if gain is None else "same" if abs(gain - 1) < SAME_WITHIN \
            else "gain" if gain > 1 else "loss"

    @property
    def gain(self):
        if self.ratio is None or self.ratio <= 0:
            return None
        return 1 / self.ratio if lower_is_better(self.unit) else self.ratio

    def where(self):
        """Where the cell is, with its phase for a throughput cell."""
        if self.streams is None:
            return "%s file, %s records" % (size_text(self.file_kb), size_text(self.record_kb))
        records = ", %s records" % size_text(self.record_kb) if self.record_kb else ""
        return "%s, %s streams%s" % (self.test, self.streams, records)


def _common(first, second):
    return [v for v in first if v in second]


def _only(first, second):
    return [v for v in first if v not in second]


class TablePair:
    """A report both runs hold, on the axes they share."""

    def __init__(self, a, b):
        self.a, self.b = a, b
        self.name, self.title, self.unit, self.kind = a.name, a.title, a.unit, a.kind
        self.notes = []
        if a.kind == "grid":
            records_a = sorted({r for _, r, _ in a.cells})
            records_b = sorted({r for _, r, _ in b.cells})
            self.file_kb = _common(sorted(a.file_kb), b.file_kb)
            self.record_kb = _common(records_a, records_b)
            self._note("file sizes", sorted(a.file_kb), sorted(b.file_kb), size_text)
            self._note("record sizes", records_a, records_b, size_text)
        else:
            phases_a, phases_b = [p for p, _ in a.lines], [p for p, _ in b.lines]
            self.phases = _common(phases_a, phases_b)
            self.streams = _common(a.streams, b.streams)
            self._note("phases", phases_a, phases_b, str)
            self._note("stream counts", a.streams, b.streams, str)
            if a.record_kb != b.record_kb:
                self.notes.append((a.title, "the records are %s in A and %s in B"
                                   % (size_text(a.record_kb or 0),
                                      size_text(b.record_kb or 0))))

    def _note(self, axis, in_a, in_b, text):
        for run, values in (("A", _only(in_a, in_b)), ("B", _only(in_b, in_a))):
            if values:
                self.notes.append((self.title, "%s only in %s: %s"
                                   % (axis, run, ", ".join(map(text, values)))))

    def values(self, table):
        """{(row, column): value} on the shared axes: (file, record) of a
        grid, (phase, streams) of a throughput report."""
        if self.kind == "grid":
            grid = table.grid()
            return {(f, r): grid.get((f, r)) for f in self.file_kb for r in self.record_kb
                    if (f, r) in grid}
        found = {}
        for phase in self.phases:
            line = dict(zip(table.streams, table.line(phase)))
            for n in self.streams:
                found[(phase, n)] = line.get(n)
        return found

    def changes(self):
        va, vb = self.values(self.a), self.values(self.b)
        cells, one_sided = [], {"A": 0, "B": 0}
        sizes = dict(zip(self.a.streams, self.a.file_kb or [])) if self.kind != "grid" else {}
        for key, a in va.items():
            b = vb.get(key)
            if a is None or b is None:
                if a is not None or b is not None:
                    one_sided["A" if a is not None else "B"] += 1
                continue
            if self.kind == "grid":
                cells.append(Change(self.name, self.title, key[0], key[1], None, a, b, self.unit))
            else:
                cells.append(Change(self.name, key[0], sizes.get(key[1]), self.a.record_kb,
                                    key[1], a, b, self.unit))
        for run, n in one_sided.items():
            if n:
                self.notes.append((self.title, "%d cell(s) measured only in %s" % (n, run)))
        return cells


class Comparison:
    """pairs: the reports both runs hold, in A's order; notes: every report,
    size, phase or stream count only one run holds; cells: every compared
    cell."""

    def __init__(self, a, b):
        self.a, self.b = a, b
        tables_b = {t.name: t for t in b.tables}
        names_a = {t.name for t in a.tables}
        shared = [(ta, tables_b[ta.name]) for ta in a.tables if ta.name in tables_b]
        if not shared:
            raise ReportError("the runs share no report: %s and %s"
                              % (", ".join(t.name for t in a.tables),
                                 ", ".join(t.name for t in b.tables)))
        for ta, tb in shared:
            if ta.unit != tb.unit:
                raise ReportError("the runs differ in the unit of the %s: %s and %s"
                                  % (ta.title, ta.unit, tb.unit))
        self.notes = []
        for run, tables, other in (("A", a.tables, tables_b), ("B", b.tables, names_a)):
            only = [t.name for t in tables if t.name not in other]
            if only:
                self.notes.append("reports only in %s: %s" % (run, ", ".join(only)))
        self.pairs = [TablePair(ta, tb) for ta, tb in shared]
        self.cells = []
        # The same difference in several reports (a file size only one sweep
        # reached) is one note naming the reports.
        reports = {}
        for pair in self.pairs:
            self.cells += pair.changes()
            for title, note in pair.notes:
                reports.setdefault(note, []).append(title)
        for note, titles in reports.items():
            where = "every report" if len(titles) == len(self.pairs) > 1 else ", ".join(titles)
            self.notes.append("%s: %s" % (where, note))

    def gains_and_losses(self):
        """(gains, losses): the TOP_CHANGES cells where B did best and worst."""
        ranked = sorted((c for c in self.cells if c.gain is not None), key=lambda c: c.gain,
                        reverse=True)
        gains = [c for c in ranked if c.kind == "gain"][:TOP_CHANGES]
        losses = [c for c in reversed(ranked) if c.kind == "loss"][:TOP_CHANGES]
        return gains, losses
