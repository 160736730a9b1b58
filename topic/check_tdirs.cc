// Topic directory verification, run between Pass 2 and Pass 3.
//
// Takes the topic link tables of Pass 2 (successor and predecessor entries,
// MF_RECOVER on a chain's first message that its directory does not list)
// and reconciles them with the directories: clears topic links in boards
// without a directory, enters unlisted chains into the directory their
// first message names, and examines every entry of every directory, which
// must name the first message of a chain hanging from that directory. An
// entry that does not is cleared, moved back to its chain's first message,
// or leads to its chain being entered where it really hangs. Every chain
// found listed is marked BD_REACHED; Pass 3 takes what is left unmarked
// for stranded chains.
#include "topic/check_tdirs.h"

#include <cstring>
#include <vector>

#include "patch/patch.h"
#include "patch/tdir.h"
#include "report/say.h"
#include "topic/links.h"
#include "topic/mark_at_once.h"
#include "topic/recover.h"
#include "topic/walk.h"

namespace keldoran {

namespace {

struct Verifier {
  Run& r;
  WorkingIndex& x;
  // First messages whose chain has been entered into a directory (or
  // described so) in this run: a chain is never entered twice.
  std::vector<bool> recovered = std::vector<bool>(65536);

  // Deleted (now or in an earlier run, waiting for the squeeze).
  bool deleted(uint16_t p) const { return x.msg_flags[p] & (MF_DELETED | MF_HDR_DELETED); }
  // A message that can start or carry a topic: not deleted, on a board that
  // has a directory. No chain is entered from, or backed up to, any other.
  bool can_hold_topic(uint16_t p) const { return x.tboard_of(p) != 0 && !deleted(p); }

  bool recover(uint16_t P, uint16_t M) {
    if (!recover_chain(r, P, M)) return false;
    recovered[M] = true;
    return true;
  }

  // Rewrites the start of entry k of directory P. False, with the buffer
  // as it was, when the block could not be written.
  bool write_start(uint16_t P, int k, uint16_t v) {
    uint8_t* s = tdir_entry(r, k) + E_START;
    uint8_t before[4];
    std::memcpy(before, s, 4);
    set_entry_start(r, k, v);
    if (put_tdir(r, P)) return true;
    std::memcpy(s, before, 4);
    say(r, Code::newline);
    return false;
  }

  void clear_entry(uint16_t P, int k, uint16_t shown) {
    fix(r, Code::entry_cleared, {shown, P}, [&] { return write_start(P, k, 0); });
  }

  // The message q next to P in a chain: its link that names P goes. In a
  // board without a directory its other link goes too; in a board with one
  // that other link is sound (a chain start's names its directory), and
  // zeroing it would only have a later run put it back.
  void clear_neighbour(uint16_t q, int link_to_p) {
    if (q == 0 || r.find_msg(q) == 0) return;
    if (x.tboard_of(q) == 0)
      zero_topic(r, q);
    else
      break_topic(r, q, link_to_p);
  }

  void non_topic_board(uint16_t P) {
    if (x.tboard_of(P) != 0) return;
    if (x.tblink(P) == 0 && x.tflink(P) == 0 && !(x.msg_bd[P] & BD_REACHED)) return;
    say(r, Code::topic_items_off_board, {r.find_msg(P), P});
    zero_topic(r, P);
    clear_neighbour(x.msgnums[x.tblink(P)], H_TBLINK);
    // A predecessor entry naming a directory comes from P's own tblink (a
    // directory's tflink is never recorded): the directory's links have
    // nothing to do with P and are left alone.
    uint16_t before = x.msgnums[x.tflink(P)];
    if (!(x.msg_flags[before] & MF_TDIR)) clear_neighbour(before, H_TFLINK);
  }

  void unlisted_first(uint16_t P) {
    uint16_t m = r.find_msg(P);
    if (!(x.msg_flags[P] & MF_RECOVER) || recovered[m]) return;
    // A message that can hold no topic (on a board without a directory,
    // whose topic links step 1 has just cleared, or deleted) is not entered
    // into a directory: the next run would take it out again.
    if (!can_hold_topic(P)) return;
    // Nor into a directory deleted in the file while its board has another,
    // live one: the squeeze would take the entry away with the directory,
    // and Pass 3 enters the chain into the board's directory instead. A
    // deleted directory that is still its board's directory (none live
    // comes after it) is where Pass 3 would enter the chain all the same:
    // it goes in here, once.
    uint16_t D = x.msgnums[x.tflink(P)];
    if (!(x.msg_flags[D] & MF_TDIR)) return;
    if (uint16_t board_dir = x.tboard_of(P); deleted(D) && board_dir != D && !deleted(board_dir))
      return;
    say(r, Code::tdir_blink_unlisted, {m, x.tflink(P), P});
    recover(D, m);
  }

  // The live message nearest the back end of a walk back from S that took
  // `steps` steps: going forward from its farthest message (left out when
  // skip_last) along the chain, the first one not deleted; past S, the
  // message the walk began at, when every one it met is deleted. 0 when the
  // chain has no live message. The walk is not kept: it is taken again from
  // S, through the same messages, as nothing has changed a link since, and
  // the last live one met is the nearest.
  uint16_t nearest_live(uint16_t S, uint32_t steps, bool skip_last) const {
    uint16_t live = 0;
    uint16_t m = S;
    for (uint32_t met = steps + (skip_last ? 0 : 1); met-- > 0; m = x.tflink(x.msgnums[m]))
      if (!deleted(x.msgnums[m])) live = m;
    r.walks.steps += steps;
    if (live != 0) return live;
    Walk ahead(r, WalkWay::kForward);
    m = S;
    ahead.reach(x.msgnums[m]);
    while ((m = x.tblink(x.msgnums[m])) != 0) {
      uint16_t p = x.msgnums[m];
      if (p == 0 || !ahead.reach(p)) return 0;  // a loop is reported where it is walked
      if (!deleted(p)) return m;
    }
    return 0;
  }

  // Steps 3d to 3f for entry k naming S, a message whose predecessor entry
  // is not this directory T. Returns false when P's block can no longer be
  // had, so that the rest of its entries are left alone.
  bool not_first(uint16_t P, uint16_t T, int k, uint16_t S) {
    say(r, Code::entry_not_first, {S, T});
    uint16_t s = x.msgnums[S];
    if (s == 0) {
      // No message carries S: nothing to back up to.
      clear_entry(P, k, S);
      return true;
    }
    // The walk back goes through deleted messages as through any other, so
    // that an entry in the middle of a chain its directory lists from the
    // start is found to be so. Q is where it began, L the farthest message
    // it has met, F the one before L.
    uint16_t Q = S, L = S, F = 0;
    uint32_t steps = 0;
    const uint16_t* msgnums = x.msgnums;
    const uint16_t* tflink = x.msg_tflink.get();
    const bool debug = r.debug;
    Walk walk(r, WalkWay::kBackward);
    walk.reach(s);
    for (;;) {
      uint16_t before = tflink[msgnums[L]];
      if (before == 0) break;
      if (!walk.reach(msgnums[before])) {
        // The chain runs round in a loop: no first message to find.
        walk.report_loop(L, before);
        return true;
      }
      F = L;
      L = before;
      ++steps;
      if (debug) say(r, Code::walk_back_trace, {L});
    }
    const bool stepped = steps != 0;
    uint16_t pl = x.msgnums[L];
    bool at_directory = x.msg_flags[pl] & MF_TDIR;
    if (deleted(pl) || (at_directory && stepped && deleted(x.msgnums[F]))) {
      // The chain begins with a message on its way out (now, or waiting for
      // the squeeze), or hangs from a directory through one. That message
      // is not to be linked into a topic again, nor entered into a
      // directory: the entry goes to the live message nearest it, so that
      // the whole live part of the chain stays listed. Without one, the
      // chain has nothing to list.
      uint16_t live = nearest_live(Q, steps, at_directory);
      if (live == 0) {
        clear_entry(P, k, Q);
        return true;
      }
      L = live;
      pl = x.msgnums[L];
      at_directory = false;
    }
    if (at_directory) {
      // A directory entry naming a directory that hangs from no chain:
      // there is no first message to look up, and the entry stays.
      if (!stepped) return true;
      uint16_t N = recovered[F] ? 0 : look_up_tdir(r, pl, F);
      if (N != 0) {
        if (r.debug) say(r, Code::unlinked_chain_trace);
        recover(pl, F);
      } else if (r.debug) {
        say(r, Code::linked_chain_trace);
      }
      // The look-up or the addition may have loaded another block.
      if (!load_tdir(r, P)) return false;
      if (N == 0) clear_entry(P, k, Q);
      return true;
    }
    if (r.debug) say(r, Code::stranded_trace);
    if (!can_hold_topic(pl)) {
      // The chain goes back to a message that can hold no topic (on a board
      // without a directory): listing the chain from there
      // would link it into the topic, for the next run to take out again.
      // That message loses its topic links in this run; the next one lists
      // the chain from the message after it.
      say(r, Code::entry_left, {Q, L});  // counted, and another run advised
      // The entry keeps the chain: Pass 3 must not enter it a second time.
      mark_topic(r, Q);
      return true;
    }
    if (fix(r, Code::entry_backed_up, {Q, L, P}, [&] { return write_start(P, k, L); }))
      fix_tblink(r, pl, T);
    else if (r.fixup)
      return true;
    // The chain is listed from its start now: Pass 3 must not take it for
    // a stranded one, nor this step for one its directory does not list.
    recovered[L] = true;
    mark_topic(r, L);
    return true;
  }

  // A directory that Pass 1 read as valid and that cannot be read again is
  // left as it is; the run must not end as if it had been checked.
  void unreadable(uint16_t P) {
    say(r, Code::tdir_unreadable_again, {P});  // not complete
  }

  // Whether entry start S (not 0) names the first message of a chain that
  // hangs from directory T, on a board with a directory: all there is to
  // do for the entry is to mark the chain. The test reads the entry, the
  // board bits of msg_bd and the topic links, none of which a marking
  // changes.
  bool lists_chain(uint16_t S, uint16_t T) const {
    if (S > x.highmsg) return false;
    uint16_t s = x.msgnums[S];
    return s != 0 && x.tboard_of(s) != 0 && x.tflink(s) == T;
  }

  // Entry k of directory P (message T). False when P's block can no longer
  // be had.
  bool entry(uint16_t P, uint16_t T, int k) {
    uint16_t S = entry_start(r, k);
    if (S == 0) return true;
    if (S > x.highmsg) {
      say(r, Code::entry_out_of_range, {S});
      clear_entry(P, k, S);
      return true;
    }
    uint16_t s = x.msgnums[S];
    if (s != 0 && x.tboard_of(s) == 0) {
      // A board without a directory has no topics: its topic links are
      // cleared (above, for the messages before this directory; below,
      // for those after), so an entry naming one of them cannot stand,
      // and backing it up would only undo that clearing.
      say(r, Code::entry_off_board, {S, s});
      clear_entry(P, k, S);
      return true;
    }
    if (s != 0 && x.tflink(s) == T) {
      mark_topic(r, S);
      return true;
    }
    return not_first(P, T, k, S);
  }

  void entries(uint16_t P) {
    if (!load_tdir(r, P)) return unreadable(P);
    uint16_t T = r.tdirs.curtmsg;
    // Entries before this one are taken one at a time: a batch of them
    // could not be marked at once.
    int one_by_one = 0;
    for (int k = 0; k < kTdirEntries;) {
      if (!load_tdir(r, P)) return unreadable(P);
      if (k >= one_by_one && !r.debug) {
        // A run of entries from k that do nothing but mark the chains
        // they list (empty ones between) is marked at once, the walks
        // interleaved, when that gives what marking them in turn gives.
        // Marking changes nothing the entries are tested on, so they are
        // all tested first. Debug shows every step of every walk in turn.
        static_assert(kTdirEntries <= kChainsAtOnce);
        uint16_t starts[kTdirEntries];
        int n = 0;
        int end = k;
        for (; end < kTdirEntries; ++end) {
          uint16_t S = entry_start(r, end);
          if (S == 0) continue;
          if (!lists_chain(S, T)) break;
          starts[n++] = S;
        }
        if (n > 1 && mark_topics(r, starts, n)) {
          k = end;
          continue;
        }
        one_by_one = end;
      }
      if (!entry(P, T, k)) return unreadable(P);
      ++k;
    }
  }
};

}  // namespace

void check_tdirs(Run& r) {
  Verifier v{r, r.idx};
  const WorkingIndex& x = r.idx;
  // Most records are on a board with a directory, and neither a directory
  // nor a chain's first message that its directory does not list: none of
  // the steps below has anything to do for them. The scan tells them by the
  // tables alone, held in locals (the steps move no table and change no
  // board's directory, nor the end of the scan).
  const uint8_t* flags = x.msg_flags.get();
  const uint8_t* bd = x.msg_bd.get();
  const uint16_t end = x.last_in_sys;
  // Whether a board byte (its reached mark included, which the walks set
  // as the scan goes) names a board with a directory, as tboard_of reads
  // it: one look in this table per record in place of the board's bounds
  // and its entry in tboards.
  bool on_board_with_directory[256];
  for (int v = 0; v < 256; ++v) {
    int b = v & BD_BOARD;
    on_board_with_directory[v] = b < kBoards && x.tboards[b] != 0;
  }
  // Where every board from 1 to 63 has a directory, as on most bases, a
  // board byte names one when its board is below 64 and, unless board 0
  // has one too, not 0: a test that takes eight records at once.
  bool every_board = true;
  for (int b = 1; b < kBoards; ++b) every_board = every_board && x.tboards[b] != 0;
  const bool board_zero = x.tboards[0] != 0;
  auto eight_passed_over = [&](uint16_t P) {
    uint64_t f, v;
    std::memcpy(&f, flags + P, 8);
    std::memcpy(&v, bd + P, 8);
    constexpr uint64_t kOnes = 0x0101010101010101;
    const uint64_t boards = v & (kOnes * BD_BOARD);
    // A byte 0 leaves a borrow in its top bit, which no byte below 0x80 has.
    const uint64_t zero = (boards - kOnes) & ~boards & (kOnes * 0x80);
    return (f & (kOnes * (MF_RECOVER | MF_TDIR))) == 0 && (boards & (kOnes * 0x40)) == 0 &&
           (board_zero || zero == 0);
  };
  for (uint16_t P = 1; P < end; ++P) {
    if (every_board && P + 8 <= end && eight_passed_over(P)) {
      P += 7;
      continue;
    }
    if (!(flags[P] & (MF_RECOVER | MF_TDIR)) && on_board_with_directory[bd[P]]) continue;
    v.non_topic_board(P);
    v.unlisted_first(P);
    // A directory that was itself unlisted still has its own entries.
    if (flags[P] & MF_TDIR) v.entries(P);
  }
}

}  // namespace keldoran
