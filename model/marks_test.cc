#include "model/marks.h"

#include <gtest/gtest.h>

namespace keldoran {
namespace {

// Each bit stands alone, at the ends of a word and of the set included.
TEST(Marks, EachRecordHasABitOfItsOwn) {
  Marks m;
  EXPECT_TRUE(m.empty());
  m.assign(65536);
  EXPECT_EQ(m.size(), 65536u);
  const size_t picks[] = {0, 1, 62, 63, 64, 127, 128, 32750, 65534, 65535};
  for (size_t i : picks) m.set(i);
  for (size_t i = 0; i < m.size(); ++i) {
    bool picked = false;
    for (size_t p : picks) picked |= p == i;
    ASSERT_EQ(m.test(i), picked) << i;
  }
  m.reset(63);
  EXPECT_FALSE(m.test(63));
  EXPECT_TRUE(m.test(62));
  EXPECT_TRUE(m.test(64));
  m.assign(70);
  for (size_t p = 0; p < 70; ++p) EXPECT_FALSE(m.test(p)) << p;
}

// A walk's marks stand until the next walk begins, which starts with none
// of them, whatever the records and however often one was marked.
TEST(WalkMarks, TheNextWalkStartsClear) {
  WalkMarks w;
  EXPECT_TRUE(w.empty());
  w.assign(200);
  const uint16_t first[] = {0, 5, 63, 64, 199};
  for (uint16_t p : first) w.set(p);
  for (uint16_t p : first) EXPECT_TRUE(w.test(p)) << p;
  EXPECT_FALSE(w.test(6));
  w.next_walk();
  for (size_t p = 0; p < w.size(); ++p) ASSERT_FALSE(w.test(p)) << p;
  w.set(7);
  w.next_walk();
  w.next_walk();  // a walk that marked nothing
  EXPECT_FALSE(w.test(7));
  w.set(8);
  w.assign(10);  // room made again: nothing left over
  for (size_t p = 0; p < w.size(); ++p) EXPECT_FALSE(w.test(p)) << p;
}

// Every walk starts with none of the marks of the walks before it, also
// once the walk numbers have run out and begun again (twice, here), and
// within a walk its marks stand.
TEST(WalkStamps, EveryWalkStartsClear) {
  WalkStamps w;
  WalkStamps::Pen first = w.next_walk();
  first.set(65535);  // marked by the first walk alone
  first.set(0);
  EXPECT_TRUE(first.test(65535));
  EXPECT_TRUE(first.test(0));
  uint16_t before = 0;  // what the walk before marked
  for (int k = 1; k < 2 * 65536 + 10; ++k) {
    WalkStamps::Pen pen = w.next_walk();
    ASSERT_FALSE(pen.test(65535)) << "walk " << k;
    ASSERT_FALSE(pen.test(before)) << "walk " << k;
    auto mine = static_cast<uint16_t>(k % 300);
    ASSERT_FALSE(pen.test(mine)) << "walk " << k;
    pen.set(mine);
    ASSERT_TRUE(pen.test(mine)) << "walk " << k;
    ASSERT_FALSE(pen.test(static_cast<uint16_t>(mine + 1))) << "walk " << k;
    before = mine;
  }
}

}  // namespace
}  // namespace keldoran
