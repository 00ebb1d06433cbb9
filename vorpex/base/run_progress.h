// How far the run has come, for the status line a person watches (runtime
// state). The run's own thread and the engines note their steps here between
// timed passes; the ticker thread reads it once a second. Every field is
// atomic, so the reader needs no lock and never waits for the run.
#pragma once

#include <atomic>
#include <cstdint>

// One stream's count of records done in the running phase, written by the
// stream with one plain store per record. Each is a cache line of its own,
// so that one stream's stores never slow another's.
inline constexpr int64_t CACHE_LINE_BYTES = 64;
struct alignas(CACHE_LINE_BYTES) stream_progress {
  int64_t records;  // read and written through std::atomic_ref, relaxed
};
static_assert(sizeof(stream_progress) == CACHE_LINE_BYTES);

// A stream's count of records done, which the status line reads while the
// stream runs: relaxed, so the store is a plain one.
inline void publish_records(int64_t *count, int64_t records) {
  std::atomic_ref<int64_t>(*count).store(records, std::memory_order_relaxed);
}

inline int64_t published_records(int64_t *count) {
  return std::atomic_ref<int64_t>(*count).load(std::memory_order_relaxed);
}

enum class progress_stage : int {
  none,     // nothing to show yet
  pairs,    // single-stream rows, one pair of sizes after another
  streams,  // a throughput phase on this host's streams
  clients,  // a throughput phase on a cluster's clients
};

struct run_progress {
  std::atomic<bool> shown{false};  // a status line is drawn at all
  std::atomic<progress_stage> stage{progress_stage::none};
  // Single-stream rows.
  std::atomic<int64_t> pairs_planned{0};
  std::atomic<int64_t> pairs_done{0};
  std::atomic<double> pairs_started_s{0};  // time_so_far of the first pair's start
  std::atomic<int64_t> file_kb{0};
  std::atomic<int64_t> record_bytes{0};
  std::atomic<int> test{0};  // single-stream test number
  // Throughput phases.
  std::atomic<const char *> phase_name{nullptr};
  std::atomic<int64_t> streams{0};      // streams (clients) of the phase
  std::atomic<int64_t> started{0};      // streams started
  std::atomic<int64_t> joined{0};       // clients joined
  std::atomic<int64_t> ready{0};        // streams ready at the barrier
  std::atomic<double> released_s{0};    // time_so_far of the release; 0 before it
  std::atomic<int64_t> phase_bytes{0};  // bytes every stream moves in the phase together
  std::atomic<int64_t> stream_record_bytes{0};
  std::atomic<stream_progress *> counts{nullptr};  // the streams' counts, slot i at [i]
};

inline run_progress progress;

// The steps the run notes, between timed passes; nothing when no line is shown.
inline bool progress_shown() { return progress.shown.load(std::memory_order_relaxed); }

inline void note_pairs_planned(int64_t pairs, double now_s) {
  if (!progress_shown()) return;
  progress.pairs_planned.store(pairs);
  progress.pairs_done.store(0);
  progress.pairs_started_s.store(now_s);
}

inline void note_pair_test(int64_t file_kb, int64_t record_bytes, int test) {
  if (!progress_shown()) return;
  progress.file_kb.store(file_kb);
  progress.record_bytes.store(record_bytes);
  progress.test.store(test);
  progress.stage.store(progress_stage::pairs);
}

inline void note_pair_done() {
  if (progress_shown()) progress.pairs_done.fetch_add(1);
}

// A throughput phase begins: its name, its streams and what they move.
inline void note_phase(const char *name, bool on_clients, int64_t streams, int64_t record_bytes,
                       int64_t records_per_stream) {
  if (!progress_shown()) return;
  progress.stage.store(progress_stage::none);
  progress.phase_name.store(name);
  progress.streams.store(streams);
  progress.started.store(0);
  progress.joined.store(0);
  progress.ready.store(0);
  progress.released_s.store(0);
  progress.stream_record_bytes.store(record_bytes);
  progress.phase_bytes.store(streams * record_bytes * records_per_stream);
  progress.stage.store(on_clients ? progress_stage::clients : progress_stage::streams);
}

inline void note_streams_started(int64_t count) {
  if (progress_shown()) progress.started.store(count);
}

// Clients may join in any order.
inline void note_client_joined() {
  if (progress_shown()) progress.joined.fetch_add(1);
}

inline void note_streams_ready(int64_t count) {
  if (progress_shown()) progress.ready.store(count);
}

inline void note_streams_released(double now_s) {
  if (progress_shown()) progress.released_s.store(now_s);
}

// Between phases and after the last one there is nothing to show.
inline void note_idle() {
  if (progress_shown()) progress.stage.store(progress_stage::none);
}
