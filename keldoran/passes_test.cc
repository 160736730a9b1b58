// The pass table as the driver runs it: after a read that failed, no pass
// runs but Pass 5, which follows Pass 4 whatever Pass 4 could read.
#include "keldoran/passes.h"

#include <gtest/gtest.h>

#include "tests/harness/faulty_fs.h"
#include "tests/harness/in_process.h"
#include "tests/harness/mem_fs.h"
#include "tools/base_text/base_text.h"

namespace keldoran {
namespace {

TEST(PassTable, AfterAFailedReadOnlyPass5Follows) {
  base_text::BaseFiles b = base_text::parse_base(
      "msg 1 flink=2 enclosed\n"
      "msg 2 blink=1\n"
      "msg 3\n"
      "user ALICE\n"
      "file enc/EM1\n");
  const std::string cut = " - reply links not checked further\n";
  int cut_in_pass4 = 0;
  for (long k = 1; k <= 20; ++k) {
    test::MemFileSystem mem;
    mem.files["MSGHDR.BBS"] = b.hdr;
    mem.files["MSG.BBS"] = b.txt;
    mem.files["USERLOG.BBS"] = b.users;
    mem.dirs.insert("enc");
    mem.files["enc/EM1"] = {'x'};
    test::FaultyFileSystem fs(mem);
    fs.plan.fail_read = k;
    test::InProcessRun r = test::run_in_process(fs, {"files=enc", "userlog"});
    size_t at = r.report.find(cut);
    if (at == std::string::npos) continue;
    ++cut_in_pass4;
    EXPECT_EQ(r.report.substr(at + cut.size()),
              "\nPass 5... Checking for circular blinks and flinks\n"
              "Could not read MSGHDR.BBS: Input/output error - the check is not complete\n"
              "\nCould not read all of the message base - the check is not complete!\n")
        << "read " << k;
  }
  EXPECT_GT(cut_in_pass4, 0);
}

}  // namespace
}  // namespace keldoran
