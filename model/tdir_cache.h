// The topic directory block in memory and what is kept of other blocks, for
// the routines of patch/tdir.h: one block at a time is held, and the chain
// starts of recently searched directories are kept decoded, so that a scan
// meeting the chains of many boards in turn need not read each board's
// block again for every chain.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace keldoran {

constexpr int kTdirSize = 3072;
// The text file is only read a directory block at a time: a few blocks of
// read-ahead serve a scan through the directories in order.
constexpr size_t kTextChunk = 4 * kTdirSize;

struct TdirCache {
  // The directory buffer and its one-entry cache: the physical number of the
  // directory whose block it holds (0: none) and that directory's message
  // number.
  uint8_t tdir[kTdirSize] = {};
  uint16_t curtdir = 0;
  uint16_t curtmsg = 0;

  // Kept equal to MSG.BBS: put_tdir refreshes a directory's slot when it
  // writes the block.
  struct Starts {
    uint16_t P = 0;    // physical number of the directory; 0: slot empty
    uint16_t msg = 0;  // its message number
    uint16_t start[64] = {};
  };
  static constexpr int kStartSlots = 256;
  std::vector<Starts> starts;
};

}  // namespace keldoran
