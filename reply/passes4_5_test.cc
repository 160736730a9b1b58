#include "reply/passes4_5.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace keldoran
