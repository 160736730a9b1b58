// Topic directory blocks: the 3072-byte text of a topic directory message
// in MSG.BBS, 64 entries of 48 bytes. An entry holds a 25-character topic
// name ("/A" first marks a free entry), the start of the topic chain as 4
// upper-case hex digits, and a 19-character tail nothing reads. A valid
// block begins "TDIR\r" and holds no 0 byte.
//
// One block at a time is held in the run's buffer under a one-entry cache
// (curtdir, curtmsg). A look-up in another directory, or an entry added to
// one, loads that directory's block over it: the entries of a directory are
// therefore reached only through calls that name the directory and find
// its block still the one held (load it again first), so that no entry is
// read from, or written back over, another directory's block. Headers are
// read into a local buffer with the header stream's position kept, so the
// scans can call these in mid-file.
#pragma once

#include <cstdint>

#include "model/context.h"

namespace keldoran {

constexpr int kTdirEntries = 64;
constexpr int kTdirEntrySize = 48;
constexpr int E_NAME = 0;
constexpr int E_START = 25;
constexpr int E_TAIL = 29;

// The value of one hex digit character, as the directory format reads it:
// '0'-'9' and 'A'-'F' give their value, anything else some 8-bit value.
uint8_t hex(uint8_t c);

// Loads the block of tdir message P; returns its message number, 0 when the
// block cannot be loaded (its header or text could not be read). The part
// of a block that the text file ends in is zero, and the block is not kept
// as curtdir: a later load reads it again.
uint16_t get_tdir(Run& r, uint16_t P);
// Fix mode: writes the buffer back as the block of P, which it must hold.
// False (reported and counted in unwritten) when it could not be written;
// true otherwise.
bool put_tdir(Run& r, uint16_t P);
// 0 when M is listed as a chain start in P's block, or the block cannot be
// loaded; otherwise the directory's message number.
uint16_t look_up_tdir(Run& r, uint16_t P, uint16_t M);
// 1 when P's text is a valid block.
int is_tdir(Run& r, uint16_t P);

// The block of directory P in the buffer. The buffer must hold it, loaded
// whole (get_tdir) since any other directory was: else the run stops here,
// with a line on stderr, rather than work on another directory's entries.
uint8_t* held_tdir(Run& r, uint16_t P);

// Entry k of directory P's block, which the buffer must hold.
inline uint8_t* tdir_entry(Run& r, uint16_t P, int k) {
  return held_tdir(r, P) + k * kTdirEntrySize;
}
uint16_t entry_start(Run& r, uint16_t P, int k);
void set_entry_start(Run& r, uint16_t P, int k, uint16_t v);
inline bool entry_is_free(Run& r, uint16_t P, int k) {
  const uint8_t* e = tdir_entry(r, P, k);
  return e[0] == '/' && e[1] == 'A';
}

}  // namespace keldoran
