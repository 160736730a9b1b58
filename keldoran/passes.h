// The passes of a run, in their fixed order. Each takes the run context and
// leaves what later passes need in its working index and counters.
#pragma once

#include "model/context.h"

namespace keldoran {

struct PassEntry {
  // The number in the pass's heading; 0 for a step that prints no heading,
  // kNextNumber for a pass numbered one after the last pass that ran.
  int number;
  // The heading, printed by the driver before the pass runs as
  // "Pass <number>... <heading>"; null with number 0.
  const char* heading;
  // The stable word the JSON log names the stage by.
  const char* stage;
  void (*run)(Run&);
  // Whether the pass runs, asked when its turn comes; null means always.
  bool (*wanted)(const Run&);
};

constexpr int kNextNumber = -1;

extern const PassEntry kPasses[];
extern const int kPassCount;

}  // namespace keldoran
