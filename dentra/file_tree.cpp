// The file tree: X^3 files of sz pattern bytes, made, used and removed one call at a time.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "dentra.h"

namespace dentra {

namespace {

constexpr mode_t create_mode = 0602;  // owner read and write, others write
constexpr mode_t chmod_mode = 0666;
constexpr const char* error_prefix = "what";

// What a walk does to the level-1 and level-2 directories besides entering them.
enum directory_work { keep_dirs, make_dirs, remove_dirs };

template <directory_work work>
void arrive(const char* name, int i, bool level1) {
  if constexpr (work == make_dirs) {
    auto make = [name, level1] { return mkdir(name, level1 ? level1_mode : dir_mode); };
    if ((level1 ? change_level1(i, true, make) : make()) != 0) fail_on("Mkdir failed", name);
  }
  enter(name);
  if (level1) level1_entered(i);
}

template <directory_work work>
void depart(const char* name, int i, bool level1) {
  leave(name);
  if constexpr (work == remove_dirs) {
    auto remove = [name] { return rmdir(name); };
    if ((level1 ? change_level1(i, false, remove) : remove()) != 0) fail_on("Rmdir failed", name);
  }
}

// Enters every level-2 directory (i, j) and calls visit(i, j) in it. The work
// is a template argument, so that a walk tests nothing of it per directory.
template <directory_work work, class Visit>
void walk_level2(int X, Visit visit) {
  if constexpr (work == make_dirs) tree_started(X);
  char l1[name_bytes], l2[name_bytes];
  for (int i = 0; i < X; ++i) {
    level1_name(l1, i);
    arrive<work>(l1, i, true);
    for (int j = 0; j < X; ++j) {
      level2_name(l2, i, j);
      arrive<work>(l2, i, false);
      visit(i, j);
      depart<work>(l2, i, false);
    }
    depart<work>(l1, i, true);
  }
}

// Hands each file name of every level-2 directory, with the file's pattern
// byte, to visit; names are formatted before visit times anything. The visit
// is a template argument, so that its call is direct and can be inlined.
using file_visit = void (*)(const char* name, unsigned char pattern);

template <file_visit visit, directory_work work = keep_dirs>
void walk_files(int X) {
  walk_level2<work>(X, [X](int i, int j) {
    char file[name_bytes];
    char* const k_at = file_prefix(file, i, j);
    for (int k = 0; k < X; ++k) {
      put_leaf_number(k_at, k);
      visit(file, pattern_byte(i, j, k));
    }
  });
}

// Word-wide comparison; stops at the first word that holds a differing byte.
bool holds_pattern(const char* data, size_t bytes, unsigned char pattern) {
  const uint64_t wide = 0x0101010101010101ULL * pattern;
  size_t at = 0;
  for (; at + sizeof wide <= bytes; at += sizeof wide) {
    uint64_t word;
    memcpy(&word, data + at, sizeof word);
    if (word != wide) return false;
  }
  for (; at < bytes; ++at)
    if ((unsigned char)data[at] != pattern) return false;
  return true;
}

void create_one(const char* name, unsigned char pattern) {
  memset(mbuffer, pattern, size_t(sz));
  int64_t start = counter_now();
  int fd = creat(name, create_mode);
  int64_t end = counter_now();
  record_counters(stats[op_create], start, end);
  if (fd < 0) fail_on("Create failed", name);

  start = counter_now();
  ssize_t written = write(fd, mbuffer, size_t(sz));
  end = counter_now();
  record_counters(stats[op_write], start, end);
  if (written < 0) fail_on("Write failed", name);
  if (written != sz) {
    char detail[64];
    snprintf(detail, sizeof detail, "wrote %lld of %d bytes", (long long)written, sz);
    fail_on_with("Write failed", name, detail);
  }

  if (fsync(fd) != 0) fail_on("Fsync failed", name);

  start = counter_now();
  int rc = close(fd);
  end = counter_now();
  record_counters(stats[op_close], start, end);
  if (rc != 0) fail_on("Close failed", name);
}

void stat_one(const char* name, unsigned char) {
  struct stat status;
  int64_t start = counter_now();
  int rc = ::stat(name, &status);
  int64_t end = counter_now();
  record_counters(stats[op_stat], start, end);
  if (rc != 0) fail_on("Stat failed", name);
}

// The message names the read's error, not one of the close.
[[noreturn, gnu::cold, gnu::noinline]] void fail_after_read(const char* name, int fd) {
  int error = errno;
  close(fd);
  errno = error;
  fail_on("Read failed", name);
}

// The read sample holds the read and the comparison; the count read is not
// looked at, the comparison always covers sz bytes.
void read_one(const char* name, unsigned char pattern) {
  int64_t start = counter_now();
  int fd = open(name, O_RDONLY);
  int64_t end = counter_now();
  record_counters(stats[op_open], start, end);
  if (fd < 0) fail_on("Open failed", name);

  start = counter_now();
  ssize_t got = read(fd, mbuffer, size_t(sz));
  bool same = holds_pattern(mbuffer, size_t(sz), pattern);
  end = counter_now();
  if (got < 0) fail_after_read(name, fd);
  close(fd);
  record_counters(stats[op_read], start, end);
  // Reported after the interval so that printing is never timed.
  if (!same) printf("Error: Data Mis-compare\n");
}

void access_one(const char* name, unsigned char) {
  int64_t start = counter_now();
  int rc = access(name, W_OK);
  int64_t end = counter_now();
  record_counters(stats[op_access], start, end);
  if (rc != 0) fail_on("access failed", name, error_prefix);
}

void chmod_one(const char* name, unsigned char) {
  int64_t start = counter_now();
  int rc = chmod(name, chmod_mode);
  int64_t end = counter_now();
  record_counters(stats[op_chmod], start, end);
  if (rc != 0) fail_on("chmod failed", name, error_prefix);
}

// errno_at: where this thread's errno lives, looked up once per pass.
void read_one_entry(int i, int j, int* errno_at) {
  char l2[name_bytes];
  DIR* directory = opendir(".");
  if (directory == nullptr) {
    level2_name(l2, i, j);
    fail_on("opendir failed", l2);
  }
  *errno_at = 0;  // an end of the directory leaves it alone
  int64_t start = counter_now();
  dirent* entry = readdir(directory);
  int64_t end = counter_now();
  record_counters(stats[op_readdir], start, end);
  if (entry == nullptr) {
    level2_name(l2, i, j);
    if (*errno_at != 0) fail_on("readdir failed", l2);
    fail_on_with("readdir failed", l2, "no entry");
  }
  if (closedir(directory) != 0) {
    level2_name(l2, i, j);
    fail_on("closedir failed", l2);
  }
}

void timed_unlink(const char* name, unsigned char) {
  int64_t start = counter_now();
  int rc = unlink(name);
  int64_t end = counter_now();
  record_counters(stats[op_delete], start, end);
  if (rc != 0) fail_on("Unlink failed", name);
}

}  // namespace

void file_create(int X) {
  start_entry(op_create);
  start_entry(op_write);
  start_entry(op_close);
  walk_files<create_one, make_dirs>(X);
}

void file_stat(int X) {
  start_entry(op_stat);
  walk_files<stat_one>(X);
}

void file_read(int X) {
  start_entry(op_open);
  start_entry(op_read);
  walk_files<read_one>(X);
}

void file_access(int X) {
  start_entry(op_access);
  walk_files<access_one>(X);
}

void file_chmod(int X) {
  start_entry(op_chmod);
  walk_files<chmod_one>(X);
}

void file_readdir(int X) {
  start_entry(op_readdir);
  int* const errno_at = &errno;
  walk_level2<keep_dirs>(X, [errno_at](int i, int j) { read_one_entry(i, j, errno_at); });
}

void file_delete(int X) {
  start_entry(op_delete);
  walk_files<timed_unlink, remove_dirs>(X);
}

}  // namespace dentra
