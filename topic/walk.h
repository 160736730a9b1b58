// Walks along topic chains in the working index, safe on loops.
//
// A chain is followed forwards through successor entries (msg_tblink) or
// backwards through predecessor entries (msg_tflink). The tables Pass 2
// builds hold no loop, but a directory's forward link and the links the
// repairs set can close one, so every walk marks the records it reaches (the
// marking of a topic, mark_topic, by BD_REACHED until it meets a record
// marked before): it never steps onto a record twice, and so takes at most
// one step per record. A loop is reported once per run and cut at the link
// that closes it, unless it runs through a directory, which is left to the
// sysop.
#pragma once

#include <cstdint>

#include "model/context.h"

namespace keldoran {

enum class WalkWay { kForward, kBackward };

// Reports the loop that a walk going `way` closes by the step from message
// `from` to message `to`, unless this run has reported that loop already.
void report_loop(Run& r, WalkWay way, uint16_t from, uint16_t to);

// One walk. Everything it does at each step is here, where the callers'
// loops see it, and it hands no pointer to itself out, so that the compiler
// may keep its marks and count in registers while the loop stores into the
// index tables.
class Walk {
 public:
  Walk(Run& r, WalkWay way) : r_(r), way_(way), on_(r.walks.on.next_walk()) {}
  ~Walk() { r_.walks.steps += steps_; }
  Walk(const Walk&) = delete;
  Walk& operator=(const Walk&) = delete;

  // Notes that the walk has reached physical number p. False when it had
  // been there before in this walk: it has come round a loop.
  bool reach(uint16_t p) {
    ++steps_;
    if (on_.test(p)) return false;
    on_.set(p);
    return true;
  }

  // Reports the loop that the step from message `from` back to message `to`
  // closes, unless this run has reported that loop already.
  void report_loop(uint16_t from, uint16_t to) { keldoran::report_loop(r_, way_, from, to); }

 private:
  Run& r_;
  WalkWay way_;
  WalkStamps::Pen on_;
  uint64_t steps_ = 0;  // added to the run's count when the walk ends
};

}  // namespace keldoran
