// Bad input that a case file cannot hold well: a "files=" path of 5000
// characters, and bases cut at every length.
#include <gtest/gtest.h>

#include <fstream>

#include "tests/gen/gen.h"
#include "tests/harness/kept_files.h"
#include "tests/harness/runner.h"
#include "tests/harness/write_scope.h"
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

// A run's report ends with its summary, after a blank line: the count of
// errors found or corrected, or that there were none, and the advice that
// follows a count.
bool ends_with_summary(const std::string& report) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t nl; (nl = report.find('\n', start)) != std::string::npos; start = nl + 1)
    lines.push_back(report.substr(start, nl - start));
  if (start != report.size()) return false;  // a last line not ended
  auto starts = [](const std::string& line, const char* p) { return line.rfind(p, 0) == 0; };
  size_t k = lines.size();
  while (k > 0 && (starts(lines[k - 1], "ZORPA ") || starts(lines[k - 1], "Would need ") ||
                   starts(lines[k - 1], "Need ")))
    --k;
  if (k < 2 || !lines[k - 2].empty()) return false;
  const std::string& s = lines[k - 1];
  if (s == "No errors detected in message base") return k == lines.size();
  for (std::string head : {"Would have corrected ", "Attempted to correct "}) {
    const std::string tail = " errors";
    if (!starts(s, head.c_str()) || s.size() <= head.size() + tail.size()) continue;
    std::string number = s.substr(head.size(), s.size() - head.size() - tail.size());
    return s.compare(s.size() - tail.size(), tail.size(), tail) == 0 &&
           number.find_first_not_of("0123456789") == std::string::npos;
  }
  return false;
}

// MSGHDR.BBS cut at every byte of a small base, and MSG.BBS with it at the
// same share of its length: every report run ends with its summary, exit
// code 0 or 10, and changes nothing; every fix run as well, writing only
// what repairs write and costing no message that stays its enclosure file.
TEST(BadInput, BasesCutShortAnywhere) {
  gen::Options o;
  o.records = 8;
  o.enclosed = 0.5;
  gen::Base b = gen::generate(o);
  const std::vector<std::string> report = {"files=enc", "userlog"};
  const std::vector<std::string> fix = {"fixup", "files=enc", "userlog"};
  for (size_t cut = 0; cut <= b.hdr.size(); ++cut) {
    gen::Base c = b;
    c.hdr.resize(cut);
    c.txt.resize(b.txt.size() * cut / b.hdr.size());
    test::TempDir dir;
    gen::write_base(c, dir.path());
    test::Snapshot before = test::take_snapshot(dir.path());
    Outcome r = run_in(dir.path(), report);
    ASSERT_TRUE(r.code == 0 || r.code == 10) << "cut " << cut << " exit " << r.code;
    ASSERT_TRUE(ends_with_summary(r.report)) << "cut " << cut << "\n" << r.report;
    ASSERT_EQ(test::take_snapshot(dir.path()), before) << "cut " << cut;
    r = run_in(dir.path(), fix);
    ASSERT_TRUE(r.code == 0 || r.code == 10) << "cut " << cut << " exit " << r.code;
    ASSERT_TRUE(ends_with_summary(r.report)) << "cut " << cut << "\n" << r.report;
    test::Snapshot after = test::take_snapshot(dir.path());
    ASSERT_EQ(test::out_of_write_scope(before, after), "") << "cut " << cut;
    ASSERT_EQ(test::lost_claimed_file(before, after, "enc/"), "") << "cut " << cut;
  }
}

}  // namespace
}  // namespace keldoran::prop
