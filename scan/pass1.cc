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
#include <bit>
#include <cstring>
#include <iterator>
#include <set>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "patch/patch.h"
#include "patch/tdir.h"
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

// Whether the date and time bytes 2 to 7 (month, day, a byte no check
// reads, hour, minute, second) are in their ranges, all at once on the
// first eight bytes of the record as one word, a byte to a lane. For a
// lane's byte b and upper bound u, (b & 0x7F) + (0x7F - u), or'ed with b,
// has the lane's top bit set exactly when b > u (the sum stays below 0x100,
// so no lane carries into the next); (b & 0x7F) + 0x7F, or'ed with b, has it
// clear exactly when b is 0, which the month and the day must not be.
bool date_in_range(const uint8_t* m) {
  uint64_t w;  // byte k of the record in bits 8k to 8k + 7
  std::memcpy(&w, m, 8);
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
  constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
  // 0x7F less the bound, in the lanes of month (12), day (31), hour (23),
  // minute and second (59).
  constexpr uint64_t kBounds = 0x4444680060730000ULL;
  constexpr uint64_t kBounded = 0x8080800080800000ULL;  // the top bits of those lanes
  constexpr uint64_t kNonZero = 0x0000000080800000ULL;  // month and day
  uint64_t above = (((w & kLow7) + kBounds) | w) & kBounded;
  uint64_t zero = ~(((w & kLow7) + kLow7) | w) & kNonZero;
  return (above | zero) == 0;
}

}  // namespace

int16_t valid_msg(const uint8_t* m) {
  if (!has_three_nuls(m + H_NAMES)) return 1;
  if (!date_in_range(m)) return 2;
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
  // What every record reads or writes, in locals: a store into msg_flags or
  // msg_bd (bytes, which may alias anything) would otherwise have the
  // compiler load the context's members again for the next record.
  const uint16_t nmsgs = x.nmsgs;
  uint16_t* const trans = x.msg_trans.get();
  uint8_t* const msg_flags = x.msg_flags.get();
  uint8_t* const msg_bd = x.msg_bd.get();
  uint16_t* const msgnums = x.msgnums;
  uint16_t highmsg = 0;
  uint16_t i = 1;
  RecordScan scan(r.infile, r.infile.tell());
  for (;;) {
    // The record where it lies in the read chunk; copied into the header
    // buffer only for a dump, a patch or a directory check (a read of the
    // stream, after which the view is gone).
    const uint8_t* h;
    if (scan.next(&h, kHeaderSize) != kHeaderSize) break;
    auto hold = [&] {
      std::memcpy(r.msghdr, h, kHeaderSize);
      h = r.msghdr;
    };
    if (i >= nmsgs) {
      // The tables have room for the records the file held when its length
      // was taken. A file that reads on past it (written to meanwhile, or
      // no plain file at all) is checked no further, and the check is not
      // complete.
      say(r, Code::header_past_length, {i});
      r.index_short = true;
      break;
    }
    uint16_t mnum = get16(h, H_MNUM);
    trans[i] = mnum;
    const uint8_t hdr_deleted = (h[H_STATUS] & HF_DELETED) ? MF_HDR_DELETED : 0;
    if (hdr_deleted) msg_flags[i] = MF_HDR_DELETED;

    if (mnum == kEmptyNumber) {
      // An empty record among the last four whole records is the end of the
      // base; earlier, it is a hole.
      if (static_cast<unsigned>(i) + 4u >= nmsgs) break;
      say(r, Code::eof_invalid, {i});
      hold();
      mark_deleted(r, i, kHighestNumber);
    } else if (mnum == kInvalidNumber) {
      say(r, Code::number_invalid, {i, mnum});
      hold();
      mark_deleted(r, i, kHighestNumber);
    } else {
      if (mnum > highmsg) highmsg = mnum;
      r.console.progress(mnum);
      // A later record with the same number takes it over, unless this one
      // is already deleted in the file and the holder is not: a copy
      // waiting for the squeeze must not stand in for the live message
      // (and lose it its links or its enclosure file).
      if (!hdr_deleted || msgnums[mnum] == 0 || (msg_flags[msgnums[mnum]] & MF_HDR_DELETED))
        msgnums[mnum] = i;
      uint8_t board = h[H_BOARD];
      msg_bd[i] = board;
      if (board == 0 || board > 63) {
        say(r, Code::board_invalid, {board, mnum, i});
        hold();
        mark_deleted(r, i, mnum);
      } else {
        uint8_t flags = static_cast<uint8_t>(hdr_deleted | (h[H_TOPIC] & TF_TDIR));
        if (h[H_STATUS] & HF_ENCLOSED) flags |= MF_ENCLOSED;
        msg_flags[i] = flags;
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
            if (held == 0 || ((msg_flags[held] & MF_HDR_DELETED) && !hdr_deleted))
              x.tboards[board] = i;
            msg_bd[i] |= BD_REACHED;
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
  x.highmsg = highmsg;
  x.last_in_sys = i;
}

}  // namespace keldoran
