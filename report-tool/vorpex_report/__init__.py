"""vorpex-report: reads what vorpex and dentra write (worksheets, saved text
output, latency files) and turns it into tidy data, charts and comparisons.
It never changes the programs' own files."""


class ReportError(Exception):
    """Bad input: the message is the one line the user sees."""
