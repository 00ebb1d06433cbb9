// The metadata tree of one dentra pass, built, walked, used and removed with
// the same calls in the same order; each call is one sample between two
// counter readings, and names are formatted before the first of them.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "dentra.h"
#include "floor.h"

namespace bench {

namespace {

constexpr mode_t dir_mode = dentra::dir_mode;
constexpr mode_t file_mode = 0602;
constexpr mode_t chmod_mode = 0666;
constexpr int name_bytes = dentra::name_bytes;

enum tree_op {
  mkdir_op,
  chdir_op,
  rmdir_op,
  create_op,
  open_op,
  read_op,
  write_op,
  close_op,
  stat_op,
  access_op,
  chmod_op,
  readdir_op,
  delete_op,
  op_total
};

// In dentra's column order.
constexpr const char* op_names[op_total] = {"mkdir", "chdir",   "rmdir", "create", "open",
                                            "read",  "write",   "close", "stat",   "access",
                                            "chmod", "readdir", "delete"};

struct op_sum {
  int64_t ticks = 0;
  int64_t samples = 0;
};

op_sum sums[op_total];

void add_sample(tree_op op, int64_t ticks) {
  sums[op].ticks += ticks;
  sums[op].samples += 1;
}

struct tree_names {
  char l1[name_bytes], l2[name_bytes], leaf[name_bytes];
};

// dentra's own name formatting, so that the names cost both programs the same
// and the difference is what dentra does beyond its calls.
void name_l1(tree_names& n, int i) { dentra::level1_name(n.l1, i); }
void name_l2(tree_names& n, int i, int j) { dentra::level2_name(n.l2, i, j); }
// A leaf name's prefix once per level-2 directory, then only its last number.
char* dir_prefix(tree_names& n, int i, int j) { return dentra::leaf_dir_prefix(n.leaf, i, j); }
char* file_prefix(tree_names& n, int i, int j) { return dentra::file_prefix(n.leaf, i, j); }
void name_leaf(char* k_at, int k) { dentra::put_leaf_number(k_at, k); }

// Directory changes are not checked: dentra's checks of them are part of its
// cost beyond the floor.
void enter(const char* name) { [[maybe_unused]] int rc = chdir(name); }
void leave() { [[maybe_unused]] int rc = chdir(".."); }

void timed_mkdir(const char* name) {
  const int64_t start = ticks_now();
  const int rc = mkdir(name, dir_mode);
  add_sample(mkdir_op, ticks_now() - start);
  if (rc != 0) fail("mkdir", name);
}

void timed_rmdir(const char* name) {
  const int64_t start = ticks_now();
  [[maybe_unused]] int rc = rmdir(name);
  add_sample(rmdir_op, ticks_now() - start);
}

void untimed_mkdir(const char* name) {
  if (mkdir(name, dir_mode) != 0) fail("mkdir", name);
}

void untimed_rmdir(const char* name) { [[maybe_unused]] int rc = rmdir(name); }

void nothing(const char*) {}

// Every level-1 and level-2 directory: before(name) ahead of entering it,
// inside(i, j) in each level-2 directory, after(name) once it is left again.
template <class Before, class Inside, class After>
void walk_levels(int X, tree_names& n, Before before, Inside inside, After after) {
  for (int i = 0; i < X; i++) {
    name_l1(n, i);
    before(n.l1);
    enter(n.l1);
    for (int j = 0; j < X; j++) {
      name_l2(n, i, j);
      before(n.l2);
      enter(n.l2);
      inside(i, j);
      leave();
      after(n.l2);
    }
    leave();
    after(n.l1);
  }
}

// The calls of the operations are direct, so that they are inlined as in
// dentra: a call per operation would be a cost of the floor's own.
using name_visit = void (*)(const char* name);

// Every directory of the tree, the level-3 ones entered and left too:
// before(name) ahead of entering it, after(name) once it is left again.
template <name_visit before, name_visit after>
void walk_dirs(int X) {
  tree_names n;
  walk_levels(
      X, n, [](const char* name) { before(name); },
      [&](int i, int j) {
        char* const k_at = dir_prefix(n, i, j);
        for (int k = 0; k < X; k++) {
          name_leaf(k_at, k);
          before(n.leaf);
          enter(n.leaf);
          leave();
          after(n.leaf);
        }
      },
      [](const char* name) { after(name); });
}

[[gnu::noinline]] void dir_create(int X) { walk_dirs<timed_mkdir, nothing>(X); }

// Each sample is one change in and one change out; the way in to a level-1 or
// level-2 directory is added to the sample of the way out of it.
[[gnu::noinline]] void dir_traverse(int X) {
  tree_names n;
  for (int i = 0; i < X; i++) {
    name_l1(n, i);
    int64_t start = ticks_now();
    enter(n.l1);
    const int64_t in_l1 = ticks_now() - start;
    for (int j = 0; j < X; j++) {
      name_l2(n, i, j);
      start = ticks_now();
      enter(n.l2);
      const int64_t in_l2 = ticks_now() - start;
      char* const k_at = dir_prefix(n, i, j);
      for (int k = 0; k < X; k++) {
        name_leaf(k_at, k);
        start = ticks_now();
        enter(n.leaf);
        leave();
        add_sample(chdir_op, ticks_now() - start);
      }
      start = ticks_now();
      leave();
      add_sample(chdir_op, ticks_now() - start + in_l2);
    }
    start = ticks_now();
    leave();
    add_sample(chdir_op, ticks_now() - start + in_l1);
  }
}

[[gnu::noinline]] void dir_delete(int X) { walk_dirs<nothing, timed_rmdir>(X); }

struct file_work {
  char* buffer;
  int bytes;
};

void create_file(const char* name, unsigned char pattern, const file_work& work) {
  memset(work.buffer, pattern, size_t(work.bytes));
  int64_t start = ticks_now();
  const int fd = creat(name, file_mode);
  add_sample(create_op, ticks_now() - start);
  if (fd < 0) fail("creat", name);
  start = ticks_now();
  [[maybe_unused]] ssize_t written = write(fd, work.buffer, size_t(work.bytes));
  add_sample(write_op, ticks_now() - start);
  [[maybe_unused]] int synced = fsync(fd);
  start = ticks_now();
  close(fd);
  add_sample(close_op, ticks_now() - start);
}

void stat_file(const char* name, unsigned char, const file_work&) {
  struct stat status;
  const int64_t start = ticks_now();
  const int rc = stat(name, &status);
  add_sample(stat_op, ticks_now() - start);
  if (rc != 0) fail("stat", name);
}

// The read sample holds the read and the check of every byte against the pattern.
void read_file(const char* name, unsigned char pattern, const file_work& work) {
  int64_t start = ticks_now();
  const int fd = open(name, O_RDONLY);
  add_sample(open_op, ticks_now() - start);
  if (fd < 0) fail("open", name);
  start = ticks_now();
  const ssize_t got = read(fd, work.buffer, size_t(work.bytes));
  bool same = true;
  for (int b = 0; b < work.bytes; b++)
    if ((unsigned char)work.buffer[b] != pattern) {
      same = false;
      break;
    }
  const int64_t ticks = ticks_now() - start;
  close(fd);
  add_sample(read_op, ticks);
  if (got < 0) fail("read", name);
  if (!same) fail("compare", name);
}

void access_file(const char* name, unsigned char, const file_work&) {
  const int64_t start = ticks_now();
  const int rc = access(name, W_OK);
  add_sample(access_op, ticks_now() - start);
  if (rc != 0) fail("access", name);
}

void chmod_file(const char* name, unsigned char, const file_work&) {
  const int64_t start = ticks_now();
  const int rc = chmod(name, chmod_mode);
  add_sample(chmod_op, ticks_now() - start);
  if (rc != 0) fail("chmod", name);
}

void delete_file(const char* name, unsigned char, const file_work&) {
  const int64_t start = ticks_now();
  [[maybe_unused]] int rc = unlink(name);
  add_sample(delete_op, ticks_now() - start);
}

// Visits every file of the tree, making its directories first or removing them after.
enum dir_work { keep_dirs, make_dirs, remove_dirs };

using file_visit = void (*)(const char* name, unsigned char pattern, const file_work& work);

template <file_visit visit>
void walk_files(int X, dir_work dirs, const file_work& work) {
  tree_names n;
  auto inside = [&](int i, int j) {
    char* const k_at = file_prefix(n, i, j);
    for (int k = 0; k < X; k++) {
      name_leaf(k_at, k);
      visit(n.leaf, dentra::pattern_byte(i, j, k), work);
    }
  };
  walk_levels(X, n, dirs == make_dirs ? untimed_mkdir : nothing, inside,
              dirs == remove_dirs ? untimed_rmdir : nothing);
}

[[gnu::noinline]] void file_readdir(int X) {
  tree_names n;
  walk_levels(
      X, n, nothing,
      [&](int, int) {
        DIR* directory = opendir(".");
        if (directory == nullptr) fail("opendir", ".");
        const int64_t start = ticks_now();
        dirent* entry = readdir(directory);
        add_sample(readdir_op, ticks_now() - start);
        if (entry == nullptr) fail("readdir", ".");
        closedir(directory);
      },
      nothing);
}

// The ten tree operations, each a function of its own under dentra's name, so
// that an instruction profile (bench/compare --only cost) can set them side by side.
[[gnu::noinline]] void file_create(int X, const file_work& work) {
  walk_files<create_file>(X, make_dirs, work);
}
[[gnu::noinline]] void file_stat(int X, const file_work& work) {
  walk_files<stat_file>(X, keep_dirs, work);
}
[[gnu::noinline]] void file_read(int X, const file_work& work) {
  walk_files<read_file>(X, keep_dirs, work);
}
[[gnu::noinline]] void file_access(int X, const file_work& work) {
  walk_files<access_file>(X, keep_dirs, work);
}
[[gnu::noinline]] void file_chmod(int X, const file_work& work) {
  walk_files<chmod_file>(X, keep_dirs, work);
}
[[gnu::noinline]] void file_delete(int X, const file_work& work) {
  walk_files<delete_file>(X, remove_dirs, work);
}

}  // namespace

void run_tree_pass(int X, int file_bytes) {
  std::vector<char> buffer(size_t(file_bytes) + 1);
  const file_work work{buffer.data(), file_bytes};
  dir_create(X);
  dir_traverse(X);
  dir_delete(X);
  file_create(X, work);
  file_stat(X, work);
  file_read(X, work);
  file_access(X, work);
  file_chmod(X, work);
  file_readdir(X);
  file_delete(X, work);
  for (int op = 0; op < op_total; op++)
    print_rate(op_names[op], double(sums[op].samples) / ticks_to_seconds(sums[op].ticks));
}

}  // namespace bench
