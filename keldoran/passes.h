// The passes of a run, in their fixed order. Each takes the run context and
// leaves what later passes need in its working index and counters.
#pragma once

#include "model/context.h"

namespace keldoran {

struct PassEntry {
  const char* name;
  void (*run)(Run&);
  // Whether the pass runs, asked when its turn comes; null means always.
  bool (*wanted)(const Run&);
};

extern const PassEntry kPasses[];
extern const int kPassCount;

}  // namespace keldoran
