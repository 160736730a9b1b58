// Pass 4: reply link claims.
//
// Reads every header Pass 1 processed, front to back, on the cleared link
// tables. Messages that Passes 1 and 2 marked deleted take no part. A header
// marked deleted on disk is flagged MF_DELETED and its links fill only the
// entries still free: a message about to be squeezed away must not take a
// live message's place, yet where it is the only claimant Pass 5 knows the
// disagreement comes from it. A live message's blink must be the first live
// claim on the message it names and, unless that message is a topic
// directory or the claim takes over a deleted one, be answered by that
// message's flink (recorded earlier, as flinks point forward); its flink must
// be the first live claim on the message it names. A topic directory's flink
// is not a reply link and is left alone. Leaves the tables to Pass 5.
#include <cstring>

#include "patch/patch.h"
#include "reply/passes4_5.h"
#include "report/say.h"

namespace keldoran {

namespace {

bool deleted(WorkingIndex& x, uint16_t num) { return x.msg_flags[x.msgnums[num]] & MF_DELETED; }

// A header marked deleted on disk: its claims fill free entries only.
void claim_as_deleted(Run& r, uint16_t i, uint16_t mnum, uint16_t blink, uint16_t flink) {
  WorkingIndex& x = r.idx;
  x.msg_flags[i] |= MF_DELETED;
  if (uint16_t b = x.msgnums[blink]; b != 0 && x.tblink(b) == 0) x.tblink(b) = mnum;
  if (uint16_t f = x.msgnums[flink]; f != 0 && x.tflink(f) == 0) x.tflink(f) = mnum;
}

void check_blink(Run& r, uint16_t i, uint16_t mnum, uint16_t blink) {
  WorkingIndex& x = r.idx;
  uint16_t b = x.msgnums[blink];
  if (b == 0 || blink == 0) return;
  uint16_t c = x.tblink(b);
  if (c != 0 && !deleted(x, c)) {
    say(r, Code::blink_taken, {blink, c, i});
    break_blink(r, i, mnum);
    return;
  }
  if (c == 0 && x.tflink(x.msgnums[mnum]) != blink && !(x.msg_flags[b] & MF_TDIR)) {
    say(r, Code::blink_unanswered, {blink, i});
    break_blink(r, i, mnum);
    return;
  }
  x.tblink(b) = mnum;
}

void check_flink(Run& r, uint16_t i, uint16_t mnum, uint16_t flink) {
  WorkingIndex& x = r.idx;
  uint16_t f = x.msgnums[flink];
  if (f == 0 || flink == 0) return;
  if (x.msg_flags[x.msgnums[mnum]] & MF_TDIR) return;
  uint16_t c = x.tflink(f);
  if (c != 0 && !deleted(x, c)) {
    say(r, Code::flink_taken, {flink, c, i});
    break_flink(r, i, mnum);
    return;
  }
  x.tflink(f) = mnum;
}

}  // namespace

void check_blink_flink(Run& r) {
  WorkingIndex& x = r.idx;
  // What the topic passes left in the tables means nothing for reply links.
  x.clear_links(x.last_in_sys);
  RecordScan scan(r.infile, 0);
  // In a local: a store into msg_flags (bytes, which may alias anything)
  // would have the compiler load the bound again for every record.
  const uint16_t last = x.last_in_sys;
  for (uint16_t i = 1; i < last; ++i) {
    // The record where it lies in the read chunk; its fields are taken
    // before any repair.
    const uint8_t* h;
    ssize_t got = scan.next(&h, kHeaderSize);
    if (got != kHeaderSize) {
      // Pass 1 read this record in full. Without it the claims of the rest
      // are unknown, and judging them would zero sound links.
      say(r, Code::reply_scan_unreadable,
          {i, got < 0 ? std::strerror(errno) : "the file has become shorter"});
      r.reply_claims = Run::Claims::kCutShort;
      return;
    }
    uint16_t mnum = get16(h, H_MNUM);
    r.console.progress(mnum);
    if (x.msg_flags[i] & MF_DELETED) continue;
    uint16_t blink = get16(h, H_BLINK);
    uint16_t flink = get16(h, H_FLINK);
    if (h[H_STATUS] & HF_DELETED) {
      claim_as_deleted(r, i, mnum, blink, flink);
      continue;
    }
    check_blink(r, i, mnum, blink);
    check_flink(r, i, mnum, flink);
  }
  r.reply_claims = Run::Claims::kWhole;
}

}  // namespace keldoran
