// Pass 2: link gathering.
//
// Reads every header that Pass 1 processed once more. Marks deleted each
// record out of sequence (judged over the whole base before the scan, which
// also gives each number such a record holds to the kept record with it),
// range-checks the six link fields and zeroes those that cannot be right,
// notices waiting chains that cross (crossed_wflink, which brings on the
// waiting-chain pass), and from the surviving topic links fills the topic
// link tables: successor entries (msg_tblink) from back links that forward
// links confirm, predecessor entries (msg_tflink) from forward links and
// from a chain's first message naming its directory, and MF_RECOVER on a
// first message that its directory does not list. The topic passes work on
// these tables; Passes 4 and 5 clear them for the reply links.
#include "scan/pass2.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "linux/signals.h"
#include "model/fast_paths.h"
#include "model/link_tables.h"
#include "model/quiet_run.h"
#include "patch/patch.h"
#include "patch/tdir.h"
#include "report/say.h"
#include "scan/sequence.h"

namespace keldoran {

namespace {

// Numbers already given up on (0, 65535, or 65534 on a deleted header)
// take no part in the sequence or the links.
bool out_of_play(uint16_t mnum, bool hdr_deleted) {
  // Numbers 1 to 65533, the usual, take part whatever the header says.
  if (static_cast<uint16_t>(mnum - 1) < kHighestNumber - 1) return false;
  return mnum == kEmptyNumber || mnum == kInvalidNumber || (mnum == kHighestNumber && hdr_deleted);
}

std::vector<OutOfSequence> sequence_faults(Run& r) {
  WorkingIndex& x = r.idx;
  // A base in order, the usual case, needs no list of its numbers: Pass 1
  // saw whether they rise.
  if (x.numbers_rise) return {};
  // A record already deleted (in the file, or by Pass 1 for its board or
  // header) whose number a live record also carries is judged out of
  // sequence whatever its place: of two records with one number the first
  // would stay, and a deleted first copy would cost the live message after
  // it its place and, at the squeeze, its existence.
  auto deleted = [&](uint16_t j) { return x.msg_flags[j] & (MF_HDR_DELETED | MF_DELETED); };
  std::vector<bool> live_number(65536, false);
  for (uint16_t j = 1; j < x.last_in_sys; ++j) {
    uint16_t n = x.find_msg(j);
    if (!out_of_play(n, x.msg_flags[j] & MF_HDR_DELETED) && !deleted(j)) live_number[n] = true;
  }
  std::vector<SequenceInput> recs, copies;
  recs.reserve(x.last_in_sys);
  for (uint16_t j = 1; j < x.last_in_sys; ++j) {
    uint16_t n = x.find_msg(j);
    if (out_of_play(n, x.msg_flags[j] & MF_HDR_DELETED)) continue;
    (deleted(j) && live_number[n] ? copies : recs).push_back({j, n});
  }
  std::vector<OutOfSequence> faults = judge_sequence(recs);
  if (copies.empty()) return faults;
  // The kept records, in physical order, to place each copy among them.
  std::vector<SequenceInput> kept;
  size_t f = 0;
  for (const SequenceInput& s : recs) {
    if (f < faults.size() && faults[f].phys == s.phys) {
      ++f;
      continue;
    }
    kept.push_back(s);
  }
  for (const SequenceInput& c : copies) {
    auto after = std::lower_bound(kept.begin(), kept.end(), c.phys,
                                  [](const SequenceInput& k, uint16_t p) { return k.phys < p; });
    bool has_before = after != kept.begin(), has_after = after != kept.end();
    uint16_t before_num = has_before ? (after - 1)->num : 0;
    uint16_t compared_to = has_before && (before_num >= c.num || !has_after) ? before_num
                           : has_after                                       ? after->num
                                                                             : c.num;
    // It keeps its own number: renumbered, it would lose the file it may
    // still claim until the squeeze.
    faults.push_back({c.phys, compared_to, c.num});
  }
  std::sort(faults.begin(), faults.end(),
            [](const OutOfSequence& a, const OutOfSequence& b) { return a.phys < b.phys; });
  return faults;
}

// A record out of sequence that holds its number in msgnums (Pass 1 gives
// a number to the last record carrying it) would stand in for the kept
// record with that number in every later pass: links to the live message
// would be judged against a deleted one, its chain listed twice, its
// enclosure file deleted as an orphan. Before the scan, each number held by
// a record about to be deleted passes to the kept record that carries it.
void hand_numbers_on(Run& r, const std::vector<OutOfSequence>& faults) {
  WorkingIndex& x = r.idx;
  auto faulted = [&](uint16_t p) {
    auto it = std::lower_bound(faults.begin(), faults.end(), p,
                               [](const OutOfSequence& f, uint16_t v) { return f.phys < v; });
    return it != faults.end() && it->phys == p;
  };
  size_t next_fault = 0;
  for (uint16_t j = 1; j < x.last_in_sys; ++j) {
    if (next_fault < faults.size() && faults[next_fault].phys == j) {
      ++next_fault;
      continue;
    }
    uint16_t n = x.find_msg(j);
    if (out_of_play(n, x.msg_flags[j] & MF_HDR_DELETED)) continue;
    uint16_t p = x.msgnums[n];
    if (p == j || p == 0 || !faulted(p)) continue;
    x.msgnums[n] = j;
  }
}

// The first valid topic directory of board b after physical number p, or 0;
// one not already deleted in the file, where the board has one, as in Pass 1.
uint16_t next_directory(WorkingIndex& x, uint8_t b, uint16_t p) {
  uint16_t first = 0;
  for (uint16_t q = p + 1; q < x.last_in_sys; ++q) {
    if (!(x.msg_flags[q] & MF_TDIR) || (x.msg_bd[q] & BD_BOARD) != b) continue;
    if (!(x.msg_flags[q] & MF_HDR_DELETED)) return q;
    if (first == 0) first = q;
  }
  return first;
}

bool names_tdir(WorkingIndex& x, uint16_t n) {
  uint16_t p = x.msgnums[n];
  return p != 0 && (x.msg_flags[p] & MF_TDIR);
}

// The six link fields of a record, as the range checks leave them.
struct Links {
  uint16_t blink, flink, repnum, wflink, tblink, tflink;
};

[[gnu::always_inline]] inline Links links_of(const uint8_t* h) {
  return {get16(h, H_BLINK),  get16(h, H_FLINK),  reply_number(h),
          get16(h, H_WFLINK), get16(h, H_TBLINK), get16(h, H_TFLINK)};
}

// The range checks of the links of record j (message mnum, seen at h), in
// the order of their lines: each link that cannot be right is reported,
// broken in the file and given back as 0. Out of line, so that the scan
// keeps its values in registers for the usual records, which need none of
// it.
[[gnu::noinline]] Links check_ranges(Run& r, uint16_t j, const uint8_t* h, bool self_tdir) {
  WorkingIndex& x = r.idx;
  // Every field is taken before the first repair, after which the view of
  // the record is gone.
  const uint16_t mnum = get16(h, H_MNUM);
  Links l = links_of(h);
  if (l.blink != 0 && l.blink >= mnum) {
    say(r, Code::blink_invalid, {mnum, l.blink, j});
    break_blink(r, j, mnum);
    l.blink = 0;
  }
  if (l.tblink != 0 && l.tblink >= mnum && l.tblink <= x.highmsg && !names_tdir(x, l.tblink)) {
    say(r, Code::tblink_invalid, {mnum, l.tblink, j});
    break_topic(r, j, H_TBLINK);
    l.tblink = 0;
  }
  if (l.flink != 0 && (l.flink <= mnum || l.flink > x.highmsg)) {
    say(r, Code::flink_invalid, {mnum, l.flink, j});
    break_flink(r, j, mnum);
    l.flink = 0;
  }
  if (l.tflink > x.highmsg || (l.tflink != 0 && l.tflink <= mnum && !self_tdir)) {
    say(r, Code::tflink_invalid, {mnum, l.tflink, j});
    break_topic(r, j, H_TFLINK);
    l.tflink = 0;
  }
  if (l.wflink != 0 && (l.wflink <= mnum || l.wflink > x.highmsg)) {
    say(r, Code::wflink_invalid, {mnum, l.wflink, j});
    break_wflink(r, j, mnum);
    l.wflink = 0;
  }
  if (l.repnum != 0 && l.repnum >= mnum) {
    say(r, Code::repnum_invalid, {mnum, l.repnum, j});
    break_repnum(r, j, mnum);
    l.repnum = 0;
  }
  return l;
}

// Record j, out of sequence: reported and deleted, and its board's
// directory passed on if it was one.
void delete_out_of_sequence(Run& r, uint16_t j, const uint8_t* h, const OutOfSequence& f) {
  WorkingIndex& x = r.idx;
  say(r, Code::out_of_sequence, {get16(h, H_MNUM), f.compared_to, j});
  std::memcpy(r.msghdr, h, kHeaderSize);
  mark_deleted(r, j, f.written);
  // A board whose directory this was must not go on sending its topics
  // to a deleted message: the next directory of the board takes over.
  // The reached mark goes with the board: the record is no directory
  // now, and one on a board left without any must not be taken for a
  // message with topic items there.
  if (int b = x.board_index(j); b >= 0 && x.tboards[b] == j) {
    x.tboards[b] = next_directory(x, static_cast<uint8_t>(b), j);
    x.msg_bd[j] &= static_cast<uint8_t>(~BD_REACHED);
  }
}

// A usual record's topic links are read with one load, and its number is
// told from those out of play by one comparison.
static_assert(H_TFLINK == H_TBLINK + 2, "the topic links are neighbours in the header");
static_assert(kEmptyNumber == 0 && kHighestNumber == 65534 && kInvalidNumber == 65535,
              "a usual number is 1 to 65533");

using Tables = LinkTables;

// A usual record carries a number from 1 to 65533, passes the range checks
// with its topic back link below its number, is no directory and names
// none with that link, and its links find what the steps in full ask for
// when they are sound: the wflink's message not yet named by another (or
// the record allows crossing), the topic back link's message with no
// successor yet and the record's predecessor entry naming it, the topic
// forward link's message with no predecessor yet. Takes record h when it
// is one, recording its claims as the steps in full would, and says
// whether it was; any other record is left as it was, for those steps.
// Both the run of usual records and the steps in full take one through
// here, so the two cannot differ on what a usual record is.
//
// Whether a link is none goes either way at random from one record to the
// next, so the test takes no branch on it: the entries are read whatever
// the links (number 0 is no message's, so msgnums[0] is 0, and a link that
// is none, or names no record, finds entry 0), and the claims are written
// whatever they are, those that entry 0 takes cleared again at once. Every
// entry is read before the first is written, so that a record found not
// usual is judged in full from the start.
[[gnu::always_inline]] inline bool take_usual(const Tables& t, const uint8_t* h, uint32_t highmsg) {
  const uint32_t mnum = get16(h, H_MNUM);
  if (mnum - 1 >= kHighestNumber - 1u) [[unlikely]]
    return false;
  const uint8_t status = h[H_STATUS];
  const uint32_t blink = get16(h, H_BLINK), flink = get16(h, H_FLINK);
  // The reply number where HF_REPLY says there is one, else 0, by a mask.
  const uint32_t repnum = get16(h, H_REPNUM) & (0u - ((status & HF_REPLY) != 0));
  const uint32_t wflink = get16(h, H_WFLINK);
  const uint32_t links = get16_pair(h, H_TBLINK);
  const uint32_t tblink = links >> 16, tflink = links & 0xFFFF;
  // The range checks, each kind of link at once: the back links below the
  // number; the forward links none or above it (one less than the link,
  // in 16 bits, is at least the number: none comes out as 65535), and at
  // most the highest.
  auto less_one = [](uint32_t v) { return (v - 1) & 0xFFFF; };
  if (std::max({blink, repnum, tblink}) >= mnum ||
      std::min({less_one(flink), less_one(tflink), less_one(wflink)}) < mnum ||
      std::max({flink, tflink, wflink}) > highmsg) [[unlikely]]
    return false;

  const uint32_t self = t.msgnums[mnum];
  const uint32_t w = t.msgnums[wflink], b = t.msgnums[tblink], f = t.msgnums[tflink];
  const uint8_t wflags = t.flags[w];
  if ((wflags & MF_WFLINK_SEEN) && wflink != 0 && !(status & HF_NOCROSS)) [[unlikely]]
    return false;  // waiting chains that cross
  if ((t.flags[self] | t.flags[b]) & MF_TDIR) [[unlikely]]
    return false;  // a directory, or a chain's first message
  if (b != 0 && (t.tblink[b] != 0 || t.tflink[self] != tblink)) [[unlikely]]
    return false;  // a successor already there, or a back link not answered
  if (t.tflink[f] != 0) [[unlikely]]
    return false;  // a predecessor already there

  t.flags[w] = static_cast<uint8_t>(wflags | (wflink != 0 ? MF_WFLINK_SEEN : 0));
  t.tblink[b] = static_cast<uint16_t>(mnum);
  t.tflink[f] = static_cast<uint16_t>(mnum);
  t.tblink[0] = 0;
  t.tflink[0] = 0;
  return true;
}

// The usual records from physical number j to end (not included), the
// first at h: returns the physical number of the first record that is not
// usual, or end. The progress counter is printed only every so many
// records, and take_quiet_run hands over only records before the next one
// due: for each of these, all the counter would do is check for a stop
// signal, which poll_stop does here, and take_quiet_run counts them off
// afterwards. Nothing else here makes a call, so that the tables and the
// record's fields stay in registers.
size_t take_run(const Tables& t, const uint8_t* h, size_t j, size_t end, uint32_t highmsg) {
  for (; j < end; ++j, h += kHeaderSize) {
    poll_stop();
    if (!take_usual(t, h, highmsg)) return j;
  }
  return end;
}

}  // namespace

void pass2(Run& r) {
  WorkingIndex& x = r.idx;
  std::vector<OutOfSequence> faults = sequence_faults(r);
  if (!faults.empty()) hand_numbers_on(r, faults);
  // Number 0 is no message's: Pass 1 gives it to no record (it marks an
  // empty one), the handing on above gives no number out of play, and no
  // later step writes msgnums. So a link that is none finds record 0, and
  // the usual records of this pass and of Pass 4, the unanswered links of
  // Pass 5 and the marking of a directory's chains together take that for
  // no message, with no test of their own. Checked here, before the first
  // of them relies on it.
  if (x.msgnums[0] != 0) [[unlikely]] {
    std::fputs("keldoran: internal error: a record holds message number 0\n", stderr);
    std::abort();
  }
  // The physical number of the next record out of sequence; past every
  // record (a base holds at most 65534) when there is none.
  constexpr uint16_t kNoFault = 0xFFFF;
  size_t next_fault = 0;
  auto fault_from = [&](size_t f) { return f < faults.size() ? faults[f].phys : kNoFault; };
  uint16_t fault_at = fault_from(0);

  const uint16_t end = x.last_in_sys;
  const uint16_t highmsg = x.highmsg;

  // The nearer of the two: the usual record is told from both by one test.
  uint16_t bound = std::min(end, fault_at);

  RecordScan scan(r.infile, 0);
  const Tables t(x);
  uint16_t j = 0;
  for (;;) {
    // The usual records that follow in the read chunk, below the bound and
    // up to the next record whose progress counter is due to be printed.
    if constexpr (kFastPaths) {
      size_t below = bound > j + 1u ? bound - (j + 1u) : 0;
      size_t reached = take_quiet_run(scan, r.console, j + 1u, below,
                                      [&](const uint8_t* at, size_t from, size_t to) {
                                        return take_run(t, at, from, to, highmsg);
                                      });
      j = static_cast<uint16_t>(reached - 1);
    }
    // The next record in full, where it lies in the read chunk: every field
    // is taken before the first repair or read of the stream, after which
    // the view is gone; a deletion copies it for the dump.
    RecordView h;
    if (scan.next(&h, kHeaderSize) != kHeaderSize) break;
    ++j;
    uint16_t mnum = get16(h, H_MNUM);
    if (j >= bound) [[unlikely]] {
      if (j == end) break;
      r.console.progress(mnum);
      if (j >= fault_at) {
        // Records out of sequence that are out of play now are passed over.
        while (next_fault < faults.size() && faults[next_fault].phys < j) ++next_fault;
        fault_at = fault_from(next_fault);
        bool deleted = false;
        if (j == fault_at && !out_of_play(mnum, h[H_STATUS] & HF_DELETED)) {
          delete_out_of_sequence(r, j, h, faults[next_fault]);
          fault_at = fault_from(++next_fault);
          deleted = true;
        }
        bound = std::min(end, fault_at);
        if (deleted) continue;
      }
    } else {
      r.console.progress(mnum);
    }
    if (out_of_play(mnum, h[H_STATUS] & HF_DELETED)) continue;
    if (kFastPaths && take_usual(t, h, highmsg)) continue;

    bool nocross = h[H_STATUS] & HF_NOCROSS;
    // The record that the number stands for, and whether it is a directory:
    // asked only where a link needs it, and looked up each time rather than
    // kept through the record's steps (none of which changes the answer).
    auto self = [&] { return x.msgnums[mnum]; };
    auto self_tdir = [&] { return (x.msg_flags[self()] & MF_TDIR) != 0; };
    const Links l = check_ranges(r, j, h, self_tdir());

    // Waiting chains cross where two wflinks name one message.
    if (l.wflink != 0) {
      uint16_t p = x.msgnums[l.wflink];
      if ((x.msg_flags[p] & MF_WFLINK_SEEN) && !nocross) [[unlikely]] {
        say(r, Code::wflinks_cross, {l.wflink, j});
        r.crossed_wflink = 1;
      } else {
        x.msg_flags[p] |= MF_WFLINK_SEEN;
      }
    }

    // Topic back link.
    if (uint16_t tblink = l.tblink; tblink != 0) {
      if (uint16_t p = x.msgnums[tblink]; p != 0) {
        if (x.msg_flags[p] & MF_TDIR) {
          // The first message of a chain names its directory.
          if (uint16_t n = look_up_tdir(r, p, mnum); n != 0) {
            if (r.debug) say(r, Code::tdir_blink_unlisted_trace, {mnum, n, j});
            x.msg_flags[self()] |= MF_RECOVER;
          }
          x.msg_tflink[self()] = tblink;
        } else if (x.msg_tblink[p] != 0) [[unlikely]] {
          say(r, Code::tblink_taken, {tblink, x.msg_tblink[p], j});
          break_topic(r, j, H_TBLINK);
        } else if (x.msg_tflink[self()] != tblink) [[unlikely]] {
          say(r, Code::tblink_unanswered, {tblink, j});
          break_topic(r, j, H_TBLINK);
        } else {
          x.msg_tblink[p] = mnum;
        }
      }
    }

    // Topic forward link; a directory's own is never recorded.
    if (uint16_t tflink = l.tflink; tflink != 0 && !self_tdir()) {
      if (uint16_t p = x.msgnums[tflink]; p != 0) {
        if (x.msg_tflink[p] != 0) [[unlikely]] {
          say(r, p >= TABLE_SPLIT ? Code::tflink1_taken : Code::tflink_taken,
              {tflink, x.msg_tflink[p], j});
          break_topic(r, j, H_TFLINK);
        } else {
          x.msg_tflink[p] = mnum;
        }
      }
    }
  }
}

}  // namespace keldoran
