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
// once the walk numbers have run out and begun again, and within a walk
// its marks stand. 600 walks go round the numbers twice.
TEST(WalkStamps, EveryWalkStartsClear) {
  WalkStamps w;
  for (int k = 0; k < 600; ++k) {
    WalkStamps::Pen pen = w.next_walk();
    for (uint16_t p = 0; p < 300; ++p) ASSERT_FALSE(pen.test(p)) << "walk " << k << ", " << p;
    ASSERT_FALSE(pen.test(65535)) << "walk " << k;
    auto mine = static_cast<uint16_t>(k % 300);
    pen.set(mine);
    pen.set(65535);
    EXPECT_TRUE(pen.test(mine));
    EXPECT_TRUE(pen.test(65535));
    EXPECT_FALSE(pen.test(static_cast<uint16_t>(mine + 1)));
  }
}

}  // namespace
}  // namespace keldoran
