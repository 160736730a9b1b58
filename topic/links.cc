#include "topic/links.h"

#include "model/patch.h"
#include "topic/walk.h"

namespace keldoran {

void mark_topic(Run& r, uint16_t M) {
  WorkingIndex& x = r.idx;
  Walk walk(r, WalkWay::kForward);
  uint16_t prev = 0;
  while (M != 0) {
    uint16_t p = x.msgnums[M];
    if (p != 0 && !walk.reach(p)) {
      walk.report_loop(prev, M);
      return;
    }
    if (r.debug) say(r, "Marking %u in chain\n", M);
    if (p == 0) return;  // no record carries M: nothing to mark, nothing follows
    x.msg_bd[p] |= BD_REACHED;
    prev = M;
    M = x.tblink(p);
  }
}

uint16_t end_chain(Run& r, uint16_t M) {
  WorkingIndex& x = r.idx;
  Walk walk(r, WalkWay::kForward);
  uint16_t L = M;
  while (M != 0) {
    uint16_t p = x.msgnums[M];
    if (p != 0 && !walk.reach(p)) {
      walk.report_loop(L, M);
      break;
    }
    L = M;
    if (p == 0) break;
    M = x.tblink(p);
  }
  return x.msgnums[L];
}

namespace {

// The shared road of fix_tblink and fix_tflink: `offset` is the header
// field, `own` the table entry of P that learns M, `other` the table whose
// entry of M learns P.
bool fix_link(Run& r, uint16_t P, uint16_t M, int offset, const char* trace) {
  WorkingIndex& x = r.idx;
  if (r.debug) say(r, trace, r.find_msg(P), M);
  if (!r.fixup) {
    --r.fixed;
    return true;
  }
  if (P == 0) {
    // No record to write; the attempt still counts.
    ++r.fixed;
    return true;
  }
  if (!write_link(r, P, offset, M)) {
    report_unwritten_header(r, P);
    return false;
  }
  ++r.fixed;
  uint16_t q = x.msgnums[M];
  if (offset == H_TBLINK) {
    x.tflink(P) = M;  // M comes before P
    if (q != 0) x.tblink(q) = r.find_msg(P);
  } else {
    x.tblink(P) = M;  // M comes after P
    if (q != 0) x.tflink(q) = r.find_msg(P);
  }
  return true;
}

}  // namespace

bool fix_tblink(Run& r, uint16_t P, uint16_t M) {
  return fix_link(r, P, M, H_TBLINK, "fixing tblink for message %u to %u\n");
}

bool fix_tflink(Run& r, uint16_t P, uint16_t M) {
  return fix_link(r, P, M, H_TFLINK, "fixing tflink for message %u to %u\n");
}

void zero_topic(Run& r, uint16_t P) {
  if (P == 0) return;
  uint16_t m = r.find_msg(P);
  if (m == 0) return;
  if (!r.fixup) {
    say(r, "   ==> Topic stuff for message %u would be zeroed\n", m);
    --r.fixed;
    return;
  }
  static const uint8_t kZero[4] = {0, 0, 0, 0};
  bool ok = write_fields(r, P, H_TBLINK, kZero, 4);  // tblink and tflink
  if (!ok) {
    report_unwritten_header(r, P);
    return;
  }
  say(r, "   ==> Topic stuff for message %u has been zeroed\n", m);
  ++r.fixed;
}

}  // namespace keldoran
