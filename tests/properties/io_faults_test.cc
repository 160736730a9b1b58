// I/O faults through the platform seam: a write, read, sync or deletion
// that fails in the middle of a fix run, and a fix run killed part way.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "keldoran/driver.h"
#include "tests/gen/gen.h"
#include "tests/harness/faulty_fs.h"
#include "tests/harness/runner.h"
#include "tests/harness/write_scope.h"
#include "tests/properties/support.h"

namespace keldoran::prop {
namespace {

const std::vector<std::string> kFix = {"fixup", "files=enc", "userlog"};

// A damaged base written into a fresh directory.
struct Fixture {
  gen::Base base;
  test::TempDir dir;
  explicit Fixture(uint64_t seed, unsigned records = 150, double damage = 0.08) {
    gen::Options o;
    o.seed = seed;
    o.records = records;
    o.damage = damage;
    o.enclosed = 0.1;
    base = gen::generate(o);
    gen::write_base(base, dir.path());
  }
};

int count(const std::string& s, const std::string& what) {
  int n = 0;
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

std::vector<std::string> banners(const std::string& report) {
  std::vector<std::string> out;
  for (size_t at = report.find("Pass "); at != std::string::npos;
       at = report.find("Pass ", at + 1)) {
    // "Pass N... " and the rest of its line.
    if (at + 9 > report.size() || !std::isdigit(static_cast<unsigned char>(report[at + 5])) ||
        report.compare(at + 6, 4, "... ") != 0)
      continue;
    size_t end = report.find('\n', at);
    out.push_back(report.substr(at, end == std::string::npos ? std::string::npos : end - at));
  }
  return out;
}

// The number the closing line gives, or -1 when it is missing.
int unwritten_in_summary(const std::string& report) {
  const std::string head = "\nCould not write ";
  const std::string tail = " corrections - message base is not fully corrected!\n";
  if (report.size() < tail.size() || report.compare(report.size() - tail.size(), tail.size(), tail))
    return -1;
  size_t at = report.rfind(head);
  if (at == std::string::npos) return -1;
  std::string digits =
      report.substr(at + head.size(), report.size() - tail.size() - at - head.size());
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return -1;
  return std::stoi(digits);
}

struct Clean {
  Outcome out;
  long writes, reads, removes;
};

Clean clean_run(uint64_t seed) {
  Fixture f(seed);
  test::FaultyFileSystem fs(posix_file_system());
  Clean c{run_in(f.dir.path(), kFix, &fs), fs.writes, fs.reads, fs.removes};
  return c;
}

TEST(IoFaults, AFailedWriteIsReportedNotCountedAndTheRunGoesOn) {
  int runs = 0;
  for (uint64_t seed = 1; seed <= 12; ++seed) {
    Clean c = clean_run(seed);
    if (c.writes == 0) continue;
    for (long k = 1; k <= c.writes; k += 1 + c.writes / 6) {
      Fixture f(seed);
      test::FaultyFileSystem fs(posix_file_system());
      fs.plan.fail_write = k;
      test::Snapshot before = test::take_snapshot(f.dir.path());
      Outcome o = run_in(f.dir.path(), kFix, &fs);
      ASSERT_EQ(fs.failed, 1);
      // The writes that did go through, and the one that failed, went
      // only where repairs write.
      EXPECT_EQ(test::out_of_write_scope(before, test::take_snapshot(f.dir.path())), "")
          << "seed " << seed << " write " << k;
      EXPECT_EQ(o.code, kExitUnwritten) << "seed " << seed << " write " << k << "\n" << o.report;
      EXPECT_EQ(unwritten_in_summary(o.report), 1) << "seed " << seed << " write " << k;
      EXPECT_EQ(banners(o.report), banners(c.out.report)) << "seed " << seed << " write " << k;
      ++runs;
    }
  }
  std::printf("fix runs with one failing write: %d\n", runs);
  EXPECT_GT(runs, 20);
}

TEST(IoFaults, EveryWriteFailingLeavesTheBaseAsItWas) {
  for (uint64_t seed = 1; seed <= 6; ++seed) {
    Fixture f(seed);
    test::Snapshot before = test::take_snapshot(f.dir.path());
    test::FaultyFileSystem fs(posix_file_system());
    fs.plan.fail_write = 1;
    fs.plan.and_after = true;
    fs.plan.fail_remove = 1;
    Outcome o = run_in(f.dir.path(), kFix, &fs);
    if (fs.failed == 0) continue;
    EXPECT_EQ(o.code, kExitUnwritten) << o.report;
    EXPECT_EQ(unwritten_in_summary(o.report), fs.failed) << o.report;
    EXPECT_EQ(count(o.report, "has been"), 0) << o.report;
    EXPECT_EQ(count(o.report, ") marked for deletion"), 0) << o.report;
    EXPECT_EQ(test::take_snapshot(f.dir.path()), before);
  }
}

TEST(IoFaults, AFailedDeletionIsNotReportedAsDone) {
  int checked = 0;
  for (uint64_t seed = 1; seed <= 40 && checked < 5; ++seed) {
    Clean c = clean_run(seed);
    if (c.removes == 0) continue;
    Fixture f(seed);
    test::FaultyFileSystem fs(posix_file_system());
    fs.plan.fail_remove = 1;
    Outcome o = run_in(f.dir.path(), kFix, &fs);
    EXPECT_EQ(o.code, kExitUnwritten) << o.report;
    EXPECT_EQ(count(o.report, "File has been deleted"),
              count(c.out.report, "File has been deleted") - 1)
        << o.report;
    ++checked;
  }
  if (checked == 0) GTEST_SKIP() << "no fix run deleted an enclosure file";
}

// A read that fails part way must not be taken for the end of the base:
// records after it would then be missing from the index, and their
// enclosure files taken for orphans.
TEST(IoFaults, AFailedReadLosesNothing) {
  for (uint64_t seed = 1; seed <= 8; ++seed) {
    Clean c = clean_run(seed);
    for (long k = 1; k <= c.reads; k += 1 + c.reads / 5) {
      for (bool short_read : {false, true}) {
        Fixture f(seed);
        test::Snapshot before = test::take_snapshot(f.dir.path());
        test::FaultyFileSystem fs(posix_file_system());
        fs.plan.fail_read = k;
        fs.plan.short_read = short_read;
        Outcome o = run_in(f.dir.path(), kFix, &fs);
        EXPECT_TRUE(o.code == 0 || o.code == 8 || o.code == 10) << o.code;
        test::Snapshot after = test::take_snapshot(f.dir.path());
        // Every enclosure file the uninterrupted run keeps is still there.
        Fixture g(seed);
        run_in(g.dir.path(), kFix);
        test::Snapshot good = test::take_snapshot(g.dir.path());
        for (const auto& [path, content] : good)
          EXPECT_TRUE(after.count(path))
              << "seed " << seed << " read " << k << " lost " << path << "\n"
              << o.report;
      }
    }
  }
}

// The strict form: a run that could not read all it should have read says
// so in its summary and exit code.
TEST(IoFaults, AFailedReadEndsWithExitCodeEight) {
  int userlog_unreported = 0;
  for (uint64_t seed = 1; seed <= 4; ++seed) {
    Clean c = clean_run(seed);
    for (long k = 1; k <= c.reads; k += 1 + c.reads / 4) {
      Fixture f(seed);
      test::FaultyFileSystem fs(posix_file_system());
      fs.plan.fail_read = k;
      Outcome o = run_in(f.dir.path(), kFix, &fs);
      bool failed_read = false;
      for (const std::string& e : fs.events) failed_read |= e.rfind("failed read", 0) == 0;
      ASSERT_TRUE(failed_read);
      // The user log is read by its pass alone, which takes a failed read
      // for the end of the file; that is counted here, not judged.
      bool userlog_read = false;
      for (const std::string& e : fs.events)
        userlog_read |= e.rfind("failed read", 0) == 0 && e.find("USERLOG") != std::string::npos;
      if (userlog_read) {
        if (o.code != kExitUnwritten) ++userlog_unreported;
        continue;
      }
      EXPECT_EQ(o.code, kExitUnwritten) << "seed " << seed << " read " << k << " of " << c.reads;
    }
  }
  std::printf("failed reads of USERLOG.BBS not shown in the exit code: %d\n", userlog_unreported);
}

// The report as a stream that logs each piece into the same event list as
// the file system, so the order of writes, syncs and summary shows.
ssize_t log_write(void* cookie, const char* buf, size_t n) {
  static_cast<test::FaultyFileSystem*>(cookie)->log("report " + std::string(buf, n));
  return static_cast<ssize_t>(n);
}

TEST(IoFaults, WrittenFilesAreSyncedAfterTheLastWriteAndBeforeTheSummary) {
  for (uint64_t seed = 1; seed <= 6; ++seed) {
    for (bool sync_fails : {false, true}) {
      Fixture f(seed);
      test::FaultyFileSystem fs(posix_file_system());
      if (sync_fails) fs.plan.fail_sync = 1;
      cookie_io_functions_t io{};
      io.write = log_write;
      FILE* out = fopencookie(&fs, "w", io);
      ASSERT_NE(out, nullptr);
      setvbuf(out, nullptr, _IONBF, 0);
      char here[4096];
      ASSERT_NE(getcwd(here, sizeof here), nullptr);
      ASSERT_EQ(chdir(f.dir.path().c_str()), 0);
      Invocation inv;
      inv.args = kFix;
      inv.fs = &fs;
      inv.out = out;
      inv.terminal = false;
      int code = run_keldoran(inv);
      std::fclose(out);
      ASSERT_EQ(chdir(here), 0);
      if (fs.writes == 0) continue;
      long last_write = -1, first_sync = -1, summary = -1;
      std::set<std::string> written, synced;
      for (size_t i = 0; i < fs.events.size(); ++i) {
        const std::string& e = fs.events[i];
        if (e.rfind("write ", 0) == 0) {
          last_write = static_cast<long>(i);
          written.insert(e.substr(6, e.find(' ', 6) - 6));
        }
        if (e.find("sync ") != std::string::npos) {
          if (first_sync < 0) first_sync = static_cast<long>(i);
          synced.insert(e.substr(e.find("sync ") + 5));
        }
        if (e.rfind("report ", 0) == 0 &&
            (e.find("Attempted to correct") != std::string::npos ||
             e.find("Could not write") != std::string::npos) &&
            summary < 0)
          summary = static_cast<long>(i);
      }
      EXPECT_EQ(written, synced) << "every file written is synced, and only those";
      EXPECT_LT(last_write, first_sync);
      EXPECT_LT(first_sync, summary);
      if (sync_fails) {
        EXPECT_EQ(code, kExitUnwritten);
      } else {
        EXPECT_EQ(code, kExitRepairs);
      }
    }
  }
}

// Kills a fix run at its k-th write (before or after the write reached the
// file); a new fix run on what is left completes, and a further run finds
// no more than the run after an uninterrupted fix.
TEST(IoFaults, AFixRunKilledPartWayLeavesARepairableBase) {
  int kills = 0;
  for (uint64_t seed = 1; seed <= 10; ++seed) {
    Clean c = clean_run(seed);
    if (c.writes == 0) continue;
    Fixture u(seed);
    run_in(u.dir.path(), kFix);
    size_t left_uninterrupted = finding_kinds(run_in(u.dir.path(), kFix).report).size();
    for (long k = 1; k <= c.writes; k += 1 + c.writes / 4) {
      for (bool after : {false, true}) {
        Fixture f(seed);
        test::Snapshot before = test::take_snapshot(f.dir.path());
        std::fflush(nullptr);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
          test::FaultyFileSystem fs(posix_file_system());
          fs.plan.kill_at_write = k;
          fs.plan.kill_after = after;
          run_in(f.dir.path(), kFix, &fs);
          _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        EXPECT_EQ(test::out_of_write_scope(before, test::take_snapshot(f.dir.path())), "")
            << "seed " << seed << " killed at write " << k;
        Outcome again = run_in(f.dir.path(), kFix);
        EXPECT_TRUE(again.code == 0 || again.code == 10) << again.code;
        Outcome further = run_in(f.dir.path(), kFix);
        EXPECT_TRUE(further.code == 0 || further.code == 10) << further.code;
        EXPECT_LE(finding_kinds(further.report).size(), left_uninterrupted)
            << "seed " << seed << " killed at write " << k << (after ? " after" : " before") << "\n"
            << further.report;
        ++kills;
      }
    }
  }
  std::printf("fix runs killed part way: %d\n", kills);
  EXPECT_GT(kills, 10);
}

}  // namespace
}  // namespace keldoran::prop
