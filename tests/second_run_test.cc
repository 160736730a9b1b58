// A second run of the program on a base that a first one is working on:
// the first holds its lock on the header file while it runs (here it is
// held at its first read, after start-up), a second report run goes with a
// first report run, and nothing goes with a fix run. The lock goes with the
// process that held it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "keldoran/driver.h"
#include "tests/harness/dir_fs.h"
#include "tests/harness/faulty_fs.h"
#include "tests/harness/in_process.h"
#include "tests/harness/runner.h"
#include "tools/base_text/base_text.h"

namespace keldoran::test {
namespace {

const char kInUse[] =
    "KELDORAN Version 0.6\nNOXA 2.2 Message Base Validation Program\n\n"
    "MSGHDR.BBS is in use by another run of KELDORAN - aborting\n";

// Message 2 names a reply (blink) that does not exist: a repair to make.
struct Base {
  TempDir dir;
  base_text::BaseFiles files = base_text::parse_base("msg 1\nmsg 2 blink=9\nmsg 3\n");
  Base() { write_base(files, dir.path()); }
  RunResult run(std::vector<std::string> args) {
    return run_binary(KELDORAN_BINARY, dir.path(), args, false, "");
  }
};

// Starts a run of the checker in a child process on the base in dir (with
// NOXAPATH), held at its first read, when it has opened and locked its
// files; returns once it is there (-1 if it never got there). The caller
// kills it.
pid_t start_held_run(const std::string& dir, const std::vector<std::string>& args,
                     const std::string& noxapath = "") {
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  pid_t holder = ::fork();
  if (holder == 0) {
    ::close(ready[0]);
    DirFileSystem fs_disk(dir);
    FaultyFileSystem fs(fs_disk);
    fs.at_first_read = [&] {
      if (::write(ready[1], "x", 1) != 1) ::_exit(2);
      for (;;) ::pause();
    };
    Invocation inv;
    inv.args = args;
    inv.fs = &fs;
    inv.noxapath = noxapath;
    inv.out = std::fopen("/dev/null", "w");
    inv.err = inv.out;
    inv.terminal = false;
    run_keldoran(inv);
    ::_exit(3);
  }
  ::close(ready[1]);
  char c;
  bool there = holder > 0 && ::read(ready[0], &c, 1) == 1;
  ::close(ready[0]);
  return there ? holder : -1;
}

TEST(SecondRun, ReportRunsGoTogetherFixRunsAlone) {
  struct Case {
    std::vector<std::string> first, second;
    bool second_goes;
  } cases[] = {
      {{}, {}, true},
      {{}, {"fixup"}, false},
      {{"fixup"}, {}, false},
      {{"fixup"}, {"fixup"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.first.empty() ? "report" : "fixup") + " then " +
                 (c.second.empty() ? "report" : "fixup"));
    Base b;
    RunResult alone;  // the second run by itself: a report run, which changes nothing
    if (c.second_goes) alone = b.run(c.second);
    DirFileSystem fs_disk(b.dir.path());
    FaultyFileSystem fs(fs_disk);
    RunResult second;
    Snapshot at_second;
    fs.at_first_read = [&] {
      at_second = take_snapshot(b.dir.path());
      second = b.run(c.second);
      // A refused run leaves every byte as it was.
      if (!c.second_goes) {
        EXPECT_EQ(take_snapshot(b.dir.path()), at_second);
      }
    };
    InProcessRun first = run_in_process(fs, c.first);
    EXPECT_EQ(first.code, 10) << first.report;
    ASSERT_FALSE(second.timed_out);
    if (c.second_goes) {
      EXPECT_EQ(second.exit_code, alone.exit_code);
      EXPECT_EQ(second.out, alone.out);
    } else {
      EXPECT_EQ(second.exit_code, 1);
      EXPECT_EQ(second.out, kInUse);
    }
    EXPECT_EQ(second.err, "");
  }
}

// A fix run killed while it holds the lock: the next run finds the base
// free. (The same holds for any holder: the lock belongs to the open file.)
TEST(SecondRun, TheLockDiesWithItsHolder) {
  Base b;
  pid_t holder = start_held_run(b.dir.path(), {"fixup"});
  ASSERT_GT(holder, 0) << "the holding run did not reach its first read";

  Snapshot before = take_snapshot(b.dir.path());
  for (std::vector<std::string> args : {std::vector<std::string>{"fixup"}, {}}) {
    RunResult r = b.run(args);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, kInUse);
  }
  EXPECT_EQ(take_snapshot(b.dir.path()), before);

  ::kill(holder, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(holder, &status, 0), holder);
  ASSERT_TRUE(WIFSIGNALED(status));
  RunResult r = b.run({"fixup"});
  EXPECT_EQ(r.exit_code, 10) << r.out;
  EXPECT_NE(r.out.find("Attempted to correct"), std::string::npos) << r.out;
  EXPECT_NE(take_snapshot(b.dir.path()), before);
}

// Two bases that share one file through NOXAPATH (each directory holds its
// own header file and finds the shared one in a directory of the path): a
// fix run on one locks the shared file as well, and a run on the other
// that would take a lock that conflicts stops, naming that file, with
// nothing written anywhere; once the first is gone the second goes.
TEST(SecondRun, BasesSharingAFileThroughNoxapath) {
  struct Case {
    const char* shared;
    std::vector<std::string> first, second;
    bool second_goes;
  } cases[] = {
      {"USERLOG.BBS", {"fixup"}, {"fixup"}, false},     {"USERLOG.BBS", {"fixup"}, {}, false},
      {"USERLOG.BBS", {}, {"fixup", "userlog"}, false}, {"USERLOG.BBS", {}, {"userlog"}, true},
      {"MSG.BBS", {"fixup"}, {"fixup"}, false},         {"MSG.BBS", {}, {}, true},
  };
  for (const Case& c : cases) {
    std::string what = std::string(c.shared) + ": " + (c.first.empty() ? "report" : "fixup") +
                       " then " + (c.second.empty() ? "report" : c.second[0]);
    SCOPED_TRACE(what);
    TempDir root;
    const std::string a = root.path() + "/a", b = root.path() + "/b",
                      shared = root.path() + "/shared";
    for (const std::string& d : {a, b, shared}) ASSERT_EQ(::mkdir(d.c_str(), 0700), 0);
    base_text::BaseFiles files =
        base_text::parse_base("msg 1\nmsg 2 blink=9\nmsg 3 to=ALICE\nuser ALICE\n");
    write_base(files, a);
    write_base(files, b);
    // The shared file only in the shared directory.
    ASSERT_EQ(::rename((a + "/" + c.shared).c_str(), (shared + "/" + c.shared).c_str()), 0);
    ASSERT_EQ(::unlink((b + "/" + c.shared).c_str()), 0);

    pid_t holder = start_held_run(a, c.first, shared);
    ASSERT_GT(holder, 0) << "the holding run did not reach its first read";

    Snapshot before = take_snapshot(root.path());
    RunResult second = run_binary(KELDORAN_BINARY, b, c.second, true, shared);
    ASSERT_FALSE(second.timed_out);
    if (c.second_goes) {
      EXPECT_NE(second.exit_code, 1) << second.out;
    } else {
      EXPECT_EQ(second.exit_code, 1);
      EXPECT_EQ(second.out, "KELDORAN Version 0.6\nNOXA 2.2 Message Base Validation Program\n\n" +
                                shared + "/" + c.shared +
                                " is in use by another run of KELDORAN - aborting\n");
      EXPECT_EQ(take_snapshot(root.path()), before);
    }
    EXPECT_EQ(second.err, "");

    ::kill(holder, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(holder, &status, 0), holder);
    RunResult after = run_binary(KELDORAN_BINARY, b, c.second, true, shared);
    EXPECT_EQ(after.exit_code, 10) << after.out;
  }
}

// One file found under two names of the base (here the user log a hard
// link of the text file, one more way a NOXAPATH can lead): the run holds
// its lock once and does not take itself for another run.
TEST(SecondRun, OneFileUnderTwoNamesIsLockedOnce) {
  Base b;
  std::string users = b.dir.path() + "/USERLOG.BBS";
  ::unlink(users.c_str());
  ASSERT_EQ(::link((b.dir.path() + "/MSG.BBS").c_str(), users.c_str()), 0);
  for (std::vector<std::string> args : {std::vector<std::string>{}, {"fixup"}}) {
    RunResult r = b.run(args);
    EXPECT_EQ(r.exit_code, 10) << r.out;
    EXPECT_EQ(r.out.find("in use"), std::string::npos) << r.out;
  }
}

}  // namespace
}  // namespace keldoran::test
