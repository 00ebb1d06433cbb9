// Program start-up, the banner and the run flow from parsing to the end.
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "base/exit_status.h"
#include "base/file_names.h"
#include "base/settings.h"
#include "base/stream_host.h"
#include "clock/clock.h"
#include "cluster/cluster.h"
#include "control/control.h"
#include "control/option_scan.h"
#include "control/progress.h"
#include "control/run_flow.h"
#include "libbif/libbif.h"
#include "patterns/patterns.h"
#include "report/report.h"
#include "telemetry/telemetry.h"
#include "throughput/throughput.h"

static char *private_area(int64_t size) {
  char *area = alloc_mem(size, 0);
  if (area == nullptr) {
    perror("Memory allocation failed:");
    exit(EXIT_NO_PRIVATE_MEMORY);
  }
  return area;
}

// A work buffer starts at the next multiple of cache_size strictly above the
// address returned, so every record buffer is cache-aligned.
static char *aligned_work_area(int64_t size) {
  char *area = private_area(size);
  uintptr_t start = reinterpret_cast<uintptr_t>(area);
  uintptr_t aligned = (start + uintptr_t(cache_size)) & ~(uintptr_t(cache_size) - 1);
  return area + (aligned - start);
}

void find_external_mon(char *start, char *stop) {
  start[0] = stop[0] = '\0';
  if (const char *value = getenv("IMON_START")) snprintf(start, IMON_SIZE, "%s", value);
  if (const char *value = getenv("IMON_STOP")) snprintf(stop, IMON_SIZE, "%s", value);
  if (getenv("IMON_SYNC")) imon_sync = 1;
}

void record_command_line(int argc, char **argv) {
  if (!silent) printf("\tCommand line used:");
  size_t used = 0;
  command_line[0] = '\0';
  for (int i = 0; i < argc; i++) {
    if (!silent) printf(" %s", argv[i]);
    size_t length = strlen(argv[i]);
    if (used + length + 2 > sizeof command_line) {
      printf("Command line too long to save completely.\n");
      break;
    }
    memcpy(command_line + used, argv[i], length);
    command_line[used + length] = ' ';
    used += length + 1;
    command_line[used] = '\0';
  }
  if (!silent) printf("\n");
}

static void start_up(int argc, char **argv) {
  setvbuf(stdout, nullptr, _IONBF, 0);
  setvbuf(stderr, nullptr, _IONBF, 0);
  if (gethostname(controlling_host_name, HOST_NAME_SIZE) != 0)
    snprintf(controlling_host_name, HOST_NAME_SIZE, "localhost");
  controlling_host_name[HOST_NAME_SIZE - 1] = '\0';
  sc_clk_tck = clk_tck();
  for (auto &entry : filearray) entry = tfile;
  base_time = int(time_so_far());
  myid = getpid();
  get_resolution();
  time_t began = time(nullptr);
  find_external_mon(imon_start, imon_stop);

  add_splash("\tVorpex: Performance Test of File I/O\n");
  add_splash("\t%s\n\t%s\n", VERSION_LABEL, COMPILED_FOR_LINE);
  add_splash("\t\tBuild: %s \n\n", build_name);
  add_splash("\tContributors: the vorpex developers,\n");
  add_splash("\t              the storage engineers who measured with it\n");
  add_splash("\t              and reported what they found,\n");
  add_splash("\t              the file-system developers who asked\n");
  add_splash("\t              for new tests,\n");
  add_splash("\t              and everyone who sent a fix.\n");
  add_splash("\tThank you.\n\n");
  add_splash("\tRun began: %s\n", ctime(&began));

  argcsave = argc;
  argvsave = argv;
  signal(SIGINT, signal_handler);
  signal(SIGTERM, signal_handler);
  catch_mapped_page_faults();
  fetchon = 1;
  set_test_file(default_filename);
}

// The work buffers are sized from the cache size in force (-S changes it):
// room for the alignment, for a stream's shift of up to one cache size and
// for the largest record.
static void allocate_work_buffers() {
  const int64_t work_area = 2 * int64_t(cache_size) + MAXBUFFERSIZE;
  buffer = mainbuffer = aligned_work_area(work_area);
  buffer1 = dedup_ibuf = aligned_work_area(work_area);
  fill_dedup_source_if_used();
  dedup_temp = private_area(MAXBUFFERSIZE);
}

static void print_settings_after_checks() {
  if (silent) return;
  printf("\tTime Resolution = %1.6f seconds.\n\n", time_res);
  printf("\tProcessor cache size set to %ld Kbytes.\n\n", long(cache_size / 1024));
  printf("\tProcessor cache line size set to %ld bytes.\n\n", long(cache_line_size));
  printf("\tFile stride size set to %lld * record size.\n\n", (long long)stride);
}

static void print_stream_settings() {
  if (silent) return;
  if (lflag || uflag) {
    const char *word = use_thread ? "thread" : "process";
    printf("\tMin %s = %lld \n", word, (long long)mint);
    printf("\tMax %s = %lld \n", word, (long long)maxt);
  }
  if (trflag) {
    const char *word = num_child > 1 ? (use_thread ? "threads" : "processes")
                                     : (use_thread ? "thread" : "process");
    printf("\tThroughput test with %lld %s\n", (long long)num_child, word);
  }
}

static void fill_start_up_buffers() {
  const int64_t length = l_min(reclen, cache_size);
  fill_buffer(buffer, length, pattern, sverify, 0);
  if (pflag) fill_buffer(pbuffer, length, pattern, sverify, 0);
  if (mflag) fill_buffer(mbuffer, length, pattern, sverify, 0);
}

void close_telemetry_files() {
  if (r_traj_flag && r_traj_fd) fclose(r_traj_fd), r_traj_fd = nullptr;
  if (w_traj_flag && w_traj_fd) fclose(w_traj_fd), w_traj_fd = nullptr;
}

void print_timer_resolution_note() {
  if (!res_prob) return;
  printf("Timer resolution is poor. Some small transfers may have \n");
  printf("reported inaccurate results. Sizes %ld Kbytes and below.\n", long(rec_prob / 1024));
}

int vorpex_main(int argc, char **argv) {
  start_progress();
  start_up(argc, argv);
  if (argc < 2) {
    printf("\tUsage: For usage information type vorpex -h \n\n");
    exit(0);
  }
  auto_mode = 0;
  pattern = repeated_byte(get_pattern());
  parse_options(argc, argv);
  decide_stream_host();
  // A client's stream is its master's to show.
  if (current_stream_host() == stream_host::cluster_client) end_progress();
  allocate_work_buffers();

  if (speed_code) {
    do_speed_check(client_vorpex);
    exit(0);
  }
  sweep_given_sizes();
  if (!silent)
    for (int i = 0; i < splash_line; i++) printf("%s", splash[i]);
  record_command_line(argcsave, argvsave);
  if (pflag) alloc_pbuf();
  check_stage_a1();
  if (!OPS_flag && !MS_flag && !silent) printf("\tOutput is in Kbytes/sec\n");
  check_stage_a2();
  orig_min_rec_size = min_rec_size;
  orig_max_rec_size = max_rec_size;
  print_compute_time_lines();
  select_telemetry_tests();
  check_stage_b();
  if (!aflag && !rflag) max_rec_size = min_rec_size;
  print_settings_after_checks();
  if (!rflag) reclen = DEFAULT_RECORD_BYTES;
  if (uflag && !lflag) mint = num_child = 1;
  if (lflag && !uflag) maxt = mint;
  print_stream_settings();
  numrecs64 = kilobytes64 * 1024 / reclen;
  check_stage_c();
  check_direct_io();
  // The worksheet a long run is for must not be found unwritable only at its end.
  if (bif_flag) check_xls_creatable(bif_filename);
  fill_start_up_buffers();
  orig_size = kilobytes64;

  if (trflag) {
    multi_throughput_test(mint, maxt);
  } else if (aflag) {
    print_header();
    auto_test();
    print_sweep_advice();
  } else {
    print_header();
    note_pairs_planned(1, time_so_far());
    begin(kilobytes64, reclen);
  }
  close_telemetry_files();
  // Stream 0's file, should a phase have left it; a single-stream run makes
  // no stream file and leaves a file of that name alone.
  if (trflag && !no_unlink && check_filename(dummyfile[0])) unlink(dummyfile[0]);
  if (!silent) printf("\nvorpex test complete.\n");
  print_timer_resolution_note();
  if (Rflag && !trflag) dump_excel();
  return 0;
}
