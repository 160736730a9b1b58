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

}  // namespace
}  // namespace keldoran
