// The record orders of the random and stride tests, as pure functions of
// their inputs (the random order also of the generator's key).
#include "patterns/patterns.h"
#include "single/single.h"

// Every record once, in an order that any run with the same record count
// repeats.
void build_random_order(uint64_t *order, int64_t count) {
  init_by_array64(random_order_key, random_order_key_length);
  for (int64_t i = 0; i < count; i++) order[i] = uint64_t(i);
  for (int64_t i = 0; i < count; i++) {
    uint64_t j = genrand64_int64() % uint64_t(count);
    uint64_t held = order[i];
    order[i] = order[j];
    order[j] = held;
  }
}

// Strides go on while the next record ends at least one record before the
// end of the file; each wrap starts one record further than the last.
stride_step next_stride_position(int64_t position, int64_t *wrap_count, int64_t stride_records,
                                 int64_t record_bytes, int64_t file_bytes, int64_t record_count) {
  int64_t jump = stride_records * record_bytes;
  if (position + jump < file_bytes - record_bytes) return {position + jump - record_bytes, false};
  ++*wrap_count;
  int64_t record = stride_records < record_count ? *wrap_count % record_count : 0;
  return {record * record_bytes, true};
}
