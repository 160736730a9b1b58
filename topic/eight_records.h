// Tests on eight records at once, for the scans that pass over most
// records: each test gives a word with one byte for each record, the first
// record's in the lowest byte, whose top bit is set where the test holds.
// The words are put together in little-endian order, so a scan takes them
// only where the machine is such (kEightAtOnce) and one at a time otherwise.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace keldoran::eight {

constexpr bool kEightAtOnce = std::endian::native == std::endian::little;

constexpr uint64_t kOnes = 0x0101010101010101;
constexpr uint64_t kTop = kOnes * 0x80;

// The eight bytes at p.
inline uint64_t bytes_at(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

// Top bit where the byte of v is 0. The low seven bits of a byte, added to
// 0x7F, reach its top bit unless they are all 0, with no carry into the
// next byte; the top bit itself is taken from v.
inline uint64_t zero_bytes(uint64_t v) { return ~(((v & ~kTop) + ~kTop) | v) & kTop; }

// Top bit where both the entry of a and that of b are 0, for the eight
// 16-bit entries from each.
#if defined(__SSE2__) && defined(__x86_64__)
// The entries compared with 0 a lane each, the all-ones of a lane that is
// packed into its byte.
inline uint64_t zero_entries(const uint16_t* a, const uint16_t* b) {
  __m128i v = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a)),
                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(b)));
  __m128i zero = _mm_cmpeq_epi16(v, _mm_setzero_si128());
  return static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_packs_epi16(zero, zero))) & kTop;
}
#else
inline uint64_t zero_entries(const uint16_t* a, const uint16_t* b) {
  uint64_t lo, hi, lo_b, hi_b;
  std::memcpy(&lo, a, 8);
  std::memcpy(&hi, a + 4, 8);
  std::memcpy(&lo_b, b, 8);
  std::memcpy(&hi_b, b + 4, 8);
  // Four entries to a word: an entry is 0 where both its bytes are, which
  // leaves bit 16j + 7 for entry j; the four bits are then moved to the
  // top bits of the word's low four bytes.
  auto four = [](uint64_t v) {
    uint64_t z = zero_bytes(v);
    uint64_t p = z & (z >> 8) & 0x0080008000800080;
    uint64_t q = (p | (p >> 8)) & 0x0000FFFF0000FFFF;
    return (q | (q >> 16)) & 0xFFFFFFFF;
  };
  return four(lo | lo_b) | four(hi | hi_b) << 32;
}
#endif

// Top bit where table[byte] is 0x80, for the eight bytes of v (the table
// holds 0x80 or 0 for every byte value). Two bytes are taken at a time
// from each half of v.
inline uint64_t looked_up(const uint8_t (&table)[256], uint64_t v) {
  auto four = [&](uint32_t h) {
    return uint32_t{table[h & 0xFF]} | uint32_t{table[(h >> 8) & 0xFF]} << 8 |
           uint32_t{table[(h >> 16) & 0xFF]} << 16 | uint32_t{table[h >> 24]} << 24;
  };
  return four(static_cast<uint32_t>(v)) | uint64_t{four(static_cast<uint32_t>(v >> 32))} << 32;
}

}  // namespace keldoran::eight
