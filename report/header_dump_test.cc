/*
 * Fills the header buffer by hand and compares the dump with the exact text expected.
 */
#include "report/header_dump.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/harness/memory_run.h"

namespace keldoran {
namespace {

using test::MemoryRun;

TEST(HexHeader, DumpsEightLinesOfSixteenBytes) {
  MemoryRun m({});
  const uint8_t line0[16] = {0x01, 0x2C, 0x05, 0x11, 0x5B, 0x0E, 0x1E, 0x00,
                             0x4A, 0x4F, 0x45, 0x00, 0x41, 0x4C, 0x4C, 0x00};
  std::memcpy(m.r().msghdr, line0, 16);
  // Each later line repeats 70 to 7F, ending on the first value above the printable range.
  for (int k = 16; k < 128; ++k) m.r().msghdr[k] = static_cast<uint8_t>(0x70 + k % 16);
  hex_header(m.r());
  std::string t = m.text();
  EXPECT_EQ(t.substr(0, 24), "\nHeader is as follows:\n\n");
  // A line is 4 characters of offset, 48 of hex, 2 spaces, 16 of text and a newline: 71.
  EXPECT_EQ(t.substr(24, 71),
            "00: 01 2C 05 11 5B 0E 1E 00 4A 4F 45 00 41 4C 4C 00   .,..[...JOE.ALL.\n");
  // Bytes from 0x7F up are printed as they are.
  EXPECT_EQ(t.substr(24 + 71, 71),
            "10: 70 71 72 73 74 75 76 77 78 79 7A 7B 7C 7D 7E 7F   pqrstuvwxyz{|}~\x7F\n");
  EXPECT_EQ(t.size(), 24u + 8 * 71 + 1);
  EXPECT_EQ(t.back(), '\n');
}

}  // namespace
}  // namespace keldoran
