/*
 * Holds the generator to two outside references: a file of published values for seeding by array,
 * and std::mt19937_64 for seeding by a single number. The state outlives a test on the same
 * thread, so each test seeds again before it draws there. The last test checks that threads do not
 * share that state.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "patterns/patterns.h"

namespace {

const uint64_t REFERENCE_KEY[] = {0x12345, 0x23456, 0x34567, 0x45678};
constexpr uint64_t REFERENCE_KEY_LENGTH = 4;

// The published reference output for REFERENCE_KEY, kept in tests/data.
std::vector<uint64_t> reference_values() {
  // Found relative to this source file, not to the working directory.
  const auto path =
      std::filesystem::path(__FILE__).parent_path() / "../../tests/data/mt19937-64-int64.txt";
  std::ifstream file(path);
  std::vector<uint64_t> values;
  std::string line;
  while (std::getline(file, line))
    if (!line.empty() && line[0] != '#') values.push_back(std::stoull(line));
  return values;
}

TEST(MtGenerator, MatchesThePublishedReferenceOutput) {
  const std::vector<uint64_t> expected = reference_values();
  // A file that cannot be opened yields an empty list, which would otherwise let the loop below
  // pass without comparing anything.
  ASSERT_EQ(expected.size(), 1000u) << "reference file missing or short";
  init_by_array64(REFERENCE_KEY, REFERENCE_KEY_LENGTH);
  for (size_t i = 0; i < expected.size(); i++)
    ASSERT_EQ(genrand64_int64(), expected[i]) << "value " << i;
}

TEST(MtGenerator, SeedingAgainReplaysTheSequence) {
  init_by_array64(REFERENCE_KEY, REFERENCE_KEY_LENGTH);
  const uint64_t first = genrand64_int64();
  // The state holds 312 words, so 700 draws renew it more than once and no starting word is left.
  for (int i = 0; i < 700; i++) genrand64_int64();  // past a regeneration of the state
  init_by_array64(REFERENCE_KEY, REFERENCE_KEY_LENGTH);
  EXPECT_EQ(genrand64_int64(), first);
}

TEST(MtGenerator, SingleSeedAgreesWithTheStandardEngine) {
  for (uint64_t seed : {uint64_t(0), uint64_t(5489), uint64_t(0xfedcba9876543210)}) {
    std::mt19937_64 standard(seed);
    init_genrand64(seed);
    for (int i = 0; i < 1000; i++) ASSERT_EQ(genrand64_int64(), standard()) << "seed " << seed;
  }
}

TEST(MtGenerator, EachThreadStartsUnseededAndKeepsItsOwnState) {
  init_by_array64(REFERENCE_KEY, REFERENCE_KEY_LENGTH);
  const std::vector<uint64_t> expected = reference_values();
  ASSERT_GE(expected.size(), 10u);
  // Moves this thread one value ahead before the others start; the final check then expects the
  // second value.
  genrand64_int64();

  uint64_t unseeded_first = 0;
  std::vector<uint64_t> drawn[2];
  // This thread never seeds, so its first draw falls back to the default seed 5489, the same as
  // the standard engine's.
  std::thread fresh([&] { unseeded_first = genrand64_int64(); });
  std::vector<std::thread> streams;
  for (auto &values : drawn)
    streams.emplace_back([&values] {
      init_by_array64(REFERENCE_KEY, REFERENCE_KEY_LENGTH);
      for (int i = 0; i < 10; i++) values.push_back(genrand64_int64());
    });
  // The joins come before the results are read, since the threads write them through references.
  fresh.join();
  for (auto &stream : streams) stream.join();

  EXPECT_EQ(unseeded_first, std::mt19937_64(5489)());
  for (const auto &values : drawn)
    EXPECT_EQ(values, std::vector<uint64_t>(expected.begin(), expected.begin() + 10));
  EXPECT_EQ(genrand64_int64(), expected[1]);  // this thread's sequence went on undisturbed
}

}  // namespace
