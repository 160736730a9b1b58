// libFuzzer target: the input becomes a message base in memory (see
// input.h), which is checked in report mode and then, on a copy, in fix
// mode twice. Besides what the sanitizers catch, it stops on a report run
// that changed a byte or an enclosure file, on a fix run that changed a
// byte no repair writes (tests/harness/write_scope.h) or cost a message
// that stays its enclosure file (tests/harness/kept_files.h), and on an
// exit code other than 0 or 10 (a base in memory cannot fail to be
// written, so 8 is wrong too).
#include <cstdio>
#include <cstdlib>

#include "fuzz/input.h"
#include "keldoran/driver.h"
#include "tests/harness/kept_files.h"
#include "tests/harness/write_scope.h"

namespace {

FILE* sink() {
  static FILE* f = std::fopen("/dev/null", "w");
  return f;
}

int run(keldoran::test::MemFileSystem& fs, std::vector<std::string> args) {
  keldoran::Invocation inv;
  inv.args = std::move(args);
  inv.fs = &fs;
  inv.out = sink();
  inv.terminal = false;
  return keldoran::run_keldoran(inv);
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

  int code = run(d.fs, d.args);
  check(code == 0 || code == 10, "report mode exit code is 0 or 10");
  check(d.fs.files == before.files && d.fs.dirs == before.dirs, "report mode changes nothing");

  std::vector<std::string> fix = d.args;
  fix.insert(fix.begin(), "fixup");
  keldoran::test::FileBytes original = bytes_of(d.fs);
  code = run(d.fs, fix);
  check(code == 0 || code == 10, "fix mode exit code is 0 or 10");
  check_fix_run(original, d.fs);
  keldoran::test::FileBytes fixed = bytes_of(d.fs);
  code = run(d.fs, fix);
  check(code == 0 || code == 10, "second fix run exit code is 0 or 10");
  check_fix_run(fixed, d.fs);
  check(d.fs.dirs == before.dirs, "fix mode makes and removes no directory");
  return 0;
}
