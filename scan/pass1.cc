// Pass 1: the physical scan.
//
// Reads every header once, front to back. Numbers the base (msg_trans for
// every record, msgnums and highmsg for numbers 1 to 65534), copies boards
// into msg_bd and the directory and enclosure bits into msg_flags, confirms
// each claimed topic directory against its text and notes each board's
// first one (not already deleted, where it has one) in tboards, and marks
// unusable records deleted: an empty record before the last four, number
// 65535, a bad board, a false directory, a bad header.
// Leaves last_in_sys, the bound of every later pass, and for the sequence
// test of Pass 2 the records that already carried HF_DELETED.
#include "scan/pass1.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <set>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "model/patch.h"
#include "model/tdir.h"
#include "report/say.h"

namespace keldoran {

namespace {

// Whether the 62 bytes of the name area hold three NULs (the two names and
// the subject each end in one).
#if defined(__SSE2__)
// Sixteen bytes at a time: each compare gives
// a bit per NUL byte; the last load (bytes 46 to 61) overlaps the one before
// it, and its bits for bytes 46 and 47 are dropped. Three bits are set when
// clearing the lowest set bit twice leaves one.
bool has_three_nuls(const uint8_t* area) {
  const __m128i zero = _mm_setzero_si128();
  auto nul_bits = [&](int k) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(area + k));
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero)));
  };
  uint64_t bits = nul_bits(0) | (nul_bits(16) << 16) | (static_cast<uint64_t>(nul_bits(32)) << 32) |
                  (static_cast<uint64_t>(nul_bits(46) >> 2) << 48);
  bits &= bits - 1;
  bits &= bits - 1;
  return bits != 0;
}
#else
// Elsewhere counted plainly, which the compiler vectorises as it can.
bool has_three_nuls(const uint8_t* area) { return std::count(area, area + 62, 0) >= 3; }
#endif

}  // namespace

int16_t valid_msg(const uint8_t* m) {
  if (!has_three_nuls(m + H_NAMES)) return 1;
  if (m[H_MONTH] == 0 || m[H_MONTH] > 12 || m[H_DAY] == 0 || m[H_DAY] > 31 || m[H_HOUR] > 23 ||
      m[H_MINUTE] > 59 || m[H_SECOND] > 59)
    return 2;
  return 0;
}

namespace {

// Takes the directory block at pos for its directory, unless it overlaps
// a block already taken.
bool claim_block(std::set<uint32_t>& blocks, uint32_t pos) {
  auto next = blocks.lower_bound(pos);
  if (next != blocks.end() && *next - pos < static_cast<uint32_t>(kTdirSize)) return false;
  if (next != blocks.begin() && pos - *std::prev(next) < static_cast<uint32_t>(kTdirSize))
    return false;
  blocks.insert(pos);
  return true;
}

}  // namespace

void pass1(Run& r) {
  WorkingIndex& x = r.idx;
  std::set<uint32_t> blocks;  // where the confirmed directories' blocks begin
  uint16_t i = 1;
  x.highmsg = 0;
  for (;;) {
    // The record where it lies in the read chunk; copied into the header
    // buffer only for a dump, a patch or a directory check (a read of the
    // stream, after which the view is gone).
    const uint8_t* h;
    if (r.infile.view(&h, kHeaderSize) != kHeaderSize) break;
    auto hold = [&] {
      std::memcpy(r.msghdr, h, kHeaderSize);
      h = r.msghdr;
    };
    if (i >= x.nmsgs) {
      // The tables have room for the records the file held when its length
      // was taken. A file that reads on past it (written to meanwhile, or
      // no plain file at all) is checked no further, and the check is not
      // complete.
      say(r, Code::header_past_length, {i});
      r.index_short = true;
      break;
    }
    uint16_t mnum = get16(h, H_MNUM);
    x.trans(i) = mnum;
    if (h[H_STATUS] & HF_DELETED) x.msg_flags[i] = MF_HDR_DELETED;

    if (mnum == kEmptyNumber) {
      // An empty record among the last four whole records is the end of the
      // base; earlier, it is a hole.
      if (static_cast<unsigned>(i) + 4u >= x.nmsgs) break;
      say(r, Code::eof_invalid, {i});
      hold();
      mark_deleted(r, i, kHighestNumber);
    } else if (mnum == kInvalidNumber) {
      say(r, Code::number_invalid, {i, mnum});
      hold();
      mark_deleted(r, i, kHighestNumber);
    } else {
      if (mnum > x.highmsg) x.highmsg = mnum;
      r.console.progress(mnum);
      // A later record with the same number takes it over, unless this one
      // is already deleted in the file and the holder is not: a copy
      // waiting for the squeeze must not stand in for the live message
      // (and lose it its links or its enclosure file).
      if (!(x.msg_flags[i] & MF_HDR_DELETED) || x.msgnums[mnum] == 0 ||
          (x.msg_flags[x.msgnums[mnum]] & MF_HDR_DELETED))
        x.msgnums[mnum] = i;
      uint8_t board = h[H_BOARD];
      x.msg_bd[i] = board;
      if (board == 0 || board > 63) {
        say(r, Code::board_invalid, {board, mnum, i});
        hold();
        mark_deleted(r, i, mnum);
      } else {
        uint8_t flags =
            static_cast<uint8_t>((x.msg_flags[i] & MF_HDR_DELETED) | (h[H_TOPIC] & TF_TDIR));
        if (h[H_STATUS] & HF_ENCLOSED) flags |= MF_ENCLOSED;
        x.msg_flags[i] = flags;
        if (flags & MF_TDIR) {
          hold();
          // A directory is judged by its text alone, never by valid_msg.
          int read_errors = r.txtfile.read_errors() + r.infile.read_errors();
          // A block is one directory's: a second header naming a block
          // that overlaps a directory already confirmed has no directory
          // of its own, and a repair written through it would rewrite the
          // first one's entries.
          if (is_tdir(r, i) && claim_block(blocks, text_pos(h))) {
            // The board's directory is its first; one already deleted in
            // the file, waiting for the squeeze, gives way to a later one
            // that is not, or the chains entered into it would go with it.
            uint16_t held = x.tboards[board];
            if (held == 0 || ((x.msg_flags[held] & MF_HDR_DELETED) && !(flags & MF_HDR_DELETED)))
              x.tboards[board] = i;
            x.msg_bd[i] |= BD_REACHED;
          } else if (r.txtfile.read_errors() + r.infile.read_errors() != read_errors) {
            // The block could not be read: whether it is a directory is not
            // known, and it must not be deleted for it. The run stops here.
            break;
          } else {
            say(r, Code::tdir_false, {mnum, i});
            mark_deleted(r, i, mnum);
          }
        } else if (int16_t e = valid_msg(h); e != 0) {
          say(r, Code::header_invalid, {mnum, e, i});
          hold();
          mark_deleted(r, i, mnum);
        }
      }
    }
    ++i;
  }
  x.last_in_sys = i;
}

}  // namespace keldoran
