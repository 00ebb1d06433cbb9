// Where the streams of a throughput run run (runtime state). The choice is made
// once per run from the final settings; every "where does this stream run"
// question asks it instead of the options. A leaf below every subsystem: the
// pattern code and the reports ask it too.
#pragma once

#include "base/settings.h"

enum class stream_host : int {
  process,         // a forked process per stream, on this host
  thread,          // a thread per stream, in this process (-T)
  cluster_master,  // each stream on a client of the list (-+m)
  cluster_client,  // this process runs one stream for a master (-+c)
};

// Runtime state: set only by decide_stream_host.
inline stream_host chosen_stream_host = stream_host::process;

// From the options in force: a cluster run streams through its clients (also
// with -T), otherwise -T chooses threads. Called once the options are final.
inline void decide_stream_host() {
  if (distributed && master_vorpex)
    chosen_stream_host = stream_host::cluster_master;
  else if (distributed)
    chosen_stream_host = stream_host::cluster_client;
  else if (use_thread)
    chosen_stream_host = stream_host::thread;
  else
    chosen_stream_host = stream_host::process;
}
inline stream_host current_stream_host() { return chosen_stream_host; }
