// The file a pass works on and the moves of one record, shared by the
// single-stream tests and the stream workloads: the open flags the options
// ask for, the fill rule of the writers and the transfer through the mapping,
// the unbuffered handle or the descriptor.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

#include "base/settings.h"
#include "patterns/patterns.h"
#include "platform/unbuffered_file.h"
#include "single/single.h"

struct record_file {
  int fd = -1;                 // descriptor; in unbuffered mode the platform handle
  bool unbuffered_io = false;  // transfers go through the platform interface
  char *map = nullptr;         // whole-file mapping with -B, else nullptr
  FILE *stdio = nullptr;       // the buffered stream of the fwrite and fread tests
  int64_t record_bytes = 0;    // telemetry changes it per record
  int64_t file_bytes = 0;
};

// The sync flags of -o (O_SYNC) and, for a writer, -+D (O_DSYNC).
inline int sync_open_flags(bool writer) {
  return (oflag ? O_SYNC : 0) | (writer && odsync ? O_DSYNC : 0);
}
// A writer's open flags: the access flags, the sync flags, O_DIRECT under -I.
inline int writer_open_flags(int access_flags) {
  return direct_io(access_flags | sync_open_flags(true));
}

// Opens the descriptor; false on failure, errno set.
inline bool open_record_file(record_file &file, const char *name, int flags, mode_t mode,
                             bool own_name) {
  file.fd = open_file(name, flags, mode, own_name);
  return file.fd >= 0;
}
// Makes the file through the unbuffered platform interface when it is
// missing; an existing file is left as it is.
inline void make_unbuffered(const char *name, bool own_name) {
  platform::file_handle created =
      platform::create_file(name, platform::open_disposition::open_always, links_for(own_name));
  if (created != platform::invalid_file_handle) platform::close_handle(created);
}
// Opens an existing file through the unbuffered platform interface.
inline bool open_unbuffered(record_file &file, const char *name, bool own_name) {
  file.unbuffered_io = true;
  file.fd =
      platform::create_file(name, platform::open_disposition::open_existing, links_for(own_name));
  return file.fd != platform::invalid_file_handle;
}

// What a writer puts in its records: the pattern (or the dedup data) once
// before the pass when a reader will check it or dedup asks; again for every
// record when the record's number is part of it (-V with diagnostics, dedup).
struct fill_rule {
  bool first;
  bool each;
};
inline fill_rule fill_rule_in_force() {
  return {verify || dedup || dedup_interior, (verify && diag_v) || dedup || dedup_interior};
}
inline void fill_record(char *data, int64_t bytes, int64_t record) {
  fill_buffer(data, bytes, pattern, sverify, record);
}

// One record from data: into the mapping at map_offset (with the msync of -D
// or -G), else through the handle or the descriptor. The bytes moved, or -1.
inline int64_t write_record(record_file &file, const char *data, int64_t bytes,
                            int64_t map_offset) {
  if (file.map != nullptr) {
    fill_area(data, file.map + map_offset, static_cast<int>(bytes));
    sync_mapped_record(file.map, map_offset, bytes);
    return bytes;
  }
  if (file.unbuffered_io) {
    uint32_t done = 0;
    bool ok = platform::write_file(file.fd, data, static_cast<uint32_t>(bytes), &done);
    return ok ? done : -1;
  }
  return write(file.fd, data, static_cast<size_t>(bytes));
}

// One record into dest, from the mapping at map_offset or through the handle
// or the descriptor. The bytes moved, or -1.
inline int64_t read_record(record_file &file, char *dest, int64_t bytes, int64_t map_offset) {
  if (file.map != nullptr) {
    fill_area(file.map + map_offset, dest, static_cast<int>(bytes));
    return bytes;
  }
  if (file.unbuffered_io) {
    uint32_t done = 0;
    bool ok = platform::read_file(file.fd, dest, static_cast<uint32_t>(bytes), &done);
    return ok ? done : -1;
  }
  return read(file.fd, dest, static_cast<size_t>(bytes));
}

// Moves the file position to offset bytes from the start (the handle's or the
// descriptor's); the new position, or -1.
inline int64_t seek_record_file(record_file &file, int64_t offset) {
  if (file.unbuffered_io)
    return platform::set_file_pointer(file.fd, offset, platform::move_method::file_begin);
  return lseek(file.fd, off_t(offset), SEEK_SET);
}
// The current file position, or -1.
inline int64_t record_file_position(record_file &file) {
  if (file.unbuffered_io)
    return platform::set_file_pointer(file.fd, 0, platform::move_method::file_current);
  return lseek(file.fd, 0, SEEK_CUR);
}
