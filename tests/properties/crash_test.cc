// A machine that stops at any point of a fix run's commit: at its k-th
// write, rename or sync everything not yet synced is lost, data and
// directory entries alike. As the next run finds the base, once it has
// dealt with the journal, it is byte for byte the base before the run or
// the base the whole run leaves. This is what proves the order of the
// commit's writes and syncs, which killing a process cannot: the kernel
// keeps what a killed process wrote.
#include <gtest/gtest.h>

#include <cstdio>

#include "journal/commit.h"
#include "journal/format.h"
#include "keldoran/driver.h"
#include "tests/gen/gen.h"
#include "tests/harness/in_process.h"
#include "tests/harness/mem_fs.h"
#include "tests/properties/support.h"

namespace keldoran::prop {
namespace {

using test::MemFileSystem;

const std::vector<std::string> kFix = {"fixup", "files=enc", "userlog"};

// The files a run finds, that a journal may name.
std::vector<journal::Found> base_files(MemFileSystem& fs) {
  return journal::found_files(fs, {"MSGHDR.BBS", "MSG.BBS", "USERLOG.BBS"});
}

int fix(MemFileSystem& fs) { return run_quietly(fs, kFix); }

TEST(Crash, EveryPointOfTheCommitLeavesTheBaseBeforeOrAfter) {
  struct Case {
    uint64_t seed;
    unsigned records;
    double damage;
  } cases[] = {{1, 120, 0.1}, {2, 300, 0.05}, {3, 60, 0.3}, {4, 200, 0.15}};
  int crashes = 0;
  for (const Case& c : cases) {
    const MemFileSystem original = base_in_memory(c.seed, c.records, c.damage);
    MemFileSystem whole = original;
    whole.start_crash_mode(0);
    fix(whole);
    const long ops = whole.crash_ops;
    ASSERT_GT(ops, 5) << "seed " << c.seed << ": the run made no repair to crash in";
    ASSERT_NE(whole.files, original.files);
    for (long k = 1; k <= ops; ++k) {
      MemFileSystem fs = original;
      fs.start_crash_mode(k);
      EXPECT_THROW(fix(fs), MemFileSystem::Crash) << "seed " << c.seed << " at " << k;
      fs.crash();
      // What the next run does first: deal with the journal, if one is
      // left (its report line is checked elsewhere).
      if (fs.exists("KELDORAN.JNL")) {
        EXPECT_EQ(journal::recover(fs, "KELDORAN.JNL", base_files(fs)).exit_code(), -1);
      }
      EXPECT_FALSE(fs.exists("KELDORAN.JNL"));
      EXPECT_TRUE(fs.files == original.files || fs.files == whole.files)
          << "seed " << c.seed << " crashed at " << k << " of " << ops;
      ++crashes;
    }
  }
  std::printf("crashes at every write, rename and sync of the commit: %d\n", crashes);
}

// A journal left complete but not committed, then spoiled: the next fix
// run never applies it, says why, and changes nothing.
TEST(Crash, AJournalThatDoesNotCheckOutIsNeverApplied) {
  const MemFileSystem original = base_in_memory(2, 300, 0.05);
  MemFileSystem whole = original;
  whole.start_crash_mode(0);
  fix(whole);
  // The first crash point that leaves a journal to roll back.
  MemFileSystem left;
  auto to_roll_back = [](MemFileSystem& fs) {
    return fs.exists("KELDORAN.JNL") &&
           journal::parse(fs.files["KELDORAN.JNL"]).state == journal::Parsed::kComplete;
  };
  for (long k = 1; k <= whole.crash_ops && !to_roll_back(left); ++k) {
    left = original;
    left.start_crash_mode(k);
    EXPECT_THROW(fix(left), MemFileSystem::Crash);
    left.crash();
  }
  ASSERT_TRUE(to_roll_back(left));
  struct Case {
    const char* what;
    void (*spoil)(MemFileSystem& fs);
    std::string says;
  } cases[] = {
      {"a byte of a range", [](MemFileSystem& fs) { fs.files["KELDORAN.JNL"][200] ^= 1; },
       "KELDORAN.JNL is damaged - it was not applied - aborting\n"},
      {"the journal cut short",
       [](MemFileSystem& fs) {
         fs.files["KELDORAN.JNL"].resize(fs.files["KELDORAN.JNL"].size() - 3);
       },
       "KELDORAN.JNL is damaged - it was not applied - aborting\n"},
      {"the header file grown", [](MemFileSystem& fs) { fs.files["MSGHDR.BBS"].push_back(0); },
       "KELDORAN.JNL does not match MSGHDR.BBS - it was not applied - aborting\n"},
  };
  const std::string half =
      "The base in this directory is as the interrupted repair left it, perhaps half repaired: "
      "restore it from its copy, or set the journal aside with KELDORAN fixup setaside and "
      "check the base as it is\n";
  for (const Case& c : cases) {
    MemFileSystem fs = left;
    c.spoil(fs);
    const auto spoiled = fs.files;
    test::InProcessRun o = test::run_in_process(fs, kFix);
    EXPECT_EQ(o.code, kExitUsage) << c.what;
    EXPECT_EQ(o.report,
              "KELDORAN Version 0.6\nNOXA 2.2 Message Base Validation Program\n\n" + c.says + half)
        << c.what;
    EXPECT_TRUE(fs.files == spoiled) << c.what;
  }
}

}  // namespace
}  // namespace keldoran::prop
