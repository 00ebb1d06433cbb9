#include "single/record_file.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/settings.h"
#include "single/pass.h"

namespace {

// The options these tests change, put back afterwards.
struct saved_options {
  int o = oflag, dsync = odsync, direct = direct_flag, v = verify, diag = diag_v, dd = dedup,
      interior = dedup_interior, multi = multi_buffer, lock = rlocking, compute = compute_flag,
      purging = purge;
  signed char level = sverify;
  uint32_t word = pattern;
  char *area = mbuffer;
  ~saved_options() {
    oflag = o, odsync = dsync, direct_flag = direct, verify = v, diag_v = diag, dedup = dd;
    dedup_interior = interior, multi_buffer = multi, rlocking = lock, compute_flag = compute;
    purge = purging, sverify = level, pattern = word, mbuffer = area;
  }
};

TEST(RecordFile, OpenFlagsOfTheOptions) {
  saved_options saved;
  struct flag_case {
    int o, dsync, direct;
    int writer, reader;
  };
  const flag_case cases[] = {
      {0, 0, 0, O_RDWR, 0},
      {1, 0, 0, O_RDWR | O_SYNC, O_SYNC},
      {0, 1, 0, O_RDWR | O_DSYNC, 0},  // -+D is a writer's flag alone
      {1, 1, 1, O_RDWR | O_SYNC | O_DSYNC | O_DIRECT, O_SYNC},
      {0, 0, 1, O_RDWR | O_DIRECT, 0},
  };
  for (const flag_case &c : cases) {
    oflag = c.o, odsync = c.dsync, direct_flag = c.direct;
    EXPECT_EQ(writer_open_flags(O_RDWR), c.writer) << c.o << c.dsync << c.direct;
    EXPECT_EQ(sync_open_flags(false), c.reader) << c.o << c.dsync << c.direct;
  }
}

TEST(RecordFile, FillRuleOfTheOptions) {
  saved_options saved;
  struct fill_case {
    int v, diag, dd, interior;
    bool first, each;
  };
  const fill_case cases[] = {
      {0, 0, 0, 0, false, false}, {1, 0, 0, 0, true, false},  // one pattern for every record
      {1, 1, 0, 0, true, true},                               // diagnostics carry the number
      {0, 1, 0, 0, false, false}, {0, 0, 50, 0, true, true},  // dedup data per record
      {0, 0, 0, 20, true, true},
  };
  for (const fill_case &c : cases) {
    verify = c.v, diag_v = c.diag, dedup = c.dd, dedup_interior = c.interior;
    fill_rule rule = fill_rule_in_force();
    EXPECT_EQ(rule.first, c.first) << c.v << c.diag << c.dd << c.interior;
    EXPECT_EQ(rule.each, c.each) << c.v << c.diag << c.dd << c.interior;
  }
}

// A record written through each path reads back through the same path, the
// mapped one at its offset, and a failed transfer is -1.
TEST(RecordFile, RecordsMoveThroughDescriptorAndMapping) {
  char name[] = "/tmp/record_file_testXXXXXX";
  int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  constexpr int64_t bytes = 4096;
  std::vector<char> out(bytes, 'a'), in(bytes, 0);
  record_file file;
  file.fd = fd;
  ASSERT_EQ(write_record(file, out.data(), bytes, 0), bytes);
  ASSERT_EQ(write_record(file, out.data(), bytes, 0), bytes);
  lseek(fd, bytes, SEEK_SET);
  ASSERT_EQ(read_record(file, in.data(), bytes, 0), bytes);
  EXPECT_EQ(in, out);
  EXPECT_EQ(read_record(file, in.data(), bytes, 0), 0);  // at the end

  file.map =
      static_cast<char *>(mmap(nullptr, 2 * bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
  ASSERT_NE(file.map, MAP_FAILED);
  std::vector<char> other(bytes, 'b');
  EXPECT_EQ(write_record(file, other.data(), bytes, bytes), bytes);
  EXPECT_EQ(read_record(file, in.data(), bytes, bytes), bytes);
  EXPECT_EQ(in, other);
  EXPECT_EQ(read_record(file, in.data(), bytes, 0), bytes);
  EXPECT_EQ(in, out);
  munmap(file.map, 2 * bytes);
  file.map = nullptr;
  EXPECT_EQ(pread(fd, in.data(), bytes, bytes), bytes);
  EXPECT_EQ(in, other);  // the mapped write reached the file
  close(fd);
  unlink(name);
  EXPECT_EQ(write_record(file, out.data(), bytes, 0), -1);  // a closed descriptor
  EXPECT_EQ(read_record(file, in.data(), bytes, 0), -1);
}

// The prelude of the option loops: without options the record stays in the
// caller's buffer, untouched; -m moves it along the area and refills it when
// the pass fills rotated buffers; -J adds the delay spent.
TEST(BeforeRecord, BufferAndFillAsTheOptionsAsk) {
  saved_options saved;
  rlocking = 0, compute_flag = 0, purge = 0, multi_buffer = 0, dedup = 0, diag_v = 0;
  sverify = 1;
  pattern = 0xa5a5a5a5;
  constexpr int64_t bytes = 4096;
  std::vector<char> data(bytes, 0), area(MAXBUFFERSIZE, 0);
  mbuffer = area.data();
  auto first_word = [](const char *record) {
    uint32_t word;
    memcpy(&word, record, sizeof word);
    return word;
  };

  record_options options;
  options.fill_rotated = true;
  EXPECT_EQ(before_record(options, data.data(), bytes, 0), data.data());
  EXPECT_EQ(first_word(data.data()), 0u);
  options.fill_each = true;
  EXPECT_EQ(before_record(options, data.data(), bytes, 0), data.data());
  EXPECT_NE(first_word(data.data()), 0u);

  multi_buffer = 1;
  options.fill_each = false;
  char *record = before_record(options, data.data(), bytes, 1);
  EXPECT_EQ(record, area.data() + bytes);
  EXPECT_NE(first_word(record), 0u);
  options.fill_rotated = false;
  record = before_record(options, data.data(), bytes, 2);
  EXPECT_EQ(record, area.data() + 2 * bytes);
  EXPECT_EQ(first_word(record), 0u);
  EXPECT_EQ(options.compute_seconds, 0);
}

}  // namespace
