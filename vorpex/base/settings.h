// The process-wide run settings of vorpex and the start-up state that every
// subsystem reads. Settings are written during start-up and option parsing,
// then only read (a cluster client overwrites its own with the master's).
// Flags are small integers: zero means off.
#pragma once

#include <cstdint>
#include <cstdio>
#include <type_traits>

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

// ---- Run settings ----------------------------------------------------------
// Every run setting, each named once:
//   X(type, name, start-up value, reset or keep, slot offset, slot width, slot kind)
// reset: reset_settings() puts it back to its start-up value; keep: it stays.
// The slot is its place in the cluster settings message (kind text, int32,
// int64 or real; cluster/wire.h says how each is written), through which a
// client takes its master's value; 0, 0, none: it stays on its host.
// The declarations below, the definitions, reset_settings(), the message's
// field table and the carry to the clients are all made from this list.
// clang-format off
#define VORPEX_SETTINGS(X) \
  /* ---- Sizes ---- */ \
  /* file size of a single-pair run and of a stream, KB */ \
  X(int64_t, kilobytes64, DEFAULT_FILE_KB, reset, 0, 0, none) \
  /* record size, bytes (DEFAULT_RECORD_BYTES if no -r) */ \
  X(int64_t, reclen, 0, reset, 1310, 80, int64) \
  /* records per file: kilobytes64 * 1024 / reclen */ \
  X(int64_t, numrecs64, 0, reset, 1230, 80, int64) \
  X(int64_t, min_file_size, 64, reset, 0, 0, none)    /* sweep file sizes, KB */ \
  X(int64_t, max_file_size, 524288, reset, 0, 0, none)  /* KB */ \
  X(int64_t, minimum_file_size, 0, reset, 0, 0, none)  /* -n, KB */ \
  X(int64_t, maximum_file_size, 0, reset, 0, 0, none)  /* -g, KB */ \
  X(int64_t, min_rec_size, 4096, reset, 0, 0, none)   /* sweep record sizes, bytes */ \
  X(int64_t, max_rec_size, 16777216, reset, 0, 0, none)  /* bytes */ \
  /* the command line's range, for report headings, bytes */ \
  X(int64_t, orig_min_rec_size, 4096, reset, 0, 0, none) \
  X(int64_t, orig_max_rec_size, 16777216, reset, 0, 0, none)  /* bytes */ \
  X(int64_t, xover, 16384, reset, 0, 0, none)         /* crossover file size of the sweep, KB */ \
  X(int, multiplier, 2, reset, 874, 10, int32)        /* factor between consecutive sweep sizes */ \
  X(int, cache_size, DEFAULT_CACHE_SIZE, reset, 0, 0, none)  /* processor cache size, bytes */ \
  /* processor cache line size, bytes */ \
  X(int, cache_line_size, DEFAULT_CACHE_LINE_SIZE, reset, 0, 0, none) \
  /* stride of the stride-read test, records */ \
  X(int64_t, stride, 17, reset, 834, 10, int64) \
  X(int64_t, page_size, 4096, reset, 0, 0, none)      /* alignment and minimum file size, bytes */ \
  X(int64_t, orig_size, 0, reset, 0, 0, none)         /* kilobytes64 after all adjustments, KB */ \
  /* ---- Lists filled by repeated options ---- */ \
  X(int64_t[MAX_RANGE_VALUES], s_range, {}, reset, 0, 0, none)  /* -s values, KB */ \
  X(int, s_count, 0, reset, 0, 0, none)               /* values in s_range */ \
  X(int64_t[MAX_RANGE_VALUES], r_range, {}, reset, 0, 0, none)  /* -r values, bytes */ \
  X(int, r_count, 0, reset, 0, 0, none)               /* values in r_range */ \
  X(int[MAX_RANGE_VALUES], t_range, {}, reset, 0, 0, none)  /* -t values, streams */ \
  X(int, t_count, 0, reset, 0, 0, none)               /* values in t_range */ \
  /* selection counter per test number */ \
  X(int64_t[MAX_TESTS], include_test, {}, reset, 0, 0, none) \
  X(int, include_tflag, 0, reset, 0, 0, none)         /* number of selections made */ \
  X(int64_t, include_mask, 0, reset, 0, 0, none)      /* bit n: test n selected */ \
  /* ---- Data patterns and verification ---- */ \
  /* records carry a pattern and are verified on read */ \
  X(int, verify, 1, reset, 766, 2, int32) \
  X(signed char, sverify, 1, reset, 768, 2, int32)    /* 0 full verification, 1 default, 2 none */ \
  X(uint32_t, pattern, 0, reset, 992, 20, int32)      /* pattern byte in all four bytes */ \
  X(int, dedup_mseed, 1, reset, 786, 4, int32)        /* seed of the de-duplicatable data */ \
  X(signed char, dedup, 0, reset, 774, 4, int32)      /* -+w: percent de-duplicatable */ \
  /* -+y: percent within and across files */ \
  X(signed char, dedup_interior, 0, reset, 778, 4, int32) \
  /* -+C: percent within, not across files */ \
  X(signed char, dedup_compress, 0, reset, 782, 4, int32) \
  X(int, diag_v, 0, reset, 772, 2, int32)             /* -+d: diagnostic mode (per-record fill) */ \
  X(int, X_flag, 0, reset, 0, 0, none)                /* -+X: short-circuit mode */ \
  X(int, Z_flag, 0, reset, 0, 0, none)                /* -+Z: old data sets */ \
  /* ---- Names ---- */ \
  /* test file without -f */ \
  X(char[MAXNAMESIZE], default_filename, "vorpex.tmp", reset, 0, 0, none) \
  X(char[64], build_name, VORPEX_BUILD_NAME, reset, 0, 0, none)  /* platform name in the banner */ \
  /* every entry of filearray starts as this */ \
  X(char[MAXNAMESIZE], tfile, "vorpex", reset, 0, 0, none) \
  X(char[MAXNAMESIZE], filename, {}, reset, 0, 0, none)  /* single-stream test file */ \
  /* entry 0: single-stream dummy; others: stream files */ \
  X(char[MAXSTREAMS][MAXNAMESIZE], dummyfile, {}, reset, 0, 0, none) \
  X(char *[MAXSTREAMS], filearray, {}, reset, 0, 0, none)  /* -F names, one per stream */ \
  X(char[MAXNAMESIZE], mountname, {}, reset, 0, 0, none)  /* -U mount point */ \
  X(char[MAXNAMESIZE], write_traj_filename, {}, reset, 540, 100, text)  /* -X */ \
  X(char[MAXNAMESIZE], read_traj_filename, {}, reset, 640, 100, text)  /* -Y */ \
  X(char[MAXNAMESIZE], bif_filename, {}, reset, 0, 0, none)  /* -b worksheet */ \
  X(char[CLIENT_NAME_SIZE], client_filename, {}, reset, 0, 0, none)  /* -+m */ \
  /* this host, or the master for a client */ \
  X(char[HOST_NAME_SIZE], controlling_host_name, {}, reset, 0, 0, none) \
  /* ---- Mode and output flags ---- */ \
  X(int, auto_mode, 0, reset, 0, 0, none)             /* automatic sweep (-a, -A) */ \
  X(int, aflag, 0, reset, 0, 0, none)                 /* -a or -A given */ \
  X(int, RWONLYflag, 0, reset, 0, 0, none)            /* -A: tests 0 and 1 only */ \
  X(int, NOCROSSflag, 0, reset, 0, 0, none)           /* -z: no crossover */ \
  X(int, Rflag, 0, reset, 0, 0, none)                 /* -R: reports */ \
  X(int, bif_flag, 0, reset, 0, 0, none)              /* -b: worksheet */ \
  X(int, silent, 0, reset, 0, 0, none)                /* -+s */ \
  X(int, OPS_flag, 0, reset, 794, 2, int32)           /* -O: operations per second */ \
  X(int, MS_flag, 0, reset, 818, 2, int32)            /* -N: microseconds per operation */ \
  X(int, cpuutilflag, 0, reset, 830, 2, int32)        /* -+u */ \
  /* Option given: -s, -r, -f, -F (or a client file's names). */ \
  X(int, sflag, 0, reset, 0, 0, none) \
  X(int, rflag, 0, reset, 0, 0, none) \
  X(int, fflag, 0, reset, 0, 0, none) \
  X(int, mfflag, 0, reset, 742, 2, int32) \
  /* Option given: -g, -n, -y, -q (the sweep's size bounds). */ \
  X(int, gflag, 0, reset, 0, 0, none) \
  X(int, nflag, 0, reset, 0, 0, none) \
  X(int, yflag, 0, reset, 0, 0, none) \
  X(int, qflag, 0, reset, 0, 0, none) \
  /* Option given: -h help, -E extension tests, -C bytes per stream, -U remount between tests. */ \
  X(int, hflag, 0, reset, 0, 0, none) \
  X(int, Eflag, 0, reset, 0, 0, none) \
  X(int, Cflag, 0, reset, 0, 0, none) \
  X(int, Uflag, 0, reset, 0, 0, none) \
  X(int, stride_flag, 0, reset, 764, 2, int32)        /* -j given */ \
  X(int, speed_code, 0, reset, 0, 0, none)            /* -+t: network speed check */ \
  X(int, noretest, 0, reset, 746, 2, int32)           /* -+n: no second passes */ \
  X(int, no_unlink, 0, reset, 984, 4, int32)          /* -w: keep test files */ \
  X(int, no_write, 0, reset, 988, 4, int32)           /* -+E: read-only use of an existing file */ \
  X(int, Q_flag, 0, reset, 790, 2, int32)             /* -Q: offset/latency files */ \
  X(int, L_flag, 0, reset, 792, 2, int32)             /* -+T: per-stream log files */ \
  /* ---- File access options ---- */ \
  /* fetchon and purge are 64-bit, as the settings message carries them. */ \
  /* fetch the buffer into the cache before a pass */ \
  X(int64_t, fetchon, 1, reset, 864, 10, int64) \
  X(int64_t, purge, 0, reset, 854, 10, int64)         /* -p: purge the cache per record */ \
  X(int, pflag, 0, reset, 762, 2, int32)              /* -p given */ \
  X(int, multi_buffer, 0, reset, 0, 0, none)          /* -m: rotate through a 16 MB work area */ \
  X(int, mflag, 0, reset, 760, 2, int32)              /* -m given */ \
  X(char *, mbuffer, nullptr, reset, 0, 0, none)      /* the -m work area */ \
  X(int, mmapflag, 0, reset, 796, 2, int32)           /* -B, -D: memory-mapped files */ \
  X(int, mmapnsflag, 0, reset, 800, 2, int32)         /* no msync */ \
  X(int, mmapasflag, 0, reset, 798, 2, int32)         /* msync(MS_ASYNC) */ \
  X(int, mmapssflag, 0, reset, 802, 2, int32)         /* msync(MS_SYNC) */ \
  X(int, mmap_mix, 0, reset, 820, 2, int32)           /* -Z */ \
  X(int, include_close, 0, reset, 806, 2, int32)      /* -c: close inside the timing */ \
  X(int, include_flush, 0, reset, 808, 2, int32)      /* -e: fsync inside the timing */ \
  X(int, oflag, 0, reset, 740, 2, int32)              /* -o: O_SYNC */ \
  X(int, odsync, 0, reset, 770, 2, int32)             /* -+D: O_DSYNC */ \
  X(int, notruncate, 0, reset, 748, 2, int32)         /* -+N */ \
  /* Carried to cluster clients, set by no option here (-+r is refused): always 0. */ \
  X(int, read_sync, 0, reset, 750, 2, int32)          /* O_RSYNC on reads */ \
  X(int, advise_op, 0, reset, 1078, 4, int32)         /* the advice of a madvise/fadvise call */ \
  X(int, advise_flag, 0, reset, 1082, 4, int32)       /* advice is given */ \
  X(int, file_lock, 0, reset, 894, 10, int32)         /* -W: whole-file locks */ \
  X(int, rlocking, 0, reset, 904, 10, int32)          /* -+l, -+L: record locks */ \
  X(int, share_file, 0, reset, 884, 10, int32)        /* -+V, -+L: one file for all streams */ \
  /* -+U: unbuffered platform file interface */ \
  X(int, unbuffered, 0, reset, 744, 2, int32) \
  /* -I: O_DIRECT test files (a client takes it too) */ \
  X(int, direct_flag, 0, reset, 828, 2, int32) \
  X(int, disrupt_flag, 0, reset, 810, 2, int32)       /* -K */ \
  X(int, compute_flag, 0, reset, 812, 2, int32)       /* a compute delay is spent per record */ \
  X(int, jflag, 0, reset, 752, 2, int32)              /* -J given */ \
  X(float, compute_time, 0, reset, 1470, 80, real)    /* -J delay, seconds */ \
  X(int, async_flag, 0, reset, 754, 2, int32)         /* -H, -k (refused) */ \
  X(int, h_flag, 0, reset, 758, 2, int32) \
  X(int, k_flag, 0, reset, 756, 2, int32) \
  X(int, no_copy_flag, 0, reset, 804, 2, int32) \
  X(int64_t, depth, 0, reset, 1090, 20, int64)        /* -H, -k depth */ \
  /* ---- Throughput mode ---- */ \
  X(int64_t, num_child, 1, reset, 1052, 20, int32)    /* streams of the current run */ \
  X(int64_t, mint, 0, reset, 0, 0, none)              /* stream-count range (-l, -u) */ \
  X(int64_t, maxt, 0, reset, 0, 0, none) \
  /* Throughput mode (-t, -l or -u given); -l given; -u given. */ \
  X(int, trflag, 0, reset, 0, 0, none) \
  X(int, lflag, 0, reset, 0, 0, none) \
  X(int, uflag, 0, reset, 0, 0, none) \
  X(int, use_thread, 0, reset, 0, 0, none)            /* -T: threads instead of processes */ \
  X(int, xflag, 0, reset, 816, 2, int32)              /* -x: stonewalling off */ \
  X(int, aggflag, 0, reset, 0, 0, none)               /* -+k: constant aggregate size */ \
  X(int64_t, delay_start, 0, reset, 1390, 80, int64)  /* -d: microseconds between releases */ \
  X(int, restf, 0, reset, 1086, 4, int32)             /* -+q given */ \
  X(int64_t, rest_val, 0, reset, 844, 10, int64)      /* -+q: seconds between tests */ \
  X(int, pct_read, 0, reset, 1072, 6, int32)          /* -+p: percent of readers in the mix */ \
  X(int, seq_mix, 0, reset, 832, 2, int32)            /* -+B */ \
  X(int, Kplus_flag, 0, reset, 822, 2, int32)         /* -+K */ \
  X(int, Kplus_readers, 0, reset, 914, 10, int32)     /* -+K readers */ \
  /* ---- Telemetry ---- */ \
  X(int, w_traj_flag, 0, reset, 824, 2, int32)        /* -X */ \
  X(int, r_traj_flag, 0, reset, 826, 2, int32)        /* -Y */ \
  /* ---- Cluster ---- */ \
  /* a cluster run: this is its master or a client */ \
  X(int, distributed, 0, reset, 0, 0, none) \
  X(int, master_vorpex, 0, reset, 0, 0, none)         /* -+m: this is the master */ \
  X(int, client_vorpex, 0, reset, 0, 0, none)         /* -+c: this is a client */ \
  X(int, clients_found, 0, reset, 0, 0, none)         /* entries of the client file */ \
  /* busy-wait count get_rusage_resolution took (-+u) */ \
  X(int64_t, delay, 0, reset, 1150, 80, int64) \
  /* ---- Start-up state a cluster client takes from its master ---- */ \
  X(int, base_time, 0, keep, 1032, 20, int32)         /* whole seconds of the clock at start-up */
// clang-format on

#define VORPEX_DECLARE_SETTING(type, name, start, when, offset, width, kind) \
  extern std::type_identity_t<type> name;
VORPEX_SETTINGS(VORPEX_DECLARE_SETTING)
#undef VORPEX_DECLARE_SETTING

// Every setting of the list marked reset back to the value the process starts
// with, before start-up and the options change it; the rest stays.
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
