#include "topic/check_tdirs.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/harness/memory_run.h"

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

}  // namespace
}  // namespace keldoran
