// The process-wide run settings of vorpex and the start-up state that every
// subsystem reads. Settings are written during start-up and option parsing,
// then only read (a cluster client overwrites its own with the master's).
// Flags are small integers: zero means off.
#pragma once

#include <cstdint>
#include <cstdio>

// ---- Fixed limits -------------------------------------------------------
inline constexpr int MAXSTREAMS = 256;              // most streams of a throughput run
inline constexpr int64_t MAXBUFFERSIZE = 16777216;  // largest record, bytes
inline constexpr int64_t MINBUFFERSIZE = 128;       // smallest record, bytes
inline constexpr int MAX_RANGE_VALUES = 100;        // capacity of s_range, r_range, t_range
inline constexpr int MAX_TESTS = 50;                // capacity of include_test (0..8 used)
inline constexpr int NUM_TESTS = 9;                 // single-stream test numbers 0..8
inline constexpr int MAXNAMESIZE = 1000;            // capacity of file-name settings, bytes
inline constexpr int CLIENT_NAME_SIZE = 256;        // capacity of client_filename
inline constexpr int HOST_NAME_SIZE = 100;          // capacity of controlling_host_name
inline constexpr int SPLASH_LINES = 80;             // entries of the banner table
inline constexpr int SPLASH_WIDTH = 80;             // bytes per banner entry (79 characters)
inline constexpr int COMMAND_LINE_SIZE = 1024;      // capacity of command_line
inline constexpr int IMON_SIZE = 256;               // capacity of the monitor commands
// File sizes keep their byte counts below half the 64-bit range, and a stride
// below the other half, so that a position plus a stride jump never overflows.
inline constexpr int64_t MAX_FILE_KB = INT64_MAX / 2 / 1024;
inline constexpr int64_t MAX_STRIDE_RECORDS = INT64_MAX / 2 / MAXBUFFERSIZE;

// ---- Defaults, also what an operand of 0 selects -------------------------
inline constexpr int64_t DEFAULT_FILE_KB = 512;        // kilobytes64 without -s
inline constexpr int64_t DEFAULT_RECORD_BYTES = 4096;  // reclen without -r
inline constexpr int DEFAULT_CACHE_SIZE = 1048576;     // cache_size without -S, bytes
inline constexpr int DEFAULT_CACHE_LINE_SIZE = 32;     // cache_line_size without -L, bytes

// The version label of the banner and the version listing; its character
// codes also seed the default pattern byte.
inline constexpr char VERSION_LABEL[] = "        Version $Revision: 3.338 $";

// What a result was measured with: the word size of this build and the
// platform it was built for (the build system names it, e.g. "linux-x86_64").
inline constexpr const char *COMPILED_FOR_LINE =
    sizeof(void *) == 8 ? "\tCompiled for 64 bit mode." : "\tCompiled for 32 bit mode.";
#ifndef VORPEX_BUILD_NAME
#define VORPEX_BUILD_NAME "unknown"
#endif

// Test numbers (index of func, include_test, include_mask).
enum test_number : int {
  WRITE_TEST = 0,
  READ_TEST = 1,
  RANDOM_RW_TEST = 2,
  REVERSE_TEST = 3,
  REWRITE_REC_TEST = 4,
  STRIDE_READ_TEST = 5,
  FWRITER_TEST = 6,
  FREADER_TEST = 7,
  RANDOM_MIX_TEST = 8,
};

// ---- Sizes ---------------------------------------------------------------
inline int64_t kilobytes64 = DEFAULT_FILE_KB;  // file size of a single-pair run and of a stream, KB
inline int64_t reclen = 0;                     // record size, bytes (DEFAULT_RECORD_BYTES if no -r)
inline int64_t numrecs64 = 0;                  // records per file: kilobytes64 * 1024 / reclen
inline int64_t min_file_size = 64;             // sweep file sizes, KB
inline int64_t max_file_size = 524288;         // KB
inline int64_t minimum_file_size = 0;          // -n, KB
inline int64_t maximum_file_size = 0;          // -g, KB
inline int64_t min_rec_size = 4096;            // sweep record sizes, bytes
inline int64_t max_rec_size = 16777216;        // bytes
inline int64_t orig_min_rec_size = 4096;  // the command line's range, for report headings, bytes
inline int64_t orig_max_rec_size = 16777216;           // bytes
inline int64_t xover = 16384;                          // crossover file size of the sweep, KB
inline int multiplier = 2;                             // factor between consecutive sweep sizes
inline int cache_size = DEFAULT_CACHE_SIZE;            // processor cache size, bytes
inline int cache_line_size = DEFAULT_CACHE_LINE_SIZE;  // processor cache line size, bytes
inline int64_t stride = 17;                            // stride of the stride-read test, records
inline int64_t page_size = 4096;                       // alignment and minimum file size, bytes
inline int64_t orig_size = 0;                          // kilobytes64 after all adjustments, KB

// ---- Lists filled by repeated options -----------------------------------
inline int64_t s_range[MAX_RANGE_VALUES];  // -s values, KB
inline int s_count = 0;                    // values in s_range
inline int64_t r_range[MAX_RANGE_VALUES];  // -r values, bytes
inline int r_count = 0;                    // values in r_range
inline int t_range[MAX_RANGE_VALUES];      // -t values, streams
inline int t_count = 0;                    // values in t_range
inline int64_t include_test[MAX_TESTS];    // selection counter per test number
inline int include_tflag = 0;              // number of selections made
inline int64_t include_mask = 0;           // bit n: test n selected

// ---- Data patterns and verification --------------------------------------
inline int verify = 1;                  // records carry a pattern and are verified on read
inline signed char sverify = 1;         // 0 full verification, 1 default, 2 none
inline uint32_t pattern = 0;            // pattern byte in all four bytes
inline int dedup_mseed = 1;             // seed of the de-duplicatable data
inline signed char dedup = 0;           // -+w: percent de-duplicatable
inline signed char dedup_interior = 0;  // -+y: percent within and across files
inline signed char dedup_compress = 0;  // -+C: percent within, not across files
inline int diag_v = 0;                  // -+d: diagnostic mode (per-record fill)
inline int X_flag = 0;                  // -+X: short-circuit mode
inline int Z_flag = 0;                  // -+Z: old data sets

// ---- Names ----------------------------------------------------------------
inline char default_filename[MAXNAMESIZE] = "vorpex.tmp";  // test file without -f
inline char build_name[64] = VORPEX_BUILD_NAME;            // platform name in the banner
inline char tfile[MAXNAMESIZE] = "vorpex";  // every entry of filearray starts as this
inline char filename[MAXNAMESIZE];          // single-stream test file
inline char dummyfile[MAXSTREAMS]
                     [MAXNAMESIZE];            // entry 0: single-stream dummy; others: stream files
inline char *filearray[MAXSTREAMS];            // -F names, one per stream
inline char mountname[MAXNAMESIZE];            // -U mount point
inline char write_traj_filename[MAXNAMESIZE];  // -X
inline char read_traj_filename[MAXNAMESIZE];   // -Y
inline char bif_filename[MAXNAMESIZE];         // -b worksheet
inline char client_filename[CLIENT_NAME_SIZE];      // -+m
inline char controlling_host_name[HOST_NAME_SIZE];  // this host, or the master for a client

// ---- Mode and output flags -------------------------------------------------
inline int auto_mode = 0;    // automatic sweep (-a, -A)
inline int aflag = 0;        // -a or -A given
inline int RWONLYflag = 0;   // -A: tests 0 and 1 only
inline int NOCROSSflag = 0;  // -z: no crossover
inline int Rflag = 0;        // -R: reports
inline int bif_flag = 0;     // -b: worksheet
inline int silent = 0;       // -+s
inline int OPS_flag = 0;     // -O: operations per second
inline int MS_flag = 0;      // -N: microseconds per operation
inline int cpuutilflag = 0;  // -+u
// Option given: -s, -r, -f, -F (or a client file's names).
inline int sflag = 0, rflag = 0, fflag = 0, mfflag = 0;
// Option given: -g, -n, -y, -q (the sweep's size bounds).
inline int gflag = 0, nflag = 0, yflag = 0, qflag = 0;
// Option given: -h help, -E extension tests, -C bytes per stream, -U remount between tests.
inline int hflag = 0, Eflag = 0, Cflag = 0, Uflag = 0;
inline int stride_flag = 0;  // -j given
inline int speed_code = 0;   // -+t: network speed check
inline int noretest = 0;     // -+n: no second passes
inline int no_unlink = 0;    // -w: keep test files
inline int no_write = 0;     // -+E: read-only use of an existing file
inline int Q_flag = 0;       // -Q: offset/latency files
inline int L_flag = 0;       // -+T: per-stream log files

// ---- File access options ----------------------------------------------------
// fetchon and purge are 64-bit, as the settings message carries them.
inline int64_t fetchon = 1;              // fetch the buffer into the cache before a pass
inline int64_t purge = 0;                // -p: purge the cache per record
inline int pflag = 0;                    // -p given
inline int multi_buffer = 0, mflag = 0;  // -m: rotate through a 16 MB work area
inline char *mbuffer = nullptr;          // the -m work area
inline int mmapflag = 0;                 // -B, -D: memory-mapped files
inline int mmapnsflag = 0;               // no msync
inline int mmapasflag = 0;               // msync(MS_ASYNC)
inline int mmapssflag = 0;               // msync(MS_SYNC)
inline int mmap_mix = 0;                 // -Z
inline int include_close = 0;            // -c: close inside the timing
inline int include_flush = 0;            // -e: fsync inside the timing
inline int oflag = 0;                    // -o: O_SYNC
inline int odsync = 0;                   // -+D: O_DSYNC
inline int notruncate = 0;               // -+N
// Carried to cluster clients, set by no option here (-+r is refused): always 0.
inline int read_sync = 0;       // O_RSYNC on reads
inline int advise_op = 0;       // the advice of a madvise/fadvise call
inline int advise_flag = 0;     // advice is given
inline int file_lock = 0;       // -W: whole-file locks
inline int rlocking = 0;        // -+l, -+L: record locks
inline int share_file = 0;      // -+V, -+L: one file for all streams
inline int unbuffered = 0;      // -+U: unbuffered platform file interface
inline int direct_flag = 0;     // -I: test files opened with O_DIRECT (a cluster
                                // client takes it from its master)
inline int disrupt_flag = 0;    // -K
inline int compute_flag = 0;    // a compute delay is spent per record
inline int jflag = 0;           // -J given
inline float compute_time = 0;  // -J delay, seconds
inline int async_flag = 0, h_flag = 0, k_flag = 0, no_copy_flag = 0;  // -H, -k (refused)
inline int64_t depth = 0;                                             // -H, -k depth

// ---- Throughput mode ---------------------------------------------------------
inline int64_t num_child = 1;       // streams of the current run
inline int64_t mint = 0, maxt = 0;  // stream-count range (-l, -u)
// Throughput mode (-t, -l or -u given); -l given; -u given.
inline int trflag = 0, lflag = 0, uflag = 0;
inline int use_thread = 0;       // -T: threads instead of processes
inline int xflag = 0;            // -x: stonewalling off
inline int aggflag = 0;          // -+k: constant aggregate size
inline int64_t delay_start = 0;  // -d: microseconds between releases
inline int restf = 0;            // -+q given
inline int64_t rest_val = 0;     // -+q: seconds between tests
inline int pct_read = 0;         // -+p: percent of readers in the mix
inline int seq_mix = 0;          // -+B
inline int Kplus_flag = 0;       // -+K
inline int Kplus_readers = 0;    // -+K readers

// ---- Telemetry ------------------------------------------------------------------
inline int w_traj_flag = 0;  // -X
inline int r_traj_flag = 0;  // -Y

// ---- Cluster ------------------------------------------------------------------
inline int distributed = 0;    // a cluster run: this is its master or a client
inline int master_vorpex = 0;  // -+m: this is the master
inline int client_vorpex = 0;  // -+c: this is a client
inline int clients_found = 0;  // entries of the client file
inline int64_t delay = 0;      // busy-wait count get_rusage_resolution took (-+u)

// Every setting above back to the value the process starts with, before
// start-up and the options change it; the runtime state below stays.
void reset_settings();

// ---- Banner table (runtime state) -----------------------------------------------
inline char splash[SPLASH_LINES][SPLASH_WIDTH];  // the settings lines of the banner
inline int splash_line = 0;                      // entries of splash in use

// ---- Start-up and runtime state: not settings ------------------------------------
inline char *buffer = nullptr;      // main work buffer (tests may move it)
inline char *mainbuffer = nullptr;  // the aligned start of the main work buffer
inline char *buffer1 = nullptr;     // second work area
inline char *dedup_ibuf = nullptr;  // de-duplication source (= buffer1)
inline char *dedup_temp = nullptr;  // scratch for verifying de-duplicatable data
inline char *pbuffer = nullptr;     // purge buffer (-p)
inline int base_time = 0;           // whole seconds of the clock at start-up
inline int64_t myid = 0;            // process id of the first process
inline int argcsave = 0;            // main's argc and argv, kept for the command line
inline char **argvsave = nullptr;
inline char command_line[COMMAND_LINE_SIZE];  // the arguments joined by blanks
inline int res_prob = 0;                      // a pass was shorter than the clock resolution
inline int64_t rec_prob = 0;                  // largest record size affected, bytes
inline double totaltime = 0;                  // first passes of tests 0 and 1, seconds
inline double write_pass0_seconds = 0;        // first write pass of the row, seconds
inline double read_pass0_seconds = 0;         // first read pass of the row, seconds
inline char imon_start[IMON_SIZE];            // IMON_START command
inline char imon_stop[IMON_SIZE];             // IMON_STOP command
inline int imon_sync = 0;                     // IMON_SYNC present
inline double sc_clk_tck = 0;                 // clock ticks per second
