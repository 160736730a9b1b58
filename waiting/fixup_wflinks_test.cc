// The addressee test, and the waiting-chain pass where its writes fail.
#include "waiting/fixup_wflinks.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "keldoran/driver.h"
#include "tests/harness/dir_fs.h"
#include "tests/harness/faulty_fs.h"
#include "tests/harness/in_process.h"
#include "tests/harness/mem_fs.h"
#include "tests/harness/memory_run.h"
#include "tests/harness/runner.h"
#include "tools/base_text/base_text.h"
#include "waiting/tochk.h"
#include "waiting/user_record.h"

namespace keldoran {
namespace {

TEST(Tochk, AddresseeAgainstUserName) {
  std::string fifty(50, 'N'), fortynine(49, 'N');
  struct {
    const char* what;
    std::string area;  // the name area from byte 8: sender NUL addressee NUL ...
    std::string user;
    long x1;
    int want;
  } rows[] = {
      {"same name", std::string("ALICE\0BOB\0Hi", 12), "BOB", 3, 1},
      {"ASCII case ignored", std::string("ALICE\0bOb\0Hi", 12), "BoB", 3, 1},
      {"a longer user name", std::string("ALICE\0BOB\0Hi", 12), "BOBBY", 3, 0},
      {"a longer addressee", std::string("ALICE\0BOBBY\0Hi", 14), "BOB", 3, 0},
      {"SYSOP for user 0", std::string("ALICE\0SYSOP\0Hi", 14), "ADA", 0, 1},
      {"SYSOP for user 1", std::string("ALICE\0SYSOP\0Hi", 14), "ADA", 1, 0},
      {"sysop is not SYSOP", std::string("ALICE\0sysop\0Hi", 14), "ADA", 0, 0},
      {"SYSOPS is not SYSOP", std::string("ALICE\0SYSOPS\0Hi", 15), "ADA", 0, 0},
      {"user 65536 is not user 0", std::string("ALICE\0SYSOP\0Hi", 14), "ADA", 65536, 0},
      {"no NUL in the area", std::string(62, 'A'), "AAAA", 3, 0},
      {"49 characters match", std::string("A\0", 2) + fortynine + std::string(1, '\0'), fortynine,
       3, 1},
      {"50 characters never match", std::string("A\0", 2) + fifty + std::string(1, '\0'), fifty, 3,
       0},
      // The addressee must end within byte 69: here its NUL would be byte 70.
      {"addressee runs past the area", std::string(53, 'S') + std::string(1, '\0') + "BOBBYJOE",
       "BOBBYJOE", 3, 0},
      {"addressee ends at byte 69", std::string(53, 'S') + std::string(1, '\0') + "BOBBYJO",
       "BOBBYJO", 3, 1},
  };
  for (const auto& row : rows) {
    test::MemoryRun m({});
    keldoran::Run& r = m.r();
    std::memset(r.msghdr, 0, sizeof r.msghdr);
    ASSERT_LE(row.area.size(), 62u) << row.what;
    std::memcpy(r.msghdr + H_NAMES, row.area.data(), row.area.size());
    uint8_t u[kUserSize] = {};
    std::memcpy(u, row.user.data(), row.user.size());
    EXPECT_EQ(tochk(r, u, row.x1), row.want) << row.what;
  }
}

std::string contents(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// BOB's head names nothing; ALICE's head message is misfiled; in CAROL's
// chain message 3 is misfiled inside.
const char kBase[] =
    "msg 1 to=BOB\n"
    "msg 2 to=CAROL wflink=3\n"
    "msg 3 to=BOB wflink=4\n"
    "msg 4 to=CAROL\n"
    "user BOB head=9\n"
    "user ALICE head=1\n"
    "user CAROL head=2\n";

// The base above in a directory of its own, run in this process through a
// file system whose faults each test chooses.
class FixupWflinks : public testing::Test {
 protected:
  void SetUp() override { base_text::write_base(base_text::parse_base(kBase), dir_.path()); }
  std::string at(const std::string& rel) { return dir_.path() + "/" + rel; }
  // Runs the check; the report comes back, the exit code lands in code_.
  std::string run(std::vector<std::string> args) {
    test::InProcessRun r = test::run_in_process(fs_, std::move(args));
    code_ = r.code;
    return r.report;
  }
  test::TempDir dir_;
  test::DirFileSystem disk_{dir_.path()};
  test::FaultyFileSystem fs_{disk_};
  int code_ = 0;
};

// A write that fails at the commit, to the user log or to the header file,
// leaves every file as it was: the run reports what it decided, and its
// last line says that none of it was written.
TEST_F(FixupWflinks, AFailedWriteAtTheCommitLeavesEveryFileAsItWas) {
  std::string clean_report;
  {
    test::TempDir fresh;
    base_text::write_base(base_text::parse_base(kBase), fresh.path());
    clean_report = test::run_in_dir(fresh.path(), {"userlog", "fixup"}).report;
  }
  for (const char* name : {"USERLOG.BBS", "MSGHDR.BBS"}) {
    SetUp();
    std::string log_before = contents(at("USERLOG.BBS"));
    std::string hdr_before = contents(at("MSGHDR.BBS"));
    test::DirFileSystem disk(dir_.path());
    test::FaultyFileSystem fs(disk);
    fs.plan.fail_writes_of = {name};
    fs.plan.fail_writes_once = true;
    test::InProcessRun r = test::run_in_process(fs, {"userlog", "fixup"});
    EXPECT_EQ(r.report, clean_report +
                            "Could not write the corrections - the message base is "
                            "unchanged: " +
                            name + ": Input/output error\n");
    EXPECT_EQ(r.code, kExitUnwritten);
    EXPECT_EQ(contents(at("USERLOG.BBS")), log_before) << name;
    EXPECT_EQ(contents(at("MSGHDR.BBS")), hdr_before) << name;
    EXPECT_FALSE(std::ifstream(at("KELDORAN.JNL")).good()) << name;
  }
}

TEST_F(FixupWflinks, AUserLogThatCannotBeReadEndsWithExitCodeEight) {
  fs_.plan.fail_reads_of = {"USERLOG.BBS"};
  std::string out = run({"userlog"});
  EXPECT_NE(out.find("Could not read USERLOG.BBS: Input/output error\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("User # "), std::string::npos) << out;
  EXPECT_EQ(code_, kExitUnwritten);
}

// The pass reads the records the user log held when the run opened it, and
// no more: a log that reads on past that length (one written to during the
// run, a device, a link to /dev/zero) would keep it going for ever. A whole
// record past the length ends the pass with its line, and the check is not
// complete; a piece of a record there is the trailing piece of any log.
TEST(UserLogLength, AUserLogIsReadNoFurtherThanItsLength) {
  struct {
    const char* what;
    const char* users;    // the log's records when it is opened
    uint64_t reads_on;    // bytes it reads on past its end
    const char* line;     // expected in the report, or ""
    const char* summary;  // the report's summary
    int code;
  } rows[] = {
      {"a log that ends", "user ZED\nuser BOB head=1\n", 0, "",
       "\nNo errors detected in message base\n", kExitClean},
      {"two records more", "user ZED\nuser BOB head=1\n", 2 * kUserSize,
       "USERLOG.BBS reads on past its length - user # 2 and after not checked\n",
       "\nCould not read all of the message base - the check is not complete!\n", kExitUnwritten},
      {"an empty log that reads on", "", 64 * kUserSize,
       "USERLOG.BBS reads on past its length - user # 0 and after not checked\n",
       "\nCould not read all of the message base - the check is not complete!\n", kExitUnwritten},
      // A repair found does not hide that the log was not read to its end.
      {"a repair, and a log that reads on", "user ZED\nuser BOB head=7\n", 3 * kUserSize,
       "USERLOG.BBS reads on past its length - user # 2 and after not checked\n",
       "\nCould not read all of the message base - the check is not complete!\n", kExitUnwritten},
      {"a piece of a record more", "user ZED\nuser BOB head=1\n", 100, "",
       "\nNo errors detected in message base\n", kExitClean},
  };
  for (const auto& row : rows) {
    base_text::BaseFiles b = base_text::parse_base(std::string("msg 1 to=BOB\n") + row.users);
    test::MemFileSystem fs;
    fs.files["MSGHDR.BBS"] = b.hdr;
    fs.files["MSG.BBS"] = b.txt;
    fs.files["USERLOG.BBS"] = b.users;
    fs.reads_on["USERLOG.BBS"] = row.reads_on;
    test::InProcessRun r = test::run_in_process(fs, {"userlog"});
    EXPECT_EQ(r.code, row.code) << row.what << "\n" << r.report;
    if (*row.line) {
      EXPECT_NE(r.report.find(row.line), std::string::npos) << row.what << r.report;
    }
    EXPECT_EQ(r.report.find("reads on past") != std::string::npos, *row.line != '\0') << row.what;
    EXPECT_NE(r.report.find(row.summary), std::string::npos) << row.what << "\n" << r.report;
  }
}

// A walk that changed nothing is not made again for a later user record of
// the same name (in any case), the same head and the same standing as to
// SYSOP mail. Each row holds two records that differ in one of these, or in
// none: the second walk must be made exactly when they differ.
TEST(WalkKey, AWalkIsSkippedOnlyForTheSameNameHeadAndStanding) {
  struct {
    const char* what;
    const char* base;
    const char* summary;
  } rows[] = {
      // BOB's second record heads a chain of mail to CAROL: its head is
      // moved on, and message 2, at home nowhere, loses its wflink.
      {"same name, another head",
       "msg 1 to=BOB\nmsg 2 to=CAROL\nuser ZED\nuser BOB head=1\nuser BOB head=2\n",
       "\nWould have corrected 2 errors\n"},
      {"another name, same head", "msg 1 to=BOB\nuser ZED\nuser BOB head=1\nuser CAROL head=1\n",
       "\nWould have corrected 1 errors\n"},
      // Mail to SYSOP is at home in user 0's chain only.
      {"user 0, then the same name and head", "msg 1 to=SYSOP\nuser ADA head=1\nuser ADA head=1\n",
       "\nWould have corrected 1 errors\n"},
      {"same name in another case, same head",
       "msg 1 to=BOB\nuser ZED\nuser BOB head=1\nuser bob head=1\n",
       "\nNo errors detected in message base\n"},
  };
  for (const auto& row : rows) {
    test::TempDir dir;
    base_text::write_base(base_text::parse_base(row.base), dir.path());
    test::InProcessRun r = test::run_in_dir(dir.path(), {"userlog"});
    EXPECT_NE(r.report.find(row.summary), std::string::npos) << row.what << "\n" << r.report;
  }
}

}  // namespace
}  // namespace keldoran
