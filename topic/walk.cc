#include "topic/walk.h"

#include "patch/patch.h"
#include "report/say.h"

namespace keldoran {

namespace {

// The loops already reported, going the walk's way.
Marks& loop_marks(Run& r, WalkWay way) {
  return way == WalkWay::kForward ? r.walks.forward_loop : r.walks.backward_loop;
}

uint16_t next_of(Run& r, WalkWay way, uint16_t p) {
  uint16_t m = way == WalkWay::kForward ? r.idx.tblink(p) : r.idx.tflink(p);
  return m == 0 ? 0 : r.idx.msgnums[m];
}

}  // namespace

Walk::Walk(Run& r, WalkWay way) : r_(r), way_(way) {
  if (r.walks.on.empty()) {
    size_t n = static_cast<size_t>(r.idx.nmsgs) + 1;
    r.walks.on.assign(n);
    r.walks.forward_loop.assign(n);
    r.walks.backward_loop.assign(n);
  }
  r.walks.on.next_walk();
}

bool Walk::reach(uint16_t p) {
  ++r_.walks.steps;
  if (p >= r_.walks.on.size()) return true;  // no record: nothing to mark
  if (r_.walks.on.test(p)) return false;
  r_.walks.on.set(p);
  return true;
}

void Walk::report_loop(uint16_t from, uint16_t to) {
  Marks& reported = loop_marks(r_, way_);
  uint16_t start = r_.idx.msgnums[to];
  if (start == 0 || start >= reported.size() || reported.test(start)) return;
  // Mark the whole loop, so that a walk entering it anywhere stays quiet.
  uint16_t p = start;
  for (size_t steps = 0; steps < reported.size(); ++steps) {
    reported.set(p);
    p = next_of(r_, way_, p);
    if (p == 0 || p == start || p >= reported.size()) break;
  }
  say(r_, Code::topic_loop, {from, to});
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
    say(r_, Code::newline);
    return;
  }
  if (way_ == WalkWay::kBackward) {
    // Back round through a directory: what leads into it is a message's
    // forward link naming the directory, which no chain needs.
    uint16_t into = next_of(r_, way_, start);
    if (into != 0 && !(r_.idx.msg_flags[into] & MF_TDIR)) {
      break_topic(r_, into, H_TFLINK);
      say(r_, Code::newline);
      return;
    }
    // Two directories hanging from each other: the back link of the one
    // the walk came from goes; no chain hangs by it.
    if (from_p != 0 && (r_.idx.msg_flags[from_p] & MF_TDIR)) {
      break_topic(r_, from_p, H_TBLINK);
      say(r_, Code::newline);
      return;
    }
  }
  say(r_, Code::loop_left);  // counted, with the advice to untangle it
}

}  // namespace keldoran
