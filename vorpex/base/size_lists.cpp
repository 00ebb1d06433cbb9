#include "base/size_lists.h"

#include <algorithm>

size_list sweep_sizes(const int64_t *given, int given_count, int64_t min, int64_t max,
                      int multiplier) {
  if (given_count > 1) return size_list(given, given + given_count);
  size_list sizes;
  if (min <= 0) return sizes;
  const int64_t factor = multiplier < 2 ? 2 : multiplier;
  for (int64_t value = min; value <= max; value *= factor) {
    sizes.push_back(value);
    if (value > INT64_MAX / factor) break;
  }
  return sizes;
}

int64_t next_larger(const size_list &sizes, int64_t size) {
  for (int64_t entry : sizes)
    if (entry > size) return entry;
  return 0;
}

size_list distinct_increasing(const int64_t *sizes, int64_t count) {
  size_list distinct(sizes, sizes + std::max<int64_t>(count, 0));
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  return distinct;
}
