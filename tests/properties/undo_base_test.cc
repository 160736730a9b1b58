// keldoran-undo of a fix run that only moved enclosure files aside: the
// undo's journal and its lock are those of the base the undo file names,
// however the undo file itself is named (a bare name, from its own
// directory), and a kill part way leaves the journal where the next fix
// run of that base finds it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "journal/commit.h"
#include "journal/format.h"
#include "keldoran/driver.h"
#include "linux/forwarding_fs.h"
#include "tests/gen/gen.h"
#include "tests/harness/dir_fs.h"
#include "tests/harness/faulty_fs.h"
#include "tests/harness/runner.h"
#include "tests/properties/support.h"
#include "tests/properties/undo_support.h"
#include "tools/undo/undo.h"

namespace keldoran::prop {
namespace {

// Makes files only under the given directories: a journal or any other
// file the undo would make elsewhere (in the root, say) is refused and
// noted, so that a test sees where it would have gone.
class OnlyUnder : public ForwardingFileSystem {
 public:
  OnlyUnder(FileSystem& inner, std::vector<std::string> dirs)
      : ForwardingFileSystem(inner), dirs_(std::move(dirs)) {}
  std::unique_ptr<File> create_new(const std::string& path, int* err) override {
    if (!path.empty() && path[0] == '/') {
      bool under = false;
      for (const std::string& d : dirs_) under = under || path.rfind(d + "/", 0) == 0;
      if (!under) {
        elsewhere.push_back(path);
        *err = EACCES;
        return nullptr;
      }
    }
    return ForwardingFileSystem::create_new(path, err);
  }
  std::vector<std::string> elsewhere;

 private:
  std::vector<std::string> dirs_;
};

// A healthy base with one orphaned enclosure file: the fix run's only
// change is to move it aside, into the undo's keeping.
struct MovedOnly {
  test::TempDir dir;
  test::TempDir aside;  // the undo file's directory, named from there
  test::Snapshot before;
  MovedOnly() {
    gen::Options o;
    o.seed = 4;
    o.records = 60;
    o.enclosed = 0.2;
    gen::write_base(gen::generate(o), dir.path());
    std::ofstream(dir.path() + "/enc/EM65000") << "an orphan";
    before = base_files(dir.path());
    Outcome fixed =
        run_in(dir.path(), {"fixup", "files=enc", "undo=" + aside.path() + "/run.undo"});
    EXPECT_EQ(fixed.code, kExitRepairs) << fixed.report;
    EXPECT_EQ(test::take_snapshot(dir.path()).count("enc/EM65000"), 0u);
  }
};

TEST(UndoOfMovedFilesOnly, TheJournalAndTheLockAreTheBases) {
  MovedOnly m;
  test::DirFileSystem from_aside(m.aside.path());
  OnlyUnder fs(from_aside, {m.dir.path(), m.aside.path()});

  // A fix run holds the base: the undo waits for nothing and changes nothing.
  {
    int err = 0;
    std::unique_ptr<File> hdr = posix_file_system().open_update(m.dir.path() + "/MSGHDR.BBS", &err);
    ASSERT_TRUE(hdr && hdr->lock(true) == 0);
    test::Snapshot held = test::take_snapshot(m.dir.path());
    Outcome u = undo_on(fs, {"run.undo"});
    EXPECT_EQ(u.code, 1) << u.report;
    EXPECT_NE(u.report.find("in use"), std::string::npos) << u.report;
    EXPECT_TRUE(test::take_snapshot(m.dir.path()) == held);
  }

  Outcome u = undo_on(fs, {"run.undo"});
  EXPECT_EQ(u.code, 0) << u.report;
  EXPECT_EQ(u.report,
            "Undid the repair kept in run.undo: 0 changed ranges written back, 1 files put back\n");
  EXPECT_TRUE(fs.elsewhere.empty()) << fs.elsewhere[0];
  EXPECT_TRUE(test::take_snapshot(m.dir.path()) == m.before);
}

// Killed at each of its writes in turn, in this process (every call after
// the kill failing) and as a real process ended by SIGKILL before or after
// the write, the undo leaves its journal beside the base's header file; the
// next fix run of the base deals with it, and the undo taken again ends
// with the base as before the fix run.
TEST(UndoOfMovedFilesOnly, AKilledUndoIsFinishedFromTheBase) {
  enum Way { kInProcess, kKilledBefore, kKilledAfter };
  int killed = 0;
  for (long k = 1;; ++k) {
    bool any = false;
    for (Way way : {kInProcess, kKilledBefore, kKilledAfter}) {
      SCOPED_TRACE("kill at write " + std::to_string(k) + ", way " + std::to_string(way));
      MovedOnly m;
      test::DirFileSystem from_aside(m.aside.path());
      OnlyUnder jail(from_aside, {m.dir.path(), m.aside.path()});
      bool died = false;
      if (way == kInProcess) {
        test::FaultyFileSystem fs(jail);
        fs.plan.kill_at_write = k;
        fs.kill = [] {};
        Outcome u = undo_on(fs, {"run.undo"});
        EXPECT_TRUE(jail.elsewhere.empty()) << jail.elsewhere[0];
        EXPECT_EQ(u.code, fs.killed ? 8 : 0) << u.report;
        died = fs.killed;
      } else {
        std::fflush(nullptr);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
          test::FaultyFileSystem fs(jail);
          fs.plan.kill_at_write = k;
          fs.plan.kill_after = way == kKilledAfter;
          _exit(undo_on(fs, {"run.undo"}).code);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        died = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
        if (!died) {
          EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
      }
      if (!died) {
        EXPECT_TRUE(base_files(m.dir.path()) == m.before);
        continue;
      }
      any = true;
      ++killed;
      // The next fix run of the base: the journal is found and dealt with.
      if (test::take_snapshot(m.dir.path()).count(journal::kName)) {
        Outcome next = run_in(m.dir.path(), {"fixup"});
        EXPECT_EQ(next.code, kExitClean) << next.report;
        EXPECT_EQ(test::take_snapshot(m.dir.path()).count(journal::kName), 0u) << next.report;
      }
      if (base_files(m.dir.path()) != m.before) {
        Outcome again = undo_on(jail, {"run.undo"});
        EXPECT_EQ(again.code, 0) << again.report;
      }
      EXPECT_TRUE(base_files(m.dir.path()) == m.before);
    }
    if (!any) break;
    ASSERT_LT(k, 50);
  }
  EXPECT_GT(killed, 0);
  std::printf("undos of moved files killed part way: %d\n", killed);
}

// An undo file that names no header file, as one kept before undo files
// named their base: the base is the one the checker finds (NOXAPATH here).
TEST(UndoOfMovedFilesOnly, AnUndoFileNamingNoBaseTakesTheOneTheCheckerFinds) {
  MovedOnly m;
  const std::string undo = m.aside.path() + "/run.undo";
  std::ifstream in(undo, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string bytes = ss.str();
  journal::Parsed p = journal::parse({bytes.begin(), bytes.end()});
  ASSERT_EQ(p.state, journal::Parsed::kCommitted);
  ASSERT_EQ(p.contents.files.size(), 1u);  // the header file, nothing of it changed
  p.contents.files.clear();
  const std::string old = m.aside.path() + "/old.undo";
  int err = 0;
  std::unique_ptr<File> f = posix_file_system().create_new(old, &err);
  ASSERT_TRUE(f && journal::write_journal(*f, p.contents, true));
  f.reset();

  test::DirFileSystem from_aside(m.aside.path());
  OnlyUnder fs(from_aside, {m.dir.path(), m.aside.path()});
  Outcome lost = undo_on(fs, {"old.undo"});
  EXPECT_EQ(lost.code, 1) << lost.report;
  EXPECT_EQ(lost.report, "Can't find MSGHDR.BBS - nothing changed\n");
  Outcome u = undo_on(fs, {"old.undo"}, m.dir.path());
  EXPECT_EQ(u.code, 0) << u.report;
  EXPECT_TRUE(fs.elsewhere.empty()) << fs.elsewhere[0];
  EXPECT_TRUE(test::take_snapshot(m.dir.path()) == m.before);
}

}  // namespace
}  // namespace keldoran::prop
