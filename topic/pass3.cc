// Pass 3: the topic chain check.
//
// Takes BD_REACHED as topic directory verification left it: every message
// reached from a directory entry is marked. Each message neither deleted
// nor reached gets its recorded predecessor checked (the message before it
// must name it back as its successor); in a board that has a topic
// directory it is then the start of a stranded chain. A board's first
// stranded chain is entered into the board's directory; each later one is
// hung on the end of the one before, so that in the end a board's stranded
// chains hang off one entry. Leaves the topic link tables to Passes 4 and 5,
// which clear them for the reply links.
#include "topic/pass3.h"

#include <cstring>

#include "model/fast_paths.h"
#include "patch/patch.h"
#include "report/say.h"
#include "topic/eight_records.h"
#include "topic/links.h"
#include "topic/recover.h"

namespace keldoran {

namespace {

// Joins the stranded chain starting at record a to the end of the board's
// previous stranded chain.
void link_chains(Run& r, uint16_t a) {
  WorkingIndex& x = r.idx;
  int b = x.board_index(a);
  uint16_t e = x.stranded[b];
  uint16_t ne = r.find_msg(e);
  uint16_t n = r.find_msg(a);
  if (!r.fixup || e < a) {
    // The previous chain ends before this one starts in the file. The two
    // links are repairs of their own, each counted; the join counts once
    // more when both are written.
    fix(r, Code::chains_joined, {ne, n, a}, [&] {
      bool forward = fix_tflink(r, e, n);
      bool back = fix_tblink(r, a, ne);
      return forward && back;
    });
    x.stranded[b] = end_chain(r, n);
  } else {
    // The described outcome: counted, nothing written, another run advised.
    say(r, Code::join_deferred, {ne, n, a});
  }
  mark_topic(r, n);
}

// Record i, neither deleted nor reached: its predecessor entry checked, and
// in a board with a directory, a stranded chain taken in.
[[gnu::noinline]] void unreached(Run& r, uint16_t i) {
  WorkingIndex& x = r.idx;
  uint16_t m = x.msg_trans[i];
  // The message before this one must name it as the one after it. A
  // chain's first message names its directory, which records no successor.
  if (uint16_t p = x.tflink(i); p != 0) {
    uint16_t pp = x.msgnums[p];
    bool joined_away = !(x.msg_flags[pp] & MF_TDIR) && x.tblink(pp) != 0 && x.tblink(pp) != m;
    if (x.lost_tdir(pp) || joined_away) {
      // The entry is stale, and zeroing p's forward link would be wrong.
      // p was a directory and has lost its MF_TDIR to a deletion in this
      // run: its forward link was never one of a chain. Or the entry came
      // from p's forward link, and a join of this run has since rewritten
      // that link to name another chain: zeroing it would undo the join.
      // Any other message deleted in this run is judged as the rest: its
      // one-sided forward link is reported and zeroed.
      x.tflink(i) = 0;
    } else if (!(x.msg_flags[pp] & MF_TDIR) && x.tblink(pp) != m) {
      say(r, Code::chain_unanswered, {m, pp});
      if (pp != 0) break_topic(r, pp, H_TFLINK);
      x.tflink(i) = 0;
    }
  }

  uint16_t t = x.tboard_of(i);
  if (t == 0) return;  // a board without a directory has no stranded chains
  int b = x.board_index(i);
  say(r, Code::stranded_found, {b, m, i});
  if (x.stranded[b] != 0) {
    link_chains(r, i);
    return;
  }
  stranded_chain(r, t, m);
  fix_tblink(r, i, r.find_msg(t));
  x.stranded[b] = end_chain(r, m);
}

}  // namespace

void check_chains(Run& r) {
  WorkingIndex& x = r.idx;
  // Held in locals, for the test that passes over most records: nothing
  // below moves a table or the end of the scan.
  const uint16_t* trans = x.msg_trans.get();
  const uint8_t* flags = x.msg_flags.get();
  const uint8_t* bd = x.msg_bd.get();
  const size_t end = x.last_in_sys;
  if (end == 0) return;
  r.console.progress(trans[0]);  // the counter's first figure; 0 belongs to no record
  // A message already deleted in the file, waiting for the squeeze, is
  // deleted all the same: it is no stranded chain to enter in a directory.
  auto passed_over = [&](size_t i) {
    return (flags[i] & (MF_DELETED | MF_HDR_DELETED)) || (bd[i] & BD_REACHED);
  };
  // Eight records at once: whether each is deleted or reached. A deletion
  // bit of the flags, added to 0x7F, reaches the top bit of its byte, with
  // no carry into the next; the reached bit is the top bit of bd.
  static_assert(BD_REACHED == 0x80 && (MF_DELETED | MF_HDR_DELETED) < 0x80,
                "the reached mark is the top bit of a board byte, the deletion bits below it");
  auto eight_passed_over = [&](size_t i) {
    uint64_t f, b;
    std::memcpy(&f, flags + i, 8);
    std::memcpy(&b, bd + i, 8);
    constexpr uint64_t kTop = 0x8080808080808080;
    constexpr uint64_t kDeleted = 0x0101010101010101 * (MF_DELETED | MF_HDR_DELETED);
    return ((((f & kDeleted) + 0x7F7F7F7F7F7F7F7F) | b) & kTop) == kTop;
  };
  // Where some boards have no directory, a record on one of those is
  // passed over too when it has no predecessor entry: it has nothing to be
  // checked against and no directory to be entered into. Eight at a time,
  // the boards looked up; where every board has one, this is never so.
  bool every_board = true;
  for (int b = 1; b < kBoards; ++b) every_board = every_board && x.tboards[b] != 0;
  uint8_t no_directory_bit[256];
  for (int v = 0; v < 256; ++v) {
    int b = v & BD_BOARD;
    no_directory_bit[v] = b < kBoards && x.tboards[b] != 0 ? 0 : 0x80;
  }
  const uint16_t* tflink = x.msg_tflink.get();
  const bool anywhere = kFastPaths && !every_board && eight::kEightAtOnce;
  auto eight_passed_over_anywhere = [&](size_t i) {
    using namespace eight;
    uint64_t f = bytes_at(flags + i);
    uint64_t deleted = ~zero_bytes(f & (kOnes * (MF_DELETED | MF_HDR_DELETED)));
    uint64_t no_board =
        zero_entries(tflink + i, tflink + i) & looked_up(no_directory_bit, bytes_at(bd + i));
    return ((deleted | bytes_at(bd + i) | no_board) & kTop) == kTop;
  };
  auto alone = [&](size_t i) { return anywhere && tflink[i] == 0 && no_directory_bit[bd[i]]; };
  for (size_t i = 1; i < end;) {
    // The records whose counter call would only poll, in a run, and the
    // countdown stepped once for the run. Eight records passed over are
    // polled once: nothing is done for any of them, so a stop at any of
    // them leaves the same.
    size_t quiet_end = i + r.console.quiet_ahead(end - i);
    size_t from = i;
    while (i < quiet_end) {
      poll_stop();
      if (kFastPaths && i + 8 <= quiet_end &&
          (eight_passed_over(i) || (anywhere && eight_passed_over_anywhere(i)))) {
        i += 8;
        continue;
      }
      if (!passed_over(i) && !alone(i)) unreached(r, static_cast<uint16_t>(i));
      ++i;
    }
    r.console.count_quiet(static_cast<uint32_t>(i - from));
    if (i == end) break;
    r.console.progress(trans[i]);
    if (!passed_over(i)) unreached(r, static_cast<uint16_t>(i));
    ++i;
  }
}

}  // namespace keldoran
