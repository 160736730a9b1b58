// Walks along topic chains in the working index, safe on loops.
//
// A chain is followed forwards through successor entries (msg_tblink) or
// backwards through predecessor entries (msg_tflink). The tables Pass 2
// builds hold no loop, but a directory's forward link and the links the
// repairs set can close one, so every walk keeps a mark per record: it never
// steps onto a record twice, and so takes at most one step per record. A
// loop is reported once per run and cut at the link that closes it, unless
// it runs through a directory, which is left to the sysop.
#pragma once

#include <cstdint>

#include "model/context.h"

namespace keldoran {

enum class WalkWay { kForward, kBackward };

class Walk {
 public:
  Walk(Run& r, WalkWay way);

  // Notes that the walk has reached physical number p. False when it had
  // been there before in this walk: it has come round a loop.
  bool reach(uint16_t p);

  // Reports the loop that the step from message `from` back to message `to`
  // closes, unless this run has reported that loop already.
  void report_loop(uint16_t from, uint16_t to);

 private:
  Run& r_;
  WalkWay way_;
};

}  // namespace keldoran
