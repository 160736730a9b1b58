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
// test of Pass 2 the records that already carried HF_DELETED and whether
// the numbers rise.
#include "scan/pass1.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <set>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "linux/signals.h"
#include "model/fast_paths.h"
#include "model/quiet_run.h"
#include "patch/patch.h"
#include "patch/tdir.h"
#include "report/say.h"

namespace keldoran {

namespace {

// Whether the 62 bytes of the name area hold three NULs (the two names and
// the subject each end in one).
#if defined(__SSE2__)
// Sixteen bytes at a time, the last load (bytes 46 to 61) overlapping the
// one before it, its first two lanes shifted out (they come in as zeros).
// The smaller of a byte and 1 is 1 for every byte but a NUL: those summed
// over the lanes count the bytes of the area that are not NULs, and the
// area holds three NULs when that count is at most 59.
inline bool has_three_nuls(const uint8_t* area) {
  const __m128i one = _mm_set1_epi8(1);
  auto not_nul = [&](int k) {
    return _mm_min_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(area + k)), one);
  };
  __m128i lanes = _mm_add_epi8(_mm_add_epi8(not_nul(0), not_nul(16)),
                               _mm_add_epi8(not_nul(32), _mm_srli_si128(not_nul(46), 2)));
  __m128i halves = _mm_sad_epu8(lanes, _mm_setzero_si128());  // a sum for each 8 lanes
  return _mm_cvtsi128_si32(halves) + _mm_extract_epi16(halves, 4) <= 62 - 3;
}
#else
// Elsewhere counted plainly, which the compiler vectorises as it can.
inline bool has_three_nuls(const uint8_t* area) { return std::count(area, area + 62, 0) >= 3; }
#endif

// Whether the date and time bytes 2 to 7 (month, day, a byte no check
// reads, hour, minute, second) are in their ranges.
#if defined(__SSE2__) && defined(__x86_64__)
// All at once, a byte to a lane: each byte less its lowest value (wrapping,
// so that a byte below it comes out high) is in range when it is at most
// the width of its range (255 for the bytes not checked), and the
// saturating subtraction of that width leaves zero in every lane that is.
inline bool date_in_range(const uint8_t* m) {
  const __m128i minus_lowest = _mm_setr_epi8(0, 0, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m128i width =
      _mm_setr_epi8(-1, -1, 11, 30, -1, 23, 59, 59, -1, -1, -1, -1, -1, -1, -1, -1);
  __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(m));
  __m128i over = _mm_subs_epu8(_mm_add_epi8(v, minus_lowest), width);
  return _mm_cvtsi128_si64(over) == 0;  // the eight lanes of the load
}
#else
inline bool date_in_range(const uint8_t* m) {
  return m[H_MONTH] - 1u < 12u && m[H_DAY] - 1u < 31u && m[H_HOUR] <= 23 && m[H_MINUTE] <= 59 &&
         m[H_SECOND] <= 59;
}
#endif

// valid_msg, inlined into the scan.
inline int16_t header_fault(const uint8_t* m) {
  if (!has_three_nuls(m + H_NAMES)) return 1;
  if (!date_in_range(m)) return 2;
  return 0;
}

// A directory's topic bit is copied into msg_flags as it is, and a usual
// record's number and board are each told by one comparison.
static_assert(TF_TDIR == MF_TDIR, "the header's directory bit is the index's");
static_assert(kEmptyNumber == 0 && kInvalidNumber == 65535, "a usual number is 1 to 65534");
static_assert(kBoards == 64, "a usual board is 1 to 63");

}  // namespace

int16_t valid_msg(const uint8_t* m) { return header_fault(m); }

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
  const size_t nmsgs = x.nmsgs;
  uint16_t* const trans = x.msg_trans.get();
  uint8_t* const msg_flags = x.msg_flags.get();
  uint8_t* const msg_bd = x.msg_bd.get();
  uint16_t* const msgnums = x.msgnums;
  uint16_t highmsg = 0;
  // Whether the numbers still in play rise (all but 0, 65535, and 65534 on a
  // deleted header, as the sequence test of Pass 2 leaves them out): while
  // they do, that test has nothing to judge.
  bool rising = true;
  uint16_t last_in_play = 0;
  size_t i = 1;  // the physical number, below nmsgs where it is used: it fits 16 bits

  // A usual record carries a number other than 0 and 65535, is not deleted
  // in the file, names a board from 1 to 63, does not claim to be a
  // directory and passes valid_msg: it needs no report line, no repair and
  // no read of its directory block. Takes record i (at h) when it is one,
  // giving it the entries the steps in full below would give it, and says
  // whether it was; any other record is left as it was, for those steps.
  // Both the run of usual records and the steps in full take one through
  // here, so the two cannot differ on what a usual record is.
  auto take_usual = [&](const uint8_t* h, size_t at) {
    const uint32_t mnum = get16(h, H_MNUM);
    const uint8_t status = h[H_STATUS], board = h[H_BOARD];
    if ((mnum - 1 >= kInvalidNumber - 1u) | ((status & HF_DELETED) != 0) |
        ((h[H_TOPIC] & TF_TDIR) != 0) | (board - 1u >= 63u)) [[unlikely]]
      return false;
    if (header_fault(h) != 0) [[unlikely]]
      return false;
    trans[at] = static_cast<uint16_t>(mnum);
    msgnums[mnum] = static_cast<uint16_t>(at);
    msg_bd[at] = board;
    msg_flags[at] = (status & HF_ENCLOSED) ? MF_ENCLOSED : 0;
    if (mnum > highmsg) highmsg = static_cast<uint16_t>(mnum);
    if (mnum <= last_in_play) [[unlikely]]
      rising = false;
    last_in_play = static_cast<uint16_t>(mnum);
    return true;
  };
  // The usual records from physical number `from` to end (not included),
  // the first at h: returns the physical number of the first record that
  // is not usual, or end. The progress counter is printed only every so
  // many records, and take_quiet_run hands over only records before the
  // next one due: for each of these, all the counter would do is check
  // for a stop signal, which poll_stop does here, and take_quiet_run
  // counts them off afterwards. Nothing else here makes a call, so that
  // the tables and the numbers seen stay in registers.
  auto take_run = [&](const uint8_t* h, size_t from, size_t end) {
    for (; from < end; ++from, h += kHeaderSize) {
      poll_stop();
      if (!take_usual(h, from)) return from;
    }
    return end;
  };

  RecordScan scan(r.infile, r.infile.tell());
  for (;;) {
    // The usual records that follow in the read chunk, within the tables
    // and up to the next record whose progress counter would be printed.
    if constexpr (kFastPaths)
      i = take_quiet_run(scan, r.console, i, i < nmsgs ? nmsgs - i : 0, take_run);
    // The next record in full, where it lies in the read chunk; copied into
    // the header buffer only for a dump, a patch or a directory check (a
    // read of the stream, after which the view is gone).
    RecordView view;
    if (scan.next(&view, kHeaderSize) != kHeaderSize) break;
    RecordView h = view;  // not the one whose address the scan takes: kept in a register
    auto hold = [&] {
      std::memcpy(r.msghdr, h, kHeaderSize);
      h = r.msghdr;
    };
    if (i >= nmsgs) [[unlikely]] {
      // The tables have room for the records the file held when its length
      // was taken. A file that reads on past it (written to meanwhile, or
      // no plain file at all) is checked no further, and the check is not
      // complete.
      say(r, Code::header_past_length, {i});
      r.index_short = true;
      break;
    }
    uint16_t mnum = get16(h, H_MNUM);
    if (kFastPaths && take_usual(h, i)) {
      r.console.progress(mnum);
      ++i;
      continue;
    }
    trans[i] = mnum;
    const uint8_t hdr_deleted = (h[H_STATUS] & HF_DELETED) ? MF_HDR_DELETED : 0;
    if (hdr_deleted) msg_flags[i] = MF_HDR_DELETED;

    if (mnum == kEmptyNumber) [[unlikely]] {
      // An empty record among the last four whole records is the end of the
      // base; earlier, it is a hole.
      if (i + 4u >= nmsgs) break;
      say(r, Code::eof_invalid, {i});
      hold();
      mark_deleted(r, i, kHighestNumber);
    } else if (mnum == kInvalidNumber) [[unlikely]] {
      say(r, Code::number_invalid, {i, mnum});
      hold();
      mark_deleted(r, i, kHighestNumber);
    } else {
      if (mnum > highmsg) highmsg = mnum;
      if (mnum != kHighestNumber || !hdr_deleted) {
        if (mnum <= last_in_play) [[unlikely]]
          rising = false;
        last_in_play = mnum;
      }
      r.console.progress(mnum);
      // A later record with the same number takes it over, unless this one
      // is already deleted in the file and the holder is not: a copy
      // waiting for the squeeze must not stand in for the live message
      // (and lose it its links or its enclosure file).
      if (!hdr_deleted || msgnums[mnum] == 0 || (msg_flags[msgnums[mnum]] & MF_HDR_DELETED))
        msgnums[mnum] = i;
      uint8_t board = h[H_BOARD];
      msg_bd[i] = board;
      if (board == 0 || board > 63) [[unlikely]] {
        say(r, Code::board_invalid, {board, mnum, i});
        hold();
        mark_deleted(r, i, mnum);
      } else {
        uint8_t flags = static_cast<uint8_t>(hdr_deleted | (h[H_TOPIC] & TF_TDIR));
        if (h[H_STATUS] & HF_ENCLOSED) flags |= MF_ENCLOSED;
        msg_flags[i] = flags;
        if (flags & MF_TDIR) [[unlikely]] {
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
        } else if (int16_t e = header_fault(h); e != 0) [[unlikely]] {
          say(r, Code::header_invalid, {mnum, e, i});
          hold();
          mark_deleted(r, i, mnum);
        }
      }
    }
    ++i;
  }
  x.highmsg = highmsg;
  x.numbers_rise = rising;
  x.last_in_sys = static_cast<uint16_t>(i);
}

}  // namespace keldoran
