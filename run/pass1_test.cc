/*
 * Runs valid_msg on headers built in memory, one per row, and compares its code: 0 for a usable
 * header, 1 for too few NULs in the name area, 2 for a date or time out of range.
 */
#include "run/pass1.h"

#include <gtest/gtest.h>

#include <cstring>

namespace keldoran {
namespace {

TEST(ValidMsg, NameAreaFirstThenDateAndTime) {
  struct {
    const char* what;
    int nuls;  // NUL bytes in 8..69
    uint8_t month, day, byte4, hour, minute, second;
    int16_t want;
  } rows[] = {
      {"the highest valid values", 3, 12, 31, 255, 23, 59, 59, 0},
      {"the lowest valid values", 3, 1, 1, 0, 0, 0, 0, 0},
      {"two NULs and month 13", 2, 13, 1, 0, 0, 0, 0, 1},
      {"no NUL", 0, 1, 1, 0, 0, 0, 0, 1},
      {"month 0", 3, 0, 1, 0, 0, 0, 0, 2},
      {"month 13", 3, 13, 1, 0, 0, 0, 0, 2},
      {"day 0", 3, 1, 0, 0, 0, 0, 0, 2},
      {"day 32", 3, 1, 32, 0, 0, 0, 0, 2},
      {"hour 24", 3, 1, 1, 0, 24, 0, 0, 2},
      {"minute 60", 3, 1, 1, 0, 0, 60, 0, 2},
      {"second 60", 3, 1, 1, 0, 0, 0, 60, 2},
  };
  for (const auto& row : rows) {
    uint8_t m[kHeaderSize];
    std::memset(m, 0, sizeof m);
    // Without this fill the zeroed area would pass the NUL test in every row.
    std::memset(m + H_NAMES, 'A', 62);
    // Three NULs land at offsets 5, 25 and 45 of the area.
    for (int k = 0; k < row.nuls; ++k) m[H_NAMES + 5 + 20 * k] = 0;
    m[H_MONTH] = row.month, m[H_DAY] = row.day, m[4] = row.byte4;
    m[H_HOUR] = row.hour, m[H_MINUTE] = row.minute, m[H_SECOND] = row.second;
    EXPECT_EQ(valid_msg(m), row.want) << row.what;
  }
}

}  // namespace
}  // namespace keldoran
