#include "topic/check_tdirs.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/harness/in_process.h"
#include "tests/harness/mem_fs.h"
#include "tests/harness/memory_run.h"
#include "tools/base_text/base_text.h"

namespace keldoran {
namespace {

using test::MemoryRun;

// The scan passes over eight records at once where every board from 1 to
// 63 has a directory, and looks at the rest one at a time: each record on
// a board without a directory is found, and only those, in order, wherever
// it falls among the eights; with board 0 holding a directory or not, and
// with a board short of one, when the scan takes every record on its own.
// 300 records on board 1; those found are on board 0, 64 or 127, reached
// or not, and carry a successor no record carries, so that each is
// reported and nothing else is.
TEST(CheckTdirs, FindsEveryRecordOffABoardWithADirectoryAcrossTheEights) {
  const uint16_t n = 300;
  std::set<uint16_t> off = {1,  2,  7,  8,   9,   15,  16,  17,  24,  62,
                            63, 64, 65, 100, 101, 295, 296, 297, 298, 299};
  const uint8_t boards[] = {0, 64, 127, BD_REACHED | 0, BD_REACHED | 64};
  struct {
    const char* what;
    bool board_zero;      // board 0 has a directory
    uint8_t without = 0;  // a board from 1 to 63 without one, 0 for none
  } rows[] = {{"every board", false}, {"board 0 too", true}, {"board 5 without", false, 5}};
  for (const auto& row : rows) {
    MemoryRun m(std::vector<uint8_t>(size_t{n} * kHeaderSize));
    WorkingIndex& x = m.r().idx;
    for (int b = row.board_zero ? 0 : 1; b < kBoards; ++b)
      x.tboards[b] = row.without != 0 && b == row.without ? 0 : n + 1;
    std::vector<uint16_t> want;
    int k = 0;
    for (uint16_t p = 1; p <= n; ++p) {
      x.trans(p) = p;
      x.msgnums[p] = p;
      x.msg_bd[p] = p % 50 == 0 && row.without != 0 ? row.without : 1;
      if (off.count(p)) {
        x.msg_bd[p] = boards[k++ % 5];
        x.tblink(p) = 60000;
      } else if (x.msg_bd[p] == row.without) {
        x.tblink(p) = 60000;
      }
      uint8_t b = x.msg_bd[p] & BD_BOARD;
      if (x.tblink(p) != 0 && !(b == 0 && row.board_zero)) want.push_back(p);
    }

    check_tdirs(m.r());

    std::vector<std::string> lines = m.lines_from("Message ");
    std::vector<std::string> expected;
    for (uint16_t p : want)
      expected.push_back("Message " + std::to_string(p) + " has topic items in a non-topic board!");
    EXPECT_EQ(lines, expected) << row.what;
  }
}

// Where most boards have no directory, the scan passes over eight records
// at once as well: a record on such a board whose topic links are 0 and
// that no walk has reached has nothing to clear. Every other record on
// one is found, in order, wherever it falls among the eights: one with a
// predecessor entry, a successor entry, or a reached mark. 300 records on
// boards 1 to 7, of which boards 1 to 3 have a directory; records on those
// carry links and are passed over too.
TEST(CheckTdirs, FindsEveryRecordWithTopicItemsWhereMostBoardsHaveNone) {
  const uint16_t n = 300;
  std::set<uint16_t> found = {1,  2,  7,  8,   9,   15,  16,  17,  24,  62,
                              63, 64, 65, 100, 101, 295, 296, 297, 298, 299};
  MemoryRun m(std::vector<uint8_t>(size_t{n} * kHeaderSize));
  WorkingIndex& x = m.r().idx;
  for (int b = 1; b <= 3; ++b) x.tboards[b] = n + 1;
  std::vector<uint16_t> want;
  int k = 0;
  for (uint16_t p = 1; p <= n; ++p) {
    x.trans(p) = p;
    x.msgnums[p] = p;
    x.msg_bd[p] = static_cast<uint8_t>(1 + p % 7);
    if (x.msg_bd[p] <= 3) {
      x.tblink(p) = 60000;
      x.tflink(p) = 60000;
    } else if (found.count(p)) {
      if (k % 3 == 0) x.tblink(p) = 60000;
      if (k % 3 == 1) x.tflink(p) = 60000;
      if (k % 3 == 2) x.msg_bd[p] |= BD_REACHED;
      ++k;
      want.push_back(p);
    }
  }

  check_tdirs(m.r());

  std::vector<std::string> lines = m.lines_from("Message ");
  std::vector<std::string> expected;
  for (uint16_t p : want)
    expected.push_back("Message " + std::to_string(p) + " has topic items in a non-topic board!");
  EXPECT_EQ(lines, expected);
}

// An entry whose chain is entered into another directory has that
// directory's block loaded to add it: the entries after it are still read
// from their own directory's block. Directory 210 names CANALS at 236, the
// second message of chain 232 -> 236, which hangs from directory 220 and
// is not listed there: the chain is entered into 220. BRIDGES, 210's next
// entry, lists chain 250 of 210's board: read from 210's block, it marks
// the chain, which Pass 3 then leaves alone; read from 220's, it would find
// nothing there and the chain would be taken for a stranded one.
TEST(CheckTdirs, EntriesAfterAChainEnteredElsewhereAreReadFromTheirOwnBlock) {
  base_text::BaseFiles b = base_text::parse_base(
      "tdir 210 board=2\n"
      "entry 1 name=CANALS start=236\n"
      "entry 3 name=BRIDGES start=250\n"
      "tdir 220 board=5\n"
      "msg 232 board=5 tblink=220 tflink=236\n"
      "msg 236 board=5 tblink=232\n"
      "msg 250 board=2 tblink=210\n");
  for (const char* mode : {"", "fixup"}) {
    test::MemFileSystem mem;
    mem.files["MSGHDR.BBS"] = b.hdr;
    mem.files["MSG.BBS"] = b.txt;
    std::vector<std::string> args;
    if (*mode) args.push_back(mode);
    test::InProcessRun r = test::run_in_process(mem, args);
    EXPECT_NE(r.report.find("KELDORAN_Recovered_232"), std::string::npos) << mode << r.report;
    EXPECT_EQ(r.report.find("250"), std::string::npos) << mode << r.report;
    EXPECT_EQ(r.errors, "") << mode;
  }
}

}  // namespace
}  // namespace keldoran
