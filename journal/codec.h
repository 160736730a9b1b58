// Little-endian fields of the journal, with explicit shifts so the layout
// is the same on every machine; XXH3-64, the checksum of version 2, and the
// 64-bit FNV-1a hash of version 1.
#pragma once

#define XXH_INLINE_ALL
#include <xxhash.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace keldoran::journal {

inline void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int s = 0; s < 32; s += 8) out.push_back(static_cast<uint8_t>(v >> s));
}
inline void put64(std::vector<uint8_t>& out, uint64_t v) {
  for (int s = 0; s < 64; s += 8) out.push_back(static_cast<uint8_t>(v >> s));
}
inline uint32_t get32(const uint8_t* p) {
  uint32_t v = 0;
  for (int k = 3; k >= 0; --k) v = v << 8 | p[k];
  return v;
}
inline uint64_t get64(const uint8_t* p) {
  uint64_t v = 0;
  for (int k = 7; k >= 0; --k) v = v << 8 | p[k];
  return v;
}

// XXH3-64 over bytes fed in pieces.
class Checksum {
 public:
  explicit Checksum(uint64_t seed = 0) { XXH3_64bits_reset_withSeed(&state_, seed); }
  void add(const void* p, size_t n) { XXH3_64bits_update(&state_, p, n); }
  uint64_t value() const { return XXH3_64bits_digest(&state_); }

 private:
  XXH3_state_t state_{};  // zeros first: the reset reads its seed
};

inline uint64_t checksum(const void* p, size_t n, uint64_t seed = 0) {
  return XXH3_64bits_withSeed(p, n, seed);
}

// FNV-1a over 64 bits, fed in pieces (version 1).
class Hash {
 public:
  static constexpr uint64_t kBasis = 14695981039346656037ull;
  static constexpr uint64_t kPrime = 1099511628211ull;
  void add(const uint8_t* p, size_t n) {
    uint64_t h = h_;
    size_t k = 0;
    // Eight bytes a turn of the loop, one after another as ever: each
    // byte's step waits for the one before, so only the loop's own
    // instructions are saved.
    for (; k + 8 <= n; k += 8) {
      h = (h ^ p[k]) * kPrime;
      h = (h ^ p[k + 1]) * kPrime;
      h = (h ^ p[k + 2]) * kPrime;
      h = (h ^ p[k + 3]) * kPrime;
      h = (h ^ p[k + 4]) * kPrime;
      h = (h ^ p[k + 5]) * kPrime;
      h = (h ^ p[k + 6]) * kPrime;
      h = (h ^ p[k + 7]) * kPrime;
    }
    for (; k < n; ++k) h = (h ^ p[k]) * kPrime;
    h_ = h;
  }
  uint64_t value() const { return h_; }

 private:
  uint64_t h_ = kBasis;
};

inline uint64_t hash_of(const uint8_t* p, size_t n) {
  Hash h;
  h.add(p, n);
  return h.value();
}

// Reads fields front to back, and says when it ran past the end.
class Reader {
 public:
  Reader(const uint8_t* p, size_t n, size_t pos = 0) : p_(p), n_(n), pos_(pos) {}
  bool ok() const { return ok_; }
  size_t pos() const { return pos_; }
  const uint8_t* take(size_t n) {
    if (!ok_ || n_ - pos_ < n) {
      ok_ = false;
      return nullptr;
    }
    pos_ += n;
    return p_ + pos_ - n;
  }
  uint32_t u32() {
    const uint8_t* q = take(4);
    return q ? get32(q) : 0;
  }
  uint64_t u64() {
    const uint8_t* q = take(8);
    return q ? get64(q) : 0;
  }

 private:
  const uint8_t* p_;
  size_t n_;
  size_t pos_;
  bool ok_ = true;
};

// A text field: its length (32 bits), then its bytes. False when cut short.
inline bool get_text(Reader& in, std::string* s) {
  uint32_t n = in.u32();
  const uint8_t* p = in.take(n);
  if (!p) return false;
  s->assign(reinterpret_cast<const char*>(p), n);
  return true;
}

}  // namespace keldoran::journal
