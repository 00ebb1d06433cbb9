"""One self-contained HTML page of a run (and of a comparison of two runs):
its settings, every chart as an embedded image and every table. The page
loads nothing: its Content-Security-Policy allows only its own inline style
and data: images."""

import base64
import html

from ..model.run import size_text as size_label
from ..model.run import grid_matrix

POLICY = "default-src 'none'; style-src 'unsafe-inline'; img-src data:"
STYLE = """body{font-family:sans-serif;margin:1.5em;color:#222}
table{border-collapse:collapse;margin:0.5em 0 1.5em}
td,th{border:1px solid #bbb;padding:2px 6px;text-align:right;font-size:85%}
th{background:#eee}img{max-width:100%;display:block;margin:0.5em 0}
code{font-size:90%}"""


def _e(value):
    return html.escape(str(value), quote=True)


def _number(value):
    if value is None:
        return ""
    return "%.0f" % value if abs(value) >= 100 else "%.4g" % value


def _image(chart):
    stem, images = chart
    data = base64.b64encode(images["png"]).decode("ascii")
    return '<img alt="%s" src="data:image/png;base64,%s">' % (_e(stem), data)


def _table(header, rows):
    out = ["<table><tr>%s</tr>" % "".join("<th>%s</th>" % _e(h) for h in header)]
    for row in rows:
        out.append("<tr>%s</tr>" % "".join("<td>%s</td>" % _e(v) for v in row))
    out.append("</table>")
    return "\n".join(out)


def _settings(run):
    rows = [("source", run.source), ("command line", run.command), ("unit", run.unit)]
    if run.began:
        rows.append(("run began", run.began))
    if run.host:
        rows.append(("host", run.host))
    return "<table>%s</table>" % "".join("<tr><th>%s</th><td style=\"text-align:left\">"
                                         "<code>%s</code></td></tr>" % (_e(k), _e(v))
                                         for k, v in rows)


def _run_table(table):
    if table.kind == "grid":
        files, records, matrix = grid_matrix(table)
        return _table(["file \\ record"] + [size_label(r) for r in records],
                      [[size_label(f)] + [_number(v) if v == v else "" for v in matrix[i]]
                       for i, f in enumerate(files)])
    return _table(["phase \\ %s" % table.stream_word] + [str(n) for n in table.streams],
                  [[phase] + [_number(v) for v in values] for phase, values in table.lines])


def _section(run, charts, heading):
    out = ["<h2>%s</h2>" % _e(heading), _settings(run)]
    by_stem = dict(charts)
    for table in run.tables:
        out.append("<h3>%s (%s)</h3>" % (_e(table.title), _e(table.unit)))
        if table.name in by_stem:
            out.append(_image((table.name, by_stem[table.name])))
        out.append(_run_table(table))
    return "\n".join(out)


def _comparison(comparison, charts):
    out = ["<h2>Comparison: B/A, A = %s, B = %s</h2>" % (_e(comparison.a.source),
                                                       _e(comparison.b.source))]
    if comparison.notes:
        out.append("<ul>%s</ul>" % "".join("<li>%s</li>" % _e(n) for n in comparison.notes))
    out += [_image(chart) for chart in charts]
    out.append(_table(["report", "where", "A", "B", "B/A", "kind"],
                      [[c.report, c.where(), _number(c.a), _number(c.b),
                        "" if c.ratio is None else "%.3f" % c.ratio, c.kind]
                       for c in comparison.cells]))
    return "\n".join(out)


def page(title, sections):
    return ("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
            "<meta http-equiv=\"Content-Security-Policy\" content=\"%s\">\n"
            "<title>%s</title><style>%s</style></head><body>\n<h1>%s</h1>\n%s\n"
            "</body></html>\n" % (POLICY, _e(title), STYLE, _e(title), "\n".join(sections)))


def run_page(runs, comparison=None, comparison_charts=(), refusal=None):
    """runs: [(run, charts)]; with two runs, their comparison too, or the
    reason they do not compare."""
    names = " and ".join(run.source for run, _ in runs)
    sections = [_section(run, charts, ("Run %s: " % "AB"[i] if len(runs) > 1 else "Run: ")
                         + run.source) for i, (run, charts) in enumerate(runs)]
    if comparison is not None:
        sections.insert(0, _comparison(comparison, comparison_charts))
    elif refusal:
        sections.insert(0, "<h2>Comparison</h2>\n<p>Not compared: %s</p>" % _e(refusal))
    return page("vorpex-report: " + names, sections)
