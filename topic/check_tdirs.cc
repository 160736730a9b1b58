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

#include "model/fast_paths.h"
#include "patch/patch.h"
#include "patch/tdir.h"
#include "report/say.h"
#include "topic/eight_records.h"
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
    uint8_t* s = tdir_entry(r, P, k) + E_START;
    uint8_t before[4];
    std::memcpy(before, s, 4);
    set_entry_start(r, P, k, v);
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

  // The record of message number m (0 when no message carries m).
  uint16_t rec(uint16_t m) const { return x.msgnums[m]; }
  bool is_directory(uint16_t p) const { return x.msg_flags[p] & MF_TDIR; }

  // The walk back from an entry's start, in message numbers: the farthest
  // message it reached, the one it met just before that (0 when it made no
  // step), and the steps it took.
  struct WalkBack {
    uint16_t start = 0;
    uint16_t farthest = 0;
    uint16_t next_to_farthest = 0;
    uint32_t steps = 0;
  };

  // Step 3d: the walk back from the entry's start along predecessor
  // entries. It goes through deleted messages as through any other, so
  // that an entry in the middle of a chain its directory lists from the
  // start is found to be so. False, with the loop reported, when the chain
  // runs round in a loop and has no first message to find.
  bool walk_back(uint16_t start, WalkBack& w) {
    w = WalkBack{start, start, 0, 0};
    const uint16_t* msgnums = x.msgnums;
    const uint16_t* tflink = x.msg_tflink.get();
    const bool debug = r.debug;
    Walk walk(r, WalkWay::kBackward);
    walk.reach(msgnums[start]);
    for (;;) {
      uint16_t before = tflink[msgnums[w.farthest]];
      if (before == 0) return true;
      if (!walk.reach(msgnums[before])) {
        walk.report_loop(w.farthest, before);
        return false;
      }
      w.next_to_farthest = w.farthest;
      w.farthest = before;
      ++w.steps;
      if (debug) say(r, Code::walk_back_trace, {before});
    }
  }

  // What the search for the live message nearest a deleted one finds.
  struct Nearest {
    enum What { kNothing, kMessage, kDirectory } what = kNothing;
    uint16_t msg = 0;
  };

  // The first record met going forward along the chain from the farthest
  // message of walk w (from the one next to it when `past_farthest`) that
  // is live or is a topic directory: the walk's messages in turn towards
  // its start, then, when every one of them is deleted, on past the start
  // along the successor entries. A directory ends the search, deleted or
  // not: what an entry or a directory's own forward link leads to belongs
  // to no chain of the entry, and no chain is listed from a directory.
  // Only a live message is one to list the chain from. The walk is not
  // kept: it is taken again from the start, through the same messages, as
  // nothing has changed a link since, and the last record met going back
  // is the first one going forward.
  Nearest nearest_live(const WalkBack& w, bool past_farthest) const {
    auto stop = [&](uint16_t m, Nearest& found) {
      uint16_t p = rec(m);
      if (is_directory(p))
        found = deleted(p) ? Nearest{} : Nearest{Nearest::kDirectory, m};
      else if (!deleted(p))
        found = Nearest{Nearest::kMessage, m};
      else
        return false;
      return true;
    };
    Nearest found;
    bool stopped = false;
    uint16_t m = w.start;
    for (uint32_t met = w.steps + (past_farthest ? 0 : 1); met-- > 0; m = x.tflink(rec(m)))
      stopped = stop(m, found) || stopped;
    r.walks.steps += w.steps;
    if (stopped) return found;
    Walk ahead(r, WalkWay::kForward);
    m = w.start;
    ahead.reach(rec(m));
    while ((m = x.tblink(rec(m))) != 0) {
      if (rec(m) == 0 || !ahead.reach(rec(m))) return {};  // a loop is reported where it is walked
      if (stop(m, found)) return found;
    }
    return {};
  }

  // Steps 3d to 3f for entry k of directory dir_rec (message dir_msg),
  // naming message `start`, whose predecessor entry is not this directory.
  // False when the directory's block can no longer be had, so that the
  // rest of its entries are left alone.
  bool not_first(uint16_t dir_rec, uint16_t dir_msg, int k, uint16_t start) {
    say(r, Code::entry_not_first, {start, dir_msg});
    if (rec(start) == 0) {
      // No message carries the number: nothing to back up to.
      clear_entry(dir_rec, k, start);
      return true;
    }
    WalkBack w;
    if (!walk_back(start, w)) return true;
    if (is_directory(rec(w.farthest))) return at_directory(dir_rec, dir_msg, k, w);
    return at_first(dir_rec, dir_msg, k, w);
  }

  // Step 3e: the walk ended at a topic directory, whose record is
  // w.farthest's.
  bool at_directory(uint16_t dir_rec, uint16_t dir_msg, int k, const WalkBack& w) {
    const uint16_t other_rec = rec(w.farthest);
    if (w.steps == 0) {
      // The entry names a directory that no message comes before: there is
      // no first message to look up, and the entry stays; unless the
      // directory is deleted, when it leads to no live message at all.
      if (deleted(other_rec)) clear_entry(dir_rec, k, w.start);
      return true;
    }
    // The chain's first message, whose tblink names that directory.
    const uint16_t first = w.next_to_farthest;
    const bool first_deleted = deleted(rec(first));
    if (!first_deleted && deleted(other_rec)) {
      // The chain hangs from a directory on its way out: it is listed here
      // from its first message, unless that is a directory too.
      Nearest to = nearest_live(w, true);
      if (to.what != Nearest::kMessage) return true;
      if (r.debug) say(r, Code::stranded_trace);
      return back_up(dir_rec, dir_msg, k, w.start, to.msg);
    }
    uint16_t N = recovered[first] ? 0 : look_up_tdir(r, other_rec, first);
    if (r.debug) say(r, N != 0 ? Code::unlinked_chain_trace : Code::linked_chain_trace);
    // A first message on its way out is not entered into a directory: the
    // squeeze would leave the entry naming a number that is gone.
    if (N != 0 && !first_deleted) recover(other_rec, first);
    // The look-up or the addition may have loaded another block.
    if (!load_tdir(r, dir_rec)) return false;
    if (first_deleted) {
      // Listed here, the chain goes on being listed here, from its first
      // live message. Hanging from another directory, it is not moved into
      // this one: the entry goes, and the chain is the other directory's
      // (where Pass 3 enters it when that does not list it).
      if (other_rec != dir_rec) {
        clear_entry(dir_rec, k, w.start);
        return true;
      }
      Nearest to = nearest_live(w, true);
      if (to.what == Nearest::kNothing) clear_entry(dir_rec, k, w.start);
      if (to.what != Nearest::kMessage) return true;
      return back_up(dir_rec, dir_msg, k, w.start, to.msg);
    }
    if (N == 0) clear_entry(dir_rec, k, w.start);
    return true;
  }

  // Step 3f: the walk ended at a message that is no directory; the chain
  // hangs from none and that message is its first. A deleted one is not
  // linked into a topic again: the entry goes to the live message nearest
  // it, so that the whole live part of the chain stays listed; a chain
  // without one has nothing to list.
  bool at_first(uint16_t dir_rec, uint16_t dir_msg, int k, const WalkBack& w) {
    uint16_t first = w.farthest;
    if (deleted(rec(first))) {
      Nearest to = nearest_live(w, false);
      if (to.what == Nearest::kNothing) clear_entry(dir_rec, k, w.start);
      if (to.what != Nearest::kMessage) return true;
      first = to.msg;
    }
    if (r.debug) say(r, Code::stranded_trace);
    return back_up(dir_rec, dir_msg, k, w.start, first);
  }

  // Entry k of directory dir_rec (message dir_msg) naming message `start`
  // is moved back to message `first`, whose tblink then names the
  // directory, and the chain is marked reached.
  bool back_up(uint16_t dir_rec, uint16_t dir_msg, int k, uint16_t start, uint16_t first) {
    const uint16_t first_rec = rec(first);
    if (!can_hold_topic(first_rec)) {
      // The chain would be listed from a message that can hold no topic
      // (on a board without a directory): that would link it into the
      // topic, for the next run to take out again. That message loses its
      // topic links in this run, and the next run judges the entry without
      // them.
      say(r, Code::entry_left, {start, first});  // counted, and another run advised
      // The entry keeps the chain: Pass 3 must not enter it a second time.
      mark_topic(r, start);
      return true;
    }
    if (fix(r, Code::entry_backed_up, {start, first, dir_rec},
            [&] { return write_start(dir_rec, k, first); }))
      fix_tblink(r, first_rec, dir_msg);
    else if (r.fixup)
      return true;
    // The chain is listed from its start now: Pass 3 must not take it for
    // a stranded one, nor this step for one its directory does not list.
    recovered[first] = true;
    mark_topic(r, first);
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

  // Entry k of directory dir_rec (message dir_msg). False when the
  // directory's block can no longer be had.
  bool entry(uint16_t dir_rec, uint16_t dir_msg, int k) {
    uint16_t start = entry_start(r, dir_rec, k);
    if (start == 0) return true;
    if (start > x.highmsg) {
      say(r, Code::entry_out_of_range, {start});
      clear_entry(dir_rec, k, start);
      return true;
    }
    uint16_t start_rec = rec(start);
    if (start_rec != 0 && x.tboard_of(start_rec) == 0) {
      // A board without a directory has no topics: its topic links are
      // cleared (above, for the messages before this directory; below,
      // for those after), so an entry naming one of them cannot stand,
      // and backing it up would only undo that clearing.
      say(r, Code::entry_off_board, {start, start_rec});
      clear_entry(dir_rec, k, start);
      return true;
    }
    if (start_rec != 0 && x.tflink(start_rec) == dir_msg) {
      mark_topic(r, start);
      return true;
    }
    return not_first(dir_rec, dir_msg, k, start);
  }

  void entries(uint16_t P) {
    if (!load_tdir(r, P)) return unreadable(P);
    uint16_t T = r.tdirs.curtmsg;
    // Entries before this one are taken one at a time: a batch of them
    // could not be marked at once.
    int one_by_one = 0;
    for (int k = 0; k < kTdirEntries;) {
      if (!load_tdir(r, P)) return unreadable(P);
      if (kFastPaths && k >= one_by_one && !r.debug) {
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
          uint16_t S = entry_start(r, P, end);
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
  static_assert(kBoards == 64 && BD_BOARD == 0x7F,
                "a board byte's board bits are below its top bit, and 64 and up name no board");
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
  // Where some boards have none, a record on one of those is passed over
  // too when its topic links are 0 and no walk has reached it: its board's
  // step finds nothing to clear. Eight at a time, the boards looked up.
  uint8_t directory_bit[256];
  for (int v = 0; v < 256; ++v) directory_bit[v] = on_board_with_directory[v] ? 0x80 : 0;
  const uint16_t* tblink = x.msg_tblink.get();
  const uint16_t* tflink = x.msg_tflink.get();
  auto eight_passed_over_anywhere = [&](uint16_t P) {
    using namespace eight;
    const uint64_t board_bytes = bytes_at(bd + P);
    const uint64_t quiet = zero_bytes(bytes_at(flags + P) & (kOnes * (MF_RECOVER | MF_TDIR)));
    const uint64_t no_topic = zero_entries(tblink + P, tflink + P) & ~board_bytes;
    return (quiet & (looked_up(directory_bit, board_bytes) | no_topic)) == kTop;
  };
  for (uint16_t P = 1; P < end; ++P) {
    if (kFastPaths && P + 8 <= end &&
        (every_board ? eight_passed_over(P)
                     : eight::kEightAtOnce && eight_passed_over_anywhere(P))) {
      P += 7;
      continue;
    }
    if (kFastPaths && !(flags[P] & (MF_RECOVER | MF_TDIR)) && on_board_with_directory[bd[P]])
      continue;
    v.non_topic_board(P);
    v.unlisted_first(P);
    // A directory that was itself unlisted still has its own entries.
    if (flags[P] & MF_TDIR) v.entries(P);
  }
}

}  // namespace keldoran
