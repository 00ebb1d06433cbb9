// The tree operations on a real directory: what they leave behind, what the
// files hold, how many samples they take, and how they fail.
#include <dirent.h>
#include <ftw.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dentra.h"

namespace dentra {
namespace {

std::string current_directory() {
  char* path = getcwd(nullptr, 0);
  std::string result = path ? path : "";
  free(path);
  return result;
}

std::vector<std::string> entries_of(const std::string& directory) {
  std::vector<std::string> names;
  DIR* listing = opendir(directory.c_str());
  if (listing == nullptr) return names;
  while (dirent* entry = readdir(listing)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(listing);
  return names;
}

std::string dir_path(int i, int j) {
  return "dentra_L1_" + std::to_string(i) + "/dentra_L1_" + std::to_string(i) + "_L2_" +
         std::to_string(j);
}

std::string file_path(int i, int j, int k) {
  return dir_path(i, j) + "/dentra_file_" + std::to_string(i) + "_" + std::to_string(j) + "_" +
         std::to_string(k);
}

std::string contents_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

mode_t mode_of(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return 0;
  return status.st_mode;
}

// Each test runs in a fresh directory of its own, with sz bytes per file.
class TreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    start_directory_ = current_directory();
    char pattern[] = "/tmp/dentra_tree_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    work_directory_ = pattern;
    ASSERT_EQ(chdir(work_directory_.c_str()), 0);
    remember_starting_directory();
    use_file_size(1);
    reset_stats();
  }

  void TearDown() override {
    ASSERT_EQ(chdir(start_directory_.c_str()), 0);
    nftw(
        work_directory_.c_str(),
        [](const char* path, const struct stat*, int, FTW*) { return remove(path); }, 16,
        FTW_DEPTH | FTW_PHYS);
  }

  static void use_file_size(int bytes) {
    free(mbuffer);
    sz = bytes;
    allocate_mbuffer();
  }

  std::string start_directory_;
  std::string work_directory_;
};

TEST_F(TreeTest, DirectoryTreeIsBuiltWalkedAndRemovedWithOneSamplePerDirectory) {
  const int X = 2;
  const int64_t directories = X + X * X + X * X * X;

  mode_t old_mask = umask(0);
  dir_create(X);
  umask(old_mask);
  EXPECT_EQ(current_directory(), work_directory_);
  EXPECT_EQ(stats[op_mkdir].samples, directories);
  EXPECT_EQ(mode_of("dentra_L1_1") & 07777, 0700u);
  EXPECT_EQ(mode_of(dir_path(1, 0)) & 07777, 0777u);
  for (int i = 0; i < X; ++i)
    for (int j = 0; j < X; ++j)
      for (int k = 0; k < X; ++k) {
        std::string leaf = dir_path(i, j) + "/dentra_dir_" + std::to_string(i) + "_" +
                           std::to_string(j) + "_" + std::to_string(k);
        EXPECT_TRUE(S_ISDIR(mode_of(leaf))) << leaf;
      }

  dir_traverse(X);
  EXPECT_EQ(current_directory(), work_directory_);
  EXPECT_EQ(stats[op_chdir].samples, directories);

  dir_delete(X);
  EXPECT_EQ(current_directory(), work_directory_);
  EXPECT_EQ(stats[op_rmdir].samples, directories);
  EXPECT_TRUE(entries_of(".").empty());

  for (stat_index op : {op_mkdir, op_chdir, op_rmdir}) {
    const stats_entry& entry = stats[op];
    EXPECT_LE(entry.best_time, entry.worst_time) << stat_labels[op].name;
    EXPECT_LE(entry.worst_time, entry.elapsed_sum) << stat_labels[op].name;
    EXPECT_GT(entry.worst_time, 0.0) << stat_labels[op].name;
  }
}

TEST_F(TreeTest, FilesHoldTheirPatternByteAndTheFileOperationsTakeOneSampleEach) {
  // (1, 2, 3) holds 1 ^ 2 ^ 3 = 0, (0, 0, 5) holds 5: X = 6 has both.
  const int X = 6;
  const int64_t files = X * X * X;
  use_file_size(3);
  mode_t old_mask = umask(0);

  file_create(X);
  umask(old_mask);
  EXPECT_EQ(current_directory(), work_directory_);
  // Whatever the mask, no other user can reach into the tree.
  EXPECT_EQ(mode_of("dentra_L1_0") & 07777, 0700u);
  EXPECT_EQ(mode_of(dir_path(0, 0)) & 07777, 0777u);
  EXPECT_EQ(contents_of(file_path(1, 2, 3)), std::string(3, '\0'));
  EXPECT_EQ(contents_of(file_path(0, 0, 5)), std::string(3, '\5'));
  for (int i = 0; i < X; ++i)
    for (int j = 0; j < X; ++j)
      for (int k = 0; k < X; ++k) {
        std::string path = file_path(i, j, k);
        EXPECT_EQ(contents_of(path), std::string(3, char(i ^ j ^ k))) << path;
        EXPECT_EQ(mode_of(path) & 07777, 0602u) << path;
      }

  testing::internal::CaptureStdout();
  file_stat(X);
  file_read(X);
  file_access(X);
  file_chmod(X);
  file_readdir(X);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "no mis-compare, no failure";
  EXPECT_EQ(current_directory(), work_directory_);
  EXPECT_EQ(mode_of(file_path(5, 4, 3)) & 07777, 0666u);

  file_delete(X);
  EXPECT_EQ(current_directory(), work_directory_);
  EXPECT_TRUE(entries_of(".").empty());

  for (stat_index op :
       {op_create, op_write, op_close, op_stat, op_open, op_read, op_access, op_chmod, op_delete})
    EXPECT_EQ(stats[op].samples, files) << stat_labels[op].name;
  EXPECT_EQ(stats[op_readdir].samples, X * X);
}

TEST_F(TreeTest, LeafNamesFromOnePrefixMatchTheirFullNames) {
  // One prefix per level-2 directory, then a k with more digits and one with
  // fewer: nothing of a longer number may be left behind.
  const int cases[][3] = {{0, 0, 0}, {3, 12, 1289}, {2147483647, 10, 2147483647}};
  for (const auto& c : cases) {
    char dir[name_bytes], file[name_bytes], full[name_bytes];
    char* dir_k = leaf_dir_prefix(dir, c[0], c[1]);
    char* file_k = file_prefix(file, c[0], c[1]);
    for (int k : {c[2], 7}) {
      put_leaf_number(dir_k, k);
      put_leaf_number(file_k, k);
      leaf_dir_name(full, c[0], c[1], k);
      EXPECT_STREQ(dir, full);
      EXPECT_STREQ(dir, ("dentra_dir_" + std::to_string(c[0]) + "_" + std::to_string(c[1]) + "_" +
                         std::to_string(k))
                            .c_str());
      file_name(full, c[0], c[1], k);
      EXPECT_STREQ(file, full);
      EXPECT_STREQ(file, ("dentra_file_" + std::to_string(c[0]) + "_" + std::to_string(c[1]) + "_" +
                          std::to_string(k))
                             .c_str());
    }
  }
}

TEST_F(TreeTest, PatternByteKeepsTheLowEightBits) {
  EXPECT_EQ(pattern_byte(256, 0, 0), 0);
  EXPECT_EQ(pattern_byte(300, 1, 0), (300 ^ 1) & 0xff);
}

TEST_F(TreeTest, ZeroByteFilesAreEmptyAndReadWithoutMisCompare) {
  use_file_size(0);
  file_create(1);
  EXPECT_EQ(contents_of(file_path(0, 0, 0)), "");
  testing::internal::CaptureStdout();
  file_read(1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(stats[op_read].samples, 1);
  file_delete(1);
}

TEST_F(TreeTest, ForceFactorZeroOnlySetsTheStartingBestAndWorst) {
  struct {
    void (*operation)(int);
    stat_index op;
    double initial_best_s;
  } const cases[] = {
      {dir_create, op_mkdir, 99999.9},    {dir_traverse, op_chdir, 99999.9},
      {dir_delete, op_rmdir, 99999.9},    {file_create, op_create, 999999.9},
      {file_create, op_write, 999999.9},  {file_create, op_close, 999999.9},
      {file_stat, op_stat, 99999.9},      {file_read, op_open, 99999.9},
      {file_read, op_read, 99999.9},      {file_access, op_access, 999999.9},
      {file_chmod, op_chmod, 999999.9},   {file_readdir, op_readdir, 999999.9},
      {file_delete, op_delete, 999999.9},
  };
  for (const auto& c : cases) {
    stats[c.op].worst_time = 1.0;
    c.operation(0);
    EXPECT_EQ(stats[c.op].best_time, c.initial_best_s) << stat_labels[c.op].name;
    EXPECT_EQ(stats[c.op].worst_time, 0.0) << stat_labels[c.op].name;
    EXPECT_EQ(stats[c.op].samples, 0) << stat_labels[c.op].name;
  }
  EXPECT_TRUE(entries_of(".").empty());
}

TEST_F(TreeTest, MisCompareIsReportedOncePerFileAndTheRunGoesOn) {
  const int bytes = 20;  // two whole words and a tail
  use_file_size(bytes);
  file_create(2);
  for (auto [i, j, k, wrong_at] : {std::array{0, 1, 1, 9}, std::array{1, 0, 0, 19}}) {
    std::string data(bytes, char(i ^ j ^ k));
    data[wrong_at] = '\7';
    std::ofstream(file_path(i, j, k), std::ios::binary | std::ios::trunc) << data;
  }
  testing::internal::CaptureStdout();
  file_read(2);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Error: Data Mis-compare\nError: Data Mis-compare\n");
  EXPECT_EQ(stats[op_read].samples, 8);
  file_delete(2);
}

// Leaves no descriptor to open: root passes every permission check, but not
// this. The exit handlers of the test process get their descriptors back.
void exhaust_descriptors() {
  int lowest_free = dup(0);
  close(lowest_free);
  atexit([] {
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  });
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = rlim_t(lowest_free);
  setrlimit(RLIMIT_NOFILE, &limit);
}

void remove_first_file() { unlink(file_path(0, 0, 0).c_str()); }

void put_directory_in_first_file() {
  remove_first_file();
  mkdir(file_path(0, 0, 0).c_str(), 0777);
}

void leave_level1_directory() { mkdir("dentra_L1_0", 0777); }

void remove_first_leaf() { rmdir((dir_path(0, 0) + "/dentra_dir_0_0_0").c_str()); }

void put_file_in_first_leaf() {
  std::ofstream(dir_path(0, 0) + "/dentra_dir_0_0_0/intruder") << "x";
}

void remove_first_level2() {
  remove_first_file();
  rmdir(dir_path(0, 0).c_str());
}

// A write that would pass the limit writes up to it; the limit leaves room
// for the messages of the test process.
void allow_one_page_of_two() {
  constexpr rlim_t page_bytes = 4096;
  free(mbuffer);
  sz = 2 * page_bytes;
  allocate_mbuffer();
  signal(SIGXFSZ, SIG_IGN);
  rlimit limit{page_bytes, page_bytes};
  setrlimit(RLIMIT_FSIZE, &limit);
}

TEST_F(TreeTest, FailuresNameCallPathAndErrorEndWithStatusOneAndRemoveOnlyTheRunsTree) {
  enum before { nothing, dir_tree, file_tree };
  const std::string file = "\\./dentra_L1_0/dentra_L1_0_L2_0/dentra_file_0_0_0: ";
  const std::string leaf = "\\./dentra_L1_0/dentra_L1_0_L2_0/dentra_dir_0_0_0: ";
  const std::string level2 = "\\./dentra_L1_0/dentra_L1_0_L2_0: ";
  const std::string missing = "No such file or directory\n";
  struct {
    const char* what;
    before made;       // the tree built before the change
    void (*change)();  // what goes wrong between the steps
    void (*operation)(int);
    std::string output;  // standard output, then standard error
    const char* left;    // the one entry the starting directory keeps, or ""
  } const cases[] = {
      {"leftover level-1 directory", nothing, leave_level1_directory, dir_create,
       "^Mkdir failed: \\./dentra_L1_0: File exists\n", "dentra_L1_0"},
      {"leftover level-1 directory", nothing, leave_level1_directory, file_create,
       "^Mkdir failed: \\./dentra_L1_0: File exists\n", "dentra_L1_0"},
      {"no descriptor for the file", nothing, exhaust_descriptors, file_create,
       "^Create failed: " + file + "Too many open files\n", ""},
      {"room for one page of two", nothing, allow_one_page_of_two, file_create,
       "^Write failed: " + file + "wrote 4096 of 8192 bytes\n", ""},
      {"file removed", file_tree, remove_first_file, file_stat, "^Stat failed: " + file + missing,
       ""},
      {"file removed", file_tree, remove_first_file, file_read, "^Open failed: " + file + missing,
       ""},
      {"directory in the file's place", file_tree, put_directory_in_first_file, file_read,
       "^Read failed: " + file + "Is a directory\n", "dentra_L1_0"},
      {"file removed", file_tree, remove_first_file, file_access,
       "^access failed: " + file + missing + "what: " + missing, ""},
      {"file removed", file_tree, remove_first_file, file_chmod,
       "^chmod failed: " + file + missing + "what: " + missing, ""},
      {"no descriptor for the directory", file_tree, exhaust_descriptors, file_readdir,
       "^opendir failed: " + level2 + "Too many open files\n", ""},
      {"file removed", file_tree, remove_first_file, file_delete,
       "^Unlink failed: " + file + missing, ""},
      {"level-2 directory removed", file_tree, remove_first_level2, file_stat,
       "^Chdir failed: " + level2 + missing, ""},
      // A failed change must not be followed by one to "..": that would climb
      // out of the starting directory.
      {"leaf directory removed", dir_tree, remove_first_leaf, dir_traverse,
       "^Chdir failed: " + leaf + missing, ""},
      {"entry in a leaf directory", dir_tree, put_file_in_first_leaf, dir_delete,
       "^Rmdir failed: " + leaf + "Directory not empty\n", "dentra_L1_0"},
  };
  // "readdir failed" and "closedir failed" need a directory stream that the
  // kernel refuses mid-walk; nothing outside the walk can arrange that.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.made == dir_tree) dir_create(1);
    if (c.made == file_tree) file_create(1);
    EXPECT_EXIT(
        {
          dup2(STDERR_FILENO, STDOUT_FILENO);
          c.change();
          c.operation(1);
        },
        testing::ExitedWithCode(1), c.output);
    EXPECT_EQ(entries_of("."),
              *c.left ? std::vector<std::string>{c.left} : std::vector<std::string>{});
    TearDown();
    SetUp();
  }
}

}  // namespace
}  // namespace dentra
