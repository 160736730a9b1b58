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

TEST(Sequence, LargeBaseStaysFast) {
  // Every other number too high: half of a full base is out of sequence.
  std::vector<SequenceInput> in;
  for (uint16_t k = 1; k <= 65534; ++k)
    in.push_back({k, static_cast<uint16_t>(k % 2 ? k : 65534 - k)});
  std::vector<OutOfSequence> got = judge_sequence(in);
  EXPECT_GT(got.size(), 30000u);
}

}  // namespace
}  // namespace keldoran
