// Every exit status of vorpex, named once. A name says which run it ends and
// why; the values are part of the program's interface and never change.
#pragma once

// Any run.
inline constexpr int EXIT_SIGNAL_BASE = 128;  // an interrupt ends the run with this plus the signal
inline constexpr int EXIT_EXEC_FAILED = 127;  // a child could not run the remote shell
inline constexpr int EXIT_NO_PRIVATE_MEMORY = 1;         // the work buffer cannot be allocated
inline constexpr int EXIT_NO_MULTI_BUFFER = 8;           // the -m work area cannot be allocated
inline constexpr int EXIT_NO_SIZE_LIST_MEMORY = 180;     // a sweep size list cannot grow
inline constexpr int EXIT_WORKSHEET_CREATE_FAILED = -1;  // the -b worksheet cannot be created

// Option errors: the run ends before any file is made.
// An operand this program cannot hold: a name too long, too many values, a size beyond 64 bits.
inline constexpr int EXIT_OPERAND_ERROR = 2;
inline constexpr int EXIT_REMOUNT_WITH_L = 5;            // -U with -l
inline constexpr int EXIT_REMOUNT_WITH_T = 15;           // -U with -t
inline constexpr int EXIT_REMOUNT_WITH_U = 7;            // -U with -u
inline constexpr int EXIT_U_REMOUNT_AFTER_STREAMS = 16;  // -U after a stream count
inline constexpr int EXIT_TOO_MANY_STREAMS_L = 4;        // -l beyond the stream limit
inline constexpr int EXIT_TOO_MANY_STREAMS_U = 6;        // -u beyond the stream limit
inline constexpr int EXIT_TOO_MANY_STREAMS_T = 14;       // -t beyond the stream limit
inline constexpr int EXIT_F_AFTER_FILE_LIST = 10;        // -f after -F
inline constexpr int EXIT_FILE_LIST_AFTER_F = 11;        // -F after -f
inline constexpr int EXIT_FILE_LIST_BEFORE_T = 12;       // -F before -t
inline constexpr int EXIT_TOO_FEW_FILE_NAMES = 13;       // -F with fewer names than streams
inline constexpr int EXIT_OPTION_CONFLICT = 17;          // options that cannot be combined
inline constexpr int EXIT_MMAP_WITH_ASYNC = 18;
inline constexpr int EXIT_NO_ASYNC = 19;           // asynchronous I/O, or -+E without a test list
inline constexpr int EXIT_NO_WRITE_CONFLICT = 20;  // -+E with a writer or no files; -+d with -+w
inline constexpr int EXIT_RECORD_TOO_LONG = 21;
inline constexpr int EXIT_RECORD_TOO_SHORT = 22;
inline constexpr int EXIT_SIZE_CONFLICT = 23;  // record sizes against file sizes or the buffer
inline constexpr int EXIT_TEST_NUMBER_TOO_HIGH = 183;  // -i above the last test
inline constexpr int EXIT_PLUS_OPERAND_MISSING = 200;  // an extended option without its value
inline constexpr int EXIT_TELEMETRY_NOT_OPENED = 200;  // the write telemetry file gave no stream
inline constexpr int EXIT_CLIENT_FILE_OPERAND_MISSING = 201;
inline constexpr int EXIT_READERS_OPERAND_MISSING = 204;  // -+K without its value
inline constexpr int EXIT_CLIENT_FILE_EMPTY = 178;        // a client file without a client
inline constexpr int EXIT_MORE_STREAMS_THAN_CLIENTS = 202;

// Telemetry files.
// A telemetry file that cannot be opened, or a write entry of too many fields.
inline constexpr int EXIT_TELEMETRY_UNUSABLE_FILE = 174;
// The tests' write telemetry stream cannot be opened.
inline constexpr int EXIT_TELEMETRY_WRITE_FILE_OPEN = 175;
inline constexpr int EXIT_TELEMETRY_INVALID_ENTRY = 178;  // an entry that cannot be replayed

// Single-stream tests.
inline constexpr int EXIT_SINGLE_WRITE_FAILED =
    186;                                            // a failed write, after the interrupt clean-up
inline constexpr int EXIT_MAPPED_PAGE_FAULT = 169;  // a mapped page that cannot be stored
inline constexpr int EXIT_DIRECT_IO_REFUSED = 188;  // -I on a file system that refuses it
inline constexpr int EXIT_REMOUNT_FAILED = 189;     // -U: umount or mount kept failing
inline constexpr int EXIT_MAP_EXTEND_FAILED = 181;  // the file to map cannot be made long enough
inline constexpr int EXIT_MAP_FAILED = 168;
inline constexpr int EXIT_WRITE_CREATE_FAILED = 42;
inline constexpr int EXIT_WRITE_OPEN_FAILED = 44;
inline constexpr int EXIT_LATENCY_WRITE_FILE = 40;  // a per-record latency file cannot be opened
inline constexpr int EXIT_LATENCY_REWRITE_FILE = 41;
inline constexpr int EXIT_LATENCY_READ_FILE = 56;
inline constexpr int EXIT_LATENCY_REREAD_FILE = 57;
inline constexpr int EXIT_FWRITE_OPEN_FAILED = 49;
inline constexpr int EXIT_FREAD_OPEN_FAILED = 52;
inline constexpr int EXIT_FREAD_SHORT_READ = 54;
inline constexpr int EXIT_FREAD_VERIFY_FAILED = 55;
inline constexpr int EXIT_NO_STREAM_BUFFER = 1;  // the fwrite/fread buffer cannot be allocated
inline constexpr int EXIT_READ_OPEN_FAILED = 58;
inline constexpr int EXIT_READ_PREREAD_FAILED = 60;
inline constexpr int EXIT_READ_SHORT_READ = 61;
inline constexpr int EXIT_READ_VERIFY_FAILED = 63;
inline constexpr int EXIT_RANDOM_OPEN_FAILED = 66;
inline constexpr int EXIT_RANDOM_SEEK_FAILED = 68;
inline constexpr int EXIT_RANDOM_SHORT_READ = 70;
inline constexpr int EXIT_RANDOM_VERIFY_FAILED = 72;
inline constexpr int EXIT_BACKWARD_OPEN_FAILED = 75;
inline constexpr int EXIT_BACKWARD_SEEK_FAILED = 77;
inline constexpr int EXIT_BACKWARD_SHORT_READ = 79;
inline constexpr int EXIT_BACKWARD_VERIFY_FAILED = 81;
inline constexpr int EXIT_REWRITE_RECORD_OPEN_FAILED = 84;
inline constexpr int EXIT_STRIDE_OPEN_FAILED = 86;
inline constexpr int EXIT_STRIDE_SHORT_READ = 88;
inline constexpr int EXIT_STRIDE_VERIFY_FAILED = 90;
inline constexpr int EXIT_STRIDE_WRAP_SEEK_FAILED = 91;
inline constexpr int EXIT_STRIDE_SEEK_FAILED = 93;

// Result tables of the report.
inline constexpr int EXIT_REPORT_MAX_X = 117;
inline constexpr int EXIT_REPORT_MAX_Y = 118;
inline constexpr int EXIT_REPORT_THROUGHPUT_MAX_X = 163;
inline constexpr int EXIT_REPORT_MAXSTREAMS = 164;

// Throughput runs.
inline constexpr int EXIT_STREAM_ABORTED = 3;  // a stream process that ended through the abort path
inline constexpr int EXIT_NO_PURGE_BUFFER = 9;
inline constexpr int EXIT_NO_SHARED_TABLE = 24;
inline constexpr int EXIT_NO_THREAD_BUFFER = 26;
inline constexpr int EXIT_NO_TMP_FILE = 121;
inline constexpr int EXIT_NO_SEGMENT = 122;
inline constexpr int EXIT_STREAM_AUX_FILE = 40;  // a stream's latency or log file cannot be opened
inline constexpr int EXIT_STREAM_BACKWARD_SEEK_FROM_START = 77;
inline constexpr int EXIT_STREAM_WRITER_OPEN = 125;
inline constexpr int EXIT_STREAM_WRITE_FAILED = 127;
inline constexpr int EXIT_STREAM_REWRITER_OPEN = 128;
inline constexpr int EXIT_STREAM_BACKWARD_SEEK_FROM_END = 142;
inline constexpr int EXIT_STREAM_STRIDE_SEEK_WRAPPED = 152;
inline constexpr int EXIT_STREAM_STRIDE_SEEK = 154;
inline constexpr int EXIT_STREAM_RANDOM_SEEK = 158;  // random read or write cannot move to a record
// A stream ended before it was ready without a status of its own.
inline constexpr int EXIT_STREAM_LOST = 165;

// A stream of a phase that cannot start: its process cannot be forked, its thread not created
// (the random phases, read, mixed and write, share theirs; the clean-up uses the rewriters').
inline constexpr int EXIT_NO_WRITER_PROCESS = 25;
inline constexpr int EXIT_NO_WRITER_THREAD = 27;
inline constexpr int EXIT_NO_REWRITER_PROCESS = 28;
inline constexpr int EXIT_NO_REWRITER_THREAD = 29;
inline constexpr int EXIT_NO_READER_PROCESS = 30;
inline constexpr int EXIT_NO_READER_THREAD = 31;
inline constexpr int EXIT_NO_REREADER_PROCESS = 32;
inline constexpr int EXIT_NO_REREADER_THREAD = 33;
inline constexpr int EXIT_NO_BACKWARD_READER_PROCESS = 34;
inline constexpr int EXIT_NO_BACKWARD_READER_THREAD = 35;
inline constexpr int EXIT_NO_STRIDE_READER_PROCESS = 36;
inline constexpr int EXIT_NO_STRIDE_READER_THREAD = 37;
inline constexpr int EXIT_NO_RANDOM_STREAM_PROCESS = 38;
inline constexpr int EXIT_NO_RANDOM_STREAM_THREAD = 39;

// Cluster runs: the client list, the master and the clients.
inline constexpr int EXIT_SETTING_TOO_LONG = 2;  // a setting's text does not fit its message slot
inline constexpr int EXIT_CLIENT_FILE_TOO_LONG = 7;
inline constexpr int EXIT_CLIENT_FILE_UNREADABLE = 176;
inline constexpr int EXIT_BAD_CLIENT_IDENTITY = 203;
inline constexpr int EXIT_CLIENT_LOST = 185;  // a client died, never joined or lost its results
inline constexpr int EXIT_BAD_MESSAGE = 187;  // a message with a field out of its range
inline constexpr int EXIT_BAD_PARALLEL_STARTS = 192;  // VORPEX_PARALLEL_STARTS is not a count
inline constexpr int EXIT_CLIENT_TOLD_TO_END = 1;     // a client the master told to end
inline constexpr int EXIT_CLUSTER_SOCKET = 19;
inline constexpr int EXIT_CLUSTER_READ = 21;
inline constexpr int EXIT_CLUSTER_BAD_HOST = 22;
inline constexpr int EXIT_CLUSTER_SEND_SOCKET = 23;
inline constexpr int EXIT_CLUSTER_CONNECT = 25;
inline constexpr int EXIT_CLUSTER_WRITE = 26;
inline constexpr int EXIT_NO_RANDOM_SOURCE = 190;  // a client cannot make its secret
// A client's work directory cannot be entered: nothing is measured.
inline constexpr int EXIT_CLIENT_WORK_DIR = 191;

// Speed-check runs.
inline constexpr int SP_EXIT_TRANSFER = 1;  // a read error, or a peer that closed early
inline constexpr int SP_EXIT_NO_FORK = 1;   // the remote shell cannot be started
inline constexpr int SP_EXIT_SOCKET = 19;
inline constexpr int SP_EXIT_BAD_HOST = 22;
inline constexpr int SP_EXIT_SEND_SOCKET = 23;
inline constexpr int SP_EXIT_CONNECT = 25;
