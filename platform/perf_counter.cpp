#include "platform/perf_counter.h"
