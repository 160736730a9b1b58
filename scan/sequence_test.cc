#include "scan/sequence.h"

#include <gtest/gtest.h>

namespace keldoran {
namespace {

struct Row {
  const char* what;
  std::vector<uint16_t> numbers;
  // Out of sequence, by 1-based place: place, compared to, written.
  std::vector<OutOfSequence> want;
};

TEST(Sequence, KeepsTheLongestRisingRun) {
  Row rows[] = {
      {"rising", {1, 2, 3}, {}},
      {"a repeated number", {500, 500}, {{2, 500, 500}}},
      {"one low number", {10, 20, 5, 30}, {{3, 20, 20}}},
      {"one number far too high", {1, 2, 60000, 4, 5}, {{3, 4, 2}}},
      {"nothing kept before it", {10, 5, 7}, {{1, 5, 10}}},
      {"a swapped pair keeps the earlier", {1, 3, 2, 4}, {{3, 3, 3}}},
      {"falling", {3, 2, 1}, {{2, 3, 3}, {3, 3, 3}}},
      {"empty", {}, {}},
  };
  for (const Row& row : rows) {
    std::vector<SequenceInput> in;
    for (size_t k = 0; k < row.numbers.size(); ++k)
      in.push_back({static_cast<uint16_t>(k + 1), row.numbers[k]});
    std::vector<OutOfSequence> got = judge_sequence(in);
    ASSERT_EQ(got.size(), row.want.size()) << row.what;
    for (size_t k = 0; k < got.size(); ++k) {
      EXPECT_EQ(got[k].phys, row.want[k].phys) << row.what;
      EXPECT_EQ(got[k].compared_to, row.want[k].compared_to) << row.what;
      EXPECT_EQ(got[k].written, row.want[k].written) << row.what;
    }
  }
}

// A full base, every other number too high for its place: half of it is
// out of sequence, found in a number of steps that grows as n log n (a
// search through the runs record by record would take some 10^9).
TEST(Sequence, AFullBaseIsJudgedInNLogNSteps) {
  constexpr uint32_t n = 65534;
  std::vector<SequenceInput> in;
  for (uint32_t k = 1; k <= n; ++k)
    in.push_back({static_cast<uint16_t>(k), static_cast<uint16_t>(k % 2 ? k : n - k)});
  uint64_t steps = 0;
  std::vector<OutOfSequence> got = judge_sequence(in, &steps);
  EXPECT_GT(steps, 0u);
  EXPECT_LE(steps, uint64_t{n} * 17);  // 17 > log2(n + 1)
  // The odd numbers rise; of the falling even ones a run can take one.
  EXPECT_GE(got.size(), n / 2 - 1);
  EXPECT_LE(got.size(), n / 2);
}

}  // namespace
}  // namespace keldoran
