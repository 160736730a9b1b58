// The 128-byte header record of MSGHDR.BBS.
//
// One record per physical message; record n (1-based physical number) starts
// at byte (n - 1) * 128. Every 16-bit field is big-endian, the text position
// is 32-bit little-endian. A patch rewrites the whole record it has just read,
// so bytes that nothing interprets travel through unchanged.
#pragma once

#include <cstdint>

namespace keldoran {

constexpr int kHeaderSize = 128;

// Field offsets.
constexpr int H_MNUM = 0;        // message number, 16 bits
constexpr int H_MONTH = 2;       // 1..12
constexpr int H_DAY = 3;         // 1..31
constexpr int H_HOUR = 5;        // 0..23
constexpr int H_MINUTE = 6;      // 0..59
constexpr int H_SECOND = 7;      // 0..59
constexpr int H_NAMES = 8;       // 62 bytes of NUL-terminated strings, 8..69
constexpr int H_NAMES_END = 69;  // last byte of the name area
constexpr int H_STATUS = 80;     // hdr_status
constexpr int H_TEXT_POS = 81;   // 32 bits little-endian, 81..84
constexpr int H_REPNUM = 85;
constexpr int H_BLINK = 87;
constexpr int H_FLINK = 89;
constexpr int H_WFLINK = 91;
constexpr int H_TOPIC = 120;  // hdr_topic
constexpr int H_BOARD = 121;
constexpr int H_TBLINK = 122;
constexpr int H_TFLINK = 124;

// Bits of hdr_status (byte 80).
constexpr uint8_t HF_LIVE = 0x01;  // cleared on deletion, otherwise unused
constexpr uint8_t HF_ENCLOSED = 0x02;
constexpr uint8_t HF_REPLY = 0x04;
constexpr uint8_t HF_DELETED = 0x40;
constexpr uint8_t HF_NOCROSS = 0x80;

// Bits of hdr_topic (byte 120).
constexpr uint8_t TF_DELETED = 0x01;  // set on deletion, otherwise unused
constexpr uint8_t TF_TDIR = 0x04;

// Message numbers.
constexpr uint16_t kEmptyNumber = 0;
constexpr uint16_t kInvalidNumber = 65535;
constexpr uint16_t kHighestNumber = 65534;

// Big-endian 16-bit field at offset x of a record.
inline uint16_t get16(const uint8_t* rec, int x) {
  return static_cast<uint16_t>((rec[x] << 8) | rec[x + 1]);
}
// The big-endian 16-bit fields at offsets x and x + 2 as one value, the
// first in the high half: two neighbouring links read with one load.
inline uint32_t get16_pair(const uint8_t* rec, int x) {
  return static_cast<uint32_t>(get16(rec, x)) << 16 | get16(rec, x + 2);
}
inline void put16(uint8_t* rec, int x, uint16_t v) {
  rec[x] = static_cast<uint8_t>(v >> 8);
  rec[x + 1] = static_cast<uint8_t>(v & 0xFF);
}

// Little-endian 32-bit value (the text position).
inline uint32_t get32le(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline void put32le(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

inline uint32_t text_pos(const uint8_t* rec) { return get32le(rec + H_TEXT_POS); }

// Byte offset of physical number n, always in 32 bits.
inline uint32_t record_offset(uint16_t n) {
  return (static_cast<uint32_t>(n) - 1u) * static_cast<uint32_t>(kHeaderSize);
}

// The reply number as the passes see it: meaningful only with HF_REPLY.
inline uint16_t reply_number(const uint8_t* rec) {
  return (rec[H_STATUS] & HF_REPLY) ? get16(rec, H_REPNUM) : 0;
}

}  // namespace keldoran
