// Stand-in for the platform's unbuffered, write-through file interface: open
// (always or existing), whole-record read and write, position set and query,
// close, all through one handle.
//
// On Linux a handle is a descriptor opened O_RDWR|O_SYNC|O_DIRECT, so every
// transfer bypasses the page cache and reaches stable storage before it
// returns. Where the file system refuses direct I/O (ramfs, some FUSE and
// network file systems) the handle falls back to O_SYNC alone: transfers are
// still synchronous but pass through the page cache. The fallback is also
// taken per transfer when direct I/O refuses a buffer, length or offset that
// is not aligned to the device's logical block.
//
// Positions are 64-bit throughout, so files of 2 GiB and more work.
#pragma once

#include <cstdint>

namespace platform {

using file_handle = int;
inline constexpr file_handle invalid_file_handle = -1;

enum class open_disposition {
  open_always,    // create the file when missing, never truncate
  open_existing,  // fail when the file is missing
};

enum class move_method {
  file_begin,    // distance from the start of the file
  file_current,  // distance from the current position
};

enum class link_rule {
  follow,  // a link at the name is opened through
  refuse,  // a link at the name is not followed: the open fails
};

// invalid_file_handle on failure (errno tells why).
file_handle create_file(const char *name, open_disposition disposition,
                        link_rule links = link_rule::follow);

// True when the call succeeded; *done is the byte count moved (it may be short
// at the end of a file for reads).
bool write_file(file_handle handle, const void *buffer, uint32_t length, uint32_t *done);
bool read_file(file_handle handle, void *buffer, uint32_t length, uint32_t *done);

// The new position, or -1 on failure.
int64_t set_file_pointer(file_handle handle, int64_t distance, move_method method);

bool close_handle(file_handle handle);

// True while the handle still bypasses the page cache (no fallback taken).
bool is_direct(file_handle handle);

}  // namespace platform
