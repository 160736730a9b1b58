/*
 * Runs the patch routines on a header file of three records held in memory, then compares its
 * bytes, the printed text and the run's counters with what is expected. Most cases aim at record
 * 2, so that a stray write on either side would show. The later tests cover report mode, a failing
 * write and a record cut short.
 */
#include "patch/patch.h"

#include <gtest/gtest.h>

#include "tests/harness/memory_run.h"

namespace keldoran {
namespace {

using test::MemoryRun;

// Three records whose every byte differs, so any stray write shows.
std::vector<uint8_t> three_records() {
  std::vector<uint8_t> b(3 * kHeaderSize);
  // The same offset in neighbouring records differs by 128 (128 * 7 modulo 256), so bytes written
  // to the wrong record show. Record 2 has no zero byte in this pattern, so every byte zeroed
  // there counts as a change.
  for (size_t k = 0; k < b.size(); ++k) b[k] = static_cast<uint8_t>(k * 7 + 1);
  return b;
}

// The bytes of record a that differ from before, as offset -> new value.
std::map<int, int> changed(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after,
                           uint16_t a) {
  std::map<int, int> out;
  for (size_t k = 0; k < before.size(); ++k)
    if (before[k] != after[k]) {
      // Byte 215 is in record 2: 215 / 128 is 1, which is a - 1, and its offset there is 215 % 128
      // = 87.
      EXPECT_EQ(k / kHeaderSize, a - 1u) << "a patch of record " << a << " touched byte " << k;
      out[static_cast<int>(k % kHeaderSize)] = after[k];
    }
  return out;
}

TEST(Patch, EachPrimitiveChangesOnlyItsBytes) {
  struct {
    const char* what;
    void (*patch)(keldoran::Run&);
    // What record 2 holds in these bytes before the patch. The blink row sets the reply bit, 0x04,
    // and expects it to stay; the reply row turns 0x0C into 0x08.
    uint8_t status, topic;
    std::map<int, int> want;
    const char* line;
  } rows[] = {
      {"blink",
       [](keldoran::Run& r) { break_blink(r, 2, 300); },
       0x04,
       0,
       {{87, 0}, {88, 0}},
       "   ==> Blink for message 300 has been zeroed\n"},
      {"flink",
       [](keldoran::Run& r) { break_flink(r, 2, 300); },
       0,
       0,
       {{89, 0}, {90, 0}},
       "   ==> Flink for message 300 has been zeroed\n"},
      {"wflink",
       [](keldoran::Run& r) { break_wflink(r, 2, 300); },
       0,
       0,
       {{91, 0}, {92, 0}},
       "   ==> WFlink for message 300 has been zeroed\n"},
      {"repnum clears HF_REPLY",
       [](keldoran::Run& r) { break_repnum(r, 2, 300); },
       0x0C,
       0,
       {{85, 0}, {86, 0}, {80, 0x08}},
       "   ==> Reply link for message 300 has been zeroed\n"},
      {"tblink",
       [](keldoran::Run& r) { break_topic(r, 2, H_TBLINK); },
       0,
       0,
       {{122, 0}, {123, 0}},
       "   ==> Topic blink for message 77 has been zeroed\n"},
      {"tflink",
       [](keldoran::Run& r) { break_topic(r, 2, H_TFLINK); },
       0,
       0,
       {{124, 0}, {125, 0}},
       "   ==> Topic flink for message 77 has been zeroed\n"},
      {"delete",
       [](keldoran::Run& r) { delete_msg(r, 2, 65534); },
       0x05,
       0x04,
       {{0, 0xFF}, {1, 0xFE}, {80, 0x44}, {120, 0x01}},
       ""},
  };
  for (const auto& row : rows) {
    std::vector<uint8_t> before = three_records();
    before[kHeaderSize + H_STATUS] = row.status;
    before[kHeaderSize + H_TOPIC] = row.topic;
    before[kHeaderSize + 0] = 0, before[kHeaderSize + 1] = 0;
    MemoryRun m(before);
    m.r().fixup = 1;
    // The topic rows print this number, looked up by find_msg, whereas the other link rows print
    // the 300 passed to them.
    m.r().idx.trans(2) = 77;
    m.r().infile.seek(256);  // as if the scan had just read record 2
    row.patch(m.r());
    EXPECT_EQ(changed(before, m.hdr(), 2), row.want) << row.what;
    EXPECT_EQ(m.r().infile.tell(), 256u) << row.what << ": position restored";
    EXPECT_EQ(m.text(), row.line) << row.what;
  }
}

// Each of the three repairs subtracts 1 from fixed, giving -3, while only the deletion raises
// need_zorpa. The index still marks record 2 deleted although the file is untouched.
TEST(Patch, ReportModeWritesNothingAndCountsDown) {
  MemoryRun m(three_records());
  keldoran::Run& r = m.r();
  break_blink(r, 1, 5);
  break_topic(r, 3, H_TBLINK);
  r.msghdr[0] = 0x01;
  mark_deleted(r, 2, 9);
  EXPECT_EQ(m.fs.writes_of[m.kHdr], 0);
  EXPECT_EQ(r.fixed, -3);
  EXPECT_EQ(r.need_zorpa, 1);
  EXPECT_TRUE(r.idx.msg_flags[2] & MF_DELETED);
  EXPECT_NE(
      m.text().find("   ==> Physical message number 2 (real=9) would be marked for deletion\n\n"),
      std::string::npos);
}

// The index must end up the same whether or not the file is written; only the sign of the count
// differs, and MF_ENCLOSED is kept.
TEST(Patch, MarkDeletedClearsTheDirectoryFlagInBothModes) {
  for (int fixup : {0, 1}) {
    MemoryRun m(three_records());
    m.r().fixup = fixup;
    m.r().idx.msg_flags[1] = MF_TDIR | MF_ENCLOSED;
    mark_deleted(m.r(), 1, 4);
    EXPECT_EQ(m.r().idx.msg_flags[1], MF_DELETED | MF_ENCLOSED);
    EXPECT_EQ(m.r().fixed, fixup ? 1 : -1);
  }
}

// Covers both ways to the file: break_blink writes two bytes without a read, while mark_deleted
// reads the record and then fails to write it back. Each adds 1 to unwritten and nothing to fixed
// or need_zorpa.
TEST(Patch, AFailedWriteIsNeverReportedAsARepair) {
  MemoryRun m(three_records());
  m.r().fixup = 1;
  m.fs.plan.fail_writes_of.insert(m.kHdr);
  break_blink(m.r(), 2, 5);
  mark_deleted(m.r(), 3, 6);
  std::string t = m.text();
  EXPECT_EQ(t.find("has been zeroed"), std::string::npos);
  EXPECT_EQ(t.find("marked for deletion"), std::string::npos);
  EXPECT_NE(t.find("   ==> Could not write physical message number 2: Input/output error\n"),
            std::string::npos);
  EXPECT_EQ(m.r().fixed, 0);
  EXPECT_EQ(m.r().need_zorpa, 0);
  EXPECT_EQ(m.r().unwritten, 2);
}

TEST(Patch, ARecordNotReadInFullIsNeverWrittenBack) {
  std::vector<uint8_t> b = three_records();
  b.resize(2 * kHeaderSize + 100);  // record 3 is cut short
  MemoryRun m(b);
  m.r().fixup = 1;
  // The flink bytes, 89 and 90, lie within the 100 that remain, so the end of the file would not
  // stop this write; the last_in_sys bound in write_fields has to.
  break_flink(m.r(), 3, 5);
  EXPECT_EQ(m.fs.writes_of[m.kHdr], 0);
  // The file must not grow to a whole third record either.
  EXPECT_EQ(m.hdr().size(), 2u * kHeaderSize + 100);
  EXPECT_EQ(m.r().unwritten, 1);
}

}  // namespace
}  // namespace keldoran
