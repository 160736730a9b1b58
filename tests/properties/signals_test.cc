// A run asked to stop by a signal: during the passes it stops at the next
// record, writes nothing and says so; during the commit the signal waits
// until the summary is out.
#include "linux/signals.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "keldoran/driver.h"
#include "tests/gen/gen.h"
#include "tests/harness/dir_fs.h"
#include "tests/harness/faulty_fs.h"
#include "tests/harness/runner.h"
#include "tests/properties/support.h"

namespace keldoran::prop {
namespace {

const std::vector<std::string> kFix = {"fixup", "files=enc", "userlog"};
const std::vector<std::string> kReport = {"files=enc", "userlog"};

struct Fixture {
  test::TempDir dir;
  explicit Fixture(uint64_t seed) {
    gen::Options o;
    o.seed = seed;
    o.records = 300;
    o.damage = 0.08;
    o.enclosed = 0.1;
    gen::write_base(gen::generate(o), dir.path());
  }
};

TEST(Signals, AStopDuringThePassesWritesNothing) {
  int stops = 0;
  for (uint64_t seed = 1; seed <= 4; ++seed) {
    for (bool fix : {true, false}) {
      const auto& args = fix ? kFix : kReport;
      Fixture clean(seed);
      test::DirFileSystem counting_disk(clean.dir.path());
      test::FaultyFileSystem counting(counting_disk);
      Outcome whole = run_on(counting, args);
      test::Snapshot done = test::take_snapshot(clean.dir.path());
      for (long k = 1; k <= counting.reads; k += 1 + counting.reads / 6) {
        for (int sig : {SIGINT, SIGTERM}) {
          Fixture f(seed);
          test::Snapshot before = test::take_snapshot(f.dir.path());
          test::DirFileSystem fs_disk(f.dir.path());
          test::FaultyFileSystem fs(fs_disk);
          fs.plan.signal = sig;
          fs.plan.signal_at_read = k;
          Outcome o = run_on(fs, args);
          std::string at = "seed " + std::to_string(seed) + " read " + std::to_string(k);
          if (o.report == whole.report) {
            // A read of the commit: the signal waited, the commit is whole.
            EXPECT_TRUE(test::take_snapshot(f.dir.path()) == done) << at;
            continue;
          }
          const std::string line =
              fix ? "\nInterrupted - no repair was written\n" : "\nInterrupted\n";
          ASSERT_GE(o.report.size(), line.size()) << at;
          EXPECT_EQ(o.report.substr(o.report.size() - line.size()), line) << at;
          // What was printed before the stop is what the whole run printed.
          std::string printed = o.report.substr(0, o.report.size() - line.size());
          EXPECT_EQ(whole.report.compare(0, printed.size(), printed), 0) << at;
          EXPECT_EQ(o.code, 128 + sig) << at;
          EXPECT_TRUE(test::take_snapshot(f.dir.path()) == before) << at;
          ++stops;
        }
      }
    }
  }
  EXPECT_GT(stops, 40);
}

// In a child: the signal comes at a write of the commit, is held, and ends
// the process after the summary; the commit is whole.
TEST(Signals, ASignalDuringTheCommitWaitsForTheSummary) {
  Fixture clean(3);
  test::DirFileSystem counting_disk(clean.dir.path());
  test::FaultyFileSystem counting(counting_disk);
  Outcome whole = run_on(counting, kFix);
  test::Snapshot fixed = test::take_snapshot(clean.dir.path());
  ASSERT_GT(counting.writes, 2);
  for (long k : {1L, counting.writes / 2, counting.writes}) {
    for (int sig : {SIGTERM, SIGHUP, SIGPIPE}) {
      Fixture f(3);
      std::string report_path = f.dir.path() + "/../report-" + std::to_string(getpid());
      std::fflush(nullptr);
      pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        // The child stands for a run started with the signal's usual
        // action: one started under nohup (or by a shell that ignores
        // SIGPIPE) inherits SIG_IGN, and an ignored signal is never held.
        ::signal(sig, SIG_DFL);
        test::DirFileSystem fs_disk(f.dir.path());
        test::FaultyFileSystem fs(fs_disk);
        fs.plan.signal = sig;
        fs.plan.signal_at_write = k;
        FILE* out = std::fopen(report_path.c_str(), "w");
        if (!out) _exit(99);
        Invocation inv;
        inv.args = kFix;
        inv.fs = &fs;
        inv.out = out;
        inv.terminal = false;
        run_keldoran(inv);
        std::fclose(out);
        raise_stop_signal();
        _exit(0);
      }
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "write " << k;
      std::ifstream in(report_path);
      std::stringstream got;
      got << in.rdbuf();
      std::remove(report_path.c_str());
      EXPECT_EQ(got.str(), whole.report) << "write " << k << " signal " << sig;
      EXPECT_TRUE(test::take_snapshot(f.dir.path()) == fixed) << "write " << k << " signal " << sig;
    }
  }
}

// A file-size limit too small for the journal: the commit is refused
// before anything is written, never cut short by SIGXFSZ.
TEST(Signals, AFileSizeLimitIsAFailedCommit) {
  Fixture f(2);
  test::Snapshot before = test::take_snapshot(f.dir.path());
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::fflush(nullptr);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(fds[0]);
    FILE* out = fdopen(fds[1], "w");  // the report is not a file: no limit on it
    struct rlimit rl = {4096, 4096};
    if (!out || setrlimit(RLIMIT_FSIZE, &rl) != 0) _exit(99);
    std::signal(SIGXFSZ, SIG_IGN);
    test::DirFileSystem disk(f.dir.path());
    Invocation inv;
    inv.args = kFix;
    inv.fs = &disk;
    inv.out = out;
    inv.terminal = false;
    int code = run_keldoran(inv);
    std::fclose(out);
    _exit(code);
  }
  close(fds[1]);
  std::string got;
  char buf[4096];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), kExitUnwritten);
  const std::string tail =
      "Could not write the corrections - the message base is unchanged: MSGHDR.BBS: File too "
      "large\n";
  ASSERT_GE(got.size(), tail.size());
  EXPECT_EQ(got.substr(got.size() - tail.size()), tail);
  EXPECT_TRUE(test::take_snapshot(f.dir.path()) == before);
}

}  // namespace
}  // namespace keldoran::prop
