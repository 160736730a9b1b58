// Report mode opens the data files read-only; fix mode opens them for update
// and, when it cannot, says so with the reason on the error stream.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "keldoran/driver.h"
#include "tests/harness/mem_fs.h"
#include "tools/base_text/base_text.h"

namespace keldoran {
namespace {

struct Outcome {
  int code;
  std::string out, err;
};

Outcome run(test::MemFileSystem& fs, std::vector<std::string> args) {
  char *obuf = nullptr, *ebuf = nullptr;
  size_t olen = 0, elen = 0;
  Invocation inv;
  inv.args = std::move(args);
  inv.fs = &fs;
  inv.out = open_memstream(&obuf, &olen);
  inv.err = open_memstream(&ebuf, &elen);
  inv.terminal = false;
  int code = run_keldoran(inv);
  std::fclose(inv.out);
  std::fclose(inv.err);
  Outcome o{code, std::string(obuf, olen), std::string(ebuf, elen)};
  std::free(obuf);
  std::free(ebuf);
  return o;
}

// Message 2 names a reply (blink) that does not exist: a repair to make.
test::MemFileSystem damaged_base() {
  base_text::BaseFiles b = base_text::parse_base(
      "msg 1\n"
      "msg 2 blink=9\n"
      "user ALICE\n");
  test::MemFileSystem fs;
  fs.files["MSGHDR.BBS"] = b.hdr;
  fs.files["MSG.BBS"] = b.txt;
  fs.files["USERLOG.BBS"] = b.users;
  return fs;
}

bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(ReadOnly, ReportModeNeedsNoWritePermission) {
  test::MemFileSystem fs = damaged_base();
  fs.read_only = {"MSGHDR.BBS", "MSG.BBS", "USERLOG.BBS"};
  test::MemFileSystem before = fs;
  // A write through a read-only file fails, and a failed write would end
  // the run with exit 8: exit 10 shows that report mode tried none.
  Outcome o = run(fs, {"userlog"});
  EXPECT_EQ(o.code, kExitRepairs) << o.out;
  EXPECT_NE(o.out.find("Would have corrected"), std::string::npos) << o.out;
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(fs.files, before.files);
}

TEST(ReadOnly, FixModeCannotOpenAReadOnlyFile) {
  struct Case {
    const char* file;
    std::vector<std::string> args;
    const char* line;  // the failure line of the report
    const char* last;  // the report's last line
    int code;
  } cases[] = {
      {"MSGHDR.BBS",
       {"fixup"},
       "Can't open MSGHDR.BBS - aborting\n",
       "Can't open MSGHDR.BBS - aborting\n",
       kExitUsage},
      {"MSG.BBS",
       {"fixup"},
       "Can't open MSG.BBS - aborting\n",
       "Can't open MSG.BBS - aborting\n",
       kExitUsage},
      // The waiting-chain pass goes without the user log, and the check
      // is not complete.
      {"USERLOG.BBS",
       {"fixup", "userlog"},
       "Can't open USERLOG.BBS to fix crossed chains\n",
       "Could not read all of the message base - the check is not complete!\n",
       kExitUnwritten},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    test::MemFileSystem fs = damaged_base();
    fs.read_only = {c.file};
    Outcome o = run(fs, c.args);
    EXPECT_EQ(o.code, c.code) << o.out;
    EXPECT_NE(o.out.find(c.line), std::string::npos) << o.out;
    EXPECT_TRUE(ends_with(o.out, c.last)) << o.out;
    EXPECT_EQ(o.err, std::string(c.file) + ": Permission denied\n");
  }
}

}  // namespace
}  // namespace keldoran
