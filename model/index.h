// The working index: the in-memory tables that the passes build and hand on.
//
// Two kinds of number meet here. A physical number is a record's 1-based
// place in MSGHDR.BBS; a message number is what the record carries in mnum.
// msgnums maps message number to physical number (0: no record carries it),
// msg_trans with find_msg maps back. Every per-record table is one array
// indexed by physical number, so that an access in a scan's inner loop is
// one load. The three 16-bit tables are taken in two parts all the same,
// the entries below TABLE_SPLIT first and the rest by growing the array
// afterwards, so that a base too large for the memory at hand is refused
// with the name of the part that could not be had ("tblink1" for the
// entries of msg_tblink from TABLE_SPLIT on). About 8 bytes per record plus
// the 128 KiB of msgnums, part of the index itself and cleared by giving
// its pages back, so that a base of no records never touches them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "model/marks.h"

namespace keldoran {

constexpr uint16_t TABLE_SPLIT = 32750;
constexpr int kBoards = 64;

// Bits of msg_flags.
// MF_HDR_DELETED: the header carried HF_DELETED when Pass 1 read it. The
// sequence test of Pass 2 reads it, to keep numbers already given up on by an
// earlier deletion out of the comparison, and Pass 3, which enters no message
// waiting for the squeeze into a directory.
constexpr uint8_t MF_HDR_DELETED = 0x01;
// MF_TOPIC_ZEROED: fix mode has written zeros over both topic links of the
// record in this run and written nothing there since. Zeroing them again
// (a record cleared as a neighbour and then for itself) needs no write.
constexpr uint8_t MF_TOPIC_ZEROED = 0x02;
constexpr uint8_t MF_TDIR = 0x04;
constexpr uint8_t MF_ENCLOSED = 0x08;
constexpr uint8_t MF_BAD_WFLINK = 0x10;
constexpr uint8_t MF_DELETED = 0x20;
constexpr uint8_t MF_WFLINK_SEEN = 0x40;
constexpr uint8_t MF_RECOVER = 0x80;

// Bits of msg_bd.
constexpr uint8_t BD_BOARD = 0x7F;
constexpr uint8_t BD_REACHED = 0x80;

// Zero-filled allocation of count entries of size bytes: a new table when
// table is null, else table (of old entries) grown to count, the entries
// added zeroed. Null when the memory cannot be had, table left as it was.
// Tests swap it to make a chosen step fail. The tables are pages of their
// own, which come zeroed and grow without a copy: nothing clears them.
using ZeroAlloc = void* (*)(void* table, size_t old, size_t count, size_t size);
void* zero_alloc(void* table, size_t old, size_t count, size_t size);
// Gives back a table of zero_alloc of count entries.
void free_table(void* table, size_t count, size_t size);

// Owns a table of zero_alloc; knows its size, which giving it back takes.
struct TableDeleter {
  size_t bytes = 0;
  void operator()(void* p) const { free_table(p, bytes, 1); }
};
template <class T>
using Table = std::unique_ptr<T[], TableDeleter>;

struct WorkingIndex {
  WorkingIndex();  // clears msgnums

  uint16_t nmsgs = 0;        // the tables' entries: the header file's whole records plus one
  uint16_t highmsg = 0;      // the highest message number a record carries, from Pass 1
  uint16_t last_in_sys = 0;  // the record Pass 1 stopped at: every later pass ends there
  // Set by Pass 1 when the numbers its records carry rise, leaving out the
  // numbers already given up on: the sequence test then finds no record
  // out of sequence without looking. False until then: the test looks.
  bool numbers_rise = false;

  uint16_t msgnums[65536];  // zero from the constructor on
  Table<uint16_t> msg_trans;
  Table<uint16_t> msg_tblink;
  Table<uint16_t> msg_tflink;
  Table<uint8_t> msg_flags;
  Table<uint8_t> msg_bd;
  uint16_t tboards[kBoards] = {};
  uint16_t stranded[kBoards] = {};
  // Records that were topic directories when the run began and lost
  // MF_TDIR to a deletion in it (a false directory, one out of sequence):
  // their own links belong to no chain, and Pass 3 excuses a predecessor
  // entry that one of them left behind.
  Marks tdir_lost;

  // Allocates the tables for nmsgs entries in their fixed order: the first
  // parts of msg_tblink, msg_tflink and msg_trans, msg_flags, msg_bd, then
  // the rest of the three. Returns 0, or the 1-based row of the first step
  // that could not be had. The tables are then faulted in, at once, and
  // msgnums with them on a base of more than a few records.
  int allocate(uint16_t n, ZeroAlloc alloc = &zero_alloc);

  uint16_t primary_count() const { return nmsgs > TABLE_SPLIT ? TABLE_SPLIT : nmsgs; }
  uint16_t overflow_count() const { return nmsgs > TABLE_SPLIT ? nmsgs - TABLE_SPLIT : 0; }

  uint16_t& trans(uint16_t p) { return msg_trans[p]; }
  uint16_t& tblink(uint16_t p) { return msg_tblink[p]; }
  uint16_t& tflink(uint16_t p) { return msg_tflink[p]; }

  void lose_tdir(uint16_t p) {
    if (tdir_lost.empty()) tdir_lost.assign(nmsgs);
    if (p < tdir_lost.size()) tdir_lost.set(p);
  }
  bool lost_tdir(uint16_t p) const { return p < tdir_lost.size() && tdir_lost.test(p); }

  // Zeroes the link table entries of physical numbers 0 to end - 1.
  void clear_links(uint16_t end);

  // The message number that physical record i carried when Pass 1 read it.
  uint16_t find_msg(uint16_t i) { return trans(i); }

  // The board of record p as an index into tboards and stranded, or -1 when
  // the value (kept on records deleted for their board) is 64 or more.
  int board_index(uint16_t p) const {
    int b = msg_bd[p] & BD_BOARD;
    return b < kBoards ? b : -1;
  }
  // tboards of record p's board; 0 for a board value beyond the table.
  uint16_t tboard_of(uint16_t p) const {
    int b = board_index(p);
    return b < 0 ? 0 : tboards[b];
  }
};

// The name of the table that row k (1-based) of the allocation is for, as the
// failure line names it.
const char* allocation_failure_table(int row);

}  // namespace keldoran
