// Writing a whole buffer to a descriptor.
#pragma once

#include <cstddef>

namespace platform {

// Writes all `length` bytes, going on after a short write or an interrupt,
// so that nothing is left torn; a failing write ends it unreported.
void write_all(int fd, const void *bytes, size_t length);

}  // namespace platform
