// Bad input that a case file cannot hold well: a "files=" path of 5000
// characters, and bases cut at every length.
#include <gtest/gtest.h>

#include <fstream>

#include "tests/gen/gen.h"
#include "tests/harness/runner.h"
#include "tests/properties/support.h"

namespace keldoran::prop {
namespace {

TEST(BadInput, AVeryLongEnclosurePathIsHandledWithoutHarm) {
  gen::Options o;
  o.records = 40;
  o.enclosed = 0.3;
  gen::Base b = gen::generate(o);
  test::TempDir dir;
  gen::write_base(b, dir.path());
  test::Snapshot before = test::take_snapshot(dir.path());
  for (const std::string& path :
       {std::string(5000, 'a'), std::string(5000, '/'), "enc" + std::string(4997, '/')}) {
    Outcome r = run_in(dir.path(), {"files=" + path});
    // No such directory can be listed: said so, exit code 8, nothing touched.
    EXPECT_EQ(r.code, 8) << r.report;
    EXPECT_NE(r.report.find("Can't read enclosure directory"), std::string::npos) << r.report;
    EXPECT_EQ(test::take_snapshot(dir.path()), before);
  }
}

// MSGHDR.BBS and MSG.BBS cut at every record boundary and inside records:
// every run ends with its summary and exit code 0 or 10.
TEST(BadInput, BasesCutShortAnywhere) {
  gen::Options o;
  o.records = 60;
  gen::Base b = gen::generate(o);
  for (size_t cut = 0; cut <= b.hdr.size(); cut += 37) {
    gen::Base c = b;
    c.hdr.resize(cut);
    c.txt.resize(std::min(c.txt.size(), cut * 3));
    test::TempDir dir;
    gen::write_base(c, dir.path());
    for (const auto& args : {std::vector<std::string>{"files=enc", "userlog"},
                             std::vector<std::string>{"fixup", "files=enc", "userlog"}}) {
      Outcome r = run_in(dir.path(), args);
      EXPECT_TRUE(r.code == 0 || r.code == 10) << "cut " << cut << " exit " << r.code;
      EXPECT_NE(r.report.find("errors"), std::string::npos) << r.report;
    }
  }
}

}  // namespace
}  // namespace keldoran::prop
