"""The exit statuses are written down in four places: each program's header,
the tables of the user guide (docs/usage.md) and the two man pages.
man/exit-statuses keeps the man pages to the tables; this fails when any of
them disagree."""
import os
import subprocess
import sys
import unittest

SCRIPT = os.path.join(os.path.dirname(__file__), "..", "..", "man", "exit-statuses")


class ExitStatuses(unittest.TestCase):
    def test_headers_user_guide_and_man_pages_list_the_same_statuses(self):
        result = subprocess.run([sys.executable, SCRIPT, "--check"], capture_output=True,
                                text=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)


if __name__ == "__main__":
    unittest.main()
