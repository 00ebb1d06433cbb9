// The two records a cluster master and its clients exchange. Each field is
// a fixed slot of characters at a fixed offset, the same on every platform:
// a zero-terminated string, or the decimal text of a number ("%d", "%lld",
// "%f" with six decimals), zero-terminated. An empty slot reads as 0.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr int PROTOCOL_VERSION = 23;
inline constexpr size_t MASTER_REPORT_BYTES = 744;  // a client's datagram to the master
inline constexpr size_t CLIENT_ORDER_BYTES = 1550;  // the master's message on a stream
inline constexpr int WIRE_TEXT_SIZE = 200;          // native capacity of every text field

enum wire_command : int {
  R_JOIN = 1,       // client: its two listening ports
  R_STAT_DATA = 2,  // client: the stream's results
  R_FLAG_DATA = 3,  // client: the stream's state (ready)
  R_BEGIN = 3,      // master: leave the start barrier
  R_WHO_AM_I = 4,   // master: identity and every run setting
  R_STOP_FLAG = 5,  // either way: a stream has finished
  R_TERMINATE = 6,  // master: end the async listener
  R_DEATH = 7,      // master: remove the test file and end
};

// Client to master.
struct master_report {
  char controlling_host_name[WIRE_TEXT_SIZE];
  char client_host[WIRE_TEXT_SIZE];
  int client_number, client_error, stop_value, child_port, child_async_port, command, test_number,
      proto_version;
  float throughput, cputime, walltime, actual;
  int64_t flag;
};

// Master to client: the identity, the command and the run settings of the
// same names.
struct client_order {
  char controlling_host_name[WIRE_TEXT_SIZE], client_host[WIRE_TEXT_SIZE], work_dir[WIRE_TEXT_SIZE],
      file_name[WIRE_TEXT_SIZE], write_traj_filename[WIRE_TEXT_SIZE],
      read_traj_filename[WIRE_TEXT_SIZE];
  int oflag, mfflag, unbuffered, noretest, notruncate, read_sync, jflag, async_flag, k_flag, h_flag,
      mflag, pflag, stride_flag, verify, sverify, odsync, diag_v, dedup, dedup_interior,
      dedup_compress, dedup_mseed, Q_flag, L_flag, OPS_flag, mmapflag, mmapasflag, mmapnsflag,
      mmapssflag, no_copy_flag, include_close, include_flush, disrupt_flag, compute_flag,
      stop_value, xflag, MS_flag, mmap_mix, Kplus_flag, w_traj_flag, r_traj_flag, direct_flag,
      cpuutilflag, seq_mix;
  int64_t stride, rest_val, purge, fetchon;
  int multiplier, share_file, file_lock, rlocking, Kplus_readers, client_number, command,
      test_number, no_unlink, no_write, pattern, proto_version, base_time, num_child, pct_read,
      advise_op, advise_flag, restf;
  int64_t depth, flag, delay, numrecs64, reclen, delay_start;
  float compute_time;
  char secret[WIRE_TEXT_SIZE];  // the client's secret, in the first reserved slot
};

// The first of the two reserved slots of the settings message carries the
// client's secret back to it in every order.
inline constexpr uint16_t ORDER_SECRET_OFFSET = 340;
inline constexpr uint16_t ORDER_SECRET_WIDTH = 100;

enum class wire_kind : uint8_t { text, int32, int64, real, reserved };

struct wire_field {
  const char *name;
  uint16_t offset;  // in the record
  uint16_t width;   // of the slot, terminating zero included
  wire_kind kind;
  uint16_t member;  // offset of the native field
};

// Offset and width of the slot; the native field of the same name.
#define VORPEX_FIELD(record, name, offset, width, kind) \
  wire_field { #name, offset, width, wire_kind::kind, offsetof(record, name) }
#define REPORT_FIELD(name, offset, width, kind) \
  VORPEX_FIELD(master_report, name, offset, width, kind)
inline constexpr wire_field MASTER_REPORT_FIELDS[] = {
    REPORT_FIELD(controlling_host_name, 0, 100, text),
    REPORT_FIELD(client_host, 100, 100, text),
    REPORT_FIELD(client_number, 200, 20, int32),
    REPORT_FIELD(client_error, 220, 20, int32),
    REPORT_FIELD(stop_value, 240, 4, int32),
    REPORT_FIELD(child_port, 244, 20, int32),
    REPORT_FIELD(child_async_port, 264, 20, int32),
    REPORT_FIELD(command, 284, 20, int32),
    REPORT_FIELD(test_number, 304, 20, int32),
    REPORT_FIELD(proto_version, 324, 20, int32),
    REPORT_FIELD(throughput, 344, 80, real),
    REPORT_FIELD(cputime, 424, 80, real),
    REPORT_FIELD(walltime, 504, 80, real),
    REPORT_FIELD(actual, 584, 80, real),
    REPORT_FIELD(flag, 664, 80, int64),
};
#undef REPORT_FIELD
#define ORDER_FIELD(name, offset, width, kind) VORPEX_FIELD(client_order, name, offset, width, kind)
inline constexpr wire_field CLIENT_ORDER_FIELDS[] = {
    ORDER_FIELD(controlling_host_name, 0, 40, text),
    ORDER_FIELD(client_host, 40, 100, text),
    ORDER_FIELD(work_dir, 140, 100, text),
    ORDER_FIELD(file_name, 240, 100, text),
    ORDER_FIELD(secret, ORDER_SECRET_OFFSET, ORDER_SECRET_WIDTH, text),
    wire_field{"reserved", 440, 100, wire_kind::reserved, 0},
    ORDER_FIELD(write_traj_filename, 540, 100, text),
    ORDER_FIELD(read_traj_filename, 640, 100, text),
    ORDER_FIELD(oflag, 740, 2, int32),
    ORDER_FIELD(mfflag, 742, 2, int32),
    ORDER_FIELD(unbuffered, 744, 2, int32),
    ORDER_FIELD(noretest, 746, 2, int32),
    ORDER_FIELD(notruncate, 748, 2, int32),
    ORDER_FIELD(read_sync, 750, 2, int32),
    ORDER_FIELD(jflag, 752, 2, int32),
    ORDER_FIELD(async_flag, 754, 2, int32),
    ORDER_FIELD(k_flag, 756, 2, int32),
    ORDER_FIELD(h_flag, 758, 2, int32),
    ORDER_FIELD(mflag, 760, 2, int32),
    ORDER_FIELD(pflag, 762, 2, int32),
    ORDER_FIELD(stride_flag, 764, 2, int32),
    ORDER_FIELD(verify, 766, 2, int32),
    ORDER_FIELD(sverify, 768, 2, int32),
    ORDER_FIELD(odsync, 770, 2, int32),
    ORDER_FIELD(diag_v, 772, 2, int32),
    ORDER_FIELD(dedup, 774, 4, int32),
    ORDER_FIELD(dedup_interior, 778, 4, int32),
    ORDER_FIELD(dedup_compress, 782, 4, int32),
    ORDER_FIELD(dedup_mseed, 786, 4, int32),
    ORDER_FIELD(Q_flag, 790, 2, int32),
    ORDER_FIELD(L_flag, 792, 2, int32),
    ORDER_FIELD(OPS_flag, 794, 2, int32),
    ORDER_FIELD(mmapflag, 796, 2, int32),
    ORDER_FIELD(mmapasflag, 798, 2, int32),
    ORDER_FIELD(mmapnsflag, 800, 2, int32),
    ORDER_FIELD(mmapssflag, 802, 2, int32),
    ORDER_FIELD(no_copy_flag, 804, 2, int32),
    ORDER_FIELD(include_close, 806, 2, int32),
    ORDER_FIELD(include_flush, 808, 2, int32),
    ORDER_FIELD(disrupt_flag, 810, 2, int32),
    ORDER_FIELD(compute_flag, 812, 2, int32),
    ORDER_FIELD(stop_value, 814, 2, int32),
    ORDER_FIELD(xflag, 816, 2, int32),
    ORDER_FIELD(MS_flag, 818, 2, int32),
    ORDER_FIELD(mmap_mix, 820, 2, int32),
    ORDER_FIELD(Kplus_flag, 822, 2, int32),
    ORDER_FIELD(w_traj_flag, 824, 2, int32),
    ORDER_FIELD(r_traj_flag, 826, 2, int32),
    ORDER_FIELD(direct_flag, 828, 2, int32),
    ORDER_FIELD(cpuutilflag, 830, 2, int32),
    ORDER_FIELD(seq_mix, 832, 2, int32),
    ORDER_FIELD(stride, 834, 10, int64),
    ORDER_FIELD(rest_val, 844, 10, int64),
    ORDER_FIELD(purge, 854, 10, int64),
    ORDER_FIELD(fetchon, 864, 10, int64),
    ORDER_FIELD(multiplier, 874, 10, int32),
    ORDER_FIELD(share_file, 884, 10, int32),
    ORDER_FIELD(file_lock, 894, 10, int32),
    ORDER_FIELD(rlocking, 904, 10, int32),
    ORDER_FIELD(Kplus_readers, 914, 10, int32),
    ORDER_FIELD(client_number, 924, 20, int32),
    ORDER_FIELD(command, 944, 20, int32),
    ORDER_FIELD(test_number, 964, 20, int32),
    ORDER_FIELD(no_unlink, 984, 4, int32),
    ORDER_FIELD(no_write, 988, 4, int32),
    ORDER_FIELD(pattern, 992, 20, int32),
    ORDER_FIELD(proto_version, 1012, 20, int32),
    ORDER_FIELD(base_time, 1032, 20, int32),
    ORDER_FIELD(num_child, 1052, 20, int32),
    ORDER_FIELD(pct_read, 1072, 6, int32),
    ORDER_FIELD(advise_op, 1078, 4, int32),
    ORDER_FIELD(advise_flag, 1082, 4, int32),
    ORDER_FIELD(restf, 1086, 4, int32),
    ORDER_FIELD(depth, 1090, 20, int64),
    ORDER_FIELD(flag, 1110, 40, int64),
    ORDER_FIELD(delay, 1150, 80, int64),
    ORDER_FIELD(numrecs64, 1230, 80, int64),
    ORDER_FIELD(reclen, 1310, 80, int64),
    ORDER_FIELD(delay_start, 1390, 80, int64),
    ORDER_FIELD(compute_time, 1470, 80, real),
};
#undef ORDER_FIELD
#undef VORPEX_FIELD

// Every slot starts where the one before it ends and the last ends at the
// record's size.
template <size_t N>
constexpr bool fields_tile(const wire_field (&fields)[N], size_t record_bytes) {
  size_t end = 0;
  for (const wire_field &f : fields) {
    if (f.offset != end || f.width < 2) return false;
    end += f.width;
  }
  return end == record_bytes;
}
static_assert(fields_tile(MASTER_REPORT_FIELDS, MASTER_REPORT_BYTES));
static_assert(fields_tile(CLIENT_ORDER_FIELDS, CLIENT_ORDER_BYTES));
static_assert(sizeof(master_report) < 65536 && sizeof(client_order) < 65536);

// Encoders: false, with the field's name in *bad_field, when a value's text
// (with its zero) does not fit its slot or a text holds a blank the receiver
// would cut it at. The record is all zero bytes outside the values.
bool encode_master_report(const master_report &report, char (&out)[MASTER_REPORT_BYTES],
                          const char **bad_field);
bool encode_client_order(const client_order &order, char (&out)[CLIENT_ORDER_BYTES],
                         const char **bad_field);

// Decoders of exactly one record: false, with the field's name, for a slot
// without its terminating zero or a number that does not parse or does not
// fit its native type. The native record is zeroed first.
bool decode_master_report(const char *in, size_t length, master_report *report,
                          const char **bad_field);
bool decode_client_order(const char *in, size_t length, client_order *order,
                         const char **bad_field);

// The values a receiver may act on: the field out of range, or nullptr.
// `streams` is the master's stream count of the phase.
const char *report_out_of_range(const master_report &report, int64_t streams);
const char *order_out_of_range(const client_order &order);
