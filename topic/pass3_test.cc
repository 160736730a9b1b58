#include "topic/pass3.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/harness/memory_run.h"

namespace keldoran {
namespace {

using test::MemoryRun;

// Pass 3 passes over deleted and reached records eight at a time and in
// the counter's runs, and looks at every other record on its own: each
// such record, and only those, has its predecessor entry judged, once and
// in order, wherever it falls among the eights and the runs, and wherever
// the earlier passes left the counter. 300 records on a board without a
// directory, each naming as its predecessor record 300's message, which
// names no successor: every record judged is reported, and loses the
// entry.
TEST(CheckChains, JudgesEveryRecordNotPassedOverAcrossEightsAndRuns) {
  const uint16_t n = 300;
  std::set<uint16_t> judged = {1,  2,  7,  8,  9,  15,  16,  17,  24,
                               62, 63, 64, 65, 66, 127, 128, 129, 299};
  for (uint16_t p = 100; p < 140; p += 3) judged.insert(p);
  for (int earlier_calls : {0, 1, 5, 62, 63, 64}) {
    MemoryRun m(std::vector<uint8_t>(size_t{n} * kHeaderSize));
    keldoran::Run& r = m.r();
    WorkingIndex& x = r.idx;
    for (uint16_t p = 1; p <= n; ++p) {
      x.trans(p) = p;
      x.msgnums[p] = p;
      x.msg_bd[p] = 1;
      x.tflink(p) = n;
      // The others passed over: deleted now, deleted in the file, or
      // reached from a directory.
      if (!judged.count(p) && p != n) {
        if (p % 3 == 0) x.msg_flags[p] = MF_DELETED;
        if (p % 3 == 1) x.msg_flags[p] = MF_HDR_DELETED;
        if (p % 3 == 2) x.msg_bd[p] |= BD_REACHED;
      }
    }
    x.msg_bd[n] |= BD_REACHED;
    x.last_in_sys = n + 1;
    for (int k = 0; k < earlier_calls; ++k) r.console.progress(0);

    check_chains(r);

    std::vector<std::string> lines = m.lines_from("Message number");
    std::vector<std::string> want;
    for (uint16_t p : judged)
      want.push_back("Message number " + std::to_string(p) + " is not properly blink/flink");
    EXPECT_EQ(lines, want) << earlier_calls;
    for (uint16_t p = 1; p < n; ++p)
      EXPECT_EQ(x.tflink(p), judged.count(p) ? 0 : n) << p << " " << earlier_calls;
    // And the counter has counted a call for record 0 and one for each
    // record, as many as one at a time would have made.
    Console one_at_a_time = Console::none();
    for (int k = 0; k < earlier_calls + n + 1; ++k) one_at_a_time.progress(0);
    EXPECT_EQ(r.console.quiet_ahead(1000), one_at_a_time.quiet_ahead(1000)) << earlier_calls;
  }
}

// Where most boards have no directory, Pass 3 passes over eight records at
// once as well: a record on such a board with no predecessor entry has
// nothing to be judged on. Every one with an entry is judged, in order,
// wherever it falls among the eights. 300 records on boards 1 to 7, of
// which boards 1 to 3 have a directory (their records reached, as a walk
// from it leaves them); the records judged name record 300's message,
// which names no successor.
TEST(CheckChains, JudgesEveryEntryWhereMostBoardsHaveNoDirectory) {
  const uint16_t n = 300;
  std::set<uint16_t> judged = {1,  2,  7,  8,   9,   15,  16,  17,  24,  62,
                               63, 64, 65, 100, 101, 295, 296, 297, 298, 299};
  MemoryRun m(std::vector<uint8_t>(size_t{n} * kHeaderSize));
  keldoran::Run& r = m.r();
  WorkingIndex& x = r.idx;
  for (int b = 1; b <= 3; ++b) x.tboards[b] = n;
  for (uint16_t p = 1; p <= n; ++p) {
    x.trans(p) = p;
    x.msgnums[p] = p;
    x.msg_bd[p] = static_cast<uint8_t>(judged.count(p) ? 4 : 1 + p % 7);
    if (x.msg_bd[p] <= 3) x.msg_bd[p] |= BD_REACHED;
    if (judged.count(p)) x.tflink(p) = n;
  }
  x.msg_bd[n] = 1 | BD_REACHED;
  x.last_in_sys = n + 1;

  check_chains(r);

  std::vector<std::string> lines = m.lines_from("Message number");
  std::vector<std::string> want;
  for (uint16_t p : judged)
    want.push_back("Message number " + std::to_string(p) + " is not properly blink/flink");
  EXPECT_EQ(lines, want);
  for (uint16_t p = 1; p < n; ++p) EXPECT_EQ(x.tflink(p), 0) << p;
}

}  // namespace
}  // namespace keldoran
