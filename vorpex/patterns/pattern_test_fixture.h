// Test support: every setting the pattern code reads back at its start-up
// value, and the standard generator's results computed the plain way.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/settings.h"
#include "base/stream_host.h"
#include "base/stream_identity.h"
#include "patterns/patterns.h"

class PatternTest : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }

  // The settings, and the runtime state the fill and check read.
  static void reset() {
    reset_settings();
    base_time = 0;
    decide_stream_host();
    chid = 0;
  }

  // srand(seed), then rand(), without the code under test.
  static uint32_t draw(uint32_t seed) {
    srand(seed);
    return uint32_t(rand());
  }

  static uint64_t word64_at(const std::vector<char> &area, int64_t offset) {
    uint64_t word;
    memcpy(&word, area.data() + offset, sizeof word);
    return word;
  }

  static uint32_t word32_at(const char *area, int64_t offset) {
    uint32_t word;
    memcpy(&word, area + offset, sizeof word);
    return word;
  }

  // Standard output of one call to verify_buffer, and its result.
  static std::string verify_output(std::vector<char> &record, int64_t n, uint64_t word_pattern,
                                   signed char level, int *result) {
    testing::internal::CaptureStdout();
    *result = verify_buffer(record.data(), int64_t(record.size()), n, int64_t(record.size()),
                            word_pattern, level);
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
  }
};

// With the de-duplication source filled as at start-up and a scratch area.
class DedupTest : public PatternTest {
 protected:
  static constexpr int64_t SOURCE_BYTES = MAXBUFFERSIZE;

  void SetUp() override {
    PatternTest::SetUp();
    source_.assign(SOURCE_BYTES, 0);
    scratch_.assign(SOURCE_BYTES, 0);
    dedup_ibuf = source_.data();
    dedup_temp = scratch_.data();
    touch_dedup(dedup_ibuf, SOURCE_BYTES);
  }

  void TearDown() override {
    dedup_ibuf = dedup_temp = nullptr;
    PatternTest::TearDown();
  }

  std::vector<char> source_, scratch_;
};
