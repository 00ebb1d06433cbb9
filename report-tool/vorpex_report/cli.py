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
  vorpex-report dentra dentra.txt --csv dentra.csv -o dentra-charts/"""

STATUS_BAD_INPUT = 1
STATUS_USAGE = 2


class Parser(argparse.ArgumentParser):
    """Usage errors are one line and status 2."""

    def error(self, message):
        sys.stderr.write("%s: %s (see %s --help)\n" % (self.prog, message, self.prog))
        sys.exit(STATUS_USAGE)


def read_run(path):
    """A worksheet, or a saved text output when the file is not one."""
    from .sheet import read_worksheet
    from .textrun import read_text

    with open(path, "rb") as f:
        start = f.read(4096)
    if start[:2] == b"\x09\x00":  # the BOF record
        return read_worksheet(path)
    if b"\x00" in start:
        raise ReportError("%s: not a vorpex worksheet or text output" % path)
    return read_text(path)


def command_export(args):
    from . import export

    run = read_run(args.run)
    written = export.write_csv(run, args.csv) if args.csv \
        else export.write_json(export.as_json(run), args.json)
    if args.json != "-":
        print("%d report(s) of %s written to %s" % (len(run.tables), args.run,
                                                    args.csv or args.json))
    return written


def command_plot(args):
    from . import plot

    run = read_run(args.run)
    paths = plot.plot_run(run, args.output)
    print("%d chart(s) of %s written to %s" % (len(paths) // len(plot.FORMATS), args.run,
                                               args.output))


def command_compare(args):
    from . import compare

    a, b = read_run(args.a), read_run(args.b)
    pairs = compare.paired_tables(a, b)
    left_out = compare.unpaired(a, b)
    if left_out:
        print("Reports only one run holds, not compared: " + ", ".join(left_out))
    gains, losses = compare.gains_and_losses(pairs)
    print(compare.format_changes(gains, losses))
    if args.output:
        paths = compare.ratio_maps(pairs, args.output)
        compare.write_changes(gains, losses, os.path.join(args.output, "changes.csv"))
        print("%d ratio chart(s) and changes.csv written to %s"
              % (len(paths) // 2, args.output))


def command_latency(args):
    from . import latency

    results = []
    for path in args.files:
        results += [(path, run) for run in latency.read_latency(path)]
    print(latency.format_table(results))
    if args.output:
        latency.plot_latency(results, args.output)


def command_dentra(args):
    from . import dentra, export

    operations, rows = dentra.read_dentra(args.output_txt)
    if args.json:
        export.write_json(dentra.as_json(operations, rows, args.output_txt), args.json)
    if args.csv or not args.json:
        if args.csv and args.csv != "-":
            with open(args.csv, "w", newline="") as f:
                dentra.write_csv(operations, rows, f)
        else:
            dentra.write_csv(operations, rows, sys.stdout)
    if args.output:
        dentra.plot_dentra(operations, rows, args.output)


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

    p = commands.add_parser("compare", help="the ratio B/A of two runs of the same grid")
    p.add_argument("a", metavar="A", help="the reference run")
    p.add_argument("b", metavar="B", help="the run compared with it")
    p.add_argument("-o", "--output", metavar="DIR", help="ratio heat maps and changes.csv")
    p.set_defaults(handler=command_compare)

    p = commands.add_parser("latency", help="percentiles of -Q latency files")
    p.add_argument("files", metavar="FILE", nargs="+", help="wol.dat, Child_0_rol.dat, ...")
    p.add_argument("-o", "--output", metavar="DIR", help="a histogram and a CDF per file")
    p.set_defaults(handler=command_latency)

    p = commands.add_parser("dentra", help="the rows of a saved dentra run")
    p.add_argument("output_txt", metavar="OUTPUT.txt", help="dentra's saved output")
    p.add_argument("--csv", metavar="FILE", help="CSV rows (the default, to standard output)")
    p.add_argument("--json", metavar="FILE", help="JSON rows (- for standard output)")
    p.add_argument("-o", "--output", metavar="DIR", help="a bar chart per operation")
    p.set_defaults(handler=command_dentra)
    return top


def main(argv=None):
    args = parser().parse_args(argv)
    try:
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
