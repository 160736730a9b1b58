#include "model/index.h"

#include <gtest/gtest.h>

#include <memory>

namespace keldoran {
namespace {

TEST(WorkingIndex, SplitsAtTableSplit) {
  struct {
    uint16_t nmsgs, primary, overflow;
  } rows[] = {{1, 1, 0}, {32750, 32750, 0}, {32751, 32750, 1}, {65535, 32750, 32785}};
  for (const auto& row : rows) {
    auto x = std::make_unique<WorkingIndex>();
    ASSERT_EQ(x->allocate(row.nmsgs), 0);
    EXPECT_EQ(x->primary_count(), row.primary);
    EXPECT_EQ(x->overflow_count(), row.overflow);
    EXPECT_EQ(x->msg_trans1 != nullptr, row.overflow > 0);
  }
}

TEST(WorkingIndex, OverflowPartHoldsPhysicalNumbersFromTheSplitOn) {
  auto x = std::make_unique<WorkingIndex>();
  ASSERT_EQ(x->allocate(32751), 0);
  x->trans(32749) = 11;
  x->trans(32750) = 22;
  EXPECT_EQ(x->msg_trans[32749], 11);
  EXPECT_EQ(x->msg_trans1[0], 22);
  EXPECT_EQ(x->find_msg(32750), 22);
  x->tblink(32750) = 5;
  x->tflink(32750) = 6;
  EXPECT_EQ(x->msg_tblink1[0], 5);
  EXPECT_EQ(x->msg_tflink1[0], 6);
}

// Exactly the entries below the bound are cleared, on both sides of the split.
TEST(WorkingIndex, ClearLinksStopsAtItsBound) {
  for (uint16_t end : {uint16_t{0}, uint16_t{5}, TABLE_SPLIT, uint16_t{TABLE_SPLIT + 3}}) {
    auto x = std::make_unique<WorkingIndex>();
    ASSERT_EQ(x->allocate(40000), 0);
    for (uint16_t p = 0; p < 40000; ++p) x->tblink(p) = x->tflink(p) = 7;
    x->clear_links(end);
    for (uint16_t p = 0; p < 40000; ++p) {
      ASSERT_EQ(x->tblink(p), p < end ? 0 : 7) << end << " " << p;
      ASSERT_EQ(x->tflink(p), p < end ? 0 : 7) << end << " " << p;
    }
  }
}

int fail_at;
int calls;
void* failing_alloc(size_t n, size_t size) {
  return ++calls == fail_at ? nullptr : std::calloc(n, size);
}

TEST(WorkingIndex, ReportsTheFirstTableThatCouldNotBeHad) {
  for (int row = 1; row <= 8; ++row) {
    auto x = std::make_unique<WorkingIndex>();
    fail_at = row;
    calls = 0;
    EXPECT_EQ(x->allocate(40000, failing_alloc), row);
  }
  EXPECT_STREQ(allocation_failure_table(1), "tblink");
  EXPECT_STREQ(allocation_failure_table(5), "bds");
  EXPECT_STREQ(allocation_failure_table(8), "trans1");
}

TEST(WorkingIndex, BoardsBeyondTheTableHaveNoDirectory) {
  auto x = std::make_unique<WorkingIndex>();
  ASSERT_EQ(x->allocate(3), 0);
  x->tboards[63] = 2;
  x->msg_bd[1] = 63 | BD_REACHED;
  x->msg_bd[2] = 127;
  EXPECT_EQ(x->tboard_of(1), 2);
  EXPECT_EQ(x->board_index(2), -1);
  EXPECT_EQ(x->tboard_of(2), 0);
}

}  // namespace
}  // namespace keldoran
