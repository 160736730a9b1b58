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

// Pass 4 takes the usual headers of the read chunk in runs and judges the
// rest one by one. A base of 1500 headers (three chunks) with links of
// every kind, at random from a fixed seed: answered pairs, blinks and
// flinks claimed twice or not answered, links to no record, headers
// deleted on disk and records Pass 1 deletes. Judged with a chunk that
// holds one header (every header judged on its own), it must come out the
// same: the report, the link tables Pass 5 reads, the file after a fix.
TEST(CheckBlinkFlink, RunsOfUsualHeadersJudgedAsOneByOne) {
  const uint16_t n = 1500;
  for (uint32_t seed : {1u, 2u, 3u}) {
    for (int fixup : {0, 1}) {
      uint32_t state = seed;
      auto roll = [&](uint32_t below) {
        state = state * 1103515245u + 12345u;
        return (state >> 8) % below;
      };
      std::vector<uint16_t> blink(n + 1), flink(n + 1);
      for (uint16_t m = 2; m <= n; ++m) {
        uint32_t kind = roll(100);
        if (kind < 50) {
          // A reply to one of the messages just before, answered when that
          // one's flink is still free (and then, rarely, not answered).
          uint16_t e = static_cast<uint16_t>(m > 4 ? m - 1 - roll(4) : m - 1);
          if (flink[e] == 0) {
            blink[m] = e;
            if (roll(50) != 0) flink[e] = m;
          } else if (roll(10) == 0) {
            blink[m] = e;  // a second claim on e
          }
        } else if (kind < 53) {
          flink[m - 1] = static_cast<uint16_t>(m + roll(3));  // maybe claimed twice, or too far
        } else if (kind < 55) {
          blink[m] = static_cast<uint16_t>(n + 1 + roll(5));  // no record carries it
        }
      }
      std::vector<uint8_t> b;
      for (uint16_t m = 1; m <= n; ++m) {
        put_message(b, m, blink[m], flink[m]);
        uint8_t* rec = &b[b.size() - kHeaderSize];
        if (roll(60) == 0) rec[H_STATUS] |= HF_DELETED;
        if (roll(80) == 0) rec[H_BOARD] = 0;
      }
      std::string report[2];
      std::vector<uint16_t> tables[2];
      std::vector<uint8_t> after[2];
      for (int one_by_one : {0, 1}) {
        MemoryRun m(b);
        keldoran::Run& r = m.r();
        r.fixup = fixup;
        pass1(r);
        pass2(r);
        r.infile = one_by_one ? Stream(m.open(m.kHdr), kHeaderSize) : Stream(m.open(m.kHdr));
        check_blink_flink(r);
        check_reply_answers(r);
        report[one_by_one] = m.text();
        WorkingIndex& x = r.idx;
        tables[one_by_one].assign(x.msg_tblink.get(), x.msg_tblink.get() + x.nmsgs);
        tables[one_by_one].insert(tables[one_by_one].end(), x.msg_tflink.get(),
                                  x.msg_tflink.get() + x.nmsgs);
        after[one_by_one] = m.hdr();
      }
      std::string what = "seed " + std::to_string(seed) + " fixup " + std::to_string(fixup);
      EXPECT_NE(report[0].find("is already a blink for"), std::string::npos) << what;
      EXPECT_NE(report[0].find("is already a flink for"), std::string::npos) << what;
      EXPECT_EQ(report[0], report[1]) << what;
      EXPECT_TRUE(tables[0] == tables[1]) << what;
      EXPECT_TRUE(after[0] == after[1]) << what;
    }
  }
}

}  // namespace
}  // namespace keldoran
