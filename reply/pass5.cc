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
  for (uint16_t i = 1; i < x.last_in_sys; ++i) {
    uint16_t fi = x.find_msg(i);
    r.console.progress(fi);
    if (x.msg_flags[i] & MF_DELETED) continue;
    uint16_t P = x.tflink(i);
    if (P == 0) continue;
    uint16_t q = x.msgnums[P];
    // Every claim comes from a record that carries its number; q is 0 only
    // if that no longer holds, and then there is no record to patch.
    if (q == 0 || (x.msg_flags[q] & MF_DELETED)) continue;
    uint16_t S = x.tblink(q);
    if (S == fi) continue;
    if (S != 0 && (x.msg_flags[x.msgnums[S]] & MF_DELETED)) continue;
    uint16_t n = x.find_msg(q);
    say(r, Code::flink_unanswered, {n, q});
    break_flink(r, q, n);
    x.tflink(i) = 0;
  }
}

}  // namespace keldoran
