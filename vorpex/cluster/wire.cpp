// Field-by-field conversion between the native records and their slots.
#include "cluster/wire.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/settings.h"

namespace {

constexpr int PORT_MAX = 65535;

// Copies the member out by its byte offset. T has to be the native type of the field's kind,
// because sizeof(T) bytes are read whatever the member really is.
template <class T>
T read_member(const void *record, const wire_field &f) {
  T value;
  memcpy(&value, static_cast<const char *>(record) + f.member, sizeof value);
  return value;
}

template <class T>
void write_member(void *record, const wire_field &f, T value) {
  memcpy(static_cast<char *>(record) + f.member, &value, sizeof value);
}

// The decoder cuts a text at its first blank, so a text with one would arrive shortened. The cast
// matters because isspace is undefined for negative char values.
bool has_blank(const char *text) {
  for (; *text != '\0'; text++)
    if (isspace(static_cast<unsigned char>(*text))) return true;
  return false;
}

// The slot's text, or false when it does not fit or would be cut.
bool encode_field(const void *record, const wire_field &f, char *slot) {
  int length = 0;
  switch (f.kind) {
    case wire_kind::reserved:
      return true;
    case wire_kind::text: {
      const char *text = static_cast<const char *>(record) + f.member;
      // The length check comes first: it proves that the native array holds a zero before
      // has_blank and "%s" walk through it.
      if (strnlen(text, WIRE_TEXT_SIZE) >= WIRE_TEXT_SIZE || has_blank(text)) return false;
      length = snprintf(slot, f.width, "%s", text);
      break;
    }
    case wire_kind::int32:
      length = snprintf(slot, f.width, "%d", read_member<int>(record, f));
      break;
    case wire_kind::int64:
      length =
          snprintf(slot, f.width, "%lld", static_cast<long long>(read_member<int64_t>(record, f)));
      break;
    case wire_kind::real:
      length = snprintf(slot, f.width, "%f", static_cast<double>(read_member<float>(record, f)));
      break;
  }
  // snprintf returns the length the whole text needs, even when it cut it. The number 10 in a slot
  // of width 2 gives length 2, which leaves no room for the zero and is refused.
  return length >= 0 && length < f.width;
}

// Clearing the record first is what makes reserved slots and the bytes behind each text zero.
// Encoding stops at the first field that does not fit, with the earlier fields already written.
template <class Fields, size_t BYTES>
bool encode(const void *record, const Fields &fields, char (&out)[BYTES], const char **bad_field) {
  memset(out, 0, BYTES);
  for (const wire_field &f : fields) {
    if (!encode_field(record, f, out + f.offset)) {
      // snprintf has left a shortened text here, which would read as a different, valid value.
      memset(out + f.offset, 0, f.width);
      if (bad_field) *bad_field = f.name;
      return false;
    }
  }
  return true;
}

// A number's text is all of the slot up to its zero; an empty slot is 0.
bool decode_field(const char *slot, const wire_field &f, void *record) {
  // Whatever bytes a reserved slot carries are accepted unread.
  if (f.kind == wire_kind::reserved) return true;
  // A zero within the slot keeps the scans and number parsers below from running on into the next
  // slot.
  const void *zero = memchr(slot, '\0', f.width);
  if (zero == nullptr) return false;
  if (f.kind == wire_kind::text) {
    // Read as a word: leading blanks skipped, cut at the next blank.
    while (*slot != '\0' && isspace(static_cast<unsigned char>(*slot))) slot++;
    size_t length = 0;
    while (slot[length] != '\0' && !isspace(static_cast<unsigned char>(slot[length]))) length++;
    char *text = static_cast<char *>(record) + f.member;
    // The word is at most f.width - 1 characters, and no text slot is wider than WIRE_TEXT_SIZE,
    // so it fits the native array with its zero.
    memcpy(text, slot, length);
    text[length] = '\0';
    return true;
  }
  if (*slot == '\0') return true;  // the native record is already zero
  char *end = nullptr;
  // The parsers set errno on a range error but do not clear it on success, so an old ERANGE would
  // refuse a good number.
  errno = 0;
  if (f.kind == wire_kind::real) {
    float value = strtof(slot, &end);
    if (end == slot || *end != '\0' || errno == ERANGE) return false;
    write_member(record, f, value);
    return true;
  }
  long long value = strtoll(slot, &end, 10);
  if (end == slot || *end != '\0' || errno == ERANGE) return false;
  if (f.kind == wire_kind::int32) {
    // Both integer kinds are parsed as long long. Without this check 99999999999 would be narrowed
    // silently to some other int.
    if (value < INT_MIN || value > INT_MAX) return false;
    write_member(record, f, static_cast<int>(value));
  } else {
    write_member(record, f, static_cast<int64_t>(value));
  }
  return true;
}

// The length is checked before any slot is read, as the slots lie at fixed offsets. After a
// failure the record may still hold the fields decoded before the bad one.
template <class Fields>
bool decode(const char *in, size_t length, size_t record_bytes, const Fields &fields, void *record,
            const char **bad_field) {
  const char *failed = nullptr;
  if (length != record_bytes) {
    failed = "record size";
  } else {
    for (const wire_field &f : fields) {
      if (!decode_field(in + f.offset, f, record)) {
        failed = f.name;
        break;
      }
    }
  }
  if (failed && bad_field) *bad_field = failed;
  return failed == nullptr;
}

bool is_port(int port) { return port >= 1 && port <= PORT_MAX; }

}  // namespace

bool encode_master_report(const master_report &report, char (&out)[MASTER_REPORT_BYTES],
                          const char **bad_field) {
  return encode(&report, MASTER_REPORT_FIELDS, out, bad_field);
}

bool encode_client_order(const client_order &order, char (&out)[CLIENT_ORDER_BYTES],
                         const char **bad_field) {
  return encode(&order, CLIENT_ORDER_FIELDS, out, bad_field);
}

bool decode_master_report(const char *in, size_t length, master_report *report,
                          const char **bad_field) {
  *report = master_report{};
  return decode(in, length, MASTER_REPORT_BYTES, MASTER_REPORT_FIELDS, report, bad_field);
}

bool decode_client_order(const char *in, size_t length, client_order *order,
                         const char **bad_field) {
  *order = client_order{};
  return decode(in, length, CLIENT_ORDER_BYTES, CLIENT_ORDER_FIELDS, order, bad_field);
}

// Ports are checked for R_JOIN alone, so a report with another command may leave them 0.
const char *report_out_of_range(const master_report &report, int64_t streams) {
  if (report.client_number < 0 || report.client_number >= streams) return "client_number";
  if (report.command == R_JOIN) {
    if (!is_port(report.child_port)) return "child_port";
    if (!is_port(report.child_async_port)) return "child_async_port";
  }
  return nullptr;
}

// The order of the checks counts: num_child bounds client_number, and reclen must be known to be
// positive before it divides below.
const char *order_out_of_range(const client_order &order) {
  if (order.num_child < 1 || order.num_child > MAXSTREAMS) return "num_child";
  if (order.client_number < 0 || order.client_number >= order.num_child) return "client_number";
  if (order.reclen < 1 || order.reclen > MAXBUFFERSIZE) return "reclen";
  // Keeps numrecs64 * reclen within int64_t. With reclen 65536 the largest count that passes is
  // 140737488355327.
  if (order.numrecs64 < 0 || order.numrecs64 > INT64_MAX / order.reclen) return "numrecs64";
  return nullptr;
}
