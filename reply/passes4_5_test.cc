#include "reply/passes4_5.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

#include "scan/pass1.h"
#include "scan/pass2.h"
#include "tests/harness/memory_run.h"

namespace keldoran {
namespace {

using test::MemoryRun;

void put_message(std::vector<uint8_t>& b, uint16_t num, uint16_t blink, uint16_t flink) {
  uint8_t rec[kHeaderSize] = {};
  put16(rec, H_MNUM, num);
  rec[H_MONTH] = 1;
  rec[H_DAY] = 1;
  rec[H_HOUR] = 12;
  rec[H_BOARD] = 1;
  put16(rec, H_BLINK, blink);
  put16(rec, H_FLINK, flink);
  b.insert(b.end(), rec, rec + kHeaderSize);
}

// When a header cannot be read again, the claims of the records after it are
// unknown: the scan stops, says so, and Pass 5 judges nothing, since it would
// zero 1's flink, which 3 (unread) answers.
TEST(CheckBlinkFlink, HeaderThatCannotBeReadStopsTheJudging) {
  struct {
    const char* what;
    bool fail_reads;
    size_t keep_records;
    const char* line;
  } rows[] = {
      {"read error", true, 3,
       "Could not read physical message number 1: Input/output error - reply links not "
       "checked further\n"},
      {"file cut short", false, 2,
       "Could not read physical message number 3: the file has become shorter - reply links "
       "not checked further\n"},
  };
  for (const auto& row : rows) {
    std::vector<uint8_t> b;
    put_message(b, 1, 0, 3);
    put_message(b, 2, 0, 0);
    put_message(b, 3, 1, 0);
    MemoryRun m(b);
    keldoran::Run& r = m.r();
    r.fixup = 1;
    pass1(r);
    pass2(r);
    std::string before = m.text();
    m.hdr().resize(row.keep_records * kHeaderSize);
    if (row.fail_reads) m.fs.plan.fail_reads_of.insert(m.kHdr);
    r.infile = Stream(m.open(m.kHdr));  // nothing read ahead
    check_blink_flink(r);
    check_reply_answers(r);
    EXPECT_EQ(m.text().substr(before.size()), row.line) << row.what;
    EXPECT_EQ(r.fixed, 0) << row.what;
    EXPECT_EQ(r.incomplete, 1) << row.what;
    EXPECT_EQ(m.fs.writes_of[m.kHdr], 0) << row.what;
  }
}

// Pass 5 judges the messages that make no look at the terminal in runs, and
// each 64th on its own: every message is judged once and in order, at the
// ends of the runs too. 300 messages; the flink of each message before a
// target names it unanswered, and the other odd messages' flinks are
// answered. The targets from 60 to 130 hold a message of each place in
// the counter's runs, wherever the earlier passes left the count.
TEST(CheckReplyAnswers, JudgesEveryMessageAcrossTheCounterRuns) {
  std::set<uint16_t> targets = {2, 193, 299, 300};
  for (uint16_t t = 60; t <= 130; ++t) targets.insert(t);
  const uint16_t n = 300;
  auto flink = [&](uint16_t m) -> uint16_t {
    return m < n && (targets.count(m + 1) || m % 2 == 1) ? m + 1 : 0;
  };
  for (int fixup : {0, 1}) {
    std::vector<uint8_t> b;
    std::string expected;
    for (uint16_t m = 1; m <= n; ++m) {
      bool answer = !targets.count(m) && m > 1 && flink(m - 1) == m;
      put_message(b, m, answer ? m - 1 : 0, flink(m));
      if (targets.count(m))
        expected += "Message number " + std::to_string(m - 1) +
                    " is not properly blink/flink\n   ==> Flink for message " +
                    std::to_string(m - 1) + (fixup ? " has been zeroed\n" : " would be zeroed\n");
    }
    MemoryRun m(b);
    keldoran::Run& r = m.r();
    r.fixup = fixup;
    pass1(r);
    pass2(r);
    check_blink_flink(r);
    std::string before = m.text();
    check_reply_answers(r);
    EXPECT_EQ(m.text().substr(before.size()), expected) << fixup;
    EXPECT_EQ(std::abs(r.fixed), static_cast<int>(targets.size())) << fixup;
  }
}

}  // namespace
}  // namespace keldoran
