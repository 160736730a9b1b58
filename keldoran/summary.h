// How a run ends: the report's last lines and the exit code, decided once
// from the run's counters. The report prints the decision and the JSON
// log's summary line carries it, so that the two cannot disagree.
#pragma once

#include "model/context.h"

namespace keldoran {

struct Verdict {
  // "Attempted to correct", "Would have corrected", "No errors detected",
  // or no count at all (nothing counted, yet not clean).
  enum class Line { kAttempted, kWouldHave, kClean, kNoCount };
  Line line = Line::kClean;
  int fixed = 0;  // repairs made (fix mode) or described (report mode)
  // The advice lines under the count (none under "No errors detected").
  bool squeeze = false;
  bool topics = false;
  bool again = false;
  // False when the report ends "Could not read all of the message base -
  // the check is not complete!".
  bool complete = true;
  int unwritten = 0;  // repairs fix mode could not write, said in the last line
  int exit_code = 0;  // before the commit, which may still fail
};

Verdict decide_verdict(const Run& r);

// The report's last lines for v.
void say_verdict(Run& r, const Verdict& v);

}  // namespace keldoran
