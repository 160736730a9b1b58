#include "topic/walk.h"

#include "model/patch.h"

namespace keldoran {

namespace {

// A mark holds the number of the walk that reached the record last, and two
// bits for the loops already reported through it.
constexpr uint16_t kGenMask = 0x3FFF;
constexpr uint16_t kForwardLoop = 0x8000;
constexpr uint16_t kBackwardLoop = 0x4000;

uint16_t loop_bit(WalkWay way) { return way == WalkWay::kForward ? kForwardLoop : kBackwardLoop; }

uint16_t next_of(Run& r, WalkWay way, uint16_t p) {
  uint16_t m = way == WalkWay::kForward ? r.idx.tblink(p) : r.idx.tflink(p);
  return m == 0 ? 0 : r.idx.msgnums[m];
}

}  // namespace

Walk::Walk(Run& r, WalkWay way) : r_(r), way_(way) {
  if (r.walk_marks.empty()) r.walk_marks.assign(static_cast<size_t>(r.idx.nmsgs) + 1, 0);
  if (++r.walk_gen > kGenMask) {
    // Walk numbers run out every 16383 walks: start them again.
    for (uint16_t& m : r.walk_marks) m &= static_cast<uint16_t>(~kGenMask);
    r.walk_gen = 1;
  }
}

bool Walk::reach(uint16_t p) {
  if (p >= r_.walk_marks.size()) return true;  // no record: nothing to mark
  uint16_t& m = r_.walk_marks[p];
  if ((m & kGenMask) == r_.walk_gen) return false;
  m = static_cast<uint16_t>((m & ~kGenMask) | r_.walk_gen);
  return true;
}

void Walk::report_loop(uint16_t from, uint16_t to) {
  uint16_t bit = loop_bit(way_);
  uint16_t start = r_.idx.msgnums[to];
  if (start == 0 || start >= r_.walk_marks.size() || (r_.walk_marks[start] & bit)) return;
  // Mark the whole loop, so that a walk entering it anywhere stays quiet.
  uint16_t p = start;
  for (size_t steps = 0; steps < r_.walk_marks.size(); ++steps) {
    r_.walk_marks[p] |= bit;
    p = next_of(r_, way_, p);
    if (p == 0 || p == start || p >= r_.walk_marks.size()) break;
  }
  say(r_, "Topic chain loops back from message %u to message %u\n", from, to);
  // The link that closes the loop goes: going forward, the back link of the
  // message met again (it names the one the walk came from); going back,
  // the forward link of the message met again (it names the one the walk
  // came from). The chain then has an end, and the next run lists or
  // strands it as any other. Where the closing link is a chain's first
  // message naming its directory (forward from a directory, or back to
  // one), cutting it would take the chain from its directory: that loop is
  // left to the sysop.
  uint16_t from_p = r_.idx.msgnums[from];
  bool names_directory = way_ == WalkWay::kForward
                             ? (from_p != 0 && (r_.idx.msg_flags[from_p] & MF_TDIR))
                             : (r_.idx.msg_flags[start] & MF_TDIR);
  if (!names_directory) {
    break_topic(r_, start, way_ == WalkWay::kForward ? H_TBLINK : H_TFLINK);
    say(r_, "\n");
    return;
  }
  if (way_ == WalkWay::kBackward) {
    // Back round through a directory: what leads into it is a message's
    // forward link naming the directory, which no chain needs.
    uint16_t into = next_of(r_, way_, start);
    if (into != 0 && !(r_.idx.msg_flags[into] & MF_TDIR)) {
      break_topic(r_, into, H_TFLINK);
      say(r_, "\n");
      return;
    }
    // Two directories hanging from each other: the back link of the one
    // the walk came from goes; no chain hangs by it.
    if (from_p != 0 && (r_.idx.msg_flags[from_p] & MF_TDIR)) {
      break_topic(r_, from_p, H_TBLINK);
      say(r_, "\n");
      return;
    }
  }
  say(r_, "   ==> Loop left in place - topic links must be untangled by hand\n\n");
  r_.fixed += r_.fixup ? 1 : -1;
  ++r_.fixtopic;
}

}  // namespace keldoran
