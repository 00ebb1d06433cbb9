// Aggregation of the streams' records after a phase, and its result lines.
#include <cstdio>

#include "base/settings.h"
#include "base/stream_host.h"
#include "clock/clock.h"
#include "report/report.h"
#include "throughput/phases.h"
#include "throughput/status_table.h"

namespace {

struct phase_totals {
  double total_kilos;     // sum of throughput
  double total_actual;    // sum of actual
  double min_xfer;        // smallest actual
  double min_throughput;  // smallest throughput
  double max_throughput;
  double cpu_sum;
  double max_walltime;
};

phase_totals sum_records() {
  phase_totals t{};
  for (int64_t slot = 0; slot < num_child; slot++) {
    child_stats &record = shmaddr[slot];
    t.total_kilos += record.throughput;
    t.total_actual += record.actual;
    // The minima start from the first stream: a stream stopped before its
    // first record moved 0 KB, and that is the minimum.
    if (slot == 0 || record.actual < t.min_xfer) t.min_xfer = record.actual;
    if (slot == 0 || record.throughput < t.min_throughput) t.min_throughput = record.throughput;
    if (record.throughput > t.max_throughput) t.max_throughput = record.throughput;
    t.cpu_sum += record.cputime;
    // A stream cannot have used more CPU than wall time.
    if (record.cputime > record.walltime) record.walltime = record.cputime;
    if (record.walltime > t.max_walltime) t.max_walltime = record.walltime;
  }
  return t;
}

void print_cpu_line(const phase &p, const phase_totals &t) {
  const char *word = "utilization";
  double percent = 0;
  if (t.max_walltime != 0) {
    percent = t.cpu_sum * 100 / t.max_walltime;
    if (p.number == INITIAL_WRITE) word = "Utilization";
  }
  printf("\tCPU %s: Wall time %8.3f    CPU time %8.3f    CPU utilization %6.2f %%\n\n", word,
         t.max_walltime, t.cpu_sum, percent);
}

void print_stream_lines(const char *unit) {
  for (int64_t slot = 0; slot < num_child; slot++) {
    const child_stats &record = shmaddr[slot];
    if (cpuutilflag)
      printf(
          "\tChild[%ld] xfer count = %10.2f %s, Throughput = %10.2f %s/sec, wall=%6.3f, "
          "cpu=%6.3f, %%=%6.2f\n",
          static_cast<long>(slot), record.actual, unit, record.throughput, unit, record.walltime,
          record.cputime, cpu_util(record.cputime, record.walltime));
    else
      printf("\tChild[%ld] xfer count = %10.2f %s, Throughput = %10.2f %s/sec\n",
             static_cast<long>(slot), record.actual, unit, record.throughput, unit);
  }
}

}  // namespace

void report_phase(const phase &p, double total_time) {
  phase_totals t = sum_records();
  double average = t.total_kilos / static_cast<double>(num_child);
  if (cpuutilflag && t.cpu_sum < cputime_res) t.cpu_sum = 0;
  if (p.number == INITIAL_WRITE || p.number == REWRITE) {
    for (int64_t slot = 0; slot < num_child; slot++) store_stream_flag(&shmaddr[slot], STREAM_IDLE);
  }
  if (cpuutilflag) store_times(t.max_walltime, t.cpu_sum);
  store_dvalue(t.total_kilos);

  if (silent) return;
  const char *unit = OPS_flag ? "ops" : "KB";
  const stream_host host = current_stream_host();
  const char *stream_word = host == stream_host::thread ? "thread" : "process";
  long long streams = static_cast<long long>(num_child);
  printf(p.children_line, streams, t.total_kilos, unit);
  // The parent line times the streams of this host: a cluster run has none.
  if (host != stream_host::cluster_master && host != stream_host::cluster_client)
    printf(p.parent_line, streams, t.total_actual / total_time, unit);
  printf("\tMin throughput per %s \t\t\t= %10.2f %s/sec \n", stream_word, t.min_throughput, unit);
  printf("\tMax throughput per %s \t\t\t= %10.2f %s/sec\n", stream_word, t.max_throughput, unit);
  printf("\tAvg throughput per %s \t\t\t= %10.2f %s/sec\n", stream_word, average, unit);
  printf("\tMin xfer \t\t\t\t\t= %10.2f %s\n", t.min_xfer, unit);
  if (cpuutilflag) print_cpu_line(p, t);
  if (Cflag) print_stream_lines(unit);
}
