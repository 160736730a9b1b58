#include "scan/sequence.h"

#include <algorithm>

namespace keldoran {

std::vector<OutOfSequence> judge_sequence(const std::vector<SequenceInput>& recs, uint64_t* steps) {
  const size_t n = recs.size();
  std::vector<OutOfSequence> out;
  // The usual case, a base in order, needs no more than a look.
  bool rising = true;
  for (size_t k = 1; k < n && rising; ++k) rising = recs[k - 1].num < recs[k].num;
  if (rising) return out;

  // len[k]: length of the longest strictly rising run that starts at k.
  // best[l - 1]: the highest number that starts such a run of length l in
  // the part already seen (from the right); it falls as l grows. A base
  // holds fewer than 65535 records, so every length and every place fits
  // in 16 bits.
  std::vector<uint16_t> len(n);
  std::vector<uint16_t> best;
  uint64_t compared = 0;
  for (size_t k = n; k-- > 0;) {
    uint16_t v = recs[k].num;
    // The longest l with best[l - 1] > v: best is strictly falling.
    auto it = std::partition_point(best.begin(), best.end(), [v, &compared](uint16_t b) {
      ++compared;
      return b > v;
    });
    size_t l = static_cast<size_t>(it - best.begin()) + 1;
    len[k] = static_cast<uint16_t>(l);
    if (l > best.size())
      best.push_back(v);
    else if (best[l - 1] < v)
      best[l - 1] = v;
  }
  if (steps) *steps += compared;

  // Taking, at each step, the earliest record that still allows a run of
  // full length gives the run whose first differing record is earliest.
  std::vector<bool> kept(n, false);
  size_t need = best.size();
  int32_t last = -1;
  for (size_t k = 0; k < n && need > 0; ++k) {
    if (len[k] == need && static_cast<int32_t>(recs[k].num) > last) {
      kept[k] = true;
      last = recs[k].num;
      --need;
    }
  }

  // The nearest kept record after each position, for the report.
  constexpr uint16_t kNone = 0xFFFF;
  std::vector<uint16_t> next_kept(n + 1, kNone);
  for (size_t k = n; k-- > 0;) next_kept[k] = kept[k] ? static_cast<uint16_t>(k) : next_kept[k + 1];

  int32_t prev = -1;
  for (size_t k = 0; k < n; ++k) {
    if (kept[k]) {
      prev = static_cast<int32_t>(k);
      continue;
    }
    uint16_t own = recs[k].num;
    OutOfSequence o{recs[k].phys, 0, own};
    if (prev >= 0) o.written = recs[prev].num;
    if (prev >= 0 && recs[prev].num >= own) {
      o.compared_to = recs[prev].num;
    } else {
      // A kept record always follows here, or this one would lengthen the run.
      uint16_t nx = next_kept[k + 1];
      o.compared_to = nx != kNone ? recs[nx].num : own;
    }
    out.push_back(o);
  }
  return out;
}

}  // namespace keldoran
