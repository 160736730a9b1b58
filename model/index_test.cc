#include "model/index.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace keldoran {
namespace {

// One array a table over every physical number, the split point included.
TEST(WorkingIndex, TablesHoldEveryPhysicalNumber) {
  for (uint16_t n : {uint16_t{1}, uint16_t{32750}, uint16_t{32751}, uint16_t{65535}}) {
    auto x = std::make_unique<WorkingIndex>();
    ASSERT_EQ(x->allocate(n), 0);
    EXPECT_EQ(x->primary_count(), n > TABLE_SPLIT ? TABLE_SPLIT : n);
    EXPECT_EQ(x->overflow_count(), n > TABLE_SPLIT ? n - TABLE_SPLIT : 0);
    for (uint16_t p = 0; p < n; ++p) {
      ASSERT_EQ(x->trans(p) | x->tblink(p) | x->tflink(p) | x->msg_flags[p] | x->msg_bd[p], 0)
          << n << " " << p;
      x->trans(p) = p;
      x->tblink(p) = static_cast<uint16_t>(p + 1);
      x->tflink(p) = static_cast<uint16_t>(p + 2);
    }
    for (uint16_t p = 0; p < n; ++p) {
      ASSERT_EQ(x->msg_trans[p], p);
      ASSERT_EQ(x->find_msg(p), p);
      ASSERT_EQ(x->msg_tblink[p], static_cast<uint16_t>(p + 1));
      ASSERT_EQ(x->msg_tflink[p], static_cast<uint16_t>(p + 2));
    }
  }
}

// msgnums comes zero whatever the memory beneath it held before: a context
// made where an earlier one lay starts with no number taken.
TEST(WorkingIndex, NumbersStartUntaken) {
  void* room = std::aligned_alloc(alignof(WorkingIndex), sizeof(WorkingIndex) + 4096);
  ASSERT_NE(room, nullptr);
  for (size_t shift : {size_t{0}, size_t{2 * alignof(WorkingIndex)}}) {
    void* at = static_cast<uint8_t*>(room) + shift;
    std::memset(at, 0xFF, sizeof(WorkingIndex));
    auto* x = new (at) WorkingIndex;
    for (size_t n = 0; n < 65536; ++n) ASSERT_EQ(x->msgnums[n], 0) << shift << " " << n;
    x->~WorkingIndex();
  }
  std::free(room);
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
void* failing_alloc(void* table, size_t old, size_t count, size_t size) {
  return ++calls == fail_at ? nullptr : zero_alloc(table, old, count, size);
}

// Each step of the allocation, the parts from TABLE_SPLIT on included, is
// refused with its own message; the parts from TABLE_SPLIT on are asked for
// only on a base that reaches it.
TEST(WorkingIndex, ReportsTheFirstTableThatCouldNotBeHad) {
  for (int row = 1; row <= 8; ++row) {
    auto x = std::make_unique<WorkingIndex>();
    fail_at = row;
    calls = 0;
    EXPECT_EQ(x->allocate(40000, failing_alloc), row);
  }
  for (int row = 6; row <= 8; ++row) {
    auto x = std::make_unique<WorkingIndex>();
    fail_at = row;
    calls = 0;
    EXPECT_EQ(x->allocate(TABLE_SPLIT, failing_alloc), 0);
    EXPECT_EQ(calls, 5);
  }
  EXPECT_STREQ(allocation_failure_table(1), "tblink");
  EXPECT_STREQ(allocation_failure_table(5), "bds");
  EXPECT_STREQ(allocation_failure_table(6), "tblink1");
  EXPECT_STREQ(allocation_failure_table(8), "trans1");
}

// Growing keeps the entries there were and zeroes the ones added, within
// the last page and beyond it.
TEST(WorkingIndex, GrowingATableKeepsItsEntries) {
  struct {
    size_t old, count;
  } rows[] = {{0, 100}, {3, 100}, {3, 40000}, {TABLE_SPLIT, 65535}, {2048, 4096}};
  for (const auto& row : rows) {
    auto* t = static_cast<uint16_t*>(zero_alloc(nullptr, 0, row.old, sizeof(uint16_t)));
    ASSERT_NE(t, nullptr);
    for (size_t k = 0; k < row.old; ++k) ASSERT_EQ(t[k], 0) << row.old << " " << k;
    for (size_t k = 0; k < row.old; ++k) t[k] = static_cast<uint16_t>(k + 1);
    t = static_cast<uint16_t*>(zero_alloc(t, row.old, row.count, sizeof(uint16_t)));
    ASSERT_NE(t, nullptr);
    for (size_t k = 0; k < row.old; ++k) ASSERT_EQ(t[k], k + 1) << row.old << " " << k;
    for (size_t k = row.old; k < row.count; ++k) ASSERT_EQ(t[k], 0) << row.count << " " << k;
    free_table(t, row.count, sizeof(uint16_t));
  }
}

#if defined(__SANITIZE_ADDRESS__)
// Under AddressSanitizer an access past a table's last entry is caught, as
// on the heap, though the table's pages go on past it.
TEST(WorkingIndexDeathTest, AnAccessPastATableIsCaught) {
  auto x = std::make_unique<WorkingIndex>();
  ASSERT_EQ(x->allocate(40000), 0);
  EXPECT_DEATH(x->msg_flags[40000] = 1, "AddressSanitizer");
  EXPECT_DEATH(x->msg_trans[40000] = 1, "AddressSanitizer");
}
#endif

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
