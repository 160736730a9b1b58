#include "keldoran/summary.h"

#include <gtest/gtest.h>

#include "keldoran/driver.h"
#include "tests/harness/memory_run.h"

namespace keldoran {
namespace {

// The decision from the counters: a check not made for a missing file (the
// user log, the enclosures) makes the run incomplete only where nothing
// else was counted; a part of the base not read always does; a repair not
// written gives exit code 8 under any count.
TEST(Verdict, FromTheCounters) {
  using L = Verdict::Line;
  struct Row {
    int fixed, unwritten, incomplete, unchecked;
    L line;
    bool complete;
    int exit_code;
  } rows[] = {
      {0, 0, 0, 0, L::kClean, true, kExitClean},
      {3, 0, 0, 0, L::kAttempted, true, kExitRepairs},
      {-3, 0, 0, 0, L::kWouldHave, true, kExitRepairs},
      {0, 0, 0, 1, L::kNoCount, false, kExitUnwritten},
      {-2, 0, 0, 1, L::kWouldHave, true, kExitRepairs},
      {2, 0, 1, 0, L::kAttempted, false, kExitUnwritten},
      {0, 0, 1, 0, L::kNoCount, false, kExitUnwritten},
      {0, 2, 0, 0, L::kNoCount, true, kExitUnwritten},
      {5, 2, 0, 1, L::kAttempted, true, kExitUnwritten},
  };
  for (const Row& row : rows) {
    test::MemoryRun m({});
    keldoran::Run& r = m.r();
    r.fixed = row.fixed;
    r.unwritten = row.unwritten;
    r.incomplete = row.incomplete;
    r.unchecked = row.unchecked;
    r.need_zorpa = 1;
    Verdict v = decide_verdict(r);
    std::string what = std::to_string(row.fixed) + " " + std::to_string(row.unwritten) + " " +
                       std::to_string(row.incomplete) + " " + std::to_string(row.unchecked);
    EXPECT_EQ(v.line, row.line) << what;
    EXPECT_EQ(v.complete, row.complete) << what;
    EXPECT_EQ(v.exit_code, row.exit_code) << what;
    EXPECT_EQ(v.fixed, row.fixed < 0 ? -row.fixed : row.fixed) << what;
    EXPECT_EQ(v.unwritten, row.unwritten) << what;
    // Advice only under a count.
    EXPECT_EQ(v.squeeze, row.fixed != 0) << what;
  }
}

}  // namespace
}  // namespace keldoran
