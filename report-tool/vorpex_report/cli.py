"""The command line of vorpex-report."""

import argparse
import os
import sys

from . import ReportError

DESCRIPTION = "Reads what vorpex and dentra write and turns it into data, charts and comparisons."
EPILOG = """exit status: 0 success, 1 bad input (a file that cannot be read or is not what
the command expects), 2 a usage error.

examples:
  vorpex-report export vorpex.xls --csv tables/
  vorpex-report export run.txt --json run.json
  vorpex-report plot vorpex.xls -o charts/
  vorpex-report compare ext4.xls xfs.xls -o ext4-vs-xfs/
  vorpex-report latency wol.dat rol.dat -o latency/
  vorpex-report latency --merge Child_*_wol.dat -o phase/
  vorpex-report dentra dentra.txt --csv dentra.csv -o dentra-charts/
  vorpex-report html ext4.xls xfs.xls -o page/"""

STATUS_BAD_INPUT = 1
STATUS_USAGE = 2


class Parser(argparse.ArgumentParser):
    """Usage errors are one line and status 2."""

    def error(self, message):
        sys.stderr.write("%s: %s (see %s --help)\n" % (self.prog, message, self.prog))
        sys.exit(STATUS_USAGE)


def write_charts(charts, directory):
    """Each chart as PNG and SVG in the directory; the paths written."""
    from .output import safe

    safe.directory(directory)
    return [safe.write_bytes(os.path.join(directory, "%s.%s" % (stem, fmt)), data)
            for stem, images in charts for fmt, data in images.items()]


def command_export(args):
    from .model.tidy import run_document
    from .output import tables
    from .readers import read_run

    run = read_run(args.run)
    if args.csv:
        tables.write_run_csv(run, args.csv)
    else:
        tables.write_json(run_document(run), args.json)
    if args.json != "-":
        print("%d report(s) of %s written to %s" % (len(run.tables), args.run,
                                                    args.csv or args.json))


def command_plot(args):
    from .drawing.charts import run_charts
    from .readers import read_run

    run = read_run(args.run)
    charts = run_charts(run)
    write_charts(charts, args.output)
    print("%d chart(s) of %s written to %s" % (len(charts), args.run, args.output))


def _compare(path_a, path_b):
    from .model.compare import Comparison
    from .readers import read_run

    return Comparison(read_run(path_a), read_run(path_b))


def command_compare(args):
    from .drawing.compare import comparison_charts
    from .output import console, safe, tables

    comparison = _compare(args.a, args.b)
    for note in comparison.notes:
        print("Not compared, " + note)
    print(console.changes_text(*comparison.gains_and_losses()))
    if args.output:
        charts = comparison_charts(comparison)
        write_charts(charts, args.output)
        safe.write_text(os.path.join(args.output, "changes.csv"),
                        tables.changes_csv(comparison.cells))
        print("%d ratio chart(s) and changes.csv (%d cells) written to %s"
              % (len(charts), len(comparison.cells), args.output))


def command_latency(args):
    from .drawing.latency import latency_charts
    from .model.latency import merged
    from .output import console
    from .readers.latency import read_latency

    results = []
    for path in args.files:
        results += [(path, run) for run in read_latency(path)]
    whole = None
    if args.merge:
        last = dict(results)  # each file's last run
        whole = merged(last.values(), "merged %d files" % len(last))
    shown = results + ([(whole.label, whole)] if whole else [])
    print(console.latency_text(shown))
    if args.output:
        write_charts(latency_charts(results, whole), args.output)


def command_dentra(args):
    from .drawing.dentra import dentra_chart
    from .model.tidy import dentra_document
    from .output import safe, tables
    from .readers.dentra import read_dentra

    operations, rows = read_dentra(args.output_txt)
    if args.json:
        tables.write_json(dentra_document(operations, rows, args.output_txt), args.json)
    if args.csv or not args.json:
        safe.write_text(args.csv or "-", tables.dentra_csv(operations, rows))
    if args.output:
        write_charts([dentra_chart(operations, rows)], args.output)


def command_html(args):
    from .drawing.charts import run_charts
    from .drawing.compare import comparison_charts
    from .model.compare import Comparison
    from .output import html, safe
    from .readers import read_run

    runs = [read_run(path) for path in args.runs]
    comparison = refusal = None
    if len(runs) == 2:
        try:
            comparison = Comparison(*runs)
        except ReportError as error:
            refusal = str(error)  # the page shows both runs and why they do not compare
    page = html.run_page([(run, run_charts(run)) for run in runs], comparison,
                         comparison_charts(comparison) if comparison else (), refusal)
    safe.directory(args.output)
    path = safe.write_text(os.path.join(args.output, "report.html"), page)
    print("the page of %s written to %s" % (" and ".join(args.runs), path))


INPUTS = {"export": ["run"], "plot": ["run"], "compare": ["a", "b"], "latency": ["files"],
          "dentra": ["output_txt"], "html": ["runs"]}


def parser():
    top = Parser(prog="vorpex-report", description=DESCRIPTION, epilog=EPILOG,
                 formatter_class=argparse.RawDescriptionHelpFormatter)
    commands = top.add_subparsers(dest="command", metavar="COMMAND", parser_class=Parser)
    commands.required = True

    p = commands.add_parser("export", help="every table of a run as tidy CSV or JSON rows")
    p.add_argument("run", metavar="RUN", help="a worksheet (-b) or a saved text output")
    where = p.add_mutually_exclusive_group(required=True)
    where.add_argument("--csv", metavar="DIR", help="one CSV file per report in DIR")
    where.add_argument("--json", metavar="FILE", help="all reports in one JSON file (- for "
                       "standard output)")
    p.set_defaults(handler=command_export)

    p = commands.add_parser("plot", help="a heat map per report and a throughput chart")
    p.add_argument("run", metavar="RUN", help="a worksheet (-b) or a saved text output")
    p.add_argument("-o", "--output", metavar="DIR", required=True, help="where the PNG and "
                   "SVG files go")
    p.set_defaults(handler=command_plot)

    p = commands.add_parser("compare", help="the ratio B/A of the cells two runs share")
    p.add_argument("a", metavar="A", help="the reference run")
    p.add_argument("b", metavar="B", help="the run compared with it")
    p.add_argument("-o", "--output", metavar="DIR", help="ratio charts and changes.csv (every "
                   "compared cell)")
    p.set_defaults(handler=command_compare)

    p = commands.add_parser("latency", help="percentiles of -Q latency files")
    p.add_argument("files", metavar="FILE", nargs="+", help="wol.dat, Child_0_rol.dat, ...")
    p.add_argument("-o", "--output", metavar="DIR", help="a histogram and a CDF per file")
    p.add_argument("--merge", action="store_true", help="the files are the per-stream files "
                   "of one phase: merge the last run of each into one distribution")
    p.set_defaults(handler=command_latency)

    p = commands.add_parser("dentra", help="the rows of a saved dentra run")
    p.add_argument("output_txt", metavar="OUTPUT.txt", help="dentra's saved output")
    p.add_argument("--csv", metavar="FILE", help="CSV rows (the default, to standard output)")
    p.add_argument("--json", metavar="FILE", help="JSON rows (- for standard output)")
    p.add_argument("-o", "--output", metavar="DIR", help="one chart of every operation")
    p.set_defaults(handler=command_dentra)

    p = commands.add_parser("html", help="one self-contained page of a run, or of two and "
                            "their comparison")
    p.add_argument("runs", metavar="RUN", nargs="+", help="a worksheet or saved text output; "
                   "a second one is compared with the first")
    p.add_argument("-o", "--output", metavar="DIR", required=True, help="where report.html "
                   "goes")
    p.set_defaults(handler=command_html)
    return top


def main(argv=None):
    args = parser().parse_args(argv)
    if args.command == "html" and len(args.runs) > 2:
        parser().error("html takes one run, or two to compare")
    try:
        from .output import safe

        for name in INPUTS[args.command]:
            value = getattr(args, name)
            safe.protect(*(value if isinstance(value, list) else [value]))
        args.handler(args)
    except ReportError as error:
        sys.stderr.write("vorpex-report: %s\n" % error)
        return STATUS_BAD_INPUT
    except BrokenPipeError:
        # The reader of standard output went away (| head): stop quietly.
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        return STATUS_BAD_INPUT
    except OSError as error:
        where = error.filename or ""
        sys.stderr.write("vorpex-report: %s%s\n" % (where + ": " if where else "",
                                                   error.strerror or error))
        return STATUS_BAD_INPUT
    except KeyboardInterrupt:
        return 130
    return 0
