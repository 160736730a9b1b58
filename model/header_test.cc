/*
 * Checks the record's byte layout by setting raw bytes and reading them through the getters, and
 * the reverse, so that a mistake shared by a getter and its putter still shows.
 */
#include "model/header.h"

#include <gtest/gtest.h>

namespace keldoran {
namespace {

// Field values against the bytes they are stored as.
TEST(HeaderCodec, SixteenBitFieldsAreBigEndian) {
  struct {
    uint8_t hi, lo;
    uint16_t value;
  } rows[] = {{0x00, 0x00, 0},
              {0x01, 0x2C, 300},
              {0xFF, 0xFE, 65534},
              {0xFF, 0xFF, 65535},
              {0x80, 0x01, 32769}};
  for (const auto& row : rows) {
    uint8_t rec[kHeaderSize] = {};
    rec[H_BLINK] = row.hi;
    rec[H_BLINK + 1] = row.lo;
    EXPECT_EQ(get16(rec, H_BLINK), row.value);
    // With its neighbour, read as a pair: the first field in the high half.
    uint16_t other = static_cast<uint16_t>(~row.value);
    // The complement differs from the value in every bit, so swapped halves cannot pass: 300
    // (0x012C) pairs with 0xFED3 to give 0x012CFED3.
    put16(rec, H_FLINK, other);
    EXPECT_EQ(get16_pair(rec, H_BLINK), uint32_t{row.value} << 16 | other);
    uint8_t out[kHeaderSize] = {};
    put16(out, H_TFLINK, row.value);
    EXPECT_EQ(out[H_TFLINK], row.hi);
    EXPECT_EQ(out[H_TFLINK + 1], row.lo);
    EXPECT_EQ(out[H_TFLINK + 2], 0) << "a 16-bit put touches only its two bytes";
  }
}

TEST(HeaderCodec, TextPositionIsLittleEndian) {
  uint8_t rec[kHeaderSize] = {};
  // The second byte weighs 256: 0x0C there gives 12 * 256 = 3072.
  rec[81] = 0x00, rec[82] = 0x0C, rec[83] = 0x00, rec[84] = 0x00;
  EXPECT_EQ(text_pos(rec), 3072u);
  put32le(rec + H_TEXT_POS, 0x11223344u);
  EXPECT_EQ(rec[81], 0x44);
  EXPECT_EQ(rec[82], 0x33);
  EXPECT_EQ(rec[83], 0x22);
  EXPECT_EQ(rec[84], 0x11);
}

TEST(HeaderCodec, RecordOffsetIsComputedInThirtyTwoBits) {
  EXPECT_EQ(record_offset(1), 0u);
  EXPECT_EQ(record_offset(2), 128u);
  EXPECT_EQ(record_offset(512), 65408u);  // beyond 16 bits
  // Numbers are 1-based and records 128 bytes long: 65533 * 128 = 8388224.
  EXPECT_EQ(record_offset(65534), 8388224u);
}

TEST(HeaderCodec, ReplyNumberNeedsTheReplyBit) {
  uint8_t rec[kHeaderSize] = {};
  put16(rec, H_REPNUM, 77);
  EXPECT_EQ(reply_number(rec), 0);
  // The stored 77 is unchanged; only the status bit makes it count.
  rec[H_STATUS] = HF_REPLY;
  EXPECT_EQ(reply_number(rec), 77);
}

}  // namespace
}  // namespace keldoran
