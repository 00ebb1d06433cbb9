// The run's common abort path, as the tests and the telemetry readers end a
// run. Only the declarations: the run control (control/abort.cpp) defines
// them, since the abort path tears down whatever the run has started.
#pragma once

// An interrupt (installed for SIGINT and SIGTERM), or with 0 an input file
// that ends the run: the interrupt's clean-up and end.
[[noreturn]] void signal_handler(int sig);
// The abort path of a write that failed in a single-stream test: the same
// clean-up as an interrupt, then EXIT_SINGLE_WRITE_FAILED.
[[noreturn]] void abort_failed_write();
