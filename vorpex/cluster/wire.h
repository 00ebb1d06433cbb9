// The two records a cluster master and its clients exchange. Each field is
// a fixed slot of characters at a fixed offset, the same on every platform:
// a zero-terminated string, or the decimal text of a number ("%d", "%lld",
// "%f" with six decimals), zero-terminated. An empty slot reads as 0.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "base/settings.h"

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

enum class wire_kind : uint8_t { text, int32, int64, real, reserved };

// The first of the two reserved slots of the settings message carries the
// client's secret back to it in every order.
inline constexpr uint16_t ORDER_SECRET_OFFSET = 340;
inline constexpr uint16_t ORDER_SECRET_WIDTH = 100;

// Master to client: the identity, the command and the run settings of the
// same names. Its own fields are listed here; the run settings' slots come
// from VORPEX_SETTINGS (base/settings.h).
// clang-format off
#define CLIENT_ORDER_OWN_FIELDS(X) \
  X(controlling_host_name, 0, 40, text)  /* the master's host */ \
  X(client_host, 40, 100, text) \
  X(work_dir, 140, 100, text) \
  X(file_name, 240, 100, text) \
  X(secret, ORDER_SECRET_OFFSET, ORDER_SECRET_WIDTH, text)  /* the client's, back to it */ \
  X(stop_value, 814, 2, int32) \
  X(client_number, 924, 20, int32) \
  X(command, 944, 20, int32) \
  X(test_number, 964, 20, int32) \
  X(proto_version, 1012, 20, int32) \
  X(flag, 1110, 40, int64)
// A free slot, sent as zero bytes: a new field takes one by moving its line
// to the list above with a name and a kind.
#define CLIENT_ORDER_RESERVED_SLOTS(X) \
  X(440, 100)
// clang-format on

// The native type of a slot's kind.
template <wire_kind kind>
struct wire_native;
template <>
struct wire_native<wire_kind::text> {
  using type = char[WIRE_TEXT_SIZE];
};
template <>
struct wire_native<wire_kind::int32> {
  using type = int;
};
template <>
struct wire_native<wire_kind::int64> {
  using type = int64_t;
};
template <>
struct wire_native<wire_kind::real> {
  using type = float;
};

// WIRE_IF_<kind>(tokens): the tokens for a field of that kind, nothing for
// a setting without a slot.
#define WIRE_IF_text(...) __VA_ARGS__
#define WIRE_IF_int32(...) __VA_ARGS__
#define WIRE_IF_int64(...) __VA_ARGS__
#define WIRE_IF_real(...) __VA_ARGS__
#define WIRE_IF_none(...)

#define ORDER_MEMBER(name, kind) WIRE_IF_##kind(wire_native<wire_kind::kind>::type name;)
#define OWN_MEMBER(name, offset, width, kind) ORDER_MEMBER(name, kind)
#define SETTING_MEMBER(type, name, start, when, offset, width, kind) ORDER_MEMBER(name, kind)
struct client_order {
  CLIENT_ORDER_OWN_FIELDS(OWN_MEMBER)
  VORPEX_SETTINGS(SETTING_MEMBER)
};
#undef SETTING_MEMBER
#undef OWN_MEMBER
#undef ORDER_MEMBER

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

// The settings message's field table in the order of its offsets.
#define ORDER_FIELD(name, offset, width, kind) \
  WIRE_IF_##kind(VORPEX_FIELD(client_order, name, offset, width, kind), )
#define OWN_FIELD(name, offset, width, kind) ORDER_FIELD(name, offset, width, kind)
#define SETTING_FIELD(type, name, start, when, offset, width, kind) \
  ORDER_FIELD(name, offset, width, kind)
#define RESERVED_FIELD(offset, width) wire_field{"reserved", offset, width, wire_kind::reserved, 0},
template <size_t N>
constexpr std::array<wire_field, N> sorted_by_offset(std::array<wire_field, N> fields) {
  std::sort(fields.begin(), fields.end(),
            [](const wire_field &a, const wire_field &b) { return a.offset < b.offset; });
  return fields;
}
// clang-format off
inline constexpr auto CLIENT_ORDER_FIELDS = sorted_by_offset(std::array{
    CLIENT_ORDER_OWN_FIELDS(OWN_FIELD)
    CLIENT_ORDER_RESERVED_SLOTS(RESERVED_FIELD)
    VORPEX_SETTINGS(SETTING_FIELD)});
// clang-format on
#undef RESERVED_FIELD
#undef SETTING_FIELD
#undef OWN_FIELD
#undef ORDER_FIELD
#undef VORPEX_FIELD

// Every slot starts where the one before it ends and the last ends at the
// record's size.
template <class Fields>
constexpr bool fields_tile(const Fields &fields, size_t record_bytes) {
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

// A run setting fits its slot when the slot's kind carries every value of
// the setting's type, and a text slot is no longer than the setting a client
// copies it into. num_child is 64-bit but never above MAXSTREAMS (a client
// refuses a larger count), so a 32-bit slot holds it.
template <class Setting>
constexpr bool setting_fits_slot(wire_kind kind, size_t width) {
  if constexpr (std::is_array_v<Setting>)
    return kind == wire_kind::text && std::rank_v<Setting> == 1 &&
           std::is_same_v<std::remove_extent_t<Setting>, char> && width <= std::extent_v<Setting> &&
           width <= WIRE_TEXT_SIZE;
  else if constexpr (std::is_floating_point_v<Setting>)
    return kind == wire_kind::real && sizeof(Setting) <= sizeof(float);
  else if constexpr (std::is_integral_v<Setting>)
    return (kind == wire_kind::int32 && sizeof(Setting) <= sizeof(int)) ||
           (kind == wire_kind::int64 && sizeof(Setting) <= sizeof(int64_t));
  else
    return false;
}
#define CHECK_SETTING_SLOT(type, name, start, when, offset, width, kind)          \
  WIRE_IF_##kind(static_assert(setting_fits_slot<type>(wire_kind::kind, width) || \
                                   std::string_view(#name) == "num_child",        \
                               #name " does not fit its slot in the settings message");)
VORPEX_SETTINGS(CHECK_SETTING_SLOT)
#undef CHECK_SETTING_SLOT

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
