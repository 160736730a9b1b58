#include <gtest/gtest.h>

#include <cstring>

#include "patch/patch.h"
#include "patch/tdir.h"
#include "tests/harness/memory_run.h"
#include "topic/links.h"
#include "topic/recover.h"

namespace keldoran {
namespace {

using test::MemoryRun;

TEST(ChainName, AlwaysTwentyNineCharactersEndingInTheHexStart) {
  struct {
    uint16_t m;
    bool recovered;
    const char* want;
  } rows[] = {
      {123, true, "KELDORAN_Recovered_123   007B"},
      {123, false, "KELDORAN_Stranded_123    007B"},
      {10000, true, "KELDORAN_Recovered_10000 2710"},
      {10000, false, "KELDORAN_Stranded_10000  2710"},
      {65535, true, "KELDORAN_Recovered_65535 FFFF"},
      {65535, false, "KELDORAN_Stranded_65535  FFFF"},
  };
  for (const auto& row : rows) {
    char buf[50];
    chain_name(buf, row.m, row.recovered);
    EXPECT_STREQ(buf, row.want);
    EXPECT_EQ(std::strlen(buf), static_cast<size_t>(kChainNameLength));
  }
}

TEST(ChainName, TheNameCarriesTheEntryStart) {
  MemoryRun m({});
  m.r().tdirs.curtdir = 1;  // the buffer taken as the block of directory 1
  for (uint16_t v : {uint16_t{1}, uint16_t{123}, uint16_t{40000}, uint16_t{65535}}) {
    char buf[50];
    chain_name(buf, v, false);
    std::memcpy(tdir_entry(m.r(), 1, 3), buf, kChainNameLength);
    EXPECT_EQ(entry_start(m.r(), 1, 3), v);
  }
}

TEST(EntryStart, DecodesAnyCharacters) {
  MemoryRun m({});
  m.r().tdirs.curtdir = 1;  // the buffer taken as the block of directory 1
  struct {
    const char* digits;
    uint16_t want;
  } rows[] = {{"00A0", 160}, {"00a0", 672}, {"0000", 0}, {"FFFF", 65535}, {"1F4 ", 8233}};
  for (const auto& row : rows) {
    std::memcpy(tdir_entry(m.r(), 1, 5) + E_START, row.digits, 4);
    EXPECT_EQ(entry_start(m.r(), 1, 5), row.want) << row.digits;
  }
}

// Every byte value, in each of the four digit places, weighs as its digit
// value does, the top-bit bytes included; the other places hold '0'.
TEST(EntryStart, EveryByteInEveryPlace) {
  MemoryRun m({});
  m.r().tdirs.curtdir = 1;  // the buffer taken as the block of directory 1
  for (int place = 0; place < 4; ++place)
    for (int c = 0; c < 256; ++c) {
      uint8_t* s = tdir_entry(m.r(), 1, 7) + E_START;
      std::memcpy(s, "0000", 4);
      s[place] = static_cast<uint8_t>(c);
      uint16_t want = static_cast<uint16_t>(hex(static_cast<uint8_t>(c)) << (4 * (3 - place)));
      EXPECT_EQ(entry_start(m.r(), 1, 7), want) << place << " " << c;
    }
}

// Five records numbered 10, 20, ... 50, in board 1.
std::vector<uint8_t> five_records() {
  std::vector<uint8_t> b(5 * kHeaderSize);
  for (int k = 0; k < 5; ++k) put16(b.data() + k * kHeaderSize, H_MNUM, (k + 1) * 10);
  return b;
}

void number_base(MemoryRun& m) {
  WorkingIndex& x = m.r().idx;
  for (uint16_t p = 1; p <= 5; ++p) {
    x.trans(p) = p * 10;
    x.msgnums[p * 10] = p;
    x.msg_bd[p] = 1;
  }
  x.last_in_sys = 6;
}

TEST(Walks, MarkAndEndFollowSuccessors) {
  MemoryRun m(five_records());
  number_base(m);
  WorkingIndex& x = m.r().idx;
  x.tblink(1) = 20;
  x.tblink(2) = 40;
  mark_topic(m.r(), 10);
  EXPECT_TRUE(x.msg_bd[1] & BD_REACHED);
  EXPECT_TRUE(x.msg_bd[2] & BD_REACHED);
  EXPECT_FALSE(x.msg_bd[3] & BD_REACHED);
  EXPECT_TRUE(x.msg_bd[4] & BD_REACHED);
  EXPECT_EQ(end_chain(m.r(), 10), 4);
  EXPECT_EQ(end_chain(m.r(), 30), 3);
  mark_topic(m.r(), 0);
  EXPECT_FALSE(x.msg_bd[0] & BD_REACHED);
  EXPECT_EQ(m.text(), "");
  EXPECT_EQ(m.r().fixed, 0);
}

TEST(Walks, ALoopEndsTheWalkAndIsReportedOnce) {
  MemoryRun m(five_records());
  number_base(m);
  WorkingIndex& x = m.r().idx;
  x.tblink(1) = 20;
  x.tblink(2) = 30;
  x.tblink(3) = 20;  // 30 leads back to 20
  EXPECT_EQ(end_chain(m.r(), 10), 3);
  mark_topic(m.r(), 30);
  mark_topic(m.r(), 10);
  EXPECT_TRUE(x.msg_bd[3] & BD_REACHED);
  // Cut where it closes: 20's back link names 30.
  EXPECT_EQ(m.text(),
            "Topic chain loops back from message 30 to message 20\n"
            "   ==> Topic blink for message 20 would be zeroed\n\n");
  EXPECT_EQ(m.r().fixed, -1);
  EXPECT_EQ(m.r().fixtopic, 0);
}

// Marking follows a chain as a walk would, whether it meets a message that
// an earlier walk marked, comes round a loop after a stretch of new
// messages, or ends at a number no record carries: the same messages
// marked, in the same order (the traces), and a loop reported where it
// closes.
TEST(Walks, MarkingMeetsMarkedMessagesLoopsAndGaps) {
  struct Link {
    uint16_t p, next;
  };
  struct {
    const char* what;
    std::vector<Link> links;
    uint16_t before;  // a chain marked first, 0 for none
    uint16_t start;
    const char* want;
  } rows[] = {
      {"into a marked chain",
       {{1, 20}, {2, 30}, {3, 40}},
       30,
       10,
       "Marking 30 in chain\nMarking 40 in chain\n"
       "Marking 10 in chain\nMarking 20 in chain\nMarking 30 in chain\nMarking 40 in chain\n"},
      {"round to its second message",
       {{1, 20}, {2, 30}, {3, 20}},
       0,
       10,
       "Marking 10 in chain\nMarking 20 in chain\nMarking 30 in chain\n"
       "Topic chain loops back from message 30 to message 20\n"
       "   ==> Topic blink for message 20 would be zeroed\n\n"},
      {"round to its first message",
       {{1, 20}, {2, 30}, {3, 10}},
       0,
       10,
       "Marking 10 in chain\nMarking 20 in chain\nMarking 30 in chain\n"
       "Topic chain loops back from message 30 to message 10\n"
       "   ==> Topic blink for message 10 would be zeroed\n\n"},
      {"onto itself",
       {{1, 10}},
       0,
       10,
       "Marking 10 in chain\n"
       "Topic chain loops back from message 10 to message 10\n"
       "   ==> Topic blink for message 10 would be zeroed\n\n"},
      {"round a loop reported already",
       {{1, 20}, {2, 30}, {3, 40}, {4, 10}},
       30,
       10,
       "Marking 30 in chain\nMarking 40 in chain\nMarking 10 in chain\nMarking 20 in chain\n"
       "Topic chain loops back from message 20 to message 30\n"
       "   ==> Topic blink for message 30 would be zeroed\n\n"
       "Marking 10 in chain\nMarking 20 in chain\nMarking 30 in chain\nMarking 40 in chain\n"},
      {"to a number no record carries",
       {{1, 20}, {2, 25}},
       0,
       10,
       "Marking 10 in chain\nMarking 20 in chain\nMarking 25 in chain\n"},
  };
  for (const auto& row : rows) {
    MemoryRun m(five_records());
    number_base(m);
    m.r().debug = 1;
    WorkingIndex& x = m.r().idx;
    for (const Link& l : row.links) x.tblink(l.p) = l.next;
    if (row.before != 0) mark_topic(m.r(), row.before);
    mark_topic(m.r(), row.start);
    EXPECT_EQ(m.text(), row.want) << row.what;
    for (const Link& l : row.links) EXPECT_TRUE(x.msg_bd[l.p] & BD_REACHED) << row.what;
    EXPECT_FALSE(x.msg_bd[5] & BD_REACHED) << row.what;
  }
}

TEST(Walks, ALongChainIsWalkedInOneStepPerRecord) {
  constexpr int n = 65534;
  std::vector<uint8_t> b(static_cast<size_t>(n) * kHeaderSize);
  MemoryRun m(std::move(b));
  WorkingIndex& x = m.r().idx;
  for (uint32_t p = 1; p <= n; ++p) {
    x.trans(static_cast<uint16_t>(p)) = static_cast<uint16_t>(p);
    x.msgnums[p] = static_cast<uint16_t>(p);
    if (p < n) x.tblink(static_cast<uint16_t>(p)) = static_cast<uint16_t>(p + 1);
  }
  // Marking it takes a step per record, the first time and once it is
  // marked (when the walk keeps marks of its own from the start).
  for (int k = 0; k < 2; ++k) {
    uint64_t before = m.r().walks.steps;
    mark_topic(m.r(), 1);
    ASSERT_EQ(m.r().walks.steps - before, uint64_t{n}) << "marking " << k;
  }
  // Walk after walk over one long chain, each a step per record.
  for (int k = 0; k < 200; ++k) {
    uint64_t before = m.r().walks.steps;
    ASSERT_EQ(end_chain(m.r(), 1), n);
    ASSERT_EQ(m.r().walks.steps - before, uint64_t{n}) << "walk " << k;
  }
  x.tblink(n) = 1;  // and closing it makes a loop: one step more, onto 1
  uint64_t before = m.r().walks.steps;
  EXPECT_EQ(end_chain(m.r(), 1), n);
  EXPECT_EQ(m.r().walks.steps - before, uint64_t{n} + 1);
  EXPECT_EQ(m.r().fixed, -1);  // reported once, cut once
}

TEST(FixLink, ReportModeOnlyCounts) {
  MemoryRun m(five_records());
  number_base(m);
  std::vector<uint8_t> before = m.hdr();
  EXPECT_TRUE(fix_tblink(m.r(), 2, 10));
  EXPECT_TRUE(fix_tflink(m.r(), 2, 30));
  EXPECT_EQ(m.r().fixed, -2);
  EXPECT_EQ(m.r().idx.tflink(2), 0);
  EXPECT_EQ(m.r().idx.tblink(2), 0);
  EXPECT_EQ(m.hdr(), before);
  EXPECT_EQ(m.fs.writes_of[m.kHdr], 0);
}

TEST(FixLink, FixModeWritesAndUpdatesBothEnds) {
  MemoryRun m(five_records());
  number_base(m);
  m.r().fixup = 1;
  m.r().debug = 1;
  EXPECT_TRUE(fix_tblink(m.r(), 2, 10));
  EXPECT_TRUE(fix_tflink(m.r(), 2, 30));
  WorkingIndex& x = m.r().idx;
  EXPECT_EQ(x.tflink(2), 10);
  EXPECT_EQ(x.tblink(1), 20);
  EXPECT_EQ(x.tblink(2), 30);
  EXPECT_EQ(x.tflink(3), 20);
  EXPECT_EQ(get16(m.hdr().data() + kHeaderSize, H_TBLINK), 10);
  EXPECT_EQ(get16(m.hdr().data() + kHeaderSize, H_TFLINK), 30);
  EXPECT_EQ(m.r().fixed, 2);
  EXPECT_EQ(m.text(),
            "fixing tblink for message 20 to 10\n"
            "fixing tflink for message 20 to 30\n");
}

TEST(FixLink, AFailedWriteIsNotCountedAndChangesNoTable) {
  MemoryRun m(five_records());
  number_base(m);
  m.r().fixup = 1;
  m.fs.plan.fail_writes_of.insert(m.kHdr);
  EXPECT_FALSE(fix_tblink(m.r(), 2, 10));
  EXPECT_EQ(m.r().fixed, 0);
  EXPECT_EQ(m.r().unwritten, 1);
  EXPECT_EQ(m.r().idx.tflink(2), 0);
  EXPECT_EQ(m.r().idx.tblink(1), 0);
  EXPECT_NE(m.text().find("Could not write physical message number 2"), std::string::npos);
}

TEST(FixLink, PhysicalNumberZeroWritesNothingButCounts) {
  MemoryRun m(five_records());
  number_base(m);
  m.r().fixup = 1;
  std::vector<uint8_t> before = m.hdr();
  EXPECT_TRUE(fix_tblink(m.r(), 0, 10));
  EXPECT_EQ(m.r().fixed, 1);
  EXPECT_EQ(m.hdr(), before);
  EXPECT_EQ(m.r().idx.tblink(1), 0);
}

// Five records; the third (message 30) has topic links to 20 and 40.
std::vector<uint8_t> record3_with_topic_links() {
  std::vector<uint8_t> b = five_records();
  put16(b.data() + 2 * kHeaderSize, H_TBLINK, 20);
  put16(b.data() + 2 * kHeaderSize, H_TFLINK, 40);
  return b;
}

TEST(ZeroTopic, ClearsBothLinksInTheFileOnly) {
  MemoryRun m(record3_with_topic_links());
  number_base(m);
  m.r().idx.tflink(3) = 20;
  m.r().fixup = 1;
  zero_topic(m.r(), 3);
  zero_topic(m.r(), 0);
  EXPECT_EQ(get16(m.hdr().data() + 2 * kHeaderSize, H_TBLINK), 0);
  EXPECT_EQ(get16(m.hdr().data() + 2 * kHeaderSize, H_TFLINK), 0);
  EXPECT_EQ(m.r().idx.tflink(3), 20);
  EXPECT_EQ(m.r().fixed, 1);
  EXPECT_EQ(m.text(), "   ==> Topic stuff for message 30 has been zeroed\n");
  m.fs.plan.fail_writes_of.insert(m.kHdr);
  zero_topic(m.r(), 4);
  EXPECT_EQ(m.r().fixed, 1);
  EXPECT_EQ(m.r().unwritten, 1);
}

TEST(ZeroTopic, LinksAlreadyZeroedInThisRunAreNotWrittenAgain) {
  MemoryRun m(record3_with_topic_links());
  number_base(m);
  m.r().fixup = 1;
  zero_topic(m.r(), 3);
  int writes = m.fs.writes_of[m.kHdr];
  // Zeroed again, as a whole or one link at a time: reported, no write.
  zero_topic(m.r(), 3);
  break_topic(m.r(), 3, H_TFLINK);
  EXPECT_EQ(m.fs.writes_of[m.kHdr], writes);
  EXPECT_EQ(m.r().fixed, 3);
  // Once a link is set again, zeroing it is a real write once more.
  EXPECT_TRUE(fix_tblink(m.r(), 3, 10));
  zero_topic(m.r(), 3);
  EXPECT_EQ(m.fs.writes_of[m.kHdr], writes + 2);
  EXPECT_EQ(get16(m.hdr().data() + 2 * kHeaderSize, H_TBLINK), 0);
  // A record rewritten whole is not known zero any more either.
  EXPECT_TRUE(patch_record(m.r(), 3, [](uint8_t* rec) { put16(rec, H_TFLINK, 7); }));
  zero_topic(m.r(), 3);
  EXPECT_EQ(get16(m.hdr().data() + 2 * kHeaderSize, H_TFLINK), 0);
}

TEST(RecoverChain, ABlockThatCannotBeWrittenIsNotReportedAdded) {
  // Record 1 is a directory whose block is at the start of the text file.
  std::vector<uint8_t> hdr = five_records();
  std::vector<uint8_t> txt(kTdirSize, ' ');
  std::memcpy(txt.data(), "TDIR\r", 5);
  std::memcpy(txt.data() + 2 * kTdirEntrySize, "/A", 2);
  MemoryRun m(std::move(hdr), std::move(txt));
  number_base(m);
  m.r().fixup = 1;
  m.fs.plan.fail_writes_of.insert(m.kTxt);
  EXPECT_FALSE(recover_chain(m.r(), 1, 20));
  EXPECT_EQ(m.r().fixed, 0);
  EXPECT_EQ(m.r().unwritten, 1);
  EXPECT_FALSE(m.r().idx.msg_bd[2] & BD_REACHED);
  EXPECT_EQ(m.text().find("successfully"), std::string::npos);
  // The buffer still holds what the file holds.
  EXPECT_EQ(std::memcmp(tdir_entry(m.r(), 1, 2), "/A", 2), 0);
  m.fs.plan.fail_writes_of.erase(m.kTxt);
  EXPECT_TRUE(recover_chain(m.r(), 1, 20));
  EXPECT_EQ(std::memcmp(m.txt().data() + 2 * kTdirEntrySize, "KELDORAN_Recovered_20    0014",
                        kChainNameLength),
            0);
  EXPECT_EQ(m.r().fixed, 1);
}

// A block that came back only in part is not the directory: recovering a
// chain into it would write zeros over the entries never read.
TEST(RecoverChain, ABlockReadOnlyInPartIsNeverWrittenBack) {
  std::vector<uint8_t> hdr = five_records();
  std::vector<uint8_t> txt(kTdirSize, ' ');
  std::memcpy(txt.data(), "TDIR\r", 5);
  std::memcpy(txt.data() + 2 * kTdirEntrySize, "/A", 2);
  std::memcpy(txt.data() + 40 * kTdirEntrySize, "Precious", 8);
  MemoryRun m(std::move(hdr), txt);
  number_base(m);
  m.r().fixup = 1;
  m.fs.plan.short_reads_of.insert(m.kTxt);
  // The look-up that finds the chain unlisted loads the block first.
  EXPECT_EQ(look_up_tdir(m.r(), 1, 20), 0);
  EXPECT_FALSE(recover_chain(m.r(), 1, 20));
  EXPECT_EQ(m.fs.writes_of[m.kTxt], 0);
  EXPECT_EQ(m.txt(), txt);
  EXPECT_EQ(m.r().fixed, 0);
  EXPECT_EQ(m.r().incomplete, 1);
  EXPECT_NE(m.text().find("Could not read topic directory"), std::string::npos);
}

}  // namespace
}  // namespace keldoran
