#include "scan/pass1.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "keldoran/driver.h"
#include "tests/harness/dir_fs.h"
#include "tests/harness/faulty_fs.h"
#include "tests/harness/in_process.h"
#include "tests/harness/memory_run.h"
#include "tests/harness/runner.h"
#include "tools/base_text/base_text.h"

namespace keldoran {
namespace {

TEST(ValidMsg, NameAreaFirstThenDateAndTime) {
  struct {
    const char* what;
    int nuls;  // NUL bytes in 8..69
    uint8_t month, day, byte4, hour, minute, second;
    int16_t want;
  } rows[] = {
      {"the highest valid values", 3, 12, 31, 255, 23, 59, 59, 0},
      {"the lowest valid values", 3, 1, 1, 0, 0, 0, 0, 0},
      {"two NULs and month 13", 2, 13, 1, 0, 0, 0, 0, 1},
      {"no NUL", 0, 1, 1, 0, 0, 0, 0, 1},
      {"month 0", 3, 0, 1, 0, 0, 0, 0, 2},
      {"month 13", 3, 13, 1, 0, 0, 0, 0, 2},
      {"day 0", 3, 1, 0, 0, 0, 0, 0, 2},
      {"day 32", 3, 1, 32, 0, 0, 0, 0, 2},
      {"hour 24", 3, 1, 1, 0, 24, 0, 0, 2},
      {"minute 60", 3, 1, 1, 0, 0, 60, 0, 2},
      {"second 60", 3, 1, 1, 0, 0, 0, 60, 2},
  };
  for (const auto& row : rows) {
    uint8_t m[kHeaderSize];
    std::memset(m, 0, sizeof m);
    std::memset(m + H_NAMES, 'A', 62);
    for (int k = 0; k < row.nuls; ++k) m[H_NAMES + 5 + 20 * k] = 0;
    m[H_MONTH] = row.month, m[H_DAY] = row.day, m[4] = row.byte4;
    m[H_HOUR] = row.hour, m[H_MINUTE] = row.minute, m[H_SECOND] = row.second;
    EXPECT_EQ(valid_msg(m), row.want) << row.what;
  }
}

// The date and time test agrees with the plain comparisons on every value
// of every byte it reads (others in range), top-bit values included, and
// ignores byte 4.
TEST(ValidMsg, DateAndTimeBoundsOnEveryValue) {
  struct {
    int offset;
    int lowest, highest;
  } fields[] = {{H_MONTH, 1, 12}, {H_DAY, 1, 31},    {4, 0, 255},
                {H_HOUR, 0, 23},  {H_MINUTE, 0, 59}, {H_SECOND, 0, 59}};
  for (const auto& f : fields)
    for (int v = 0; v < 256; ++v) {
      uint8_t m[kHeaderSize];
      std::memset(m, 'A', sizeof m);
      m[H_NAMES] = m[H_NAMES + 1] = m[H_NAMES + 2] = 0;
      m[H_MONTH] = 12, m[H_DAY] = 31, m[4] = 0, m[H_HOUR] = 23, m[H_MINUTE] = 59, m[H_SECOND] = 59;
      m[f.offset] = static_cast<uint8_t>(v);
      EXPECT_EQ(valid_msg(m), v >= f.lowest && v <= f.highest ? 0 : 2) << f.offset << " " << v;
    }
}

// The NUL count agrees with a plain count wherever the NULs fall, the last
// bytes of the name area and bytes with the top bit set included.
TEST(ValidMsg, CountsNulsAnywhereInTheNameArea) {
  uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
  for (int round = 0; round < 5000; ++round) {
    uint8_t m[kHeaderSize] = {};
    m[H_MONTH] = 1, m[H_DAY] = 1;
    int nuls = 0;
    for (int k = H_NAMES; k <= H_NAMES_END; ++k) {
      uint32_t v = next() >> 16;
      m[k] = (v % 23 == 0) ? 0 : static_cast<uint8_t>(1 + v % 255);
      nuls += m[k] == 0;
    }
    EXPECT_EQ(valid_msg(m), nuls < 3 ? 1 : 0) << "round " << round << " with " << nuls << " NULs";
  }
}

}  // namespace
}  // namespace keldoran

namespace keldoran {
namespace {

// A directory whose block cannot be read is not known to be false: it is
// never deleted for it, and the run stops with exit code 8.
TEST(Pass1, ADirectoryThatCannotBeReadIsNotDeleted) {
  test::TempDir dir;
  base_text::write_base(base_text::parse_base("tdir 1\nmsg 2\n"), dir.path());
  std::ifstream f(dir.path() + "/MSGHDR.BBS", std::ios::binary);
  std::string before((std::istreambuf_iterator<char>(f)), {});
  test::DirFileSystem disk(dir.path());
  test::FaultyFileSystem fs(disk);
  fs.plan.fail_reads_of = {"MSG.BBS"};
  test::InProcessRun r = test::run_in_process(fs, {"fixup"});
  EXPECT_EQ(r.report.find("isn't one"), std::string::npos) << r.report;
  EXPECT_NE(r.report.find("Could not read MSG.BBS: Input/output error - the check is not complete"),
            std::string::npos)
      << r.report;
  EXPECT_EQ(r.code, kExitUnwritten);
  std::ifstream g(dir.path() + "/MSGHDR.BBS", std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(g)), {}), before);
}

}  // namespace
}  // namespace keldoran

namespace keldoran {
namespace {

// msgnums names the last record carrying a number, unless that record is
// already deleted in the file and an earlier one is not.
TEST(Pass1, TheLastRecordOfANumberOwnsItUnlessItIsADeletedCopy) {
  struct {
    const char* base;
    uint16_t owner;
  } rows[] = {
      {"fill 9\nmsg 500\nfill 9 from=501\nmsg 500\n", 20},
      {"fill 9\nmsg 500\nfill 9 from=501\nmsg 500 deleted\n", 10},
      {"fill 9\nmsg 500 deleted\nfill 9 from=501\nmsg 500 deleted\n", 20},
      {"fill 9\nmsg 500 deleted\nfill 9 from=501\nmsg 500\n", 20},
  };
  for (const auto& row : rows) {
    test::MemoryRun m(base_text::parse_base(row.base).hdr);
    m.r().idx.last_in_sys = 0;
    pass1(m.r());
    EXPECT_EQ(m.r().idx.msgnums[500], row.owner) << row.base;
    EXPECT_EQ(m.r().find_msg(10), 500);
    EXPECT_EQ(m.r().find_msg(20), 500);
    EXPECT_EQ(m.r().idx.last_in_sys, 21);
  }
}

// Pass 1 notes whether the numbers rise, leaving out those given up on
// already (0, 65535, 65534 on a deleted header) exactly as the sequence
// test does: a base noted as rising is not judged at all.
TEST(Pass1, NotesWhetherTheNumbersInPlayRise) {
  struct {
    const char* base;
    bool rise;
  } rows[] = {
      {"fill 6\n", true},
      {"msg 1\nmsg 3\nmsg 2\nfill 4 from=4\n", false},
      {"msg 1\nmsg 1\nfill 4 from=2\n", false},
      {"msg 1\nmsg 65534 deleted\nfill 4 from=2\n", true},
      {"msg 1\nmsg 65534\nfill 4 from=2\n", false},
      {"msg 1\nmsg 65535\nfill 4 from=2\n", true},
      {"msg 1\nempty\nfill 4 from=2\n", true},
      {"msg 5\nmsg 3 deleted\nfill 4 from=6\n", false},
      {"msg 5\nmsg 4 board=0\nfill 4 from=6\n", false},
      {"msg 65533\nmsg 65534\n", true},
  };
  for (const auto& row : rows) {
    test::MemoryRun m(base_text::parse_base(row.base).hdr);
    m.r().idx.last_in_sys = 0;
    pass1(m.r());
    EXPECT_EQ(m.r().idx.numbers_rise, row.rise) << row.base;
  }
}

// What Pass 1 says and leaves on the base described: the first line of its
// report, then for each record "p:trans,board,flags,msgnums[trans] ", then
// the highest number, whether the numbers rise and the bound.
std::string pass1_on(const std::string& base) {
  base_text::BaseFiles files = base_text::parse_base(base);
  test::MemoryRun m(files.hdr, files.txt);
  m.r().idx.last_in_sys = 0;
  size_t before = m.text().size();
  pass1(m.r());
  std::string said = m.text().substr(before);
  std::string out = said.substr(0, said.find('\n') + 1);
  const WorkingIndex& x = m.r().idx;
  for (uint16_t p = 1; p < x.last_in_sys; ++p)
    out += std::to_string(p) + ":" + std::to_string(x.msg_trans[p]) + "," +
           std::to_string(x.msg_bd[p]) + "," + std::to_string(x.msg_flags[p]) + "," +
           std::to_string(x.msgnums[x.msg_trans[p]]) + " ";
  return out + std::to_string(x.highmsg) + (x.numbers_rise ? " rise " : " fall ") +
         std::to_string(x.last_in_sys);
}

// The usual records are taken in runs, and a record that is not usual
// breaks the run and is taken in full, the records after it in runs again:
// each kind of such record between usual ones (records 1 to 3 and 5 to 10).
TEST(Pass1, RunsOfUsualRecordsBreakWhereARecordNeedsMore) {
  struct {
    const char* record;  // record 4
    const char* found;   // the first line of the report
    const char* differ;  // the entries that are not those of message 4 as usual
    const char* numbers;
  } rows[] = {
      {"msg 4", "", "", "10 rise 11"},
      {"msg 4 enclosed", "", "4:4,1,8,4", "10 rise 11"},
      {"msg 4 board=0", "Invalid message board 0 in message 4\n", "4:4,0,32,4", "10 rise 11"},
      {"msg 4 board=64", "Invalid message board 64 in message 4\n", "4:4,64,32,4", "10 rise 11"},
      {"msg 4 deleted", "", "4:4,1,1,4", "10 rise 11"},
      {"msg 4 month=13", "Message 4 has an invalid header - error 2\n", "4:4,1,32,4", "10 rise 11"},
      // The name area with no NUL: 62 bytes of 'A'.
      {"msg 4\nset 8=41414141414141414141414141414141414141414141414141414141414141"
       "41414141414141414141414141414141414141414141414141414141414141",
       "Message 4 has an invalid header - error 1\n", "4:4,1,32,4", "10 rise 11"},
      {"msg 65535", "At physical message number 4 message number 65535 is invalid\n",
       "4:65535,0,32,0", "10 rise 11"},
      {"empty", "At physical message number 4 there is an invalid EOF\n", "4:0,0,32,0",
       "10 rise 11"},
      {"msg 2", "", "2:2,1,0,4 4:2,1,0,4", "10 fall 11"},
      {"msg 65534", "", "4:65534,1,0,4", "65534 fall 11"},
      {"tdir 4", "", "4:4,129,4,4", "10 rise 11"},
  };
  for (const auto& row : rows) {
    std::string want;
    for (int p = 1; p <= 10; ++p) {
      std::string entry = std::to_string(p) + ":", plain = std::to_string(p);
      entry += plain + ",1,0," + plain;
      std::istringstream differ(row.differ);
      for (std::string d; differ >> d;)
        if (d.compare(0, d.find(':') + 1, std::to_string(p) + ":") == 0) entry = d;
      want += entry + " ";
    }
    std::string base = "fill 3\n" + std::string(row.record) + "\nfill 6 from=5\n";
    EXPECT_EQ(pass1_on(base), row.found + want + row.numbers) << base;
  }
}

// A header file that reads on past the length the tables were made for
// (one written to during the run, a device) is read no further.
TEST(Pass1, AFileLongerThanItsLengthIsReadNoFurther) {
  test::MemoryRun m(base_text::parse_base("msg 1\nmsg 2\nmsg 3\n").hdr);
  // Tables for one record, as if the length had been taken at 128 bytes.
  ASSERT_EQ(m.r().idx.allocate(2), 0);
  pass1(m.r());
  EXPECT_EQ(m.r().idx.last_in_sys, 2);
  EXPECT_EQ(m.r().idx.msgnums[1], 1);
  EXPECT_EQ(m.r().idx.msgnums[2], 0);
  EXPECT_EQ(m.r().incomplete, 1);
  EXPECT_NE(m.text().find("MSGHDR.BBS reads on past its length - physical message number 2 and "
                          "after not checked\n"),
            std::string::npos)
      << m.text();
}

// End to end: a header file that is a device giving records for ever (its
// length is 0). Pass 1 stops at once, and no later pass runs on the empty
// index: an enclosure file is not taken for an orphan, nothing is written.
TEST(Pass1, NoPassJudgesRecordsPass1DidNotRead) {
  test::TempDir dir;
  ASSERT_EQ(::symlink("/dev/zero", (dir.path() + "/MSGHDR.BBS").c_str()), 0);
  std::ofstream(dir.path() + "/MSG.BBS").close();
  ASSERT_EQ(::mkdir((dir.path() + "/enc").c_str(), 0755), 0);
  std::ofstream(dir.path() + "/enc/EM2") << "x";
  test::InProcessRun r = test::run_in_dir(dir.path(), {"fixup", "files=enc"});
  EXPECT_EQ(r.code, kExitUnwritten);
  EXPECT_NE(r.report.find("MSGHDR.BBS reads on past its length - physical message number 1 and "
                          "after not checked\n"),
            std::string::npos)
      << r.report;
  EXPECT_EQ(r.report.find("Pass 2"), std::string::npos) << r.report;
  EXPECT_NE(r.report.find("the check is not complete!"), std::string::npos) << r.report;
  struct stat st;
  EXPECT_EQ(::stat((dir.path() + "/enc/EM2").c_str(), &st), 0);
}

}  // namespace
}  // namespace keldoran
