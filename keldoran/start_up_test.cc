// What a run does before its first pass: report mode opens the data files
// read-only, fix mode for update, and a failed open gives its reason on the
// error stream; then the header file is locked, shared for a report run and
// exclusive for a fix run, and a run that cannot have its lock stops before
// anything else is opened, allocated or written.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "keldoran/driver.h"
#include "tests/harness/mem_fs.h"
#include "tools/base_text/base_text.h"

namespace keldoran {
namespace {

struct Outcome {
  int code;
  std::string out, err;
};

// Tables the run allocated.
int allocations = 0;
void* counting_alloc(void* table, size_t old, size_t count, size_t size) {
  ++allocations;
  return zero_alloc(table, old, count, size);
}

Outcome run(test::MemFileSystem& fs, std::vector<std::string> args, std::string noxapath = "") {
  allocations = 0;
  char *obuf = nullptr, *ebuf = nullptr;
  size_t olen = 0, elen = 0;
  Invocation inv;
  inv.args = std::move(args);
  inv.fs = &fs;
  inv.out = open_memstream(&obuf, &olen);
  inv.err = open_memstream(&ebuf, &elen);
  inv.terminal = false;
  inv.noxapath = std::move(noxapath);
  inv.alloc = &counting_alloc;
  int code = run_keldoran(inv);
  std::fclose(inv.out);
  std::fclose(inv.err);
  Outcome o{code, std::string(obuf, olen), std::string(ebuf, elen)};
  std::free(obuf);
  std::free(ebuf);
  return o;
}

// Message 2 names a reply (blink) that does not exist: a repair to make.
test::MemFileSystem damaged_base() {
  base_text::BaseFiles b = base_text::parse_base(
      "msg 1\n"
      "msg 2 blink=9\n"
      "user ALICE\n");
  test::MemFileSystem fs;
  fs.files["MSGHDR.BBS"] = b.hdr;
  fs.files["MSG.BBS"] = b.txt;
  fs.files["USERLOG.BBS"] = b.users;
  return fs;
}

bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(ReadOnly, ReportModeNeedsNoWritePermission) {
  test::MemFileSystem fs = damaged_base();
  fs.read_only = {"MSGHDR.BBS", "MSG.BBS", "USERLOG.BBS"};
  test::MemFileSystem before = fs;
  // A write through a read-only file fails, and a failed write would end
  // the run with exit 8: exit 10 shows that report mode tried none.
  Outcome o = run(fs, {"userlog"});
  EXPECT_EQ(o.code, kExitRepairs) << o.out;
  EXPECT_NE(o.out.find("Would have corrected"), std::string::npos) << o.out;
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(fs.files, before.files);
}

TEST(ReadOnly, FixModeCannotOpenAReadOnlyFile) {
  struct Case {
    const char* file;
    std::vector<std::string> args;
    const char* line;  // the failure line of the report
    const char* last;  // the report's last line
    int code;
  } cases[] = {
      {"MSGHDR.BBS",
       {"fixup"},
       "Can't open MSGHDR.BBS - aborting\n",
       "Can't open MSGHDR.BBS - aborting\n",
       kExitUsage},
      {"MSG.BBS",
       {"fixup"},
       "Can't open MSG.BBS - aborting\n",
       "Can't open MSG.BBS - aborting\n",
       kExitUsage},
      // The waiting-chain pass goes without the user log; the run made a
      // repair, so it ends as any such run (only one that found nothing
      // else would end as not complete).
      {"USERLOG.BBS",
       {"fixup", "userlog"},
       "Can't open USERLOG.BBS to fix crossed chains\n",
       "Attempted to correct 1 errors\n",
       kExitRepairs},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    test::MemFileSystem fs = damaged_base();
    fs.read_only = {c.file};
    Outcome o = run(fs, c.args);
    EXPECT_EQ(o.code, c.code) << o.out;
    EXPECT_NE(o.out.find(c.line), std::string::npos) << o.out;
    EXPECT_TRUE(ends_with(o.out, c.last)) << o.out;
    EXPECT_EQ(o.err, std::string(c.file) + ": Permission denied\n");
  }
}

// Every file the run may write is locked, in one order, before the first
// pass; the user log too, which only the waiting-chain pass reads, asked
// for or not (a fix run makes that pass whenever Pass 2 finds crossings).
TEST(Lock, EveryDataFileSharedToReportExclusiveToFix) {
  for (bool fix : {false, true}) {
    for (bool userlog : {false, true}) {
      SCOPED_TRACE(std::string(fix ? "fixup" : "report") + (userlog ? " userlog" : ""));
      test::MemFileSystem fs = damaged_base();
      std::vector<std::string> args;
      if (fix) args.push_back("fixup");
      if (userlog) args.push_back("userlog");
      Outcome o = run(fs, args);
      EXPECT_EQ(o.code, kExitRepairs) << o.out;
      const char* how = fix ? " exclusive" : " shared";
      EXPECT_EQ(fs.locks, (std::vector<std::string>{std::string("MSGHDR.BBS") + how,
                                                    std::string("MSG.BBS") + how,
                                                    std::string("USERLOG.BBS") + how}));
    }
  }
  // Without a user log the other two are locked, and the run goes on.
  test::MemFileSystem fs = damaged_base();
  fs.files.erase("USERLOG.BBS");
  Outcome o = run(fs, {"fixup"});
  EXPECT_EQ(o.code, kExitRepairs) << o.out;
  EXPECT_EQ(fs.locks, (std::vector<std::string>{"MSGHDR.BBS exclusive", "MSG.BBS exclusive"}));
}

TEST(Lock, RefusedOrUnavailable) {
  struct Case {
    bool fix;
    int err;
    int code;
    std::string last;    // the report's last line; "" for a run that goes on
    std::string errors;  // the error stream
  } cases[] = {
      // Held by another: the run stops, whatever its mode.
      {false, EWOULDBLOCK, kExitUsage, "@ is in use by another run of KELDORAN - aborting\n", ""},
      {false, EACCES, kExitUsage, "@ is in use by another run of KELDORAN - aborting\n", ""},
      {true, EWOULDBLOCK, kExitUsage, "@ is in use by another run of KELDORAN - aborting\n", ""},
      {true, EAGAIN, kExitUsage, "@ is in use by another run of KELDORAN - aborting\n", ""},
      {true, EACCES, kExitUsage, "@ is in use by another run of KELDORAN - aborting\n", ""},
      // No locking on this file system: a report run goes on, warned.
      {false, ENOLCK, kExitRepairs, "",
       "Can't lock @: No locks available - checking without a lock\n"},
      {false, EOPNOTSUPP, kExitRepairs, "",
       "Can't lock @: Operation not supported - checking without a lock\n"},
      // A fix run does not.
      {true, ENOLCK, kExitUsage, "Can't lock @ - aborting\n", "@: No locks available\n"},
      {true, EOPNOTSUPP, kExitUsage, "Can't lock @ - aborting\n", "@: Operation not supported\n"},
  };
  // The texts name the file refused as "@".
  auto named = [](std::string text, const std::string& file) {
    for (size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, file);
    return text;
  };
  const std::vector<std::string> order = {"MSGHDR.BBS", "MSG.BBS", "USERLOG.BBS"};
  for (size_t k = 0; k < order.size(); ++k) {
    const std::string& file = order[k];
    for (const Case& c : cases) {
      SCOPED_TRACE(file + (c.fix ? ", fixup, " : ", report, ") + std::strerror(c.err));
      test::MemFileSystem fs = damaged_base();
      fs.lock_errno[file] = c.err;
      test::MemFileSystem before = fs;
      Outcome o = run(fs, c.fix ? std::vector<std::string>{"fixup"} : std::vector<std::string>{});
      EXPECT_EQ(o.code, c.code) << o.out;
      EXPECT_EQ(o.err, named(c.errors, file));
      if (c.last.empty()) {
        EXPECT_NE(o.out.find("Would have corrected"), std::string::npos) << o.out;
        continue;
      }
      // The run stops at the file refused: nothing after it is locked,
      // nothing allocated, nothing written.
      EXPECT_EQ(o.out, "KELDORAN Version 0.6\nNOXA 2.2 Message Base Validation Program\n\n" +
                           named(c.last, file));
      EXPECT_EQ(fs.locks.size(), k + 1);
      EXPECT_EQ(allocations, 0);
      EXPECT_EQ(fs.files, before.files);
    }
  }
}

// The line names the header file as found, and it comes before MSG.BBS is
// looked for: here there is none, and no "Can't find" line.
TEST(Lock, InUseNamesThePathFoundBeforeTheTextFile) {
  test::MemFileSystem fs;
  fs.dirs.insert("board");
  fs.files["board/msghdr.bbs"] = damaged_base().files["MSGHDR.BBS"];
  fs.lock_errno["board/msghdr.bbs"] = EWOULDBLOCK;
  Outcome o = run(fs, {"fixup"}, "board");
  EXPECT_EQ(o.code, kExitUsage);
  EXPECT_TRUE(
      ends_with(o.out, "\nboard/msghdr.bbs is in use by another run of KELDORAN - aborting\n"))
      << o.out;
}

// An undo file is made when the options are read; a run that stops before
// its commit takes it away again, empty as it is, so that the next run can
// make it. A run that goes to its end leaves it (a report run's holds a
// journal of nothing).
TEST(UndoFile, ARunThatStopsBeforeItsCommitTakesItAway) {
  struct Case {
    const char* what;
    std::function<void(test::MemFileSystem&)> setup;
    int code;
    bool left;
  } cases[] = {
      {"no MSG.BBS", [](test::MemFileSystem& fs) { fs.files.erase("MSG.BBS"); }, kExitUsage, false},
      {"in use", [](test::MemFileSystem& fs) { fs.lock_errno["MSG.BBS"] = EWOULDBLOCK; },
       kExitUsage, false},
      {"a whole run", [](test::MemFileSystem&) {}, kExitRepairs, true},
  };
  for (const Case& c : cases) {
    for (bool fix : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (fix ? ", fixup" : ", report"));
      test::MemFileSystem fs = damaged_base();
      c.setup(fs);
      std::vector<std::string> args = {"undo=run.undo"};
      if (fix) args.push_back("fixup");
      Outcome o = run(fs, args);
      EXPECT_EQ(o.code, c.code) << o.out;
      ASSERT_EQ(fs.files.count("run.undo"), c.left ? 1u : 0u) << o.out;
      if (c.left) {
        EXPECT_FALSE(fs.files["run.undo"].empty());
      }
    }
  }
}

}  // namespace
}  // namespace keldoran
