// libFuzzer target: the input becomes a message base in memory (see
// input.h), which is checked in report mode and then, on a copy, in fix
// mode twice. Besides what the sanitizers catch, it stops on a report run
// that changed a byte or an enclosure file, on a fix run that changed a
// byte no repair writes (tests/harness/write_scope.h) or cost a message
// that stays its enclosure file (tests/harness/kept_files.h), and on an
// exit code other than 0 or 10 (a base in memory cannot fail to be
// written, so 8 is wrong too). The report run is made again with json= and
// quiet, which must print the same report, or nothing for a clean run; the
// first fix run writes its log too.
#include <cstdio>
#include <cstdlib>

#include "fuzz/input.h"
#include "keldoran/driver.h"
#include "tests/harness/kept_files.h"
#include "tests/harness/quiet_report.h"
#include "tests/harness/write_scope.h"

namespace {

// Runs the check; the report goes to *report when given.
int run(keldoran::test::MemFileSystem& fs, std::vector<std::string> args,
        std::string* report = nullptr) {
  static FILE* sink = std::fopen("/dev/null", "w");
  char* buf = nullptr;
  size_t len = 0;
  keldoran::Invocation inv;
  inv.args = std::move(args);
  inv.fs = &fs;
  inv.out = report ? open_memstream(&buf, &len) : sink;
  inv.terminal = false;
  int code = keldoran::run_keldoran(inv);
  if (report) {
    std::fclose(inv.out);
    report->assign(buf, len);
    std::free(buf);
  }
  return code;
}

void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "property violated: %s\n", what);
  std::abort();
}

keldoran::test::FileBytes bytes_of(const keldoran::test::MemFileSystem& fs) {
  keldoran::test::FileBytes out;
  for (const auto& [path, content] : fs.files) out[path].assign(content.begin(), content.end());
  return out;
}

void check_fix_run(const keldoran::test::FileBytes& before,
                   const keldoran::test::MemFileSystem& after_fs) {
  keldoran::test::FileBytes after = bytes_of(after_fs);
  std::string fault = keldoran::test::out_of_write_scope(before, after);
  if (!fault.empty()) std::fprintf(stderr, "%s\n", fault.c_str());
  check(fault.empty(), "fix mode writes only what repairs write");
  fault = keldoran::test::lost_claimed_file(before, after, "enc/");
  if (!fault.empty()) std::fprintf(stderr, "%s\n", fault.c_str());
  check(fault.empty(), "fix mode leaves every message that stays its enclosure file");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  keldoran::fuzz::Decoded d = keldoran::fuzz::decode(data, size);
  keldoran::test::MemFileSystem before = d.fs;

  std::string report;
  int code = run(d.fs, d.args, &report);
  check(code == 0 || code == 10, "report mode exit code is 0 or 10");
  check(d.fs.files == before.files && d.fs.dirs == before.dirs, "report mode changes nothing");
  // With the log and quiet, the same run says the same, or nothing when clean.
  std::vector<std::string> logged = d.args;
  logged.insert(logged.end(), {"json=/dev/null", "quiet"});
  std::string quiet_report;
  check(run(d.fs, logged, &quiet_report) == code, "json= and quiet keep the exit code");
  check(quiet_report == (code == 0 ? "" : keldoran::test::without_user_counter(report)),
        "json= and quiet keep the report, or print nothing for a clean run");

  std::vector<std::string> fix = d.args;
  fix.insert(fix.begin(), "fixup");
  keldoran::test::FileBytes original = bytes_of(d.fs);
  std::vector<std::string> fix_logged = fix;
  fix_logged.push_back("json=/dev/null");
  code = run(d.fs, fix_logged);
  check(code == 0 || code == 10, "fix mode exit code is 0 or 10");
  check_fix_run(original, d.fs);
  keldoran::test::FileBytes fixed = bytes_of(d.fs);
  code = run(d.fs, fix);
  check(code == 0 || code == 10, "second fix run exit code is 0 or 10");
  check_fix_run(fixed, d.fs);
  check(d.fs.dirs == before.dirs, "fix mode makes and removes no directory");
  return 0;
}
