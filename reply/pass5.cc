// Pass 5: unanswered forward links.
//
// Works on the tables Pass 4 left, reading no header. For each live message
// whose predecessor entry holds the claim of a live message P (P's flink
// names it), the successor entry of P must name it back (its blink names P).
// When it names another live message, or nobody, P's flink is zeroed; when
// it holds a deleted message's claim, the link is left alone.
#include "patch/patch.h"
#include "reply/passes4_5.h"
#include "report/say.h"

namespace keldoran {

void check_reply_answers(Run& r) {
  WorkingIndex& x = r.idx;
  if (r.reply_claims != Run::Claims::kWhole) return;
  // The tables and the bound in locals: the store into the predecessor table
  // (or into msg_flags by a repair) would otherwise have the compiler load
  // them again for every record. No table is reallocated here.
  const uint16_t last = x.last_in_sys;
  const uint16_t* msgnums = x.msgnums;
  const uint16_t* trans = x.msg_trans.get();
  const uint8_t* flags = x.msg_flags.get();
  const uint16_t* tblink = x.msg_tblink.get();
  uint16_t* tflink = x.msg_tflink.get();
  for (uint16_t i = 1; i < last; ++i) {
    uint16_t fi = trans[i];
    r.console.progress(fi);
    // Most messages have no claim on them: that is looked at first.
    uint16_t P = tflink[i];
    if (P == 0 || (flags[i] & MF_DELETED)) continue;
    uint16_t q = msgnums[P];
    // Every claim comes from a record that carries its number; q is 0 only
    // if that no longer holds, and then there is no record to patch.
    if (q == 0 || (flags[q] & MF_DELETED)) continue;
    uint16_t S = tblink[q];
    if (S == fi) continue;
    if (S != 0 && (flags[msgnums[S]] & MF_DELETED)) continue;
    uint16_t n = trans[q];
    say(r, Code::flink_unanswered, {n, q});
    break_flink(r, q, n);
    tflink[i] = 0;
  }
}

}  // namespace keldoran
