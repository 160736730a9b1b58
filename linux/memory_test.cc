// Memory as the platform gives it: clearing by pages.
#include "linux/memory.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

namespace keldoran {
namespace {

// Every byte of the range comes out zero, the ones in its partial first and
// last pages included, and not one byte beside it changes: on the heap and
// in a mapping of its own, starting on a page boundary or off it, shorter
// than a page, or spanning several.
TEST(ClearByPages, ZeroesTheRangeAndNothingBesideIt) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  struct {
    size_t offset, length;
  } rows[] = {{0, 0},           {1, 10},          {0, page},           {8, 3 * page},
              {200, 65536 * 2}, {page, 2 * page}, {page - 1, page + 2}};
  const size_t room = 40 * page;
  for (bool mapped : {false, true}) {
    for (const auto& row : rows) {
      uint8_t* base =
          static_cast<uint8_t*>(mapped ? map_zeroed(room) : std::aligned_alloc(page, room));
      ASSERT_NE(base, nullptr);
      std::memset(base, 0xA5, room);
      clear_by_pages(base + row.offset, row.length);
      for (size_t k = 0; k < room; ++k) {
        bool inside = k >= row.offset && k < row.offset + row.length;
        ASSERT_EQ(base[k], inside ? 0 : 0xA5) << row.offset << " " << row.length << " " << k;
      }
      // The range can be written again as usual.
      std::memset(base + row.offset, 1, row.length);
      for (size_t k = row.offset; k < row.offset + row.length; ++k) ASSERT_EQ(base[k], 1);
      if (mapped)
        unmap(base, room);
      else
        std::free(base);
    }
  }
}

}  // namespace
}  // namespace keldoran
