// The size lists of the automatic sweep, file sizes (KB) and record sizes
// (bytes), and the record sizes a report heads its columns with.
#pragma once

#include <cstdint>
#include <vector>

using size_list = std::vector<int64_t>;

// The list a sweep runs: the given sizes in their order when more than one
// was given, else min, min * multiplier, ... up to max, stopping before the
// product would overflow (none for a min of 0 or less). A multiplier below
// 2 counts as 2.
size_list sweep_sizes(const int64_t *given, int given_count, int64_t min, int64_t max,
                      int multiplier);

// The first size from the list's head that is larger than `size`, 0 when
// there is none: walked from 0, a list runs in increasing order and a size
// smaller than one before it is passed over.
int64_t next_larger(const size_list &sizes, int64_t size);

// The distinct sizes among the first `count`, in increasing order.
size_list distinct_increasing(const int64_t *sizes, int64_t count);
