"""End-to-end tests of vorpex's throughput mode with stream threads (-T): the
same scenarios and checks as with stream processes. Registered with the
"thread" label, so that a ThreadSanitizer build runs them."""
import unittest

import test_throughput as base


class ThreadStreams(base.ThroughputChecks, base.Scenarios):
    WORD = "thread"
    PLURAL = "threads"
    SCENARIOS = base.scenarios(["-T"])


if __name__ == "__main__":
    unittest.main()
