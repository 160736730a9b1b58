// The enclosure passes where the file system lets them down: a deletion
// that fails or does not hold, a directory that cannot be read. Whole runs
// in this process, on a base written to a scratch directory.
#include "enclosure/passes6_7.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "enclosure/enclosure_name.h"
#include "keldoran/driver.h"
#include "linux/forwarding_fs.h"
#include "tests/harness/dir_fs.h"
#include "tests/harness/faulty_fs.h"
#include "tests/harness/in_process.h"
#include "tests/harness/runner.h"
#include "tools/base_text/base_text.h"

namespace keldoran {
namespace {

using Result = test::InProcessRun;

Result run_in(const std::string& dir, std::vector<std::string> args) {
  return test::run_in_dir(dir, std::move(args));
}

bool present(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

std::string contents(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

uint8_t status_byte(const std::string& dir, int rec) {
  std::ifstream f(dir + "/MSGHDR.BBS", std::ios::binary);
  f.seekg((rec - 1) * 128 + 80);
  return static_cast<uint8_t>(f.get());
}

// Message 1 claims its file EM1; EM2 and EM3 are orphans; message 4 claims
// a file that is missing. The user log is there, so that the only listings
// are those of the enclosure directory.
const char kBase[] =
    "user SYSOP\n"
    "msg 1 enclosed\n"
    "msg 2\n"
    "msg 3\n"
    "msg 4 enclosed\n"
    "file enc/EM1\n"
    "file enc/EM2\n"
    "file enc/EM3\n";

class EnclosureRun : public testing::Test {
 protected:
  void SetUp() override { base_text::write_base(base_text::parse_base(kBase), dir_.path()); }
  std::string at(const std::string& rel) { return dir_.path() + "/" + rel; }
  test::TempDir dir_;
  test::DirFileSystem disk_{dir_.path()};
  test::FaultyFileSystem fs_{disk_};
};

TEST_F(EnclosureRun, FailedDeletionIsReportedOnceAndNotCountedAsDone) {
  fs_.plan.fail_remove_of = {"EM2"};
  Result r = test::run_in_process(fs_, {"files=enc", "fixup"});
  EXPECT_NE(r.report.find("File for message 2 is not supposed to be there.\n"
                          "   ==> File could not be deleted: Permission denied\n\n"
                          "File for message 3 is not supposed to be there.\n"
                          "   ==> File has been deleted\n\n"
                          "\nPass 7..."),
            std::string::npos)
      << r.report;
  // The deletion of EM3 brings on a rescan, which neither reports EM2 again
  // nor tries it again. EM2 was refused when the pass decided on it, and
  // never tried; EM3 went at the commit.
  EXPECT_EQ(fs_.lists, 2);
  EXPECT_EQ(fs_.removes_of["EM2"], 0);
  EXPECT_EQ(fs_.removes_of["EM3"], 1);
  EXPECT_EQ(r.report.find("File for message 2", r.report.find("File for message 3")),
            std::string::npos);
  EXPECT_NE(r.report.find("\nAttempted to correct 2 errors\n"), std::string::npos) << r.report;
  EXPECT_NE(r.report.find("Could not write 1 corrections"), std::string::npos) << r.report;
  EXPECT_EQ(r.code, kExitUnwritten);
  EXPECT_TRUE(present(at("enc/EM1")));
  EXPECT_TRUE(present(at("enc/EM2")));
  EXPECT_FALSE(present(at("enc/EM3")));
}

TEST_F(EnclosureRun, OnlyFailedDeletionsStartNoRescan) {
  fs_.plan.fail_remove_of = {"EM2", "EM3"};
  Result r = test::run_in_process(fs_, {"files=enc", "fixup"});
  EXPECT_EQ(fs_.lists, 1);
  EXPECT_EQ(r.report.find("File has been deleted"), std::string::npos) << r.report;
  EXPECT_NE(r.report.find("\nAttempted to correct 1 errors\n"), std::string::npos) << r.report;
  EXPECT_NE(r.report.find("Could not write 2 corrections"), std::string::npos) << r.report;
  EXPECT_EQ(r.code, kExitUnwritten);
}

TEST_F(EnclosureRun, TheRescanNoLongerListsADeletedFile) {
  // The deletions are made at the commit, yet the sweep after the first
  // sees the directory as they leave it.
  Result r = test::run_in_process(fs_, {"files=enc", "fixup"});
  EXPECT_NE(r.report.find("File for message 2 is not supposed to be there.\n"
                          "   ==> File has been deleted\n\n"
                          "File for message 3 is not supposed to be there.\n"
                          "   ==> File has been deleted\n\n"
                          "\nPass 7..."),
            std::string::npos)
      << r.report;
  EXPECT_EQ(fs_.lists, 2);
  EXPECT_EQ(fs_.removes_of["EM2"], 1);
  EXPECT_EQ(fs_.removes_of["EM3"], 1);
  EXPECT_EQ(r.code, kExitRepairs);
  EXPECT_FALSE(present(at("enc/EM2")));
  EXPECT_FALSE(present(at("enc/EM3")));
  EXPECT_FALSE(present(at("KELDORAN.JNL")));
}

TEST_F(EnclosureRun, UnreadableDirectoryClearsNoEnclosureBit) {
  fs_.plan.fail_list_of = {"enc/"};
  Result r = test::run_in_process(fs_, {"files=enc", "fixup"});
  EXPECT_NE(
      r.report.find("\nPass 6... Checking for orphaned file enclosures\n"
                    "Can't read enclosure directory enc/: Permission denied\n"
                    "\nPass 7... Checking for phantom file enclosures\n"
                    "Enclosure directory could not be read - enclosure bits not checked\n"
                    "\nCould not read all of the message base - the check is not complete!\n"),
      std::string::npos)
      << r.report;
  EXPECT_EQ(status_byte(dir_.path(), 4), HF_ENCLOSED);
  EXPECT_TRUE(present(at("enc/EM2")));
  EXPECT_EQ(r.code, kExitUnwritten);  // not complete, so never "No errors detected"
}

TEST_F(EnclosureRun, PathTooLongForTheSystemIsRefusedClearly) {
  std::string dir(5000, 'd');
  Result r = run_in(dir_.path(), {"fixup", "files=" + dir});
  EXPECT_NE(r.report.find("Can't read enclosure directory " + dir + "/: File name too long\n"),
            std::string::npos)
      << r.report.substr(0, 300);
  EXPECT_NE(r.report.find("enclosure bits not checked"), std::string::npos);
  EXPECT_EQ(status_byte(dir_.path(), 1), HF_ENCLOSED);
  EXPECT_EQ(status_byte(dir_.path(), 4), HF_ENCLOSED);
}

// The header file refuses every write, the roll back's too: the journal
// is kept, a report run refuses to judge the base, and the next fix run
// rolls the repair back and runs as on the base it found.
TEST_F(EnclosureRun, AJournalLeftByAFailedRollBackIsRolledBackByTheNextRun) {
  std::string hdr_before = contents(at("MSGHDR.BBS"));
  fs_.plan.fail_writes_of = {"MSGHDR.BBS"};
  Result r = test::run_in_process(fs_, {"files=enc", "fixup"});
  EXPECT_NE(r.report.find("Message 4 has file enclosed, but no file present.\n"
                          "   ==> File enclosure bit has been cleared.\n"),
            std::string::npos)
      << r.report;
  const std::string tail =
      "\nAttempted to correct 3 errors\n"
      "Could not write the corrections - the message base is partly written; KELDORAN.JNL "
      "kept - run KELDORAN fixup: MSGHDR.BBS: Input/output error\n";
  ASSERT_GE(r.report.size(), tail.size());
  EXPECT_EQ(r.report.substr(r.report.size() - tail.size()), tail) << r.report;
  EXPECT_EQ(r.code, kExitUnwritten);
  EXPECT_EQ(contents(at("MSGHDR.BBS")), hdr_before);
  EXPECT_TRUE(present(at("enc/EM2")));  // deletions come after the repairs
  EXPECT_TRUE(present(at("KELDORAN.JNL")));

  const std::string banner = "KELDORAN Version 0.6\nNOXA 2.2 Message Base Validation Program\n\n";
  Result report = run_in(dir_.path(), {"files=enc"});
  EXPECT_EQ(report.report, banner +
                               "An interrupted repair left KELDORAN.JNL - run KELDORAN fixup to "
                               "finish it - aborting\n");
  EXPECT_EQ(report.code, kExitUsage);

  Result next = run_in(dir_.path(), {"files=enc", "fixup"});
  test::TempDir fresh;
  base_text::write_base(base_text::parse_base(kBase), fresh.path());
  Result clean = run_in(fresh.path(), {"files=enc", "fixup"});
  EXPECT_EQ(next.report, banner + "Rolled back an interrupted repair of MSGHDR.BBS\n" +
                             clean.report.substr(banner.size()));
  EXPECT_EQ(next.code, kExitRepairs);
  EXPECT_EQ(contents(at("MSGHDR.BBS")), contents(fresh.path() + "/MSGHDR.BBS"));
  EXPECT_FALSE(present(at("KELDORAN.JNL")));
}

// A listing that gives no entry's type, as some file systems' do.
class Untyped : public ForwardingFileSystem {
 public:
  using ForwardingFileSystem::ForwardingFileSystem;
  bool list(const std::string& dir, std::vector<DirEntry>* entries) override {
    if (!inner().list(dir, entries)) return false;
    for (DirEntry& e : *entries) e.type = EntryType::kUnknown;
    return true;
  }
};

// The enclosure files are the regular files of the directory, following
// symbolic links, whether the listing gives the entries' types or not: a
// link to a regular file is one (message 4's here, and EM8 an orphan), a
// directory, a FIFO and a link to a directory or to nothing are none.
TEST_F(EnclosureRun, RegularFilesFollowingLinksWhateverTheListingTells) {
  std::ofstream(at("elsewhere")) << "four";
  ASSERT_EQ(::symlink("../elsewhere", at("enc/EM4").c_str()), 0);
  ASSERT_EQ(::mkdir(at("enc/EM5").c_str(), 0755), 0);
  ASSERT_EQ(::mkfifo(at("enc/EM6").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("EM5", at("enc/EM7").c_str()), 0);
  ASSERT_EQ(::symlink("EM2", at("enc/EM8").c_str()), 0);
  ASSERT_EQ(::symlink("nothing", at("enc/EM9").c_str()), 0);
  Untyped untyped(disk_);
  std::string reports[2];
  for (int typed = 0; typed < 2; ++typed) {
    Result r =
        test::run_in_process(typed ? static_cast<FileSystem&>(disk_) : untyped, {"files=enc"});
    std::istringstream report(r.report);
    std::vector<std::string> lines;
    for (std::string line; std::getline(report, line);)
      if (line.rfind("File for message", 0) == 0 || line.rfind("Message 4", 0) == 0)
        lines.push_back(line);
    EXPECT_EQ(lines, (std::vector<std::string>{"File for message 2 is not supposed to be there.",
                                               "File for message 3 is not supposed to be there.",
                                               "File for message 8 is not supposed to be there."}))
        << typed;
    reports[typed] = r.report;
  }
  EXPECT_EQ(reports[0], reports[1]);
}

TEST(EnclosureName, SelectionAndNumber) {
  struct {
    const char* name;
    bool selected;
    unsigned number;
    bool proper;
  } rows[] = {
      {"EM5", true, 5, true},
      {"em5", true, 5, false},
      {"eM0005", true, 5, false},
      {"EM", true, 0, false},
      {"EMABC", true, 0, false},
      {"EM0", true, 0, true},
      {"EM00", true, 0, false},
      {"EM05", true, 5, false},
      {"EM10", true, 10, true},
      {"Em10", true, 10, false},
      {"EM9999", true, 9999, true},
      {"EM70000", true, 65535, false},
      {"EM12X4", true, 12, false},
      {"EM65534", true, 65534, true},
      {"EM65535", true, 65535, true},
      {"EM65536", true, 65535, false},
      {"EM99999999999999999999", true, 65535, false},
      {"EM5.", false, 5, false},
      {"EM5.TXT", false, 5, false},
      {"XEM5", false, 0, false},
      {"E", false, 0, false},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(is_enclosure_name(row.name), row.selected) << row.name;
    EXPECT_EQ(enclosure_number(row.name), row.number) << row.name;
    EXPECT_EQ(is_proper_name(row.name), row.proper) << row.name;
  }
}

}  // namespace
}  // namespace keldoran
