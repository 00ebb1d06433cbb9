// The option parser: one case per option, in the order of the help text.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/exit_status.h"
#include "base/settings.h"
#include "clock/clock.h"
#include "cluster/cluster.h"
#include "control/control.h"
#include "control/option_scan.h"
#include "patterns/patterns.h"
#include "telemetry/telemetry.h"
#include "throughput/throughput.h"

// The blank at the end is an accepted, ignored option letter.
static const char option_letters[] =
    "ZQNIBDGCTOMREWovAxamwphcezKJ:j:k:V:r:t:s:f:F:d:l:u:U:S:L:H:+:P:i:b:X:Y:g:n:y:q: ";

// The -m work area: rotate_buffer cycles the records through MAXBUFFERSIZE bytes of it.
static constexpr int MULTI_BUFFER_SIZE = int(MAXBUFFERSIZE);

static const char remount_conflict[] = "Can not run throughput tests with unmount & remounts.";
static const char stream_limit[] = "Invalid options: maximum streams for throughput is MAXSTREAMS";

// -q and -r share one limit: no record may exceed the work buffer.
[[noreturn]] static void refuse_record_size(int64_t bytes) {
  printf("Error: maximum record size %lld KB is greater than maximum buffer size %lld KB\n \n",
         (long long)(bytes / 1024), (long long)(MAXBUFFERSIZE / 1024));
  exit(EXIT_SIZE_CONFLICT);
}

// -d, -H, -i, -j, -k: a negative number counts as 0.
static int64_t nonnegative_number(const char *option, const char *text) {
  const int64_t value = number_operand(option, text);
  return value < 0 ? 0 : value;
}

template <typename T>
static void append_value(T *list, int *count, T value, char option) {
  if (*count >= MAX_RANGE_VALUES)
    operand_error("vorpex: -%c takes at most %d values", option, MAX_RANGE_VALUES);
  list[(*count)++] = value;
}

static void add_machine_line() {
  FILE *pipe = popen("uname -a", "r");
  if (pipe == nullptr) {
    add_splash("\n\tError using popen() on uname\n");
    add_splash("\t-M option suppressed.\n");
    return;
  }
  char text[100] = {};
  size_t got = fread(text, 1, 99, pipe);
  (void)got;
  pclose(pipe);
  char *newline = strchr(text, '\n');
  if (newline) *newline = '\0';
  add_splash("\n\tMachine = %s\n", text);
}

// -F: the operand and the words after it name the streams' files.
static void take_stream_files(int argc, char **argv) {
  if (fflag) refuse(EXIT_FILE_LIST_AFTER_F, "invalid options: -f and -F are mutually exclusive");
  if (!trflag) refuse(EXIT_FILE_LIST_BEFORE_T, "invalid options: must specify -t N before -F");
  int64_t words_left = argc - option_index + 1;
  if (words_left < maxt) {
    printf("invalid options: not enough filenames for %lld streams\n\n", (long long)num_child);
    exit(EXIT_TOO_FEW_FILE_NAMES);
  }
  mfflag++;
  for (int64_t i = 0; i < maxt; i++) {
    char *name = i == 0 ? const_cast<char *>(option_operand) : argv[option_index++];
    // Stream names are later extended into fixed-size texts: keep them bounded.
    if (strlen(name) >= MAXNAMESIZE - 32)
      operand_error("vorpex: -F file name is too long (at most %d characters)", MAXNAMESIZE - 33);
    filearray[i] = name;
  }
}

static void check_stream_count(int64_t value, int status) {
  if (value > MAXSTREAMS) refuse(status, stream_limit);
}

static signed char clamped_percent(const char *option, const char *text, bool zero_is_floor) {
  signed char value = (signed char)(number_operand(option, text) & 0xff);
  if (value < 0 || (zero_is_floor && value <= 0)) value = 0;
  if (value > 100) value = 100;
  return value;
}

// Extended options: the first character selects; a value is the next word.
static void parse_plus_option(int argc, char **argv) {
  const char *operand = option_operand;
  auto value = [&](const char *message, int status) -> const char * {
    if (option_index >= argc) {
      if (message) printf("%s\n", message);
      exit(status);
    }
    return argv[option_index++];
  };
  switch (operand[0]) {
    case 'a':
      if (option_index < argc) option_index++;
      break;
    case 'b':
      break;
    case 'B':
      seq_mix = 1;
      add_splash("\t>>> Sequential Mixed workload. <<<\n");
      break;
    case 'c':
      copy_name(controlling_host_name, HOST_NAME_SIZE,
                value("-+c takes an operand !!", EXIT_PLUS_OPERAND_MISSING),
                "the master host name");
      distributed = 1, client_vorpex = 1, master_vorpex = 0;
      break;
    case 'C':
      dedup_compress = clamped_percent(
          "-+C", value("-+C takes an operand !!", EXIT_PLUS_OPERAND_MISSING), false);
      add_splash("\tDedupe within %d percent.\n", dedup_compress);
      break;
    case 'd':
      diag_v = 1, sverify = 0;
      add_splash("\t>>> I/O Diagnostic mode enabled. <<<\n");
      add_splash("\tPerformance measurements are invalid in this mode.\n");
      break;
    case 'D':
      odsync = 1;
      add_splash("\t>>> O_DSYNC mode enabled. <<<\n");
      break;
    case 'E':
      sverify = 2, no_unlink = 1, no_write = 1;
      add_splash("\t>>> No Verify mode. <<<\n");
      break;
    case 'h':
      copy_name(controlling_host_name, HOST_NAME_SIZE,
                value("-+h takes an operand !!", EXIT_PLUS_OPERAND_MISSING), "the host name");
      add_splash("\tHostname = %s\n", controlling_host_name);
      break;
    case 'k':
      aggflag = 1;
      break;
    case 'K':
      Kplus_readers =
          int_operand("-+K", value("-+K takes an operand !!", EXIT_READERS_OPERAND_MISSING));
      if (Kplus_readers <= 0) Kplus_readers = 1;
      Kplus_flag = 1;
      add_splash("\tManual control of test 8. >>> Very Experimental. Tavo special <<<\n");
      break;
    case 'l':
      rlocking = 1;
      add_splash("\t>>> Record locking mode enabled. <<<\n");
      break;
    case 'L':
      share_file = 1, rlocking = 1;
      add_splash("\t>>> Record locking, shared file mode enabled. <<<\n");
      break;
    case 'm':
      copy_name(client_filename, CLIENT_NAME_SIZE,
                value("-+m takes an operand. ( filename )", EXIT_CLIENT_FILE_OPERAND_MISSING),
                "the client file name");
      clients_found = get_client_info();
      if (clients_found < 1) refuse(EXIT_CLIENT_FILE_EMPTY, "Error reading client file");
      distributed = 1, master_vorpex = 1, client_vorpex = 0;
      add_splash("\tNetwork distribution mode enabled.\n");
      break;
    case 'n':
      noretest = 1;
      add_splash("\tNo retest option selected\n");
      break;
    case 'N':
      notruncate = 1;
      break;
    case 'p':
      pct_read = int_operand("-+p", value("-+p takes an operand !!", EXIT_PLUS_OPERAND_MISSING));
      if (pct_read <= 0) pct_read = 1;
      if (pct_read > 100) pct_read = 100;
      add_splash("\tPercent read in mix test is %d\n", pct_read);
      break;
    case 'q': {
      int seconds = int_operand("-+q", value("-+q takes an operand !!", EXIT_PLUS_OPERAND_MISSING));
      rest_val = seconds > 0 ? seconds : 0;
      restf = 1;
      add_splash("\tDelay %d seconds between tests enabled.\n", seconds);
      break;
    }
    case 's':
      silent = 1;
      break;
    case 'S':
      dedup_mseed = int_operand("-+S", value("-+S takes an operand !!", EXIT_PLUS_OPERAND_MISSING));
      if (dedup_mseed == 0) dedup_mseed = 1;
      add_splash("\tDedup manual seed %d .\n", dedup_mseed);
      break;
    case 't':
      speed_code = 1;
      break;
    case 'T':
      L_flag = 1;
      break;
    case 'u':
      cpuutilflag = 1;
      get_rusage_resolution();
      add_splash("\tCPU utilization Resolution = %5.3f seconds.\n", cputime_res);
      add_splash("\tCPU utilization Excel chart enabled\n");
      break;
    case 'U':
      unbuffered = 1;
      add_splash("\tUnbuffered Windows API usage. >>> Very Experimental <<<\n");
      break;
    case 'V':
      share_file = 1;
      add_splash("\t>>> Shared file mode enabled. <<<\n");
      break;
    case 'w':
      dedup =
          clamped_percent("-+w", value("-+w takes an operand !!", EXIT_PLUS_OPERAND_MISSING), true);
      add_splash("\tDedup activated %d percent.\n", dedup);
      break;
    case 'x':
      multiplier = int_operand("-+x", value("-+x takes an operand !!", EXIT_PLUS_OPERAND_MISSING));
      if (multiplier <= 1) multiplier = 2;
      break;
    case 'X':
      X_flag = 1, sverify = 1, verify = 1, pattern = repeated_byte(0xbb);
      add_splash("\tShort circuit mode. For\n");
      add_splash("\t filesystem development testing ONLY !\n");
      break;
    case 'y':
      dedup_interior = clamped_percent(
          "-+y", value("-+y takes an operand !!", EXIT_PLUS_OPERAND_MISSING), false);
      add_splash("\tDedupe within & across %d percent.\n", dedup_interior);
      break;
    case 'Z':
      Z_flag = 1, sverify = 1, verify = 1, pattern = repeated_byte(0xa5);
      add_splash("\tUsing old data sets.\n");
      add_splash("\t Performance measurements may be invalid in this\n");
      add_splash("\t mode due to published hack.\n");
      break;
    default:
      printf("Unsupported Plus option -> %s <-\n", operand);
      exit(0);
  }
}

static void set_auto_mode() { auto_mode = 1, aflag++, fetchon = 1, purge = 0, multi_buffer = 0; }

void parse_options(int argc, char **argv) {
  reset_option_scan();
  int letter;
  while ((letter = scan_option(argc, argv, option_letters)) != -1) {
    const char *operand = option_operand;
    switch (letter) {
      case 'a':
        set_auto_mode();
        add_splash("\tAuto Mode\n");
        break;
      case 'A':
        set_auto_mode();
        RWONLYflag++, NOCROSSflag++, include_tflag++;
        include_test[WRITE_TEST]++, include_test[READ_TEST]++;
        add_splash("\tAuto Mode 2. This option is obsolete. Use -az -i0 -i1 \n");
        break;
      case 'b':
        copy_name(bif_filename, MAXNAMESIZE, operand, "the -b file name");
        Rflag++, bif_flag++;
        break;
      case 'B':
        mmapflag++, mmapnsflag++;
        add_splash("\tUsing mmap files\n");
        break;
      case 'c':
        include_close++;
        add_splash("\tInclude close in write timing\n");
        break;
      case 'C':
        Cflag++;
        break;
      case 'd':
        delay_start = nonnegative_number("-d", operand);
        break;
      case 'D':
        mmapflag++, mmapasflag++, mmapnsflag = 0;
        add_splash("\tUsing msync(MS_ASYNC) on mmap files\n");
        break;
      case 'e':
        include_flush++;
        add_splash("\tInclude fsync in write timing\n");
        break;
      case 'E':
        Eflag++;
        break;
      case 'f':
        if (mfflag)
          refuse(EXIT_F_AFTER_FILE_LIST, "invalid options: -f and -F are mutually exclusive");
        set_test_file(operand);
        fflag++;
        break;
      case 'F':
        take_stream_files(argc, argv);
        break;
      case 'g':
        gflag = 1;
        maximum_file_size = size_in_kb("-g", operand);
        if (maximum_file_size < 4) maximum_file_size = 4;
        add_splash("\tUsing maximum file size of %lld kilobytes.\n", (long long)maximum_file_size);
        break;
      case 'G':
        mmapssflag++, mmapnsflag = 0;
        add_splash("\tUsing msync(MS_SYNC) on mmap files\n");
        break;
      case 'h':
        hflag++;
        show_help();
        exit(0);
      case 'H':
        h_flag++, async_flag++;
        depth = nonnegative_number("-H", operand);
        add_splash("\tPOSIX async I/O (with bcopy). Depth %lld\n", (long long)depth);
        break;
      case 'i': {
        const int64_t test = nonnegative_number("-i", operand);
        if (test > RANDOM_MIX_TEST)
          refuse(EXIT_TEST_NUMBER_TOO_HIGH,
                 "\tPread tests not available on this operating system.");
        include_test[test]++, include_tflag++;
        break;
      }
      case 'j':
        stride = nonnegative_number("-j", operand);
        if (stride > MAX_STRIDE_RECORDS)
          operand_error("vorpex: -j %s is too large (at most %lld records)", operand,
                        (long long)MAX_STRIDE_RECORDS);
        stride_flag = 1;
        break;
      case 'J': {
        int milliseconds = int_operand("-J", operand);
        jflag++;
        if (milliseconds < 0) {
          compute_time = 0;
        } else {
          compute_time = float(milliseconds) / 1000;
          compute_flag = 1;
        }
        break;
      }
      case 'k':
        depth = nonnegative_number("-k", operand);
        no_copy_flag = 1, async_flag++, k_flag++;
        add_splash("\tPOSIX Async I/O (no bcopy). Depth %lld \n", (long long)depth);
        break;
      case 'K':
        disrupt_flag = 1;
        add_splash("\tDisrupted read patterns selected.\n");
        break;
      case 'l':
        mint = num_child = number_operand("-l", operand);
        if (mint <= 0) mint = num_child = 1;
        check_stream_count(mint, EXIT_TOO_MANY_STREAMS_L);
        if (Uflag) refuse(EXIT_REMOUNT_WITH_L, remount_conflict);
        lflag++, trflag++;
        break;
      case 'L':
        cache_line_size = int_operand("-L", operand);
        if (cache_line_size == 0) cache_line_size = DEFAULT_CACHE_LINE_SIZE;
        if (cache_line_size < 0)
          operand_error("vorpex: -L needs a positive cache line size, not %s", operand);
        break;
      case 'm':
        fetchon = 0, multi_buffer = 1, mflag++;
        // One work area, however often -m is given.
        if (mbuffer == nullptr) mbuffer = alloc_mem(MULTI_BUFFER_SIZE, 0);
        if (mbuffer == nullptr) {
          perror("Memory allocation failed:");
          exit(EXIT_NO_MULTI_BUFFER);
        }
        add_splash("\tMulti_buffer. Work area %d bytes\n", MULTI_BUFFER_SIZE);
        break;
      case 'M':
        add_machine_line();
        break;
      case 'n':
        nflag = 1;
        minimum_file_size = size_in_kb("-n", operand);
        if (minimum_file_size < 4) minimum_file_size = 4;
        if (minimum_file_size < page_size / 1024) minimum_file_size = page_size / 1024;
        add_splash("\tUsing minimum file size of %lld kilobytes.\n", (long long)minimum_file_size);
        break;
      case 'N':
        MS_flag++;
        add_splash("\tMicroseconds/op Mode. Output is in microseconds per operation.\n");
        break;
      case 'o':
        oflag++;
        add_splash("\tSYNC Mode. \n");
        break;
      case 'O':
        OPS_flag++;
        add_splash("\tOPS Mode. Output is in operations per second.\n");
        break;
      case 'p':
        fetchon = 0, pflag++, purge = 1;
        add_splash("\tPurge Mode On\n");
        break;
      case 'P':
        number_operand("-P", operand);  // the value has no use here, but junk is still refused
        add_splash("\tProcessor binding not available in this version\n");
        break;
      case 'q':
        qflag = 1;
        max_rec_size = size_in_bytes("-q", operand);
        if (max_rec_size <= 0) max_rec_size = MAXBUFFERSIZE;
        if (max_rec_size > MAXBUFFERSIZE) refuse_record_size(max_rec_size);
        add_splash("\tUsing Maximum Record Size %lld KB\n", (long long)(max_rec_size / 1024));
        break;
      case 'Q':
        Q_flag++;
        add_splash("\tOffset/latency files enabled.\n");
        break;
      case 'r':
        rflag++;
        reclen = size_in_bytes("-r", operand);
        if (reclen <= 0) reclen = DEFAULT_RECORD_BYTES;
        append_value(r_range, &r_count, reclen, 'r');
        max_rec_size = r_range[r_count - 1];
        min_rec_size = r_range[0];
        add_splash("\tRecord Size %lld KB\n", (long long)(reclen / 1024));
        if (max_rec_size > MAXBUFFERSIZE) refuse_record_size(max_rec_size);
        break;
      case 'R':
        Rflag++;
        add_splash("\tExcel chart generation enabled\n");
        break;
      case 's':
        kilobytes64 = size_in_kb("-s", operand);
        if (kilobytes64 <= 0) kilobytes64 = DEFAULT_FILE_KB;
        append_value(s_range, &s_count, kilobytes64, 's');
        max_file_size = s_range[s_count - 1];
        min_file_size = s_range[0];
        sflag++;
        add_splash("\tFile size set to %lld KB\n", (long long)kilobytes64);
        break;
      case 'S': {
        int64_t kilobytes = number_operand("-S", operand);
        if (kilobytes < 0 || kilobytes > INT32_MAX / 1024)
          operand_error("vorpex: -S %s is not a cache size this program can use", operand);
        cache_size = kilobytes == 0 ? DEFAULT_CACHE_SIZE : int(kilobytes * 1024);
        break;
      }
      case 't': {
        int64_t streams = number_operand("-t", operand);
        if (streams > MAXSTREAMS) {
          printf("invalid options: maximum streams for throughput is MAXSTREAMS\n");
          printf("Numchild %lld %s\n\n", (long long)streams, operand);
          exit(EXIT_TOO_MANY_STREAMS_T);
        }
        if (streams <= 0) streams = 8;
        if (Uflag) refuse(EXIT_REMOUNT_WITH_T, remount_conflict);
        num_child = streams;
        append_value(t_range, &t_count, int(num_child), 't');
        maxt = l_max(maxt, num_child);
        trflag++;
        break;
      }
      case 'T':
        use_thread++;
        break;
      case 'u':
        maxt = number_operand("-u", operand);
        if (maxt <= 0) maxt = 1;
        check_stream_count(maxt, EXIT_TOO_MANY_STREAMS_U);
        if (Uflag) refuse(EXIT_REMOUNT_WITH_U, remount_conflict);
        uflag++, trflag++;
        break;
      case 'U':
        if (trflag) refuse(EXIT_U_REMOUNT_AFTER_STREAMS, remount_conflict);
        copy_name(mountname, MAXNAMESIZE, operand, "the -U mount point");
        Uflag++;
        break;
      case 'v':
        show_version();
        exit(0);
      case 'V':
        sverify = 0, verify = 1;
        pattern = repeated_byte(int_operand("-V", operand));
        if (pattern == 0) pattern = repeated_byte(get_pattern());
        add_splash("\tVerify Mode. Pattern %x\n", pattern);
        add_splash("\tPerformance measurements are invalid in this mode.\n");
        break;
      case 'w':
        no_unlink = 1;
        add_splash("\tSetting no_unlink\n");
        break;
      case 'W':
        file_lock = 1;
        add_splash("\tLock file when reading/writing.\n");
        break;
      case 'x':
        xflag++;
        add_splash("\tStonewall disabled\n");
        break;
      case 'X':
        copy_name(write_traj_filename, MAXNAMESIZE, operand, "the -X file name");
        compute_flag = 1, sverify = 2, w_traj_flag = 1;
        traj_vers();
        w_traj_size();
        add_splash("\tUsing write telemetry file \"%s\"\n", write_traj_filename);
        w_traj_fd = open_w_traj();
        if (w_traj_fd == nullptr) exit(EXIT_TELEMETRY_NOT_OPENED);
        break;
      case 'y':
        yflag = 1;
        min_rec_size = size_in_bytes("-y", operand);
        if (min_rec_size <= 0) min_rec_size = 4096;
        add_splash("\tUsing Minimum Record Size %lld KB\n", (long long)(min_rec_size / 1024));
        break;
      case 'Y':
        copy_name(read_traj_filename, MAXNAMESIZE, operand, "the -Y file name");
        compute_flag = 1, sverify = 2, r_traj_flag = 1;
        add_splash("\tUsing read telemetry file \"%s\"\n", read_traj_filename);
        traj_vers();
        r_traj_size();
        r_traj_fd = open_r_traj();
        if (r_traj_fd == nullptr) exit(EXIT_TELEMETRY_NOT_OPENED);
        break;
      case 'z':
        NOCROSSflag = 1;
        add_splash("\tCross over of record size disabled.\n");
        break;
      case 'Z':
        mmap_mix = 1;
        add_splash("\tEnable mmap & file I/O mixing.\n");
        break;
      case '+':
        parse_plus_option(argc, argv);
        break;
      case 'I':
        direct_flag = 1;
        add_splash("\tO_DIRECT feature enabled\n");
        break;
      default:  // the blank, and letters the scanner already reported
        break;
    }
  }
}
