// One bit per record: marks kept for a whole run at an eighth of the memory
// of a byte each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace keldoran {

class Marks {
 public:
  // Room for records 0 to n - 1, all clear.
  void assign(size_t n) {
    size_ = n;
    words_.assign((n + 63) / 64, 0);
  }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  bool test(size_t i) const { return (words_[i >> 6] >> (i & 63)) & 1; }
  void set(size_t i) { words_[i >> 6] |= uint64_t{1} << (i & 63); }
  void reset(size_t i) { words_[i >> 6] &= ~(uint64_t{1} << (i & 63)); }

 private:
  size_t size_ = 0;
  std::vector<uint64_t> words_;
};

// The records one walk along a chain has reached. A walk touches few of a
// base's records, so the next walk clears only those this one marked.
class WalkMarks {
 public:
  // Room for records 0 to n - 1, all clear.
  void assign(size_t n) {
    on_.assign(n);
    touched_.clear();
  }
  size_t size() const { return on_.size(); }
  bool empty() const { return on_.empty(); }

  bool test(size_t p) const { return on_.test(p); }
  void set(uint16_t p) {
    on_.set(p);
    touched_.push_back(p);
  }
  // Clears the marks of the walk before.
  void next_walk() {
    for (uint16_t p : touched_) on_.reset(p);
    touched_.clear();
  }

 private:
  Marks on_;
  std::vector<uint16_t> touched_;
};

}  // namespace keldoran
