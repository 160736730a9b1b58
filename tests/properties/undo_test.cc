// keldoran undo=FILE and keldoran-undo: a fix run taken back leaves every
// file as it was, the deleted enclosure files included; an undo file that
// is not whole, or a base that is not as the run left it, changes nothing.
#include "tools/undo/undo.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include "keldoran/driver.h"
#include "keldoran/version.h"
#include "linux/forwarding_fs.h"
#include "tests/gen/gen.h"
#include "tests/harness/dir_fs.h"
#include "tests/harness/faulty_fs.h"
#include "tests/harness/runner.h"
#include "tests/properties/support.h"
#include "tests/properties/undo_support.h"

namespace keldoran::prop {
namespace {

struct Fixture {
  test::TempDir dir;
  test::TempDir aside;  // where the undo file goes
  std::string undo;
  explicit Fixture(uint64_t seed, unsigned records = 200, double damage = 0.1) {
    gen::Options o;
    o.seed = seed;
    o.records = records;
    o.damage = damage;
    o.enclosed = 0.15;
    gen::write_base(gen::generate(o), dir.path());
    undo = aside.path() + "/run.undo";
  }
  Outcome fix() { return run_in(dir.path(), {"fixup", "files=enc", "userlog", "undo=" + undo}); }
};

Outcome undo_run(std::vector<std::string> args) { return undo_on(posix_file_system(), args); }

std::string contents(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

TEST(Undo, AFixRunTakenBackLeavesEveryFileAsItWas) {
  int undone = 0;
  for (uint64_t seed = 1; seed <= 6; ++seed) {
    Fixture f(seed);
    test::Snapshot before = base_files(f.dir.path());
    test::Snapshot whole_before = test::take_snapshot(f.dir.path());
    Outcome fixed = f.fix();
    ASSERT_EQ(fixed.code, kExitRepairs) << fixed.report;
    test::Snapshot after = base_files(f.dir.path());
    ASSERT_FALSE(after == before);
    // A dry run says what it would do and does nothing.
    Outcome dry = undo_run({"-n", f.undo});
    EXPECT_EQ(dry.code, 0) << dry.report;
    EXPECT_NE(dry.report.find("Would write back "), std::string::npos) << dry.report;
    EXPECT_TRUE(base_files(f.dir.path()) == after);
    Outcome u = undo_run({f.undo});
    EXPECT_EQ(u.code, 0) << u.report;
    EXPECT_EQ(u.report.rfind("Undid the repair kept in " + f.undo + ": ", 0), 0u) << u.report;
    EXPECT_TRUE(base_files(f.dir.path()) == before) << "seed " << seed;
    // Nor is the hidden directory the kept files waited in left behind.
    EXPECT_TRUE(test::take_snapshot(f.dir.path()) == whole_before) << "seed " << seed;
    // Once undone, the base is no longer as the run left it.
    Outcome again = undo_run({f.undo});
    EXPECT_EQ(again.code, 1);
    EXPECT_TRUE(base_files(f.dir.path()) == before);
    ++undone;
  }
  EXPECT_EQ(undone, 6);
}

// A fix run with undo= whose commit fails leaves the base as it was, with
// no hidden directory for kept files behind it.
TEST(Undo, AFailedCommitLeavesNoHiddenDirectory) {
  int failed = 0;
  for (uint64_t seed = 1; seed <= 6; ++seed) {
    Fixture f(seed);
    test::Snapshot before = test::take_snapshot(f.dir.path());
    test::DirFileSystem disk(f.dir.path());
    test::FaultyFileSystem fs(disk);
    fs.plan.fail_write = 1;  // the journal's first write
    Outcome o = run_on(fs, {"fixup", "files=enc", "userlog", "undo=" + f.undo});
    if (fs.failed == 0) continue;  // nothing to commit
    EXPECT_EQ(o.code, kExitUnwritten) << o.report;
    EXPECT_TRUE(test::take_snapshot(f.dir.path()) == before) << "seed " << seed;
    ++failed;
  }
  EXPECT_GT(failed, 0);
}

// The enclosure files a fix run kept in its hidden directory: the path
// each had in the base (relative to it) and its bytes.
std::map<std::string, std::string> kept_files(const std::string& dir) {
  std::map<std::string, std::string> kept;
  for (const auto& [p, c] : test::take_snapshot(dir)) {
    size_t h = p.find(".keldoran-undo.");
    if (h == std::string::npos || c == "<dir>") continue;
    kept[p.substr(0, h) + p.substr(p.find('/', h) + 1)] = c;
  }
  return kept;
}

TEST(Undo, ABaseNotAsTheRunLeftItIsRefused) {
  struct Case {
    const char* what;
    void (*spoil)(const std::string& dir);
    const char* says;
  } cases[] = {
      {"one byte of the header file",
       [](const std::string& d) {
         std::string h = contents(d + "/MSGHDR.BBS");
         h[h.size() / 2] ^= 1;
         write_file(d + "/MSGHDR.BBS", h);
       },
       "is not as the run left it - nothing changed\n"},
      {"a kept enclosure file gone",
       [](const std::string& d) {
         test::Snapshot s = test::take_snapshot(d);
         for (const auto& [p, c] : s)
           if (p.find(".keldoran-undo.") != std::string::npos && c != "<dir>") {
             std::remove((d + "/" + p).c_str());
             return;
           }
       },
       "is missing - nothing changed\n"},
      {"a kept file's name taken again by the board",
       [](const std::string& d) {
         write_file(d + "/" + kept_files(d).begin()->first, "the board's new file");
       },
       "is there again - nothing changed\n"},
  };
  for (const Case& c : cases) {
    Fixture f(3);
    ASSERT_EQ(f.fix().code, kExitRepairs);
    c.spoil(f.dir.path());
    test::Snapshot spoiled = test::take_snapshot(f.dir.path());
    Outcome u = undo_run({f.undo});
    EXPECT_EQ(u.code, 1) << c.what;
    EXPECT_NE(u.report.find(c.says), std::string::npos) << c.what << ": " << u.report;
    EXPECT_TRUE(test::take_snapshot(f.dir.path()) == spoiled) << c.what;
  }
}

// The board makes a file under a kept file's name after the undo has
// checked that the name is free, just before the kept file is put back:
// the board's file is kept, and so is the kept one, where it waited.
class BoardTakesTheName : public ForwardingFileSystem {
 public:
  BoardTakesTheName(FileSystem& inner, std::string name)
      : ForwardingFileSystem(inner), name_(std::move(name)) {}
  int rename(const std::string& from, const std::string& to) override {
    take(to);
    return ForwardingFileSystem::rename(from, to);
  }
  int rename_new(const std::string& from, const std::string& to) override {
    take(to);
    return ForwardingFileSystem::rename_new(from, to);
  }
  bool took = false;

 private:
  void take(const std::string& to) {
    if (took || to.size() < name_.size() ||
        to.compare(to.size() - name_.size(), name_.size(), name_))
      return;
    if (to.find(".keldoran-undo.") != std::string::npos) return;
    write_file(to, "the board's new file");
    took = true;
  }
  std::string name_;
};

TEST(Undo, ANameTakenJustBeforeThePutBackIsNeverOverwritten) {
  Fixture f(3);
  ASSERT_EQ(f.fix().code, kExitRepairs);
  const std::map<std::string, std::string> kept = kept_files(f.dir.path());
  ASSERT_FALSE(kept.empty());
  const std::string name = kept.begin()->first;
  BoardTakesTheName fs(posix_file_system(), "/" + name);
  auto [code, report] = undo_on(fs, {f.undo});
  ASSERT_TRUE(fs.took) << report;
  EXPECT_EQ(code, 8) << report;
  EXPECT_NE(report.find(f.dir.path() + "/" + name + ": File exists"), std::string::npos) << report;
  EXPECT_EQ(contents(f.dir.path() + "/" + name), "the board's new file");
  // The kept file still waits in the hidden directory, whole.
  EXPECT_EQ(kept_files(f.dir.path())[name], kept.at(name)) << report;
}

// A bad command line is said on the error stream, naming what is wrong,
// with exit status 2; --help and --version print and exit 0 wherever they
// are.
TEST(Undo, ABadCommandLineSaysWhatIsWrong) {
  struct Case {
    std::vector<std::string> args;
    const char* fault;
  } cases[] = {
      {{}, "no undo file named"},
      {{"-n"}, "no undo file named"},
      {{"a.undo", "b.undo"}, "a second undo file: b.undo"},
      {{"-x", "a.undo"}, "unknown option: -x"},
      {{"--dry", "a.undo"}, "unknown option: --dry"},
      {{""}, "an empty undo file name"},
  };
  for (const Case& c : cases) {
    std::string err;
    Outcome o = undo_on(posix_file_system(), c.args, "", &err);
    EXPECT_EQ(o.code, undo::kExitBadCommandLine) << c.fault;
    EXPECT_EQ(o.report, "");
    EXPECT_EQ(err, std::string("keldoran-undo: ") + c.fault +
                       " (keldoran-undo --help tells the usage)\n");
  }
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-h"}, {"a.undo", "b.undo", "--help"}}) {
    Outcome help = undo_run(args);
    EXPECT_EQ(help.code, 0);
    EXPECT_EQ(help.report.rfind("usage: keldoran-undo [-n] FILE\n", 0), 0u) << help.report;
  }
  Outcome version = undo_run({"-x", "--version"});
  EXPECT_EQ(version.code, 0);
  EXPECT_EQ(version.report, "keldoran-undo, KELDORAN Version " KELDORAN_VERSION "\n");
}

// Cut at every length, the undo file is refused and nothing changes.
TEST(Undo, AnUndoFileCutAtAnyLengthChangesNothing) {
  Fixture f(5, 40, 0.1);
  ASSERT_EQ(f.fix().code, kExitRepairs);
  const std::string whole = contents(f.undo);
  test::Snapshot fixed = test::take_snapshot(f.dir.path());
  std::string cut = f.aside.path() + "/cut.undo";
  for (size_t len = 0; len < whole.size(); ++len) {
    write_file(cut, whole.substr(0, len));
    Outcome u = undo_run({cut});
    ASSERT_EQ(u.code, 1) << "cut at " << len << ": " << u.report;
    ASSERT_EQ(u.report, cut + " is not a whole undo file - nothing changed\n");
  }
  EXPECT_TRUE(test::take_snapshot(f.dir.path()) == fixed);
  std::printf("undo file of %zu bytes refused at every shorter length\n", whole.size());
}

TEST(Undo, TheUndoFileMustBeNewAndSaysWhenItHoldsNothing) {
  Fixture f(2);
  write_file(f.undo, "mine");
  test::Snapshot before = test::take_snapshot(f.dir.path());
  Outcome o = f.fix();
  EXPECT_EQ(o.code, kExitUsage);
  EXPECT_NE(o.report.find("Can't create " + f.undo + ": File exists - aborting\n"),
            std::string::npos)
      << o.report;
  EXPECT_EQ(contents(f.undo), "mine");
  EXPECT_TRUE(test::take_snapshot(f.dir.path()) == before);

  // A healthy base: nothing repaired, and the undo file says so.
  gen::Options h;
  h.seed = 9;
  h.records = 50;
  test::TempDir healthy;
  gen::write_base(gen::generate(h), healthy.path());
  std::string undo = f.aside.path() + "/nothing.undo";
  Outcome none = run_in(healthy.path(), {"fixup", "undo=" + undo});
  EXPECT_EQ(none.code, kExitClean) << none.report;
  EXPECT_NE(none.report.find("No repair was made - " + undo + " holds nothing to undo\n"),
            std::string::npos)
      << none.report;
  Outcome u = undo_run({undo});
  EXPECT_EQ(u.code, 0);
  EXPECT_EQ(u.report, undo + " holds nothing to undo\n");
}

}  // namespace
}  // namespace keldoran::prop
