#include "topic/links.h"

#include "patch/patch.h"
#include "report/say.h"
#include "topic/walk.h"

namespace keldoran {

void mark_topic(Run& r, uint16_t M) {
  // Held in locals: else the compiler must take every store into msg_bd, a
  // byte table, as one that may change them, and load them again.
  const uint16_t* msgnums = r.idx.msgnums;
  const uint16_t* tblink = r.idx.msg_tblink.get();
  uint8_t* bd = r.idx.msg_bd.get();
  const bool debug = r.debug;
  // Every message this walk steps onto is marked BD_REACHED at once, so one
  // not marked so is one the walk has not met before: until it meets a
  // message marked already (a directory, a chain reached twice, a loop),
  // the walk needs no marks of its own, and most walks never do. From
  // there on it is a Walk, which first steps again over the messages
  // behind, all different, to mark them. Each message is behind a walk
  // that way at most once in a run, as it is marked when it is passed.
  const uint16_t first = M;
  uint16_t prev = 0;
  uint64_t passed = 0;
  while (M != 0) {
    uint16_t p = msgnums[M];
    if (p != 0 && (bd[p] & BD_REACHED)) break;
    if (debug) say(r, Code::mark_trace, {M});
    if (p == 0) break;  // no record carries M: nothing to mark, nothing follows
    bd[p] |= BD_REACHED;
    ++passed;
    M = tblink[p];
  }
  r.walks.steps += passed;
  if (M == 0 || msgnums[M] == 0) return;

  // The messages behind, marked for the walk; the last of them is the one
  // before M.
  Walk walk(r, WalkWay::kForward);
  for (uint16_t m = first; passed-- > 0; m = tblink[msgnums[m]]) {
    walk.reach(msgnums[m]);
    prev = m;
  }
  while (M != 0) {
    uint16_t p = msgnums[M];
    if (p != 0 && !walk.reach(p)) {
      walk.report_loop(prev, M);
      return;
    }
    if (debug) say(r, Code::mark_trace, {M});
    if (p == 0) return;  // no record carries M: nothing to mark, nothing follows
    bd[p] |= BD_REACHED;
    prev = M;
    M = tblink[p];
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

// What fix_tblink and fix_tflink share: `offset` is the header
// field; P's table entry learns M, and M's learns P. The repair has no line
// of its own, only the trace of debug.
bool fix_link(Run& r, uint16_t P, uint16_t M, int offset, Code trace, Code set) {
  WorkingIndex& x = r.idx;
  uint16_t shown = r.find_msg(P);
  if (r.debug) say(r, trace, {shown, M});
  // No record to write (P == 0): the attempt still counts.
  bool written = fix(r, set, {shown, M, P}, [&] { return P == 0 || write_link(r, P, offset, M); });
  if (!r.fixup) return true;
  if (!written) return false;
  if (P == 0) return true;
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
  return fix_link(r, P, M, H_TBLINK, Code::tblink_set_trace, Code::tblink_set);
}

bool fix_tflink(Run& r, uint16_t P, uint16_t M) {
  return fix_link(r, P, M, H_TFLINK, Code::tflink_set_trace, Code::tflink_set);
}

void zero_topic(Run& r, uint16_t P) {
  if (P == 0) return;
  uint16_t m = r.find_msg(P);
  if (m == 0) return;
  static const uint8_t kZero[4] = {0, 0, 0, 0};
  // tblink and tflink at once
  fix(r, Code::topic_zeroed, {m, P}, [&] { return write_fields(r, P, H_TBLINK, kZero, 4); });
}

}  // namespace keldoran
