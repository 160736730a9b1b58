#include "topic/walk.h"

#include "patch/patch.h"
#include "report/say.h"

namespace keldoran {

namespace {

// The loops already reported, going the walk's way; made at the first loop
// (most bases have none).
Marks& loop_marks(Run& r, WalkWay way) {
  Marks& m = way == WalkWay::kForward ? r.walks.forward_loop : r.walks.backward_loop;
  if (m.empty()) m.assign(static_cast<size_t>(r.idx.nmsgs) + 1);
  return m;
}

uint16_t next_of(Run& r, WalkWay way, uint16_t p) {
  uint16_t m = way == WalkWay::kForward ? r.idx.tblink(p) : r.idx.tflink(p);
  return m == 0 ? 0 : r.idx.msgnums[m];
}

}  // namespace

void report_loop(Run& r, WalkWay way, uint16_t from, uint16_t to) {
  Marks& reported = loop_marks(r, way);
  uint16_t start = r.idx.msgnums[to];
  if (start == 0 || start >= reported.size() || reported.test(start)) return;
  // Mark the whole loop, so that a walk entering it anywhere stays quiet.
  uint16_t p = start;
  for (size_t steps = 0; steps < reported.size(); ++steps) {
    reported.set(p);
    p = next_of(r, way, p);
    if (p == 0 || p == start || p >= reported.size()) break;
  }
  say(r, Code::topic_loop, {from, to});
  // The link that closes the loop goes: going forward, the back link of the
  // message met again (it names the one the walk came from); going back,
  // the forward link of the message met again (it names the one the walk
  // came from). The chain then has an end, and the next run lists or
  // strands it as any other. Where the closing link is a chain's first
  // message naming its directory (forward from a directory, or back to
  // one), cutting it would take the chain from its directory: that loop is
  // left to the sysop.
  uint16_t from_p = r.idx.msgnums[from];
  bool names_directory = way == WalkWay::kForward
                             ? (from_p != 0 && (r.idx.msg_flags[from_p] & MF_TDIR))
                             : (r.idx.msg_flags[start] & MF_TDIR);
  if (!names_directory) {
    break_topic(r, start, way == WalkWay::kForward ? H_TBLINK : H_TFLINK);
    say(r, Code::newline);
    return;
  }
  if (way == WalkWay::kBackward) {
    // Back round through a directory: what leads into it is a message's
    // forward link naming the directory, which no chain needs.
    uint16_t into = next_of(r, way, start);
    if (into != 0 && !(r.idx.msg_flags[into] & MF_TDIR)) {
      break_topic(r, into, H_TFLINK);
      say(r, Code::newline);
      return;
    }
    // Two directories hanging from each other: the back link of the one
    // the walk came from goes; no chain hangs by it.
    if (from_p != 0 && (r.idx.msg_flags[from_p] & MF_TDIR)) {
      break_topic(r, from_p, H_TBLINK);
      say(r, Code::newline);
      return;
    }
  }
  say(r, Code::loop_left);  // counted, with the advice to untangle it
}

}  // namespace keldoran
