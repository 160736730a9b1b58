// The program run with too little memory: a limit on its address space
// (RLIMIT_AS), stepped from the least it can start with up to past what a
// whole run needs. Whatever allocation fails, the run ends with a line of
// its own and exit code 3, what it printed before it on the report, and
// the base as it was (no journal, no file changed); with enough memory it
// ends as without a limit. Never a signal.
//
// Below the least it can start with, the C library's own start-up (before
// any of the program's code) fails and ends the process by a signal; that
// floor is found first, as the least limit at which --version runs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/personality.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "tests/gen/gen.h"
#include "tests/harness/runner.h"

namespace keldoran::test {
namespace {

struct Limited {
  bool signaled = false;
  int signal = 0;
  int code = -1;
  std::string out, err;
};

std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Runs the program in dir with its address space limited to `limit` bytes
// (none for 0), at the same addresses every time, so that the figures
// repeat from run to run.
Limited run_limited(const std::string& dir, const std::string& scratch,
                    const std::vector<std::string>& args, uint64_t limit) {
  const std::string out_path = scratch + "/out", err_path = scratch + "/err";
  pid_t pid = ::fork();
  if (pid == 0) {
    ::personality(ADDR_NO_RANDOMIZE);
    if (::chdir(dir.c_str()) != 0) ::_exit(120);
    int o = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int e = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int in = ::open("/dev/null", O_RDONLY);
    if (o < 0 || e < 0 || in < 0) ::_exit(121);
    ::dup2(in, 0);
    ::dup2(o, 1);
    ::dup2(e, 2);
    ::setsid();  // no controlling terminal: no progress counters
    ::unsetenv("NOXAPATH");
    std::vector<char*> argv;
    std::string bin = KELDORAN_BINARY;
    argv.push_back(bin.data());
    std::vector<std::string> copy = args;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (limit > 0) {
      struct rlimit rl = {limit, limit};
      if (::setrlimit(RLIMIT_AS, &rl) != 0) ::_exit(122);
    }
    ::execv(argv[0], argv.data());
    ::_exit(123);
  }
  Limited r;
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return r;
  r.signaled = WIFSIGNALED(status);
  if (r.signaled) r.signal = WTERMSIG(status);
  if (WIFEXITED(status)) r.code = WEXITSTATUS(status);
  r.out = slurp(out_path);
  r.err = slurp(err_path);
  return r;
}

constexpr uint64_t kKiB = 1024;

// The least limit, in steps of `step`, at which the program starts and
// prints its version, given args after --version (which it does not look
// at, but which take their room on its stack as they will in the run); 0
// when none up to 64 MiB does (a build whose sanitizers reserve more
// address space than that).
uint64_t start_floor(const std::string& scratch, uint64_t step,
                     const std::vector<std::string>& args, uint64_t from = 512 * kKiB) {
  std::vector<std::string> version = {"--version"};
  version.insert(version.end(), args.begin(), args.end());
  auto starts = [&](uint64_t limit) {
    Limited r = run_limited(scratch, scratch, version, limit);
    return !r.signaled && r.code == 0;
  };
  if (!starts(64 * 1024 * kKiB)) return 0;
  for (uint64_t limit = from; limit <= 64 * 1024 * kKiB; limit += step) {
    if (starts(limit)) return limit;
  }
  return 0;
}

bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The report of a run short of memory: what the whole run printed up to
// some point, then the line. "" when it is that; else what is wrong.
std::string short_report_fault(const std::string& out, const std::string& whole) {
  size_t last = out.rfind('\n', out.size() >= 2 ? out.size() - 2 : 0);
  std::string line = last == std::string::npos ? out : out.substr(last + 1);
  std::string before = last == std::string::npos ? "" : out.substr(0, last + 1);
  bool line_ok = line == "Not enough memory - aborting\n" ||
                 (line.rfind("Not enough memory for ", 0) == 0 && ends_with(line, " - aborting\n"));
  if (!line_ok) return "last line \"" + line + "\"";
  if (whole.compare(0, before.size(), before) != 0) return "not what the whole run printed";
  if (before.rfind("KELDORAN Version", 0) != 0) return "no banner";
  return "";
}

// The run's own files, whose bytes are no part of the base: the log, and
// the undo file (which names the base's directory).
Snapshot without_own(Snapshot s) {
  s.erase("run.jsonl");
  s.erase("run.undo");
  return s;
}

struct Sweep {
  const char* what;
  double damage;
  std::vector<std::string> args;
  // The whole report to compare a short one with (quiet holds it back).
  std::vector<std::string> printing_args;
};

TEST(MemoryLimit, EveryAllocationFailureEndsWithExitThreeAndNothingWritten) {
  TempDir scratch;
  const uint64_t step = 16 * kKiB;
  const uint64_t least = start_floor(scratch.path(), step, {});
  if (least == 0) GTEST_SKIP() << "the program does not start under any limit up to 64 MiB";

  const Sweep sweeps[] = {
      {"fix", 0.05, {"fixup", "files=enc", "userlog"}, {"fixup", "files=enc", "userlog"}},
      {"fix, undo",
       0.05,
       {"fixup", "files=enc", "userlog", "undo=run.undo"},
       {"fixup", "files=enc", "userlog"}},
      {"report", 0.05, {"files=enc", "userlog", "json=run.jsonl"}, {"files=enc", "userlog"}},
      {"quiet, clean",
       0,
       {"quiet", "files=enc", "userlog", "debug"},
       {"files=enc", "userlog", "debug"}},
  };
  for (const Sweep& s : sweeps) {
    SCOPED_TRACE(s.what);
    const uint64_t floor = start_floor(scratch.path(), step, s.args, least);
    gen::Options o;
    o.seed = 3;
    o.records = 3000;
    o.damage = s.damage;
    const gen::Base base = gen::generate(o);
    // Without a limit: the report, exit code and bytes every run with
    // enough memory must give.
    TempDir whole_dir;
    gen::write_base(base, whole_dir.path());
    Snapshot before = take_snapshot(whole_dir.path());
    Limited whole = run_limited(whole_dir.path(), scratch.path(), s.args, 0);
    Snapshot after = take_snapshot(whole_dir.path());
    ASSERT_FALSE(whole.signaled);
    TempDir printing_dir;
    gen::write_base(base, printing_dir.path());
    std::string printed = run_limited(printing_dir.path(), scratch.path(), s.printing_args, 0).out;

    int short_runs = 0, whole_runs = 0;
    bool last_whole = false;
    for (uint64_t limit = floor; limit <= floor + 4096 * kKiB && !last_whole; limit += step) {
      std::string at = "limit " + std::to_string(limit / kKiB) + " KiB";
      TempDir dir;
      gen::write_base(base, dir.path());
      Limited r = run_limited(dir.path(), scratch.path(), s.args, limit);
      Snapshot now = take_snapshot(dir.path());
      ASSERT_FALSE(r.signaled) << at << ": signal " << r.signal << "\n" << r.out << r.err;
      EXPECT_EQ(r.err, "") << at;
      if (r.code == 3) {
        ++short_runs;
        EXPECT_EQ(short_report_fault(r.out, printed), "") << at << "\n" << r.out;
        // Nothing written: every file as it was, and no journal left. (The
        // log of json= is the run's own, made before the base is looked at.)
        EXPECT_TRUE(without_own(now) == without_own(before)) << at;
        EXPECT_EQ(now.count("run.undo"), 0u)
            << at << ": the undo file made, never written, is left";
        continue;
      }
      // The repairs committed, but the undo file may not be whole: said so.
      if (r.code == 8 && ends_with(r.out, "Cannot allocate memory\n") &&
          r.out.find("\nCould not write the undo file run.undo: ") != std::string::npos) {
        EXPECT_TRUE(without_own(now) == without_own(after)) << at;
        continue;
      }
      ++whole_runs;
      last_whole = true;
      EXPECT_EQ(r.code, whole.code) << at << "\n" << r.out;
      // Under "quiet", a report that found no memory to be held in goes
      // out as it is printed (without the progress counters), and the run
      // may still end as it would: the whole report, to its last line.
      const std::string last = printed.substr(printed.rfind('\n', printed.size() - 2) + 1);
      bool let_go =
          s.args[0] == "quiet" && r.out.rfind("KELDORAN Version", 0) == 0 && ends_with(r.out, last);
      if (!let_go) {
        EXPECT_EQ(r.out, whole.out) << at;
      }
      EXPECT_TRUE(without_own(now) == without_own(after)) << at;
    }
    // The steps went from runs that could not finish to one that did.
    EXPECT_GT(short_runs, 20);
    EXPECT_EQ(whole_runs, 1) << "no run finished under a limit of up to 4 MiB over the floor";
  }
}

}  // namespace
}  // namespace keldoran::test
