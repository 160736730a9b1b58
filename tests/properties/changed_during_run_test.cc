// Another program (the board, which does not take the checker's lock)
// writing into the base while a run goes on: a fix run that finds a file
// changed writes nothing over it, at every point from the passes up to its
// first data write, and a report run says its report may not hold. With
// undo=, the undo file is whole before the first data write.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "journal/format.h"
#include "keldoran/driver.h"
#include "tests/harness/dir_fs.h"
#include "tests/harness/faulty_fs.h"
#include "tests/harness/in_process.h"
#include "tests/harness/mem_fs.h"
#include "tests/harness/runner.h"
#include "tests/properties/support.h"

namespace keldoran::prop {
namespace {

using test::MemFileSystem;

const std::vector<std::string> kFix = {"fixup", "files=enc", "userlog"};
const std::vector<std::string> kReport = {"files=enc", "userlog"};

// The steps of a whole run, as the fault plan counts them.
std::vector<std::string> steps_of(const MemFileSystem& original,
                                  const std::vector<std::string>& args) {
  MemFileSystem mem = original;
  test::FaultyFileSystem fs(mem);
  std::vector<std::string> steps;
  fs.at_step = [&](long, const std::string& what) { steps.push_back(what); };
  test::run_in_process(fs, args);
  return steps;
}

// The number (from 1) of the first step that is what, 0 when none is.
long first_step(const std::vector<std::string>& steps, const std::string& what) {
  for (size_t i = 0; i < steps.size(); ++i)
    if (steps[i].rfind(what, 0) == 0) return static_cast<long>(i + 1);
  return 0;
}

// The board rewrites a byte of a record at step k of a fix run: from the
// moment the run has opened the header file up to the step of its first
// data write (the file's stamp is looked at once more right before it), the
// run writes nothing, ends with the line naming the file and exit code 8,
// and the board's byte is there. With touch false the write leaves the
// file's times as they were (within one tick of the clock): a byte in a
// range the journal holds is still found, by the check before the first
// data write.
TEST(ChangedDuringTheRun, AFixRunWritesNothingOverAChangeUpToItsFirstDataWrite) {
  const MemFileSystem original = base_in_memory(2, 300, 0.05);
  const std::vector<std::string> steps = steps_of(original, kFix);
  const long opened = first_step(steps, "open MSGHDR.BBS");
  long first_data = 0;
  for (size_t i = 0; i < steps.size() && !first_data; ++i)
    if (steps[i].rfind("write ", 0) == 0 && steps[i].find("KELDORAN.JNL") == std::string::npos)
      first_data = static_cast<long>(i + 1);
  const long journal_named = first_step(steps, "rename KELDORAN.JNL.new");
  ASSERT_GT(opened, 0);
  ASSERT_GT(journal_named, opened);
  ASSERT_GT(first_data, journal_named);

  // A byte the commit writes: the first range of the header file.
  uint64_t in_range = 0;
  {
    MemFileSystem mem = original;
    test::FaultyFileSystem fs(mem);
    fs.at_step = [&](long k, const std::string&) {
      if (k != first_data) return;
      journal::Parsed p = journal::parse(mem.files[journal::kName]);
      for (const journal::Range& r : p.contents.ranges)
        if (p.contents.files[r.file].path == "MSGHDR.BBS") {
          in_range = r.off;
          break;
        }
    };
    test::run_in_process(fs, kFix);
    ASSERT_GT(in_range, 0u);
  }

  int refused = 0;
  for (bool touch : {true, false}) {
    for (long k = touch ? opened + 1 : journal_named + 1; k < first_data; ++k) {
      MemFileSystem mem = original;
      test::FaultyFileSystem fs(mem);
      uint8_t board = 0;
      fs.at_step = [&](long at, const std::string&) {
        if (at != k) return;
        std::vector<uint8_t>& hdr = mem.files["MSGHDR.BBS"];
        uint64_t off = touch ? 128 * 3 + 5 : in_range;
        hdr[off] ^= 0x55;
        board = hdr[off];
        if (touch) mem.touch("MSGHDR.BBS");
      };
      MemFileSystem expected = original;
      test::InProcessRun o = test::run_in_process(fs, kFix);
      std::string at = (touch ? "write at step " : "same-tick write at step ") + std::to_string(k);
      const std::string line =
          "MSGHDR.BBS was changed by another program during the run - no repair was written\n";
      ASSERT_GE(o.report.size(), line.size()) << at;
      EXPECT_EQ(o.report.substr(o.report.size() - line.size()), line) << at << "\n" << o.report;
      EXPECT_EQ(o.code, kExitUnwritten) << at;
      // Every file as it was, but for the board's byte; no journal left.
      uint64_t off = touch ? 128 * 3 + 5 : in_range;
      expected.files["MSGHDR.BBS"][off] = board;
      EXPECT_TRUE(mem.files == expected.files) << at;
      ++refused;
    }
  }
  std::printf("fix runs with the header file written at a step of the commit: %d refused\n",
              refused);
}

// An orphaned enclosure file that the board writes into after Pass 6
// judged it, before the commit takes it away: the file is kept, and the
// report, which said it was deleted, says that it was not, counts it as a
// repair that could not be made, and ends with exit code 8; every other
// repair is made.
TEST(ChangedDuringTheRun, AnOrphanWrittenSinceItWasJudgedIsKeptAndSaidSo) {
  const MemFileSystem original = base_in_memory(2, 300, 0.05);
  const std::vector<std::string> steps = steps_of(original, kFix);
  const long journal_named = first_step(steps, "rename KELDORAN.JNL.new");
  ASSERT_GT(journal_named, 0);
  MemFileSystem whole_mem = original;
  test::InProcessRun whole = test::run_in_process(whole_mem, kFix);
  ASSERT_EQ(whole.code, kExitRepairs);

  MemFileSystem mem = original;
  test::FaultyFileSystem fs(mem);
  std::string orphan;
  fs.at_step = [&](long k, const std::string&) {
    if (k != journal_named + 1) return;
    journal::Contents c;
    ASSERT_TRUE(journal::read_body(mem.files[journal::kName], &c));
    ASSERT_FALSE(c.moves.empty());
    orphan = c.moves[0].from;
    mem.files[orphan] = {'n', 'e', 'w'};
    mem.touch(orphan);
  };
  test::InProcessRun o = test::run_in_process(fs, kFix);
  ASSERT_FALSE(orphan.empty());
  EXPECT_EQ(o.code, kExitUnwritten) << o.report;
  EXPECT_NE(o.report.find(orphan +
                          " was changed by another program during the run - it was not deleted\n"),
            std::string::npos)
      << o.report;
  EXPECT_EQ(mem.files[orphan], (std::vector<uint8_t>{'n', 'e', 'w'}));
  EXPECT_FALSE(mem.exists(journal::kName));
  // One repair fewer than the whole run made, and that one said unwritten.
  auto count = [](const std::string& report) {
    size_t at = report.find("Attempted to correct ");
    return at == std::string::npos ? -1 : std::atoi(report.c_str() + at + 21);
  };
  EXPECT_EQ(count(o.report), count(whole.report) - 1) << o.report;
  EXPECT_NE(o.report.find("Could not write 1 corrections"), std::string::npos) << o.report;
  // Every other file as the whole run left it.
  whole_mem.files[orphan] = mem.files[orphan];
  EXPECT_TRUE(mem.files == whole_mem.files);
}

// A report run whose file the board writes during the check says at its
// end that the report may not hold, and ends as not complete.
TEST(ChangedDuringTheRun, AReportRunSaysItsReportMayNotHold) {
  const MemFileSystem original = base_in_memory(2, 300, 0.05);
  const std::vector<std::string> steps = steps_of(original, kReport);
  // From after the run's opening of its files to its last look at MSG.BBS,
  // at its end.
  const long opened = first_step(steps, "open USERLOG.BBS");
  long last_look = 0;
  for (size_t i = 0; i < steps.size(); ++i)
    if (steps[i] == "open MSG.BBS") last_look = static_cast<long>(i + 1);
  ASSERT_GT(last_look, opened);
  for (long k = opened + 1; k <= last_look; ++k) {
    MemFileSystem mem = original;
    test::FaultyFileSystem fs(mem);
    fs.at_step = [&](long at, const std::string&) {
      if (at != k) return;
      mem.files["MSG.BBS"][7] ^= 1;
      mem.touch("MSG.BBS");
    };
    test::InProcessRun o = test::run_in_process(fs, kReport);
    const std::string line =
        "MSG.BBS changed during the check - the report may not hold; run it "
        "again\n";
    ASSERT_GE(o.report.size(), line.size());
    EXPECT_EQ(o.report.substr(o.report.size() - line.size()), line) << "step " << k;
    EXPECT_EQ(o.code, kExitUnwritten) << "step " << k;
  }
}

// With undo=, the undo file is written and synced whole before the first
// data write, and marked usable after the last data sync; an undo file that
// cannot be written stops the commit before anything of the base changes,
// and is taken away.
TEST(ChangedDuringTheRun, TheUndoFileIsWholeBeforeTheFirstRepair) {
  gen::Options g;
  g.seed = 3;
  g.records = 200;
  g.damage = 0.1;
  g.enclosed = 0.15;
  {
    test::TempDir dir, aside;
    gen::write_base(gen::generate(g), dir.path());
    test::DirFileSystem disk(dir.path());
    test::FaultyFileSystem fs(disk);
    const std::string undo = aside.path() + "/run.undo";
    Outcome o = run_on(fs, {"fixup", "files=enc", "undo=" + undo});
    ASSERT_EQ(o.code, kExitRepairs) << o.report;
    long undo_synced = -1, first_data = -1, last_data_sync = -1, usable = -1;
    for (size_t i = 0; i < fs.events.size(); ++i) {
      const std::string& e = fs.events[i];
      long at = static_cast<long>(i);
      bool journal =
          e.find("KELDORAN.JNL") != std::string::npos || e.find(undo) != std::string::npos;
      if (e == "sync " + undo && undo_synced < 0) undo_synced = at;
      if (e.rfind("write ", 0) == 0 && !journal && first_data < 0) first_data = at;
      if (e.rfind("sync ", 0) == 0 && !journal && e.find("directory") == std::string::npos)
        last_data_sync = at;
      if (e.rfind("write " + undo + " 1024 ", 0) == 0) usable = at;
    }
    EXPECT_GE(undo_synced, 0);
    EXPECT_LT(undo_synced, first_data);
    EXPECT_LT(last_data_sync, usable);
  }
  // The undo file's write fails outright, or puts part of its bytes in
  // first (a disk that fills part way): the part written, which holds
  // nothing to undo, is taken away too.
  for (bool part : {false, true}) {
    SCOPED_TRACE(part ? "part written" : "nothing written");
    test::TempDir dir, aside;
    gen::write_base(gen::generate(g), dir.path());
    const test::Snapshot before = test::take_snapshot(dir.path());
    test::DirFileSystem disk(dir.path());
    test::FaultyFileSystem fs(disk);
    fs.plan.fail_writes_of = {"run.undo"};
    fs.plan.short_write = part;
    const std::string undo = aside.path() + "/run.undo";
    Outcome o = run_on(fs, {"fixup", "files=enc", "undo=" + undo});
    EXPECT_EQ(o.code, kExitUnwritten) << o.report;
    const std::string line =
        "Could not write the corrections - the message base is unchanged: " + undo +
        ": Input/output error\n";
    ASSERT_GE(o.report.size(), line.size());
    EXPECT_EQ(o.report.substr(o.report.size() - line.size()), line) << o.report;
    EXPECT_TRUE(test::take_snapshot(dir.path()) == before);
    EXPECT_TRUE(test::take_snapshot(aside.path()).empty());
  }
}

std::string contents(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Real processes: a fix run, held once its journal is about to be written,
// while another process writes two bytes into MSGHDR.BBS. The run writes
// nothing and says so; the other program's bytes are there.
TEST(ChangedDuringTheRun, ARealProcessWritingWhileAFixRunIsHeld) {
  gen::Options g;
  g.seed = 4;
  g.records = 300;
  g.damage = 0.08;
  g.enclosed = 0.1;
  test::TempDir dir;
  gen::write_base(gen::generate(g), dir.path());
  // Files last written an hour ago, as a board's are between its writes.
  const std::string hdr = dir.path() + "/MSGHDR.BBS";
  struct timespec old[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, hdr.c_str(), old, 0), 0);
  std::string before = contents(hdr);
  int held[2], go[2];
  ASSERT_EQ(::pipe(held), 0);
  ASSERT_EQ(::pipe(go), 0);
  const std::string report_path = dir.path() + "/../report-" + std::to_string(::getpid());
  std::fflush(nullptr);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    test::DirFileSystem disk(dir.path());
    test::FaultyFileSystem fs(disk);
    fs.at_step = [&](long, const std::string& what) {
      if (what != "create KELDORAN.JNL.new") return;
      char c = 'h';
      if (::write(held[1], &c, 1) != 1 || ::read(go[0], &c, 1) != 1) _exit(98);
    };
    FILE* out = std::fopen(report_path.c_str(), "w");
    if (!out) _exit(99);
    Invocation inv;
    inv.args = {"fixup", "files=enc", "userlog"};
    inv.fs = &fs;
    inv.out = out;
    inv.terminal = false;
    int code = run_keldoran(inv);
    std::fclose(out);
    _exit(code);
  }
  char c = 0;
  ASSERT_EQ(::read(held[0], &c, 1), 1);
  // The board: two bytes of the fourth record rewritten.
  int fd = ::open(hdr.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  const char board[2] = {'\x7f', '\x7e'};
  ASSERT_EQ(::pwrite(fd, board, 2, 128 * 3 + 10), 2);
  ::close(fd);
  before[128 * 3 + 10] = board[0];
  before[128 * 3 + 11] = board[1];
  ASSERT_EQ(::write(go[1], &c, 1), 1);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), kExitUnwritten);
  std::string report = contents(report_path);
  std::remove(report_path.c_str());
  const std::string line =
      "MSGHDR.BBS was changed by another program during the run - no repair was written\n";
  ASSERT_GE(report.size(), line.size());
  EXPECT_EQ(report.substr(report.size() - line.size()), line) << report;
  EXPECT_EQ(contents(hdr), before);
  EXPECT_EQ(test::take_snapshot(dir.path()).count("KELDORAN.JNL"), 0u);
  for (int p : {held[0], held[1], go[0], go[1]}) ::close(p);
}

}  // namespace
}  // namespace keldoran::prop
