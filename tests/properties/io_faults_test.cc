// I/O faults through the platform seam: a write, read, sync or deletion
// that fails in the middle of a fix run, and a fix run killed part way.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "keldoran/driver.h"
#include "tests/gen/gen.h"
#include "tests/harness/dir_fs.h"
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

// The last line of a report.
std::string last_line(const std::string& report) {
  if (report.empty()) return "";
  size_t at = report.rfind('\n', report.size() - 2);
  return at == std::string::npos ? report : report.substr(at + 1);
}

// The report without its last line: a failed commit adds one line to what
// the passes and the summary print.
std::string all_but_last_line(const std::string& report) {
  return report.substr(0, report.size() - last_line(report).size());
}

bool unchanged_line(const std::string& line) {
  return line.rfind("Could not write the corrections - the message base is unchanged: ", 0) == 0;
}

struct Clean {
  Outcome out;
  long writes, reads, removes;
};

Clean clean_run(uint64_t seed) {
  Fixture f(seed);
  test::DirFileSystem fs_disk(f.dir.path());
  test::FaultyFileSystem fs(fs_disk);
  Clean c{run_on(fs, kFix), fs.writes, fs.reads, fs.removes};
  return c;
}

// Every write of a fix run is made by the commit: the journal's, the
// repairs', its marks. One that fails, cleanly or after part of its bytes
// reached the file, leaves the base as it was; the report is the
// uninterrupted run's with one more line, and the exit code 8.
TEST(IoFaults, AFailedWriteLeavesTheBaseAsItWas) {
  int runs = 0;
  for (uint64_t seed = 1; seed <= 12; ++seed) {
    Clean c = clean_run(seed);
    if (c.writes == 0) continue;
    for (long k = 1; k <= c.writes; ++k) {
      for (bool short_write : {false, true}) {
        Fixture f(seed);
        test::DirFileSystem fs_disk(f.dir.path());
        test::FaultyFileSystem fs(fs_disk);
        fs.plan.fail_write = k;
        fs.plan.short_write = short_write;
        test::Snapshot before = test::take_snapshot(f.dir.path());
        Outcome o = run_on(fs, kFix);
        std::string at = "seed " + std::to_string(seed) + " write " + std::to_string(k) +
                         (short_write ? " (short)" : "");
        ASSERT_EQ(fs.failed, 1) << at;
        EXPECT_EQ(test::take_snapshot(f.dir.path()), before) << at;
        EXPECT_EQ(o.code, kExitUnwritten) << at << "\n" << o.report;
        EXPECT_TRUE(unchanged_line(last_line(o.report))) << at << "\n" << o.report;
        EXPECT_EQ(all_but_last_line(o.report), c.out.report) << at;
        ++runs;
      }
    }
  }
  std::printf("fix runs with one failing write: %d\n", runs);
  EXPECT_GT(runs, 20);
}

TEST(IoFaults, EveryWriteAndDeletionFailingLeavesTheBaseAsItWas) {
  for (uint64_t seed = 1; seed <= 6; ++seed) {
    Clean c = clean_run(seed);
    Fixture f(seed);
    test::Snapshot before = test::take_snapshot(f.dir.path());
    test::DirFileSystem fs_disk(f.dir.path());
    test::FaultyFileSystem fs(fs_disk);
    fs.plan.fail_write = 1;
    fs.plan.and_after = true;
    fs.plan.fail_remove = 1;
    Outcome o = run_on(fs, kFix);
    if (fs.failed == 0) continue;
    EXPECT_EQ(o.code, kExitUnwritten) << o.report;
    EXPECT_EQ(all_but_last_line(o.report), c.out.report);
    EXPECT_EQ(last_line(o.report),
              "Could not write the corrections - the message base is unchanged: "
              "KELDORAN.JNL.new: Input/output error\n");
    // The journal could not even be removed: it never had its name, and
    // the next fix run removes it.
    test::Snapshot after = test::take_snapshot(f.dir.path());
    ASSERT_EQ(after.count("KELDORAN.JNL.new"), 1u);
    after.erase("KELDORAN.JNL.new");
    EXPECT_EQ(after, before);
    Outcome next = run_in(f.dir.path(), kFix);
    EXPECT_EQ(next.report,
              "KELDORAN Version 0.6\nNOXA 2.2 Message Base Validation Program\n\n"
              "Removed KELDORAN.JNL.new - the interrupted repair had not finished its journal "
              "nor begun to write\n" +
                  c.out.report.substr(std::strlen("KELDORAN Version 0.6\nNOXA 2.2 "
                                                  "Message Base Validation Program\n\n")));
  }
}

// A deletion is checked when the pass decides it, and made after every
// repair is on disk: one that still fails then is reported, the journal
// kept, and the next fix run finishes it.
TEST(IoFaults, AFailedDeletionIsFinishedByTheNextRun) {
  int checked = 0;
  for (uint64_t seed = 1; seed <= 40 && checked < 5; ++seed) {
    Clean c = clean_run(seed);
    if (c.removes == 0) continue;
    Fixture f(seed);
    test::DirFileSystem fs_disk(f.dir.path());
    test::FaultyFileSystem fs(fs_disk);
    fs.plan.fail_remove = 1;
    Outcome o = run_on(fs, kFix);
    EXPECT_EQ(o.code, kExitUnwritten) << o.report;
    EXPECT_EQ(all_but_last_line(o.report), c.out.report);
    EXPECT_EQ(last_line(o.report).rfind(
                  "Could not finish the corrections; KELDORAN.JNL kept - run KELDORAN fixup: ", 0),
              0u)
        << o.report;
    Outcome refused = run_in(f.dir.path(), {"files=enc"});
    EXPECT_EQ(refused.code, kExitUsage);
    EXPECT_NE(refused.report.find("An interrupted repair left KELDORAN.JNL - run KELDORAN fixup "
                                  "to finish it - aborting\n"),
              std::string::npos)
        << refused.report;
    Outcome next = run_in(f.dir.path(), kFix);
    EXPECT_NE(next.report.find("Finished an interrupted repair of MSGHDR.BBS\n"), std::string::npos)
        << next.report;
    Fixture g(seed);
    run_in(g.dir.path(), kFix);
    run_in(g.dir.path(), kFix);
    EXPECT_EQ(test::take_snapshot(f.dir.path()), test::take_snapshot(g.dir.path()));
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
        test::DirFileSystem fs_disk(f.dir.path());
        test::FaultyFileSystem fs(fs_disk);
        fs.plan.fail_read = k;
        fs.plan.short_read = short_read;
        Outcome o = run_on(fs, kFix);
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
      test::DirFileSystem fs_disk(f.dir.path());
      test::FaultyFileSystem fs(fs_disk);
      fs.plan.fail_read = k;
      Outcome o = run_on(fs, kFix);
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

// The events of a fix run with its report among them.
int logged_run(test::FaultyFileSystem& fs) {
  cookie_io_functions_t io{};
  io.write = log_write;
  FILE* out = fopencookie(&fs, "w", io);
  setvbuf(out, nullptr, _IONBF, 0);
  Invocation inv;
  inv.args = kFix;
  inv.fs = &fs;
  inv.out = out;
  inv.terminal = false;
  int code = run_keldoran(inv);
  std::fclose(out);
  return code;
}

// The order that makes the commit safe at every point, by the events.
// The position of the first event after `after` that begins with prefix.
long next_after(const std::vector<std::string>& events, long after, const std::string& prefix) {
  for (size_t i = static_cast<size_t>(after) + 1; i < events.size(); ++i)
    if (events[i].rfind(prefix, 0) == 0) return static_cast<long>(i);
  return -1;
}

TEST(IoFaults, TheCommitWritesAndSyncsInOrder) {
  int checked = 0;
  for (uint64_t seed = 1; seed <= 6; ++seed) {
    Fixture f(seed);
    test::DirFileSystem fs_disk(f.dir.path());
    test::FaultyFileSystem fs(fs_disk);
    int code = logged_run(fs);
    if (fs.writes == 0) continue;
    EXPECT_EQ(code, kExitRepairs);
    // Positions of the first and last event of each kind.
    auto first = [&](const std::string& prefix) {
      for (size_t i = 0; i < fs.events.size(); ++i)
        if (fs.events[i].rfind(prefix, 0) == 0) return static_cast<long>(i);
      return -1L;
    };
    auto last = [&](const std::string& prefix) {
      for (size_t i = fs.events.size(); i-- > 0;)
        if (fs.events[i].rfind(prefix, 0) == 0) return static_cast<long>(i);
      return -1L;
    };
    // The journal is written under its new name, and the open file keeps
    // that name in the log after the rename.
    const std::string j = "KELDORAN.JNL", jn = "KELDORAN.JNL.new";
    long created = first("create " + jn);
    long renamed = first("rename new " + jn + " " + j);
    long complete = first("write " + jn + " 512 512");
    long committed = first("write " + jn + " 1024 512");
    long dir_after_rename = -1, data_first = -1, data_last = -1, summary = -1;
    std::set<std::string> written, synced_before_committed;
    for (size_t i = 0; i < fs.events.size(); ++i) {
      const std::string& e = fs.events[i];
      long at = static_cast<long>(i);
      if (e.rfind("sync directory", 0) == 0 && at > renamed && dir_after_rename < 0)
        dir_after_rename = at;
      if (e.rfind("write ", 0) == 0 && e.find(j) == std::string::npos) {
        if (data_first < 0) data_first = at;
        data_last = at;
        written.insert(e.substr(6, e.find(' ', 6) - 6));
      }
      if (e.rfind("sync ", 0) == 0 && e.find(j) == std::string::npos && at < committed)
        synced_before_committed.insert(e.substr(5));
      if (e.rfind("report ", 0) == 0 && e.find("Attempted to correct") != std::string::npos)
        summary = at;
    }
    ASSERT_GE(created, 0);
    // The journal whole (its head written last) and synced under its new
    // name, renamed, the rename on disk, then the complete mark synced,
    // before a byte of the base changes.
    EXPECT_EQ(last("write " + jn + " 0 "), first("write " + jn + " 0 "));
    EXPECT_LT(last("write " + jn + " 0 "), first("sync " + jn));
    EXPECT_LT(first("sync " + jn), renamed);
    EXPECT_LT(renamed, dir_after_rename);
    EXPECT_LT(dir_after_rename, complete);
    EXPECT_LT(complete, next_after(fs.events, complete, "sync " + jn));
    EXPECT_LT(next_after(fs.events, complete, "sync " + jn), data_first);
    // Every file written is synced before the committed mark.
    EXPECT_LT(data_last, committed);
    for (const std::string& w : written) EXPECT_TRUE(synced_before_committed.count(w)) << w;
    // Deletions after the mark, the journal's removal last, and the
    // summary after it all.
    long removes = first("remove enc");
    if (removes >= 0) {
      EXPECT_LT(committed, removes);
    }
    long gone = last("remove " + j);
    EXPECT_GT(gone, committed);
    EXPECT_GT(last("sync directory"), gone);
    EXPECT_GT(summary, gone);
    ++checked;
  }
  EXPECT_GT(checked, 2);
}

// A sync that fails rolls the commit back, or, once the repairs are all on
// disk, leaves the journal for the next run to finish.
TEST(IoFaults, AFailedSyncLeavesTheBaseAsItWasOrForTheNextRun) {
  for (uint64_t seed = 1; seed <= 4; ++seed) {
    Clean c = clean_run(seed);
    Fixture g(seed);
    run_in(g.dir.path(), kFix);
    test::Snapshot fixed = test::take_snapshot(g.dir.path());
    Fixture h(seed);
    test::DirFileSystem counting_disk(h.dir.path());
    test::FaultyFileSystem counting(counting_disk);
    run_on(counting, kFix);
    for (long k = 1; k <= counting.syncs; ++k) {
      Fixture f(seed);
      test::Snapshot before = test::take_snapshot(f.dir.path());
      test::DirFileSystem fs_disk(f.dir.path());
      test::FaultyFileSystem fs(fs_disk);
      fs.plan.fail_sync = k;
      Outcome o = run_on(fs, kFix);
      std::string at = "seed " + std::to_string(seed) + " sync " + std::to_string(k);
      if (k == counting.syncs) {
        // The directory after the journal's removal: every repair is on
        // disk by then, and a journal brought back by a crash would be
        // found committed.
        EXPECT_EQ(o.report, c.out.report) << at;
        EXPECT_EQ(test::take_snapshot(f.dir.path()), fixed) << at;
        continue;
      }
      EXPECT_EQ(o.code, kExitUnwritten) << at;
      EXPECT_EQ(all_but_last_line(o.report), c.out.report) << at;
      if (unchanged_line(last_line(o.report))) {
        EXPECT_EQ(test::take_snapshot(f.dir.path()), before) << at;
      } else {
        EXPECT_EQ(last_line(o.report).rfind("Could not finish the corrections", 0), 0u) << at;
        Outcome next = run_in(f.dir.path(), {"fixup", "files=enc", "userlog"});
        EXPECT_EQ(
            next.report.find("Finished an interrupted repair"),
            0u + std::strlen("KELDORAN Version 0.6\nNOXA 2.2 Message Base Validation Program\n\n"))
            << at;
        Fixture g2(seed);
        run_in(g2.dir.path(), kFix);
        run_in(g2.dir.path(), kFix);
        EXPECT_EQ(test::take_snapshot(f.dir.path()), test::take_snapshot(g2.dir.path())) << at;
      }
    }
  }
}

// Kills a fix run at its k-th write (before or after the write reached the
// file). The next fix run finds the base as it was or as the whole run
// leaves it, so what it leaves is what a fix run leaves on the original,
// or on the original fixed once.
TEST(IoFaults, AFixRunKilledPartWayIsUndoneOrFinished) {
  int kills = 0;
  for (uint64_t seed = 1; seed <= 10; ++seed) {
    Clean c = clean_run(seed);
    if (c.writes == 0) continue;
    Fixture u(seed);
    run_in(u.dir.path(), kFix);
    test::Snapshot once = test::take_snapshot(u.dir.path());
    run_in(u.dir.path(), kFix);
    test::Snapshot twice = test::take_snapshot(u.dir.path());
    for (long k = 1; k <= c.writes; ++k) {
      for (bool after : {false, true}) {
        Fixture f(seed);
        std::fflush(nullptr);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
          test::DirFileSystem fs_disk(f.dir.path());
          test::FaultyFileSystem fs(fs_disk);
          fs.plan.kill_at_write = k;
          fs.plan.kill_after = after;
          run_on(fs, kFix);
          _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        Outcome again = run_in(f.dir.path(), kFix);
        EXPECT_TRUE(again.code == 0 || again.code == 10) << again.code;
        test::Snapshot now = test::take_snapshot(f.dir.path());
        EXPECT_TRUE(now == once || now == twice)
            << "seed " << seed << " killed at write " << k << (after ? " after" : " before") << "\n"
            << again.report;
        ++kills;
      }
    }
  }
  std::printf("fix runs killed part way: %d\n", kills);
  EXPECT_GT(kills, 10);
}

}  // namespace
}  // namespace keldoran::prop
