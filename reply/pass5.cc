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

namespace {

// The whole judgement of message i, whose predecessor entry holds P, for a
// message the usual path below does not settle.
[[gnu::noinline]] void judge(Run& r, uint16_t i, uint16_t P) {
  WorkingIndex& x = r.idx;
  if (P == 0 || (x.msg_flags[i] & MF_DELETED)) return;
  uint16_t q = x.msgnums[P];
  // Every claim comes from a record that carries its number; q is 0 only
  // if that no longer holds, and then there is no record to patch.
  if (q == 0 || (x.msg_flags[q] & MF_DELETED)) return;
  uint16_t S = x.msg_tblink[q];
  if (S == x.msg_trans[i]) return;
  if (S != 0 && (x.msg_flags[x.msgnums[S]] & MF_DELETED)) return;
  uint16_t n = x.msg_trans[q];
  say(r, Code::flink_unanswered, {n, q});
  break_flink(r, q, n);
  x.msg_tflink[i] = 0;
}

}  // namespace

void check_reply_answers(Run& r) {
  WorkingIndex& x = r.idx;
  if (r.reply_claims != Run::Claims::kWhole) return;
  // The tables and the bound in locals: a store into a table by a repair
  // would otherwise have the compiler load them again for every record. No
  // table is reallocated here.
  const size_t last = x.last_in_sys;
  const uint16_t* msgnums = x.msgnums;
  const uint16_t* trans = x.msg_trans.get();
  const uint16_t* tblink = x.msg_tblink.get();
  const uint16_t* tflink = x.msg_tflink.get();
  // Most messages have no claim on them, and most claims are answered.
  // Which of the two goes either way at random from one message to the
  // next, so the usual path takes no branch on it: the entries are read
  // whatever the claim. With none, P is 0, msgnums[0] is 0 (number 0 is no
  // message's) and entry 0 of the successor table holds no claim: S is
  // then 0, and is compared with 0.
  auto check = [&](size_t i) {
    uint16_t fi = trans[i];
    uint16_t P = tflink[i];
    uint16_t S = tblink[msgnums[P]];
    if (S != (P != 0 ? fi : 0)) [[unlikely]]
      judge(r, static_cast<uint16_t>(i), P);
  };
  for (size_t i = 1; i < last;) {
    // The records before the next one whose progress counter is due to be
    // printed, in one loop: for them the counter would only check for a
    // stop signal, and the countdown is stepped once for all of them.
    size_t quiet_end = i + r.console.quiet_ahead(last - i);
    size_t from = i;
    for (; i < quiet_end; ++i) {
      poll_stop();
      check(i);
    }
    r.console.count_quiet(static_cast<uint32_t>(i - from));
    if (i == last) break;
    r.console.progress(trans[i]);
    check(i);
    ++i;
  }
}

}  // namespace keldoran
