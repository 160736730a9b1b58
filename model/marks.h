// Marks per record: one bit each, kept for a whole run at an eighth of the
// memory of a byte each; and the marks of one walk along a chain, which the
// next walk needs clear: only the records the walk reached are cleared,
// not the whole table.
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

// The records reached by walks that follow one another by the thousand, a
// walk along every chain of a base. Each record keeps the number of the
// last walk that reached it: a new walk takes the next number and so starts
// with no marks, at no cost for the records the walk before it reached.
// Only when the numbers run out, once in 65,535 walks, is the table
// cleared. Two bytes for every physical number there can be, so that a
// mark needs no bound check; the table is made at the first walk.
class WalkStamps {
 public:
  static constexpr size_t kRecords = size_t{UINT16_MAX} + 1;

  // What the walk under way marks with: the table and its number. Good
  // until the next walk begins.
  struct Pen {
    uint16_t* stamps;
    uint16_t walk;
    bool test(uint16_t p) const { return stamps[p] == walk; }
    void set(uint16_t p) { stamps[p] = walk; }
  };

  // Begins a walk, which has reached no record yet.
  Pen next_walk() {
    if (++walk_ == 0 || stamps_.empty()) restart();
    return Pen{stamps_.data(), walk_};
  }

 private:
  void restart() {
    stamps_.assign(kRecords, 0);
    walk_ = 1;
  }

  std::vector<uint16_t> stamps_;
  uint16_t walk_ = 0;  // 0 is the stamp of no walk
};

}  // namespace keldoran
