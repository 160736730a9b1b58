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

#include "model/fast_paths.h"
#include "model/link_tables.h"
#include "model/quiet_run.h"
#include "patch/patch.h"
#include "reply/passes4_5.h"
#include "report/say.h"

namespace keldoran {

namespace {

using Tables = LinkTables;

// Whether the message of number num is marked deleted (in the file, or by
// Passes 1 and 2).
bool deleted(const Tables& t, uint16_t num) { return t.flags[t.msgnums[num]] & MF_DELETED; }

// The two reply links are read with one load.
static_assert(H_FLINK == H_BLINK + 2, "the reply links are neighbours in the header");

// A header marked deleted on disk: its claims fill free entries only.
void claim_as_deleted(const Tables& t, uint16_t i, uint16_t mnum, uint16_t blink, uint16_t flink) {
  t.flags[i] |= MF_DELETED;
  if (uint16_t b = t.msgnums[blink]; b != 0 && t.tblink[b] == 0) t.tblink[b] = mnum;
  if (uint16_t f = t.msgnums[flink]; f != 0 && t.tflink[f] == 0) t.tflink[f] = mnum;
}

// The whole judgement of a header's links, one header at a time.
void check_blink(Run& r, const Tables& t, uint16_t i, uint16_t mnum, uint16_t blink) {
  if (blink == 0) return;
  uint16_t b = t.msgnums[blink];
  if (b == 0) return;
  uint16_t c = t.tblink[b];
  if (c != 0 && !deleted(t, c)) {
    say(r, Code::blink_taken, {blink, c, i});
    break_blink(r, i, mnum);
    return;
  }
  if (c == 0 && t.tflink[t.msgnums[mnum]] != blink && !(t.flags[b] & MF_TDIR)) {
    say(r, Code::blink_unanswered, {blink, i});
    break_blink(r, i, mnum);
    return;
  }
  t.tblink[b] = mnum;
}

void check_flink(Run& r, const Tables& t, uint16_t i, uint16_t mnum, uint16_t flink) {
  if (flink == 0) return;
  uint16_t f = t.msgnums[flink];
  if (f == 0) return;
  if (t.flags[t.msgnums[mnum]] & MF_TDIR) return;
  uint16_t c = t.tflink[f];
  if (c != 0 && !deleted(t, c)) {
    say(r, Code::flink_taken, {flink, c, i});
    break_flink(r, i, mnum);
    return;
  }
  t.tflink[f] = mnum;
}

void check_header(Run& r, const Tables& t, uint16_t i, const uint8_t* h) {
  uint16_t mnum = get16(h, H_MNUM);
  r.console.progress(mnum);
  if (t.flags[i] & MF_DELETED) return;
  uint32_t links = get16_pair(h, H_BLINK);
  uint16_t blink = static_cast<uint16_t>(links >> 16);
  uint16_t flink = static_cast<uint16_t>(links);
  if (h[H_STATUS] & HF_DELETED) {
    claim_as_deleted(t, i, mnum, blink, flink);
    return;
  }
  check_blink(r, t, i, mnum, blink);
  check_flink(r, t, i, mnum, flink);
}

// A usual header is one Passes 1 and 2 marked deleted, or a live one,
// neither deleted on disk nor a directory, whose links are each none or a
// first claim, its blink answered. Takes header i (at h) when it is one,
// recording its claims as the whole judgement would, and says whether it
// was; any other header is left as it was, for the whole judgement. Both
// the run of usual headers and the scan in full take one through here, so
// the two cannot differ on what a usual header is.
//
// Whether a link is none goes either way at random from one header to the
// next, so the test takes no branch on it: the entries are read whatever
// the links (number 0 is no message's, so msgnums[0] is 0 and a link that
// is none finds entry 0, which holds no claim), and both claims are written
// whatever they are. A header the test does not take (a claim already
// taken, a blink not answered, one to no record, a directory's links) goes
// to the whole judgement, which finds most of them sound.
[[gnu::always_inline]] inline bool take_usual(const Tables& t, const uint8_t* h, size_t i) {
  if (t.flags[i] & MF_DELETED) return true;
  if (h[H_STATUS] & HF_DELETED) [[unlikely]]
    return false;
  uint32_t mnum = get16(h, H_MNUM);
  uint32_t links = get16_pair(h, H_BLINK);
  uint32_t blink = links >> 16;
  uint32_t flink = links & 0xFFFF;
  uint32_t me = t.msgnums[mnum];
  uint32_t b = t.msgnums[blink];
  uint32_t f = t.msgnums[flink];
  // A product of two numbers of 16 bits is 0 only where one of them is:
  // a blink not answered, unless it is none.
  uint32_t unanswered = (t.tflink[me] ^ blink) * blink;
  uint32_t tdir = t.flags[me] & MF_TDIR;
  if ((t.tblink[b] | t.tflink[f] | unanswered | tdir) != 0) [[unlikely]]
    return false;
  // A link that is none (or names no record) has entry 0 take its
  // claim, cleared again at once.
  t.tblink[b] = static_cast<uint16_t>(mnum);
  t.tflink[f] = static_cast<uint16_t>(mnum);
  t.tblink[0] = 0;
  t.tflink[0] = 0;
  return true;
}

// The usual headers from physical number i to end (not included), the
// first at h: returns the physical number of the first header that is not
// usual, or end. The progress counter is printed only every so many
// records, and take_quiet_run hands over only records before the next one
// due: for each of these, all the counter would do is check for a stop
// signal, which poll_stop does here, and take_quiet_run counts them off
// afterwards. Nothing else here makes a call, so that the tables and the
// header's fields stay in registers.
size_t take_run(const Tables& t, const uint8_t* h, size_t i, size_t end) {
  for (; i < end; ++i, h += kHeaderSize) {
    poll_stop();
    if (!take_usual(t, h, i)) return i;
  }
  return end;
}

}  // namespace

void check_blink_flink(Run& r) {
  WorkingIndex& x = r.idx;
  // What the topic passes left in the tables means nothing for reply links.
  x.clear_links(x.last_in_sys);
  RecordScan scan(r.infile, 0);
  const Tables t(x);
  const size_t last = x.last_in_sys;
  for (size_t i = 1; i < last;) {
    // The usual headers that follow in the read chunk, up to the next
    // record whose progress counter would be printed.
    if constexpr (kFastPaths) {
      i = take_quiet_run(
          scan, r.console, i, last - i,
          [&](const uint8_t* at, size_t from, size_t to) { return take_run(t, at, from, to); });
      if (i == last) break;
    }
    // The next header in full. The record where it lies in the read chunk;
    // its fields are taken before any repair.
    RecordView h;
    ssize_t got = scan.next(&h, kHeaderSize);
    if (got != kHeaderSize) {
      // Pass 1 read this record in full. Without it the claims of the rest
      // are unknown, and judging them would zero sound links.
      say(r, Code::reply_scan_unreadable,
          {i, got < 0 ? std::strerror(errno) : "the file has become shorter"});
      r.reply_claims = Run::Claims::kCutShort;
      return;
    }
    if (kFastPaths && take_usual(t, h, i))
      r.console.progress(get16(h, H_MNUM));
    else
      check_header(r, t, static_cast<uint16_t>(i), h);
    ++i;
  }
  r.reply_claims = Run::Claims::kWhole;
}

}  // namespace keldoran
