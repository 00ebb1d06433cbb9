// The driver's record of its running streams and the ways a run is torn down.
#pragma once

#include <sys/types.h>

#include <cstdint>

// The driver notes each stream it starts (pid 0 for a thread) and each
// reaped process, so that an interrupt signals only processes that are still
// its streams and waits only for threads that exist.
void clear_started_streams();
void note_stream_started(int64_t slot, pid_t pid);
void note_stream_reaped(pid_t pid);
pid_t running_stream_pid(int64_t slot);

// Removes every stream file of the run, none with -w.
void remove_stream_files();

// A stream process keeps its file's name where a signal handler can reach
// it: a stream whose driver is gone, or whose mapped file faulted, removes
// its own file (by the rule of remove_stream_files) before it ends.
void note_own_stream_file(const char *name);
void remove_own_stream_file();  // async-signal-safe
bool is_driver_process();       // the run's first process, not a stream process
bool driver_gone();             // this process is a stream whose driver has ended
// In a new stream process: it is sent SIGTERM when its driver ends, and ends
// at once when the driver has already ended.
void watch_driver();

// Thread mode: a stream that gives up before it is ready leaves its status
// here and ends its thread; the driver notices it at the barrier.
void clear_stream_failures();
void note_stream_prepared(int64_t slot);  // it has announced ready
void note_stream_failed(int64_t slot, int status);
int stream_failure(int64_t slot);  // 0: none

// The teardown of each host's streams; kill_streams chooses by the host.
// Both are async-signal-safe. Stream threads end with the process: they get a
// bounded time to announce ready or give up, so that none creates its file
// after the removal. Stream processes get SIGTERM, a grace time, then SIGKILL.
void settle_stream_threads();
void stop_stream_processes();

// Ends the run after a stream was lost or could not be started: stops the
// started streams, removes the stream files and exits with the status.
[[noreturn]] void abort_run(int status);
