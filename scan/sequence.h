// The sequence test of Pass 2, judged over the whole base at once.
//
// Of the records it compares (numbers as Pass 1 read them, in physical
// order) the longest run whose numbers rise strictly is kept; among runs of
// equal length, the one whose first differing record comes earlier. Every
// other compared record is out of sequence. Judging the whole base keeps one
// number that is too high for its place from costing the good messages after
// it, run after run.
#pragma once

#include <cstdint>
#include <vector>

namespace keldoran {

struct SequenceInput {
  uint16_t phys;
  uint16_t num;
};

struct OutOfSequence {
  uint16_t phys;
  uint16_t compared_to;  // shown in the report
  uint16_t written;      // the number given to mark_deleted
};

// In ascending physical order. O(n log n): when steps is given, the number
// of comparisons the search for the longest run made is added to it.
std::vector<OutOfSequence> judge_sequence(const std::vector<SequenceInput>& recs,
                                          uint64_t* steps = nullptr);

}  // namespace keldoran
